// Preloaded into velkor-join by the tests, to make one file fail the way a bad disk or a lost network
// share does, or to hold the join at a known point. Steered by one variable:
//
//   VELKOR_FAULT=<op>:<path-suffix>[:<bytes>]
//
// A descriptor matches when the path it names (/proc/self/fd/N) ends with the suffix.
//   read   reading from a matching file fails with EIO once <bytes> came from it (read, pread,
//          copy_file_range)
//   write  writing to a matching file fails with EIO once <bytes> went to it (write, copy_file_range)
//   fsync  fsync and fdatasync of a matching file or folder fail with EIO
//   close  closing a matching file open for writing frees the descriptor and says EIO
//   copy   copy_file_range from or to a matching file is refused with EXDEV, as an older kernel does
//   stop   once <bytes> were written to a matching file, the process stops itself (SIGSTOP)
//   noreplace  a rename that must not replace (RENAME_NOREPLACE) to a matching path says EINVAL, as on a
//          filesystem that cannot refuse in the rename
//   nolink as noreplace, and a new link to a matching path says EPERM, as on FAT
// The last two match the new name as given, not a descriptor.
// Every other call goes to the next definition (libc, or a sanitizer's), untouched.
//
// Plain functions over libc only: this library also runs inside sanitizer-built programs, before and
// after their runtime starts, so it allocates nothing and throws nothing.
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

enum class Op { None, Read, Write, Fsync, Close, Copy, Stop, NoReplace, NoLink };

struct Fault {
    Op op = Op::None;
    char suffix[4096] = {};
    std::size_t suffixLength = 0;
    long long afterBytes = 0;
};

Fault fault;
pthread_once_t parsed = PTHREAD_ONCE_INIT;
long long bytesSeen = 0; // through matching descriptors, for the op's direction
int stopped = 0;

void parse() {
    const char* setting = std::getenv("VELKOR_FAULT");
    if (setting == nullptr)
        return;
    const char* colon = std::strchr(setting, ':');
    if (colon == nullptr)
        return;
    const std::size_t opLength = static_cast<std::size_t>(colon - setting);
    struct Name {
        const char* text;
        Op op;
    };
    static const Name names[] = {{"read", Op::Read},           {"write", Op::Write},  {"fsync", Op::Fsync},
                                 {"close", Op::Close},         {"copy", Op::Copy},    {"stop", Op::Stop},
                                 {"noreplace", Op::NoReplace}, {"nolink", Op::NoLink}};
    Op op = Op::None;
    for (const Name& name : names) {
        if (std::strlen(name.text) == opLength && std::strncmp(setting, name.text, opLength) == 0)
            op = name.op;
    }
    const char* suffix = colon + 1;
    std::size_t length = std::strlen(suffix);
    // A trailing ":<digits>" is the byte count; a path may hold colons of its own.
    const char* last = std::strrchr(suffix, ':');
    if (last != nullptr && last[1] != '\0' && std::strspn(last + 1, "0123456789") == std::strlen(last + 1)) {
        fault.afterBytes = std::atoll(last + 1);
        length = static_cast<std::size_t>(last - suffix);
    }
    if (op == Op::None || length == 0 || length >= sizeof fault.suffix)
        return;
    std::memcpy(fault.suffix, suffix, length);
    fault.suffixLength = length;
    fault.op = op;
}

Op activeOp() {
    pthread_once(&parsed, parse);
    return fault.op;
}

bool matches(int fd, bool forWriting) {
    if (fd < 0)
        return false;
    char link[64];
    char path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, path, sizeof path);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path)
        return false;
    const auto size = static_cast<std::size_t>(length);
    if (size < fault.suffixLength ||
        std::memcmp(path + size - fault.suffixLength, fault.suffix, fault.suffixLength) != 0)
        return false;
    if (!forWriting)
        return true;
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

bool nameMatches(const char* path) {
    const std::size_t size = std::strlen(path);
    return size >= fault.suffixLength &&
           std::memcmp(path + size - fault.suffixLength, fault.suffix, fault.suffixLength) == 0;
}

template <typename Function> Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

int failWith(int error) {
    errno = error;
    return -1;
}

// True once this call may not pass: the bytes before the fault have gone through.
bool faultDue() {
    return __atomic_load_n(&bytesSeen, __ATOMIC_SEQ_CST) >= fault.afterBytes;
}

void addSeen(ssize_t bytes) {
    if (bytes > 0)
        __atomic_add_fetch(&bytesSeen, static_cast<long long>(bytes), __ATOMIC_SEQ_CST);
}

bool stopSignalPending() {
    sigset_t pending;
    if (::sigpending(&pending) != 0)
        return false;
    return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1 ||
           sigismember(&pending, SIGHUP) == 1;
}

// Whether the main thread sleeps on a lock or condition: having taken a stop signal, it waits there for
// the copy to end.
bool mainThreadWaits() {
    char name[64];
    std::snprintf(name, sizeof name, "/proc/self/task/%d/syscall", static_cast<int>(::getpid()));
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    char text[32] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    // "running", or the number of the call it sleeps in.
    return got > 0 && std::atol(text) == SYS_futex;
}

// Stops the whole process once the output holds the bytes asked for. A stop signal sent meanwhile must
// reach the join before its next block, or a small join would end first: this thread waits until the
// main thread has taken the signal and sits waiting for the copy to stop (at most ten seconds).
void stopOnceWritten() {
    if (!faultDue() || __atomic_exchange_n(&stopped, 1, __ATOMIC_SEQ_CST) != 0)
        return;
    const int saved = errno;
    // Sent to this thread, which stops on its way out of the call; sent to the process, it could reach
    // another thread first while this one copied on.
    ::raise(SIGSTOP);
    if (stopSignalPending()) {
        const timespec pause{0, 1000000};
        for (int i = 0; i < 10000 && (stopSignalPending() || !mainThreadWaits()); ++i)
            ::nanosleep(&pause, nullptr);
    }
    errno = saved;
}

// A read from a matching file: refused once the bytes before the fault came through, else counted.
template <typename Real, typename... Rest> ssize_t reading(Real real, int fd, Rest... rest) {
    if (activeOp() == Op::Read && matches(fd, false)) {
        if (faultDue())
            return failWith(EIO);
        const ssize_t got = real(fd, rest...);
        addSeen(got);
        return got;
    }
    return real(fd, rest...);
}

} // namespace

extern "C" {

ssize_t read(int fd, void* buffer, size_t count) {
    static const auto real = next<ssize_t (*)(int, void*, size_t)>("read");
    return reading(real, fd, buffer, count);
}

// The image check reads with pread; on 64-bit systems pread64 is the same call under a second name.
ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    static const auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    return reading(real, fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
    static const auto real = next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
    return reading(real, fd, buffer, count, offset);
}

ssize_t write(int fd, const void* buffer, size_t count) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    const Op op = activeOp();
    if ((op == Op::Write || op == Op::Stop) && matches(fd, false)) {
        if (op == Op::Write && faultDue())
            return failWith(EIO);
        const ssize_t put = real(fd, buffer, count);
        addSeen(put);
        if (op == Op::Stop)
            stopOnceWritten();
        return put;
    }
    return real(fd, buffer, count);
}

ssize_t copy_file_range(int inFd, off64_t* inOffset, int outFd, off64_t* outOffset, size_t length,
                        unsigned int flags) {
    static const auto real =
        next<ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned int)>("copy_file_range");
    const Op op = activeOp();
    const bool inMatches = (op == Op::Read || op == Op::Copy) && matches(inFd, false);
    const bool outMatches = (op == Op::Write || op == Op::Copy || op == Op::Stop) && matches(outFd, false);
    if (!inMatches && !outMatches)
        return real(inFd, inOffset, outFd, outOffset, length, flags);
    if (op == Op::Copy)
        return failWith(EXDEV);
    if (op != Op::Stop && faultDue())
        return failWith(EIO);
    const ssize_t copied = real(inFd, inOffset, outFd, outOffset, length, flags);
    addSeen(copied);
    if (op == Op::Stop)
        stopOnceWritten();
    return copied;
}

int fsync(int fd) {
    static const auto real = next<int (*)(int)>("fsync");
    if (activeOp() == Op::Fsync && matches(fd, false))
        return failWith(EIO);
    return real(fd);
}

int fdatasync(int fd) {
    static const auto real = next<int (*)(int)>("fdatasync");
    if (activeOp() == Op::Fsync && matches(fd, false))
        return failWith(EIO);
    return real(fd);
}

int close(int fd) {
    static const auto real = next<int (*)(int)>("close");
    if (activeOp() == Op::Close && matches(fd, true)) {
        // Linux frees the descriptor even when close reports an error; so does this.
        real(fd);
        return failWith(EIO);
    }
    return real(fd);
}

int renameat2(int oldDir, const char* oldPath, int newDir, const char* newPath, unsigned int flags) {
    static const auto real = next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    const Op op = activeOp();
    if ((op == Op::NoReplace || op == Op::NoLink) && (flags & RENAME_NOREPLACE) != 0 && nameMatches(newPath))
        return failWith(EINVAL);
    return real(oldDir, oldPath, newDir, newPath, flags);
}

int link(const char* oldPath, const char* newPath) {
    static const auto real = next<int (*)(const char*, const char*)>("link");
    if (activeOp() == Op::NoLink && nameMatches(newPath))
        return failWith(EPERM);
    return real(oldPath, newPath);
}

} // extern "C"
