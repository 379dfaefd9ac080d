#pragma once

// The parts of the check inside an image that InnerCheck and checkImageFile share; not for use outside them.
#include "core/verify/digest.h"
#include "core/verify/inner_check.h"
#include "core/verify/inner_roots.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct archive;
struct archive_entry;

namespace velkor::inner {
struct ArchiveFree final {
    void operator()(archive* a) const;
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;
} // namespace velkor::inner

namespace velkor::inner {

// A regular file of the image as it passed: its digest, in bytes rather than hexadecimal to keep it off
// the heap, and where its bytes lay ([first, last), -1 when not known). A path and a digest per file.
struct SeenFile final {
    std::array<unsigned char, 32> digest{};
    std::int64_t first = -1;
    std::int64_t last = -1;
};
using SeenFiles = std::unordered_map<std::string, SeenFile>;

// The list in the image's root, chosen by its name before the files pass.
struct ImageList final {
    std::string name;
    DigestKind kind = DigestKind::Md5;
    std::string bytes;
    bool read = false;
    bool tooLarge = false;
};

// The list among the root's names, SHA-256 before MD5: the stronger, and here also the faster.
std::optional<ImageList> listAmong(const std::vector<std::string>& rootNames);

// The inputs (from 0) that hold any of the bytes [first, last).
std::vector<std::size_t> inputsHolding(const std::vector<std::int64_t>& inputSizes, std::int64_t first,
                                       std::int64_t last);

// Counts in `result` what the list confirms, lacks and leaves out, and keeps its first mismatch in the
// order of the bytes. `reachedEnd`: every file passed, so a listed file not seen is absent.
void compareWithList(ImageList list, const SeenFiles& seen, const std::vector<std::int64_t>& inputSizes,
                     bool reachedEnd, InnerCheckResult& result);

// The digest `hex` gives, in SeenFile's form.
std::array<unsigned char, 32> digestBytes(std::string_view hex);

// Reads every entry of an opened archive, hashing each regular file of an ISO 9660 image against its list
// and leaving each zip or 7z entry's CRC to libarchive, one libarchive call a step: between two steps the
// reading may move to another thread. `roots` gives the root's names by the first header (ISO 9660 only;
// may be null). `streamed`: read in order, never seeking, so that libarchive's count of bytes consumed is
// where an entry's bytes lie; false for a 7z file, read by seeking and ahead.
class EntryReader final {
public:
    EntryReader(ArchivePtr a, const std::vector<std::int64_t>& inputSizes, const IsoRootNames* roots,
                bool streamed);
    // The next header, or the next block of the file being read; false once nothing is left to read.
    bool step();
    // After the last step: the archive freed before the list is compared (libarchive holds every file of
    // an ISO 9660 image's directories, the list's entries as many again).
    InnerCheckResult finish();

private:
    struct OpenFile final {
        std::string path;
        std::optional<Digest> digest;
        SeenFile seen;
        bool isList = false;
    };

    bool nextHeader();
    // Whether the entries can be read here.
    bool start();
    void beginFile(archive_entry* entry);
    void readBlock();
    void endFile(int status);
    std::int64_t position() const;
    void damaged(const std::string& path, const SeenFile& file, const std::string& why);

    ArchivePtr m_owned;
    archive* m_archive;
    const std::vector<std::int64_t>& m_inputSizes;
    const IsoRootNames* m_roots;
    const bool m_streamed;
    InnerCheckResult m_result;
    bool m_crcs = false; // zip and 7z: libarchive checks every entry's CRC itself
    std::optional<ImageList> m_list;
    SeenFiles m_seen;
    std::optional<OpenFile> m_file; // the regular file whose bytes come next
    bool m_first = true;
    bool m_ended = false;
    bool m_stopped = false;
};

InnerCheckResult readEntries(ArchivePtr a, const std::vector<std::int64_t>& inputSizes,
                             const IsoRootNames* roots, bool streamed);

} // namespace velkor::inner
