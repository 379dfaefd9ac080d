#include "core/part_file.h"

#include "core/gi_parts.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkor {

namespace {

// Other joins may open, lock, rename or remove the part file between our steps; a few fresh tries settle it.
constexpr int TakeOverAttempts = 8;

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

FileFailure appeared(const std::string& outputPath) {
    return {outputPath, "a file of this name appeared while the join ran; it was left as it was"};
}

std::optional<FileFailure> placeOutput(const std::string& partPath, const std::string& outputPath,
                                       ExistingOutput existing) {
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
        // Should this fail, the part name stays as a second name of the whole output: nothing is lost.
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

std::string partPathFor(const std::string& outputPath) {
    return outputPath + ".part";
}

std::optional<FileFailure> resolveOutputPath(std::string& outputPath, ExistingOutput existing) {
    struct stat st {};
    if (::lstat(outputPath.c_str(), &st) != 0) {
        // A missing folder is reported when the part file cannot be created in it.
        if (errno == ENOENT)
            return std::nullopt;
        return FileFailure{outputPath, errorText(errno)};
    }
    if (S_ISLNK(st.st_mode)) {
        char* resolved = ::realpath(outputPath.c_str(), nullptr);
        if (resolved == nullptr)
            return FileFailure{outputPath, errno == ENOENT ? "is a link to a file that does not exist"
                                                           : errorText(errno)};
        outputPath = resolved;
        std::free(resolved);
        if (::lstat(outputPath.c_str(), &st) != 0)
            return FileFailure{outputPath, errorText(errno)};
    }
    if (S_ISDIR(st.st_mode))
        return FileFailure{outputPath, "is a folder, not a file"};
    if (!S_ISREG(st.st_mode))
        return FileFailure{outputPath, "is not a regular file"};
    if (existing == ExistingOutput::Refuse)
        return FileFailure{outputPath, "the file already exists"};
    // The rename would replace it all the same; a file its owner made read-only is left alone.
    if (::access(outputPath.c_str(), W_OK) != 0)
        return FileFailure{outputPath, errno == EACCES ? "the file is read-only; it was left as it was"
                                                       : errorText(errno)};
    return std::nullopt;
}

std::optional<FileFailure> openPartFile(const std::string& outputPath, const std::vector<std::string>& inputs,
                                        PartFile& part, bool& created) {
    const std::string path = partPathFor(outputPath);
    for (int attempt = 0; attempt < TakeOverAttempts; ++attempt) {
        created = false;
        Descriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd.isOpen()) {
            created = true;
        } else if (errno == EEXIST) {
            // Left by a crashed join, or held by a running one: the lock below tells which.
            fd.reset(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (!fd.isOpen() && errno == ENOENT)
                continue;
            if (!fd.isOpen() && errno == ELOOP)
                return FileFailure{path, "is a symbolic link; it was left as it was"};
        }
        if (!fd.isOpen())
            return FileFailure{outputPath, errorText(errno)};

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
            return FileFailure{outputPath, "the file is in use by another join"};
        }
        // Between our open and our lock another join may have finished and renamed this very file over
        // its output, or removed it: then it is not ours to empty.
        struct stat named {};
        if (::lstat(path.c_str(), &named) != 0 || !sameFile(named, opened))
            continue;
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
        part.path = path;
        part.fd = std::move(fd);
        part.identity = identity;
        return std::nullopt;
    }
    return FileFailure{path, "the file kept changing while the join tried to open it"};
}

std::optional<FileFailure> commitPartFile(PartFile& part, const std::string& outputPath,
                                          ExistingOutput existing) {
    if (::fsync(part.fd.get()) != 0)
        return FileFailure{outputPath, errorText(errno)};
    // The lock belongs to the open file, not to one descriptor: a duplicate keeps it while the first
    // descriptor is closed and its result checked, until the rename is done.
    Descriptor lock(::fcntl(part.fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!lock.isOpen())
        return FileFailure{outputPath, errorText(errno)};
    if (const int error = part.fd.close(); error != 0)
        return FileFailure{outputPath, errorText(error)};
    if (auto failure = placeOutput(part.path, outputPath, existing))
        return failure;
    // Without this the rename itself might not survive a power cut. By now the new output has replaced
    // the old one, so the message must say so rather than read like a join that left nothing.
    if (const int error = syncFolderOf(outputPath); error != 0) {
        const std::string folder = folderOf(outputPath);
        return FileFailure{outputPath, "the join is written whole under this name, but its folder " +
                                           (folder.empty() ? std::string(".") : folder) +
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

} // namespace velkor
