#pragma once

#include "core/file_identity.h"
#include "core/posix_file.h"

#include <optional>
#include <string>
#include <vector>

namespace velkor {

// A failure that names the file concerned and the system's reason.
struct FileFailure final {
    std::string file;
    std::string reason;
    std::string message() const { return file.empty() ? reason : file + ": " + reason; }
};

// Whether the finished join may replace an output that exists, or must leave it and fail.
enum class ExistingOutput { Replace, Refuse };

// The name a join writes under until its output is whole: "<output>.part", beside the output.
std::string partPathFor(const std::string& outputPath);

// The output place as the join will use it: a symbolic link is followed to the file it names, so the
// link keeps pointing there. Refuses a folder, a device or pipe, a dangling link, and (Refuse) any
// existing file, before anything is created.
std::optional<FileFailure> resolveOutputPath(std::string& outputPath, ExistingOutput existing);

// The join's incomplete output: open for writing, locked exclusively, and empty.
struct PartFile final {
    std::string path;
    Descriptor fd;
    FileIdentity identity;
};

// Opens "<output>.part", new and empty: created without following links, locked before a byte is
// written, and none of `inputs`. One that a crashed join left and nobody holds is removed first; one that
// another join holds is refused. `created` tells whether this call made a file that is now ours.
std::optional<FileFailure> openPartFile(const std::string& outputPath, const std::vector<std::string>& inputs,
                                        PartFile& part, bool& created);

// Flushes the part file and renames it over the output, then flushes the folder. With Refuse, an output
// that appeared meanwhile is never replaced. The lock is held until the rename is done, so no other join
// can take the file over in between. On success the part file no longer exists under its name.
std::optional<FileFailure> commitPartFile(PartFile& part, const std::string& outputPath,
                                          ExistingOutput existing);

enum class PartRemoval { Removed, Gone, Kept };
struct PartRemovalResult final {
    PartRemoval kind;
    std::string reason; // why it was kept
};

// Removes the incomplete file a join left: only the very file it wrote (by device and inode), never
// through a link, never while another join holds it.
PartRemovalResult removeIncompletePart(const std::string& partPath, const FileIdentity& identity);

} // namespace velkor
