#include "cli/join_session.h"

#include "cli/join_command.h"
#include "cli/progress.h"
#include "core/file_identity.h"
#include "core/gi_parts.h"
#include "core/join_worker.h"
#include "core/text_format.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkor::cli {

namespace {

constexpr int RefreshMs = 250;

// Owns one descriptor.
class Descriptor final {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// What the worker reports, read by the main thread.
struct Reports final {
    std::mutex mutex;
    std::size_t fileIndex = 0;
    std::string fileName;
    std::optional<FileIdentity> outputIdentity; // the output as the worker had it open
    std::optional<JoinError> failure;
};

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

std::string systemReason(int error) {
    return std::strerror(error);
}

// Removes the incomplete output, but only the very file this run wrote: not through a link, not a
// device, not a file that replaced it meanwhile, and never one that another join holds locked.
void removeIncompleteOutput(const std::string& output, const std::optional<FileIdentity>& expected,
                            const std::string& what) {
    struct stat st {};
    if (::lstat(output.c_str(), &st) != 0) {
        if (errno != ENOENT)
            complain(output + ": the " + what + " could not be checked: " + systemReason(errno));
        return;
    }
    const FileIdentity found{st.st_dev, st.st_ino};
    if (!S_ISREG(st.st_mode) || (expected && found != *expected)) {
        complain(output + ": the " + what + " was left in place (it is not the plain file this run wrote)");
        return;
    }
    Descriptor fd(::open(output.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        complain(output + ": the " + what + " was left in place: " +
                 (errno == EWOULDBLOCK ? std::string("another join holds it") : systemReason(errno)));
        return;
    }
    if (::unlink(output.c_str()) != 0) {
        complain(output + ": the " + what + " could not be removed: " + systemReason(errno));
        return;
    }
    complain(output + ": the " + what + " was removed");
}

const char* priorityName(PriorityTag tag) {
    switch (tag) {
    case PriorityTag::Idle:
        return "idle";
    case PriorityTag::BelowNormal:
        return "below-normal";
    case PriorityTag::Normal:
        return "normal";
    case PriorityTag::High:
        return "high";
    case PriorityTag::RealTime:
        return "realtime";
    }
    return "?";
}

} // namespace

int runJoinSession(const std::vector<std::string>& inputs, const std::string& output,
                   const SessionOptions& options) {
    // The stop signals are taken from a descriptor in this thread; blocked before the worker exists so
    // that it inherits the mask and no handler ever runs.
    const sigset_t signals = stopSignals();
    if (::pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) {
        complain("cannot take over Ctrl-C");
        return Refused;
    }
    Descriptor signalFd(::signalfd(-1, &signals, SFD_CLOEXEC));
    Descriptor endedFd(::eventfd(0, EFD_CLOEXEC));
    if (signalFd.get() < 0 || endedFd.get() < 0) {
        complain(std::string("cannot wait for the join: ") + systemReason(errno));
        return Refused;
    }

    Reports reports;
    JoinCallbacks callbacks;
    callbacks.fileBegins = [&](std::size_t index, const std::string& path) {
        // The output is open and emptied by now, so this is the file an interruption leaves incomplete.
        auto identity = identityOf(output);
        std::lock_guard lock(reports.mutex);
        reports.fileIndex = index;
        reports.fileName = fileNameOf(path);
        if (!reports.outputIdentity)
            reports.outputIdentity = identity;
    };
    callbacks.failed = [&](const JoinError& error) {
        std::lock_guard lock(reports.mutex);
        reports.failure = error;
    };
    callbacks.ended = [&] {
        const std::uint64_t one = 1;
        // Only the wake-up matters; should it fail, the loop below sees the end on its next tick.
        [[maybe_unused]] const auto written = ::write(endedFd.get(), &one, sizeof one);
    };

    const auto startTime = std::chrono::steady_clock::now();
    auto elapsedMs = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     startTime)
            .count();
    };

    JoinWorker worker(callbacks);
    worker.start(inputs, output,
                 options.replaceExisting ? JoinWorker::ExistingOutput::Replace
                                         : JoinWorker::ExistingOutput::Refuse);

    std::optional<std::string> priorityRefusal;
    if (options.priority) {
        priorityRefusal = worker.setPriority(*options.priority);
        if (priorityRefusal)
            worker.stop();
    }

    const std::size_t width = options.showProgress ? terminalWidth(STDERR_FILENO) : 0;
    bool progressShown = false;
    bool interrupted = false;
    int signalNumber = 0;
    while (!priorityRefusal) {
        if (options.showProgress) {
            ProgressState state;
            {
                std::lock_guard lock(reports.mutex);
                state.fileName = reports.fileName;
                state.fileIndex = reports.fileIndex;
            }
            state.fileCount = inputs.size();
            state.copied = worker.bytesCopied();
            state.total = worker.bytesTotal() > 0 ? worker.bytesTotal() : options.totalSize;
            state.elapsedMs = elapsedMs();
            const std::string line = "\r" + progressLine(state, width > 1 ? width - 1 : width) + "\x1b[K";
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
            progressShown = true;
        }
        pollfd waits[2] = {{signalFd.get(), POLLIN, 0}, {endedFd.get(), POLLIN, 0}};
        const int ready = ::poll(waits, 2, RefreshMs);
        if (ready < 0 && errno != EINTR) {
            complain(std::string("cannot wait for the join: ") + systemReason(errno));
            worker.stop();
            break;
        }
        if (ready > 0 && (waits[0].revents & POLLIN)) {
            signalfd_siginfo info{};
            if (::read(signalFd.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                signalNumber = static_cast<int>(info.ssi_signo);
            interrupted = true;
            worker.stop();
            break;
        }
        if ((ready > 0 && (waits[1].revents & POLLIN)) || (ready == 0 && !worker.isRunning()))
            break;
    }
    worker.wait();
    if (progressShown) {
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
    }

    const JoinOutcome outcome = worker.outcome();
    // A part that changed between the listing and its turn makes an image other than the one announced.
    const bool sizeChanged = outcome == JoinOutcome::Completed && worker.bytesCopied() != options.totalSize;
    if (sizeChanged && !priorityRefusal)
        complain("the inputs changed while waiting to be joined: " + groupThousands(options.totalSize, ",") +
                 " bytes were listed, " + groupThousands(worker.bytesCopied(), ",") + " were joined");
    if (outcome == JoinOutcome::Completed && !priorityRefusal && !sizeChanged) {
        std::printf("%s: %s bytes from %zu %s in %s s\n", output.c_str(),
                    groupThousands(worker.bytesCopied(), ",").c_str(), inputs.size(), options.inputKind,
                    elapsedSecondsText(elapsedMs(), ".").c_str());
        return Joined;
    }

    std::optional<FileIdentity> outputIdentity;
    std::optional<JoinError> failure;
    {
        std::lock_guard lock(reports.mutex);
        outputIdentity = reports.outputIdentity;
        failure = reports.failure;
    }
    if (outcome == JoinOutcome::Failed && failure) {
        complain(failure->message());
    } else {
        if (priorityRefusal)
            complain(std::string("cannot set the priority ") + priorityName(*options.priority) + ": " +
                     *priorityRefusal);
        else if (interrupted)
            complain(std::string("interrupted") +
                     (signalNumber ? std::string(" by ") + ::strsignal(signalNumber) : std::string()));
    }
    if (worker.outputTouched())
        removeIncompleteOutput(output, outputIdentity,
                               outcome == JoinOutcome::Completed ? "unwanted output" : "incomplete output");
    return interrupted && !priorityRefusal ? Interrupted : Refused;
}

} // namespace velkor::cli
