#include "core/join/part_file.h"

#include "core/base/path_names.h"
#include "core/base/text_format.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace velkor {

namespace {

// The words of a refusal of the incomplete file's name, said alike by the join and by its probe.
constexpr const char* PartIsALink = "is a symbolic link; it was left as it was";
constexpr const char* PartIsAFolder =
    "is a folder; it was left as it was (the join needs this name for its incomplete file)";
constexpr const char* PartIsNoFile = "is not a regular file; it was left as it was";
constexpr const char* PartInUse = "the file is in use by another join";
constexpr const char* PartHasOtherNames = "has other names (hard links); it was left as it was";
constexpr const char* InputIsPart = "this input is the incomplete file of a join to this output";

// Other joins may open, lock, rename or remove the part file between our steps; a few fresh tries settle it.
constexpr int TakeOverAttempts = 8;

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A tag of a name that keeps cut names of different outputs apart; not a checksum of anything.
std::string nameTag(std::string_view name) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Whether the file's mark says it is the incomplete file of a join to `outputName`; the reason it is not.
std::optional<std::string> notOurs(int fd, const std::string& outputName) {
    char value[NAME_MAX + 1];
    const ssize_t size = ::fgetxattr(fd, PartOwnerAttribute, value, sizeof value);
    if (size < 0) {
        // Where the filesystem keeps no marks, the name alone, which only we give, says it is ours.
        if (attributesUnsupported(errno))
            return std::nullopt;
        if (errno == ENODATA)
            return "this file was not made by Velkor; it was left as it was (move it away, or choose "
                   "another output name)";
        return "cannot tell whether Velkor made this file (" + errorText(errno) + "); it was left as it was";
    }
    if (std::string_view(value, static_cast<std::size_t>(size)) != outputName)
        return "this is the incomplete file of a join to " + displayName(std::string(value, size)) +
               "; it was left as it was";
    return std::nullopt;
}

// Cuts `name` to at most `size` bytes without splitting a UTF-8 character.
std::string cutName(const std::string& name, std::size_t size) {
    if (name.size() <= size)
        return name;
    while (size > 0 && (static_cast<unsigned char>(name[size]) & 0xC0) == 0x80)
        --size;
    return name.substr(0, size);
}

} // namespace

std::string partPathFor(const std::string& outputPath) {
    const std::string name = lowerAscii(fileNameOf(outputPath));
    std::string partName = name + std::string(PartSuffix);
    if (partName.size() > NAME_MAX) {
        const std::string tag = "~" + nameTag(fileNameOf(outputPath));
        partName = cutName(name, NAME_MAX - PartSuffix.size() - tag.size()) + tag + std::string(PartSuffix);
    }
    return folderOf(outputPath) + partName;
}

namespace {

// A new incomplete file made unnamed, locked and marked first, then given its name: no other join can open
// it before it is marked and take it for a file we did not make. Closed where the filesystem cannot make
// unnamed files (FAT through FUSE), or where something else failed, for the named creation to try and say
// why; `nameTaken` when a file already has the name.
Descriptor createMarkedPartFile(const std::string& path, const std::string& outputName, mode_t mode,
                                bool& nameTaken) {
    nameTaken = false;
    Descriptor fd(::open(openableFolder(folderOf(path)).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (!fd.isOpen() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return {};
    if (::fsetxattr(fd.get(), PartOwnerAttribute, outputName.data(), outputName.size(), 0) != 0 &&
        !attributesUnsupported(errno))
        return {};
    // Through /proc, which needs no privilege, unlike AT_EMPTY_PATH.
    const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        nameTaken = errno == EEXIST;
        return {};
    }
    // The unnamed descriptor keeps naming the file as deleted, which would hide where it is should its
    // folder be renamed; the join goes on with one opened by its name, locked again by the caller. Marked
    // by now, the file cannot be mistaken for a foreign one meanwhile.
    Descriptor named(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat made {};
    struct stat found {};
    if (!named.isOpen() || ::fstat(fd.get(), &made) != 0 || ::fstat(named.get(), &found) != 0 ||
        !sameFile(made, found)) {
        nameTaken = true;
        return {};
    }
    return named;
}

// How one try at the incomplete file went: a failure to report, a name that changed under us (to try
// afresh), or a file to go on with.
struct Attempt final {
    std::optional<FileFailure> failure;
    bool again = false;
    bool goesOn() const { return !failure && !again; }
};

Attempt failed(std::string file, std::string reason) {
    return {FileFailure{std::move(file), std::move(reason)}};
}

// Opens the file under the incomplete file's name: one we make now (`created`), or the one already there.
Attempt openPartName(const std::string& path, const std::string& outputPath, const std::string& outputName,
                     Descriptor& fd, bool& created, bool& madePrivate) {
    // A file that replaces a private one must not be readable by others meanwhile.
    struct stat old {};
    const bool replaces = ::lstat(outputPath.c_str(), &old) == 0;
    const mode_t mode = replaces ? 0600 : 0666;
    bool nameTaken = false;
    fd = createMarkedPartFile(path, outputName, mode, nameTaken);
    if (!fd.isOpen() && !nameTaken)
        fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.isOpen()) {
        created = true;
        madePrivate = replaces;
        return {};
    }
    if (!nameTaken && errno != EEXIST)
        return failed(outputPath, errorText(errno));
    // Left by a crashed join, held by a running one, or not ours at all: the lock and the mark tell.
    fd.reset(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.isOpen())
        return {};
    if (errno == ENOENT)
        return {std::nullopt, true};
    if (errno == ELOOP)
        return failed(path, PartIsALink);
    if (errno == EISDIR)
        return failed(path, PartIsAFolder);
    return failed(path, errorText(errno));
}

// Locks the opened file and makes sure it is ours to write: still under its name, made by us or left by a
// crashed join of ours (removed then, to be made afresh), with no other names, and none of `inputs`.
Attempt claimPartFile(const std::string& path, const std::string& outputName,
                      const std::vector<std::string>& inputs, const Descriptor& fd, bool& created,
                      FileIdentity& identity) {
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0)
        return failed(path, errorText(errno));
    if (!S_ISREG(opened.st_mode))
        return failed(path, PartIsNoFile);
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            return failed(path, errorText(errno));
        // Another join opened the file we just made and locked it first: it is that join's now.
        created = false;
        return failed(path, PartInUse);
    }
    // Between our open and our lock another join may have finished and renamed this very file over
    // its output, or removed it: then it is not ours to empty.
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || !sameFile(named, opened))
        return {std::nullopt, true};
    if (!created) {
        if (auto reason = notOurs(fd.get(), outputName))
            return failed(path, *reason);
    }
    if (named.st_nlink > 1)
        return failed(path, PartHasOtherNames);
    identity = FileIdentity{opened.st_dev, opened.st_ino};
    for (const std::string& input : inputs) {
        if (identityOf(input) == identity)
            return failed(input, InputIsPart);
    }
    if (!created) {
        // A crashed join's file, now ours: removed and made afresh rather than emptied, which some
        // filesystems (FAT through FUSE) get wrong. A join that opened the old file meanwhile finds its
        // name gone once it holds the lock, and starts over too.
        if (::unlink(path.c_str()) != 0)
            return failed(path, "a join left this file, and it cannot be removed: " + errorText(errno));
        return {std::nullopt, true};
    }
    if (::fsetxattr(fd.get(), PartOwnerAttribute, outputName.data(), outputName.size(), 0) != 0 &&
        !attributesUnsupported(errno))
        return failed(path, "cannot mark the file as Velkor's incomplete file: " + errorText(errno));
    return {};
}

} // namespace

std::optional<FileFailure> openPartFile(const std::string& outputPath, const std::vector<std::string>& inputs,
                                        PartFile& part, bool& created) {
    const std::string path = partPathFor(outputPath);
    const std::string outputName = fileNameOf(outputPath);
    for (int attempt = 0; attempt < TakeOverAttempts; ++attempt) {
        created = false;
        bool madePrivate = false;
        Descriptor fd;
        Attempt step = openPartName(path, outputPath, outputName, fd, created, madePrivate);
        FileIdentity identity;
        if (step.goesOn())
            step = claimPartFile(path, outputName, inputs, fd, created, identity);
        if (step.failure)
            return step.failure;
        if (step.again)
            continue;
        part.path = path;
        part.fd = std::move(fd);
        part.identity = identity;
        part.madePrivate = madePrivate;
        return std::nullopt;
    }
    return FileFailure{path, "the file kept changing while the join tried to open it"};
}

std::optional<FileFailure> probePartFile(const std::string& outputPath,
                                         const std::vector<std::string>& inputs) {
    const std::string path = partPathFor(outputPath);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return FileFailure{path, errorText(errno)};
        const std::string folder = openableFolder(folderOf(outputPath));
        if (::access(folder.c_str(), W_OK | X_OK) != 0 && errno != ENOENT && errno != EROFS)
            return FileFailure{outputPath, errorText(errno)};
        return std::nullopt;
    }
    if (S_ISLNK(st.st_mode))
        return FileFailure{path, PartIsALink};
    if (S_ISDIR(st.st_mode))
        return FileFailure{path, PartIsAFolder};
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // Renamed over its output by the join that held it, between the two looks: there is none now.
    if (!fd.isOpen() && errno == ENOENT)
        return std::nullopt;
    if (!fd.isOpen())
        return FileFailure{path, errorText(errno)};
    if (!S_ISREG(st.st_mode))
        return FileFailure{path, PartIsNoFile};
    // Shared: a running join holds it exclusively, and a join starting meanwhile is not turned away.
    if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0)
        return FileFailure{path, errno == EWOULDBLOCK ? PartInUse : errorText(errno)};
    if (auto reason = notOurs(fd.get(), fileNameOf(outputPath)))
        return FileFailure{path, *reason};
    if (st.st_nlink > 1)
        return FileFailure{path, PartHasOtherNames};
    for (const std::string& input : inputs) {
        if (identityOf(input) == FileIdentity{st.st_dev, st.st_ino})
            return FileFailure{input, InputIsPart};
    }
    return std::nullopt;
}

PartRemovalResult removeIncompletePart(const std::string& partPath, const FileIdentity& identity) {
    auto stillOurs = [&](const struct stat& st) {
        return S_ISREG(st.st_mode) && FileIdentity{st.st_dev, st.st_ino} == identity;
    };
    struct stat st {};
    if (::lstat(partPath.c_str(), &st) != 0)
        return errno == ENOENT ? PartRemovalResult{PartRemoval::Gone, {}}
                               : PartRemovalResult{PartRemoval::Kept, errorText(errno)};
    // Another join's file under the same name is not ours to remove.
    if (!stillOurs(st))
        return {PartRemoval::Gone, {}};
    Descriptor fd(::open(partPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.isOpen())
        return errno == ENOENT ? PartRemovalResult{PartRemoval::Gone, {}}
                               : PartRemovalResult{PartRemoval::Kept, errorText(errno)};
    if (::fstat(fd.get(), &st) != 0 || !stillOurs(st))
        return {PartRemoval::Gone, {}};
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return {PartRemoval::Kept, errno == EWOULDBLOCK ? "another join holds it" : errorText(errno)};
    // Checked again now that we hold it: the name may have been given to another file meanwhile.
    if (::lstat(partPath.c_str(), &st) != 0 || !stillOurs(st))
        return {PartRemoval::Gone, {}};
    if (::unlink(partPath.c_str()) != 0)
        return {PartRemoval::Kept, errorText(errno)};
    return {PartRemoval::Removed, {}};
}

bool attributesUnsupported(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

std::string currentPathOf(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char target[PATH_MAX];
    const ssize_t size = ::readlink(link.c_str(), target, sizeof target);
    if (size <= 0 || static_cast<std::size_t>(size) >= sizeof target)
        return {};
    std::string path(target, static_cast<std::size_t>(size));
    if (path.ends_with(" (deleted)") || path.front() != '/')
        return {};
    return path;
}

} // namespace velkor
