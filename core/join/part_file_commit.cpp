#include "core/join/part_file.h"

#include "core/base/path_names.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace velkor {

namespace {

// The access list of a file, kept by the filesystem as this attribute.
constexpr const char* AccessListAttribute = "system.posix_acl_access";

FileFailure appeared(const std::string& outputPath) {
    return {outputPath, "a file of this name appeared while the join ran; it was left as it was"};
}

// A file made private to replace an output that is gone by now has nothing to take over: it gets what a
// file made now would get, 0666 less the umask. It stays private where the umask cannot be read.
std::optional<FileFailure> permitAsANewFile(const PartFile& part, const std::string& outputPath) {
    if (!part.madePrivate)
        return std::nullopt;
    const auto mask = fileCreationMask();
    if (!mask)
        return std::nullopt;
    if (::fchmod(part.fd.get(), 0666 & ~*mask) != 0 && !attributesUnsupported(errno))
        return FileFailure{outputPath,
                           "cannot give the new file the permissions the umask allows: " + errorText(errno)};
    return std::nullopt;
}

// Gives the new output what the user set on the one it replaces: owner and group where we may set them,
// permission bits, and access list.
std::optional<FileFailure> keepWhatWasSet(const PartFile& part, const std::string& outputPath) {
    const int fd = part.fd.get();
    struct stat old {};
    if (::lstat(outputPath.c_str(), &old) != 0)
        return errno == ENOENT ? permitAsANewFile(part, outputPath)
                               : std::optional(FileFailure{outputPath, errorText(errno)});
    if (!S_ISREG(old.st_mode))
        return permitAsANewFile(part, outputPath);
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

} // namespace

std::optional<FileFailure> commitPartFile(PartFile& part, const std::string& outputPath,
                                          ExistingOutput existing) {
    if (existing == ExistingOutput::Replace) {
        if (auto failure = keepWhatWasSet(part, outputPath))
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

} // namespace velkor
