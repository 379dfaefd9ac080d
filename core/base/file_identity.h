#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace velkor {

// Device and inode of an existing file, following links; none when it cannot be looked up.
struct FileIdentity final {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identityOf(const std::string& path);

// Whether two paths name one file: the same path, or one existing file reached by both (a hard link, a
// symbolic link, another spelling such as `dir/../a.iso`, or another case of its name where the filesystem
// folds case). Names that differ only in case are two files where case counts.
bool sameFile(std::string_view a, std::string_view b);

// A file as it was when it was listed: the join checks that what it opens is still that file.
struct FileStamp final {
    FileIdentity identity;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    // Moves with every write, and cannot be put back by hand as a modification time can.
    std::int64_t changedNs = 0;
    // Names of the file. Adding or removing one also moves the change time, yet leaves the bytes alone.
    std::uint64_t links = 0;
    bool operator==(const FileStamp&) const = default;
};

// Following links; none when there is no such file or the name is a folder.
std::optional<FileStamp> stampOf(const std::string& path);
FileStamp stampOf(const struct stat& st);

// What a listed file counts for in every total of a join: its size when it was listed, and -1 when it was
// missing or a folder then, so that a total holding such a file shows it; the join refuses that file later.
std::int64_t listedSize(const std::optional<FileStamp>& stamp);
std::int64_t listedTotal(const std::vector<std::optional<FileStamp>>& stamps);

// Why `now` is not the file that `listed` describes; empty when it is.
std::string stampDifference(const FileStamp& listed, const FileStamp& now);

// Index of the first input that is the same file as `outputPath` (also through a link, another spelling
// of the path, or another case of its name where the filesystem folds case); none when the output does
// not exist or is none of them.
std::optional<std::size_t> inputThatIsOutput(const std::vector<std::string>& inputs,
                                             const std::string& outputPath);

} // namespace velkor
