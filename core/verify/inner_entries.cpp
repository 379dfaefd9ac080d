#include "core/verify/inner_entries.h"

#include <archive.h>
#include <archive_entry.h>

namespace velkor::inner {
namespace {

// Debian's largest images list some 100,000 files in a few MiB; anything far larger is no such list.
constexpr std::size_t MaxListBytes = 64 << 20;

std::string errorOf(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "libarchive gives no reason";
}

std::string formatOf(archive* a) {
    switch (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_ISO9660:
        return "ISO 9660";
    case ARCHIVE_FORMAT_ZIP:
        return "zip";
    case ARCHIVE_FORMAT_7ZIP:
        return "7z";
    default:
        return {};
    }
}

// A path as md5sum.txt gives it once its "./" is gone.
std::string withoutLead(const char* path) {
    std::string_view name = path ? path : "";
    while (name.starts_with("./") || name.starts_with("/"))
        name.remove_prefix(name.front() == '/' ? 1 : 2);
    return std::string(name);
}

std::string pathOf(archive_entry* entry) {
    const char* path = archive_entry_pathname(entry);
    return withoutLead(path ? path : archive_entry_pathname_utf8(entry));
}

class EntryReader final {
public:
    EntryReader(ArchivePtr a, const std::vector<std::int64_t>& inputSizes, bool streamed)
        : m_owned(std::move(a)), m_archive(m_owned.get()), m_inputSizes(inputSizes), m_streamed(streamed) {}

    InnerCheckResult run(const IsoRootNames* roots);

private:
    // Whether the entries can be read here.
    bool start(const IsoRootNames* roots);
    void readFile(archive_entry* entry);
    // Reads the entry's bytes; true when they all came, else the reason is in `whyNot`.
    bool readData(const std::string& path, Digest* digest, SeenFile& file, std::string& whyNot);
    std::int64_t position() const { return m_streamed ? archive_filter_bytes(m_archive, 0) : -1; }
    void damaged(const std::string& path, const SeenFile& file, const std::string& why);

    ArchivePtr m_owned;
    archive* m_archive;
    const std::vector<std::int64_t>& m_inputSizes;
    const bool m_streamed;
    InnerCheckResult m_result;
    bool m_crcs = false; // zip and 7z: libarchive checks every entry's CRC itself
    std::optional<ImageList> m_list;
    SeenFiles m_seen;
    bool m_stopped = false;
};

InnerCheckResult EntryReader::run(const IsoRootNames* roots) {
    archive_entry* entry = nullptr;
    for (bool first = true;; first = false) {
        const int status = archive_read_next_header(m_archive, &entry);
        if (first && !start(roots))
            break;
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN) {
            m_result.report.unreadableImage = errorOf(m_archive);
            m_stopped = true;
            break;
        }
        if (archive_entry_filetype(entry) == AE_IFREG)
            readFile(entry);
        if (m_stopped)
            break;
    }
    m_owned.reset();
    m_archive = nullptr;
    if (m_list)
        compareWithList(std::move(*m_list), m_seen, m_inputSizes, !m_stopped, m_result);
    const InnerCheckReport& report = m_result.report;
    m_result.applies = !report.listName.empty() && report.unreadableList.empty() && report.note.empty();
    return std::move(m_result);
}

// The format is known once the first header was asked for, and an ISO 9660 image's root has passed.
bool EntryReader::start(const IsoRootNames* roots) {
    InnerCheckReport& report = m_result.report;
    report.format = formatOf(m_archive);
    // libarchive reads 7z only by seeking to its header at the end.
    if (report.format == "7z" && m_streamed) {
        report.note = "7z CRCs are checked after the join";
        return false;
    }
    m_crcs = report.format == "zip" || report.format == "7z";
    if (m_crcs)
        report.listName = "the archive's CRCs";
    else if (roots && (m_list = listAmong(roots->names())))
        report.listName = m_list->name;
    return true;
}

void EntryReader::readFile(archive_entry* entry) {
    const std::string path = pathOf(entry);
    // A second name for a file already read (Rock Ridge hard links) has no bytes of its own.
    if (const char* target = archive_entry_hardlink(entry); target && archive_entry_size(entry) == 0) {
        if (const auto known = m_seen.find(withoutLead(target)); known != m_seen.end())
            m_seen[path] = known->second;
        return;
    }
    std::optional<Digest> digest;
    if (m_list)
        digest.emplace(m_list->kind);
    SeenFile file;
    std::string whyNot;
    if (!readData(path, digest ? &*digest : nullptr, file, whyNot)) {
        damaged(path, file, whyNot);
        return;
    }
    if (m_crcs)
        ++m_result.report.verified;
    if (digest)
        file.digest = digestBytes(digest->hex());
    m_seen.insert_or_assign(path, std::move(file));
}

bool EntryReader::readData(const std::string& path, Digest* digest, SeenFile& file, std::string& whyNot) {
    const bool isList = m_list && !m_list->read && path == m_list->name;
    file.first = position();
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    int status = ARCHIVE_OK;
    while ((status = archive_read_data_block(m_archive, &block, &size, &offset)) == ARCHIVE_OK) {
        if (digest)
            digest->update(block, size);
        if (isList && !m_list->tooLarge) {
            m_list->tooLarge = m_list->bytes.size() + size > MaxListBytes;
            m_list->bytes.append(static_cast<const char*>(block), m_list->tooLarge ? 0 : size);
        }
    }
    file.last = position();
    if (isList)
        m_list->read = true;
    if (status == ARCHIVE_EOF)
        return true;
    whyNot = errorOf(m_archive);
    m_stopped = status == ARCHIVE_FATAL;
    return false;
}

// An entry whose bytes libarchive refused: for an archive its CRC or its compressed data is wrong, which
// fails; in an ISO 9660 image the data runs past the end, which says the image cannot be read on.
void EntryReader::damaged(const std::string& path, const SeenFile& file, const std::string& why) {
    if (!m_crcs) {
        m_result.report.unreadableImage = path + ": " + why;
        m_stopped = true;
        return;
    }
    if (!m_result.mismatch)
        m_result.mismatch = InnerMismatch{path, inputsHolding(m_inputSizes, file.first, file.last), why};
}

} // namespace

InnerCheckResult readEntries(ArchivePtr a, const std::vector<std::int64_t>& inputSizes,
                             const IsoRootNames* roots, bool streamed) {
    return EntryReader(std::move(a), inputSizes, streamed).run(roots);
}

void ArchiveFree::operator()(archive* a) const {
    archive_read_free(a);
}

} // namespace velkor::inner
