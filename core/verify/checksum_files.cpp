/*
 * Finds the checksum files in a folder and words the message about those left unread. The sorted
 * names are split first: files named like checksum files are taken by name, while other visible
 * names wait for a second pass that reads the start of each candidate and parses it as a checksum
 * list. The passes must stay in that order, so that files known by name get their places before
 * those recognised by content. Files the caller wants skipped are matched by device and inode
 * rather than by spelling of the path.
 */
#include "core/verify/checksum_files.h"

#include "core/base/file_identity.h"
#include "core/base/path_names.h"
#include "core/base/posix_file.h"
#include "core/base/text_format.h"
#include "core/verify/checksum_list.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkor {

namespace {

// What is read of a file of another name to tell whether it holds checksums.
constexpr std::size_t HeadBytes = 4096;

std::string headOf(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a writer should the path be a FIFO, and O_NOCTTY
    // keeps a terminal from becoming the controlling one.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.isOpen())
        return {};
    std::string head(HeadBytes, '\0');
    const ssize_t got = ::pread(fd.get(), head.data(), head.size(), 0);
    // A failed read leaves an empty head, which is then treated like a file without text.
    head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return head;
}

// Whether the first lines of a file are checksum lines: one entry among them is enough.
bool holdsChecksumLines(const std::string& path) {
    std::string head = headOf(path);
    // A full buffer may end in the middle of a line, and half a checksum would not parse, so the
    // text is cut after its last newline. With no newline in 4096 bytes nothing remains. A shorter
    // head is kept whole, its last line included even without a newline.
    if (head.size() == HeadBytes)
        head.resize(head.rfind('\n') == std::string::npos ? 0 : head.rfind('\n') + 1);
    std::string whyNot;
    const auto list = checksumListOf(head, fileNameOf(path), whyNot);
    return list && !list->entries.empty();
}

bool isSetFile(const std::string& path, const std::vector<FileIdentity>& skip) {
    const auto id = identityOf(path);
    return id && std::find(skip.begin(), skip.end(), *id) != skip.end();
}

// A file that may be a checksum file and is none of the set's own.
bool isCandidate(const std::string& path, const std::vector<FileIdentity>& skip) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts and a dangling one does not.
    // Empty files and those above the limit are turned away before being opened.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0 ||
        static_cast<std::size_t>(st.st_size) > ChecksumFileLimit)
        return false;
    return std::find(skip.begin(), skip.end(), FileIdentity{st.st_dev, st.st_ino}) == skip.end();
}

// A folder that cannot be opened gives no names, just as an empty one does. Sorting matters
// because readdir's order is arbitrary, and the order decides which files get the limited places.
std::vector<std::string> sortedNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(openableFolder(folder).c_str());
    if (dir == nullptr)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

FoundChecksumFiles checksumFilesIn(const std::string& folder, const std::vector<std::string>& skip) {
    FoundChecksumFiles found;
    // An empty folder leaves the paths as bare names; a slash is added only where the folder does
    // not end in one.
    const std::string prefix =
        folder.empty() ? std::string() : (folder.back() == '/' ? folder : folder + "/");
    std::vector<FileIdentity> skipped;
    for (const std::string& path : skip) {
        // Paths without an identity drop out here, as there is nothing to compare them by.
        if (auto id = identityOf(path))
            skipped.push_back(*id);
    }
    std::vector<std::string> others;
    for (const std::string& name : sortedNames(folder)) {
        const std::string path = prefix + name;
        if (looksLikeChecksumFile(name)) {
            // Once ChecksumFilesRead files are taken by name, further ones go to unread, so the
            // earliest in sorted order win.
            if (!isSetFile(path, skipped))
                (found.named.size() < ChecksumFilesRead ? found.named : found.unread).push_back(path);
        } else if (!name.starts_with('.') && !looksLikeSignatureFile(name))
            others.push_back(path);
    }
    std::size_t lookedInto = 0;
    for (const std::string& path : others) {
        if (!isCandidate(path, skipped))
            continue;
        if (lookedInto++ == SmallFilesLookedInto ||
            found.named.size() + found.byContent.size() == ChecksumFilesRead) {
            found.unread.push_back(path);
            continue;
        }
        if (holdsChecksumLines(path))
            found.byContent.push_back(path);
    }
    // Both passes add to this list, so it is sorted again to bring the names into one order.
    std::sort(found.unread.begin(), found.unread.end());
    return found;
}

std::string unreadChecksumFilesText(const std::vector<std::string>& unread) {
    if (unread.empty())
        return {};
    constexpr std::size_t shown = 5;
    std::string names;
    // At most five names are spelled out: seven unread files give five names followed by " and 2
    // more".
    for (std::size_t i = 0; i < unread.size() && i < shown; ++i)
        names += (i == 0 ? "" : ", ") + displayName(fileNameOf(unread[i]));
    if (unread.size() > shown)
        names += " and " + std::to_string(unread.size() - shown) + " more";
    return "only " + std::to_string(ChecksumFilesRead) + " checksum files are read beside a set, and " +
           std::to_string(SmallFilesLookedInto) +
           " other small files looked into for checksums; not read: " + names;
}

} // namespace velkor
