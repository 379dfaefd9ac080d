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

// Other joins may open, lock, rename or remove the part file between our steps; a few fresh tries settle it.
constexpr int TakeOverAttempts = 8;
// The access list of a file, kept by the filesystem as this attribute.
constexpr const char* AccessListAttribute = "system.posix_acl_access";

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool attributesUnsupported(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

FileFailure appeared(const std::string& outputPath) {
    return {outputPath, "a file of this name appeared while the join ran; it was left as it was"};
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

// Gives the new output what the user set on the one it replaces: owner and group where we may set them,
// permission bits, and access list.
std::optional<FileFailure> keepWhatWasSet(int fd, const std::string& outputPath) {
    struct stat old {};
    if (::lstat(outputPath.c_str(), &old) != 0)
        return errno == ENOENT ? std::nullopt : std::optional(FileFailure{outputPath, errorText(errno)});
    if (!S_ISREG(old.st_mode))
        return std::nullopt;
    // Only root may give a file away; an ordinary user may still keep the group when a member of it. FAT
    // keeps neither, nor permissions.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && !attributesUnsupported(errno)) {
        if (errno != EPERM)
            return FileFailure{outputPath,
                               "cannot give the new file the old one's owner: " + errorText(errno)};
        if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM)
            return FileFailure{outputPath,
                               "cannot give the new file the old one's group: " + errorText(errno)};
    }
    if (::fchmod(fd, old.st_mode & 07777 & ~(S_ISUID | S_ISGID)) != 0 && !attributesUnsupported(errno))
        return FileFailure{outputPath,
                           "cannot give the new file the old one's permissions: " + errorText(errno)};
    char acl[4096];
    const ssize_t size = ::lgetxattr(outputPath.c_str(), AccessListAttribute, acl, sizeof acl);
    if (size < 0) {
        if (errno == ENODATA || attributesUnsupported(errno))
            return std::nullopt;
        return FileFailure{outputPath, "cannot read its access list: " + errorText(errno)};
    }
    if (::fsetxattr(fd, AccessListAttribute, acl, static_cast<std::size_t>(size), 0) != 0)
        return FileFailure{outputPath,
                           "cannot give the new file the old one's access list: " + errorText(errno)};
    return std::nullopt;
}

std::optional<FileFailure> placeOutput(const PartFile& part, const std::string& outputPath,
                                       ExistingOutput existing) {
    const std::string& partPath = part.path;
    if (existing == ExistingOutput::Replace) {
        if (::rename(partPath.c_str(), outputPath.c_str()) == 0)
            return std::nullopt;
        return FileFailure{outputPath, errorText(errno)};
    }
    if (::renameat2(AT_FDCWD, partPath.c_str(), AT_FDCWD, outputPath.c_str(), RENAME_NOREPLACE) == 0)
        return std::nullopt;
    if (errno == EEXIST)
        return appeared(outputPath);
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return FileFailure{outputPath, errorText(errno)};

    // This filesystem cannot refuse in the rename; a new link never replaces a file either.
    if (::link(partPath.c_str(), outputPath.c_str()) == 0) {
        // Only our own file loses its second name; should that fail, it stays a second name of the whole
        // output, and nothing is lost.
        struct stat named {};
        if (::lstat(partPath.c_str(), &named) == 0 &&
            FileIdentity{named.st_dev, named.st_ino} == part.identity)
            ::unlink(partPath.c_str());
        return std::nullopt;
    }
    if (errno == EEXIST)
        return appeared(outputPath);
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK)
        return FileFailure{outputPath, errorText(errno)};

    // Neither is possible here (FAT, some FUSE mounts): the narrowest check there is, then a plain rename.
    struct stat st {};
    if (::lstat(outputPath.c_str(), &st) == 0)
        return appeared(outputPath);
    if (errno != ENOENT)
        return FileFailure{outputPath, errorText(errno)};
    if (::rename(partPath.c_str(), outputPath.c_str()) == 0)
        return std::nullopt;
    return FileFailure{outputPath, errorText(errno)};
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

} // namespace

std::optional<FileFailure> openPartFile(const std::string& outputPath, const std::vector<std::string>& inputs,
                                        PartFile& part, bool& created) {
    const std::string path = partPathFor(outputPath);
    const std::string outputName = fileNameOf(outputPath);
    for (int attempt = 0; attempt < TakeOverAttempts; ++attempt) {
        created = false;
        // A file that replaces a private one must not be readable by others meanwhile.
        struct stat old {};
        const bool replaces = ::lstat(outputPath.c_str(), &old) == 0;
        const mode_t mode = replaces ? 0600 : 0666;
        bool nameTaken = false;
        Descriptor fd = createMarkedPartFile(path, outputName, mode, nameTaken);
        if (!fd.isOpen() && !nameTaken)
            fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd.isOpen()) {
            created = true;
        } else if (nameTaken || errno == EEXIST) {
            // Left by a crashed join, held by a running one, or not ours at all: the lock and the mark tell.
            fd.reset(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (!fd.isOpen() && errno == ENOENT)
                continue;
            if (!fd.isOpen() && errno == ELOOP)
                return FileFailure{path, "is a symbolic link; it was left as it was"};
            if (!fd.isOpen() && errno == EISDIR)
                return FileFailure{path, "is a folder; it was left as it was (the join needs this name for "
                                         "its incomplete file)"};
            if (!fd.isOpen())
                return FileFailure{path, errorText(errno)};
        } else {
            return FileFailure{outputPath, errorText(errno)};
        }

        struct stat opened {};
        if (::fstat(fd.get(), &opened) != 0)
            return FileFailure{path, errorText(errno)};
        if (!S_ISREG(opened.st_mode))
            return FileFailure{path, "is not a regular file; it was left as it was"};
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK)
                return FileFailure{path, errorText(errno)};
            // Another join opened the file we just made and locked it first: it is that join's now.
            created = false;
            return FileFailure{path, "the file is in use by another join"};
        }
        // Between our open and our lock another join may have finished and renamed this very file over
        // its output, or removed it: then it is not ours to empty.
        struct stat named {};
        if (::lstat(path.c_str(), &named) != 0 || !sameFile(named, opened))
            continue;
        if (!created) {
            if (auto reason = notOurs(fd.get(), outputName))
                return FileFailure{path, *reason};
        }
        if (named.st_nlink > 1)
            return FileFailure{path, "has other names (hard links); it was left as it was"};
        const FileIdentity identity{opened.st_dev, opened.st_ino};
        for (const std::string& input : inputs) {
            if (identityOf(input) == identity)
                return FileFailure{input, "this input is the incomplete file of a join to this output"};
        }
        if (!created) {
            // A crashed join's file, now ours: removed and made afresh rather than emptied, which some
            // filesystems (FAT through FUSE) get wrong. A join that opened the old file meanwhile finds its
            // name gone once it holds the lock, and starts over too.
            if (::unlink(path.c_str()) != 0)
                return FileFailure{path,
                                   "a join left this file, and it cannot be removed: " + errorText(errno)};
            continue;
        }
        if (::fsetxattr(fd.get(), PartOwnerAttribute, outputName.data(), outputName.size(), 0) != 0 &&
            !attributesUnsupported(errno))
            return FileFailure{path, "cannot mark the file as Velkor's incomplete file: " + errorText(errno)};
        part.path = path;
        part.fd = std::move(fd);
        part.identity = identity;
        return std::nullopt;
    }
    return FileFailure{path, "the file kept changing while the join tried to open it"};
}

std::optional<FileFailure> commitPartFile(PartFile& part, const std::string& outputPath,
                                          ExistingOutput existing) {
    if (existing == ExistingOutput::Replace) {
        if (auto failure = keepWhatWasSet(part.fd.get(), outputPath))
            return failure;
    }
    if (::fsync(part.fd.get()) != 0)
        return FileFailure{outputPath, errorText(errno)};
    // The lock belongs to the open file, not to one descriptor: a duplicate keeps it while the first
    // descriptor is closed and its result checked, until the rename is done.
    Descriptor lock(::fcntl(part.fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!lock.isOpen())
        return FileFailure{outputPath, errorText(errno)};
    if (const int error = part.fd.close(); error != 0)
        return FileFailure{outputPath, errorText(error)};
    // Only the file this join wrote may take the output's name.
    struct stat named {};
    if (::lstat(part.path.c_str(), &named) != 0 ||
        FileIdentity{named.st_dev, named.st_ino} != part.identity) {
        const std::string was = part.path;
        const std::string now = currentPathOf(lock.get());
        if (now.empty())
            return FileFailure{was, "the join's incomplete file was removed before it could be renamed; " +
                                        displayName(outputPath) + " was left as it was"};
        // Its folder was renamed, or the file moved: whoever ends the join must find it where it is.
        part.path = now;
        return FileFailure{was, "the join's incomplete file was moved to " + displayName(now) +
                                    " before it could be renamed; " + displayName(outputPath) +
                                    " was left as it was"};
    }
    if (auto failure = placeOutput(part, outputPath, existing))
        return failure;
    // Someone who swapped the file between that check and the rename would have given the output their
    // bytes: never call that a finished join. Our file, still named but not as the output, tells. (A join
    // that replaced the output right after our rename leaves ours without a name.)
    struct stat ours {};
    const bool outputIsOurs =
        ::lstat(outputPath.c_str(), &named) == 0 && FileIdentity{named.st_dev, named.st_ino} == part.identity;
    if (!outputIsOurs && ::fstat(lock.get(), &ours) == 0 && ours.st_nlink > 0)
        return FileFailure{outputPath, "the file under this name is not the one the join wrote: the "
                                       "incomplete file was replaced during the rename"};
    // The mark has done its work. Should it stay, it only names the output on the output itself.
    ::fremovexattr(lock.get(), PartOwnerAttribute);
    // Without this the rename itself might not survive a power cut. By now the new output has replaced
    // the old one, so the message must say so rather than read like a join that left nothing.
    if (const int error = syncFolderOf(outputPath); error != 0) {
        return FileFailure{outputPath, "the join is written whole under this name, but its folder " +
                                           displayName(openableFolder(folderOf(outputPath))) +
                                           " could not be flushed to disk (" + errorText(error) +
                                           "), so the new name may not survive a power cut"};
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
