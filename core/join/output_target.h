#pragma once

#include "core/join/part_file.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace velkor {

// Folder of the main file, its base name and ".iso": "img/disc.gi" -> "img/disc.iso".
std::string defaultOutputPath(std::string_view mainPath);

// A path that can only name a folder: ending in '/', or "." / ".." as its last component. Such an output
// means "in that folder", as it does for cp.
bool namesAFolder(std::string_view output);

// The output inside that folder: its name is the first input's base name and ".iso" ("out/" with
// "img/disc.gi" -> "out/disc.iso").
std::string outputInFolder(std::string_view folder, std::string_view firstInput);

// Appends ".iso" when the last component of the chosen path has no '.' at all; "image." counts as having
// an extension. A path without a file name (empty, or ending in '/') is returned unchanged.
std::string withIsoExtension(std::string_view chosen);

// Bytes available to this user on the volume that will hold outputPath, measured on the nearest existing
// folder up the path (relative paths start from the current folder); -1 when it cannot be measured.
std::int64_t freeBytesForOutput(const std::string& outputPath);

// True when the free bytes look too few for totalSize; an unmeasurable volume (-1) always looks short.
bool spaceLooksShort(std::int64_t freeBytes, std::int64_t totalSize);

// How a refusal calls a file name that names a folder.
inline constexpr const char* IsAFolderReason = "is a folder, not a file";
inline constexpr const char* ReadOnlyFileReason = "the file is read-only; it was left as it was";

// A file no one may write, or this user may not: an output there is left alone, even with --force.
bool isReadOnlyFile(const std::string& path, const struct stat& st);

// The output place as the join will use it: a symbolic link is followed to the file it names, so the
// link keeps pointing there. Refuses a folder, a device or pipe, a dangling link, a name kept for
// incomplete files, and (Refuse) any existing file, before anything is created.
std::optional<FileFailure> resolveOutputPath(std::string& outputPath, ExistingOutput existing);

// What can be told about an output before anything is written, in the order the checks weigh: a missing
// folder or a read-only one says why the rest cannot be done; an input that is the output is refused
// before the existing file is asked about, since replacing it would destroy that input, force or not.
enum class OutputProblem {
    FolderMissing,     // the folder the output goes in is not there (or is no folder)
    ReadOnlyFolder,    // that folder is on a read-only file system
    InputIsOutput,     // one of the inputs is the output file itself
    IsAFolder,         // the output names a folder
    Exists,            // something other than a folder stands at the output's name (a dangling link too)
    ReadOnlyFile,      // that is a file made read-only, which is left alone even with --force (and for root)
    SpaceShort,        // the volume's free space is smaller than the total
    SpaceUnmeasurable, // the volume's free space cannot be measured
};

struct OutputDecision final {
    std::string path;
    // The output's folder as it was looked at ("." for a bare name), for the messages.
    std::string folder;
    // Every problem found, in the order they weigh.
    std::vector<OutputProblem> problems;
    // The input that is the output, when InputIsOutput is among the problems.
    std::optional<std::size_t> inputIsOutput;
    std::int64_t freeBytes = -1;
    std::int64_t neededBytes = 0;

    bool has(OutputProblem problem) const;
    bool spaceLooksShort() const {
        return has(OutputProblem::SpaceShort) || has(OutputProblem::SpaceUnmeasurable);
    }
    // The first problem that stops a join: an existing output is waived by `replace`, the free space by
    // `ignoreSpace`.
    std::optional<OutputProblem> refusal(bool replace, bool ignoreSpace) const;
};

// Looks at the output a join of `inputs`, `totalSize` bytes in all, would write; every check is made, so
// each front end can act on the ones it asks about.
OutputDecision decideOutput(const std::vector<std::string>& inputs, std::int64_t totalSize,
                            const std::string& outputPath);

// The output of a join, with "-o DIR/" read as "in that folder": the default beside the main file when
// none is given.
std::string outputPathFor(const std::string& given, const std::string& mainFile,
                          const std::vector<std::string>& inputs);

// The last look before a join creates its output: the input that is the output, named with the reason.
std::optional<FileFailure> inputIsOutputRefusal(const std::vector<std::string>& inputs,
                                                const std::string& outputPath);

} // namespace velkor
