#pragma once

#include "core/base/file_failure.h"
#include "core/base/file_identity.h"
#include "core/base/posix_file.h"
#include "core/base/text_format.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// Whether the finished join may replace an output that exists, or must leave it and fail.
enum class ExistingOutput { Replace, Refuse };

// The ending of the incomplete file's name; no common tool writes files so named.
inline constexpr std::string_view PartSuffix = ".velkor-part";
// The extended attribute that marks an incomplete file as ours, where the filesystem keeps them; its value
// is the name of the output it is for.
inline constexpr const char* PartOwnerAttribute = "user.velkor.incomplete";

// The name a join writes under until its output is whole, beside the output: the output's name with its
// ASCII letters in lower case, so that joins to OUT.BIN and out.bin meet at one file on a FAT stick, and
// PartSuffix. A name that would then pass 255 bytes is cut and carries a tag of the whole name.
std::string partPathFor(const std::string& outputPath);

// The join's incomplete output: open for writing, locked exclusively, and empty.
struct PartFile final {
    std::string path;
    Descriptor fd;
    FileIdentity identity;
    // Made private because it replaces an output, whose permissions it takes when committed.
    bool madePrivate = false;
};

// Opens the incomplete file, new and empty, marked as ours: created without following links, locked
// before a byte is written, and none of `inputs`. One that a crashed join of ours left and nobody holds is
// removed first; one that another join holds, or that we did not make, is refused and left as it is.
// When it will replace an existing output it is made private at once, and takes the output's owner,
// permissions and access list when committed; should that output be gone by then, it gets the permissions
// of any new file under the umask. `created` tells whether this call made a file that is now ours.
std::optional<FileFailure> openPartFile(const std::string& outputPath, const std::vector<std::string>& inputs,
                                        PartFile& part, bool& created);

// What openPartFile would refuse, found without creating, emptying or keeping anything: a folder the
// file cannot be made in, a file under its name that another join holds, that we did not make, that has
// other names or is one of `inputs`. Its words are openPartFile's.
std::optional<FileFailure> probePartFile(const std::string& outputPath,
                                         const std::vector<std::string>& inputs);

// Flushes the part file and renames it over the output, then flushes the folder. With Refuse, an output
// that appeared meanwhile is never replaced. The lock is held until the rename is done, so no other join
// can take the file over in between, and the rename happens only while the part's name still leads to the
// file this join wrote. On success the part file no longer exists under its name.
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

// True when an errno says the filesystem keeps no extended attributes (FAT): a mark or an access list is
// then simply not there.
bool attributesUnsupported(int error);

// Where an open file is now: its folder may have been renamed since it was opened. Empty when it has no
// name any more or the system cannot say.
std::string currentPathOf(int fd);

} // namespace velkor
