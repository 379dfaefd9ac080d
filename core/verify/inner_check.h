#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace velkor {

// What an image says of its own files, checked against their bytes: the list an ISO 9660 image holds in
// its root (md5sum.txt, MD5SUMS, sha256sum.txt, SHA256SUMS), or the CRC of every entry of a zip.
struct InnerCheckReport final {
    std::string format;   // "ISO 9660", "zip", "7z"; empty for bytes that are neither
    std::string listName; // "md5sum.txt" (in the image's root), "the archive's CRCs"; empty: nothing to check
    std::size_t verified = 0;        // files whose digest (or CRC) matched
    std::vector<std::string> absent; // listed but not in the image: the first few names
    std::size_t absentCount = 0;     // and how many in all
    std::size_t unlisted = 0;        // regular files the list does not name, the list itself left out
    std::string unreadableList;      // why the list could not be used, if so
    std::string unreadableImage;     // why the reading stopped before the image's end, if it did
    std::string note;                // what was not checked here, and where it is
};

// A file inside the image whose bytes are not the ones its list or CRC gives.
struct InnerMismatch final {
    std::string fileInside;          // "pool/main/a/apt/apt_2.6.1_amd64.deb"
    std::vector<std::size_t> inputs; // the joined inputs holding its bytes, from 0; empty when not known
    std::string reason;
};

struct InnerCheckResult final {
    InnerCheckReport report;
    std::optional<InnerMismatch> mismatch; // the first, in the order of the bytes
    bool applies = false;
};

// The check fed with the joined bytes in order, once, as they pass, from one thread: libarchive reads
// them on a thread of its own from a few blocks of 1 MiB (the feeder waits while they are all full), so
// the hashing runs beside the copy. Only a listed file whose bytes differ fails; a file listed but
// absent, a file not listed and a list that cannot be read are reported. A 7z archive cannot be read
// without seeking, so its CRCs are checked after the join, by checkImageFile.
class InnerCheck final {
public:
    // `inputSizes`: the bytes of each joined input, in order, so that a file can be named by its inputs.
    explicit InnerCheck(std::vector<std::int64_t> inputSizes);
    ~InnerCheck();
    InnerCheck(const InnerCheck&) = delete;
    InnerCheck& operator=(const InnerCheck&) = delete;

    void feed(const unsigned char* data, std::size_t size);
    // The reading goes on from a thread started from the calling one, whose priority it takes: the reader
    // hands over between two calls to libarchive, without holding up the caller.
    void followCallingThread();
    // The thread reading now; 0 between two.
    pid_t readerThreadId() const;
    // After the last byte: waits for the reader and gives the first mismatch, if any.
    std::optional<InnerMismatch> finish();
    // Both valid after finish().
    const InnerCheckReport& report() const;
    // The bytes were an image or archive with a list or CRCs that could be checked against.
    bool applies() const;

private:
    struct Reader;
    std::unique_ptr<Reader> m_reader;
};

// What the check would verify the bytes of `files` joined against, read from their first few hundred
// KiB before any join: "md5sum.txt inside the image", "the archive's CRCs"; empty when nothing.
std::string innerListOf(const std::vector<std::string>& files);

// The same check over a finished file (velkor-join --check FILE.iso), fed through InnerCheck; a 7z archive
// is read by seeking instead, its entries named but not its inputs. `inputSizes` empty: the file is one.
InnerCheckResult checkImageFile(const std::string& path, std::vector<std::int64_t> inputSizes = {});

} // namespace velkor
