#include "core/verify/inner_entries.h"

#include <archive.h>
#include <archive_entry.h>
#include <utility>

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

} // namespace

EntryReader::EntryReader(ArchivePtr a, const std::vector<std::int64_t>& inputSizes, const IsoRootNames* roots,
                         bool streamed)
    : m_owned(std::move(a)), m_archive(m_owned.get()), m_inputSizes(inputSizes), m_roots(roots),
      m_streamed(streamed) {}

bool EntryReader::step() {
    if (m_ended)
        return false;
    if (m_file)
        readBlock();
    else
        m_ended = !nextHeader();
    if (m_stopped)
        m_ended = true;
    return !m_ended;
}

bool EntryReader::nextHeader() {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(m_archive, &entry);
    if (std::exchange(m_first, false) && !start())
        return false;
    if (status == ARCHIVE_EOF)
        return false;
    if (status < ARCHIVE_WARN) {
        m_result.report.unreadableImage = errorOf(m_archive);
        m_stopped = true;
        return false;
    }
    if (archive_entry_filetype(entry) == AE_IFREG)
        beginFile(entry);
    return true;
}

InnerCheckResult EntryReader::finish() {
    m_owned.reset();
    m_archive = nullptr;
    if (m_list)
        compareWithList(std::move(*m_list), m_seen, m_inputSizes, !m_stopped, m_result);
    const InnerCheckReport& report = m_result.report;
    m_result.applies = !report.listName.empty() && report.unreadableList.empty() && report.note.empty();
    return std::move(m_result);
}

// The format is known once the first header was asked for, and an ISO 9660 image's root has passed.
bool EntryReader::start() {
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
    else if (m_roots && (m_list = listAmong(m_roots->names())))
        report.listName = m_list->name;
    return true;
}

void EntryReader::beginFile(archive_entry* entry) {
    std::string path = pathOf(entry);
    // A second name for a file already read (Rock Ridge hard links) has no bytes of its own.
    if (const char* target = archive_entry_hardlink(entry); target && archive_entry_size(entry) == 0) {
        if (const auto known = m_seen.find(withoutLead(target)); known != m_seen.end())
            m_seen[path] = known->second;
        return;
    }
    OpenFile& file = m_file.emplace();
    file.isList = m_list && !m_list->read && path == m_list->name;
    file.path = std::move(path);
    if (m_list)
        file.digest.emplace(m_list->kind);
    file.seen.first = position();
}

void EntryReader::readBlock() {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(m_archive, &block, &size, &offset);
    if (status != ARCHIVE_OK)
        return endFile(status);
    OpenFile& file = *m_file;
    if (file.digest)
        file.digest->update(block, size);
    if (file.isList && !m_list->tooLarge) {
        m_list->tooLarge = m_list->bytes.size() + size > MaxListBytes;
        m_list->bytes.append(static_cast<const char*>(block), m_list->tooLarge ? 0 : size);
    }
}

void EntryReader::endFile(int status) {
    OpenFile file = std::move(*m_file);
    m_file.reset();
    file.seen.last = position();
    if (file.isList)
        m_list->read = true;
    if (status != ARCHIVE_EOF) {
        m_stopped = status == ARCHIVE_FATAL;
        return damaged(file.path, file.seen, errorOf(m_archive));
    }
    if (m_crcs)
        ++m_result.report.verified;
    if (file.digest)
        file.seen.digest = digestBytes(file.digest->hex());
    m_seen.insert_or_assign(std::move(file.path), std::move(file.seen));
}

std::int64_t EntryReader::position() const {
    return m_streamed ? archive_filter_bytes(m_archive, 0) : -1;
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

InnerCheckResult readEntries(ArchivePtr a, const std::vector<std::int64_t>& inputSizes,
                             const IsoRootNames* roots, bool streamed) {
    EntryReader reader(std::move(a), inputSizes, roots, streamed);
    while (reader.step()) {
    }
    return reader.finish();
}

void ArchiveFree::operator()(archive* a) const {
    archive_read_free(a);
}

} // namespace velkor::inner
