#include "cli/join_session.h"

#include "cli/join_command.h"
#include "cli/progress.h"
#include "core/base/path_names.h"
#include "core/base/posix_file.h"
#include "core/base/text_format.h"
#include "core/image/image_check.h"
#include "core/join/join_worker.h"
#include "core/verify/checksum_list.h"
#include "core/verify/verification_plan.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace velkor::cli {

namespace {

constexpr int RefreshMs = 250;

// What the worker reports, read by the main thread.
struct Reports final {
    std::mutex mutex;
    std::size_t fileIndex = 0;
    std::string fileName;
    std::optional<FileFailure> failure;
};

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// What became of the incomplete file a failed or interrupted join left.
void removeIncompletePart(JoinWorker& worker) {
    if (!worker.partFileLeft())
        return;
    const std::string part = worker.partPath();
    const PartRemovalResult removal = worker.removePartFile();
    if (removal.kind == PartRemoval::Removed)
        complain(displayName(part) + ": the incomplete output was removed");
    else if (removal.kind == PartRemoval::Kept)
        complain(displayName(part) + ": the incomplete output was left in place: " + removal.reason);
}

// " (SIGINT)": the name people type in kill and trap; sigabbrev_np, unlike strsignal, is thread-safe.
std::string signalText(int signalNumber) {
    const char* abbreviation = signalNumber ? ::sigabbrev_np(signalNumber) : nullptr;
    return abbreviation ? std::string(" (SIG") + abbreviation + ")" : std::string();
}

// The worker's reports, taken where the main thread reads them; `ended` wakes the main thread's wait.
JoinCallbacks reportingCallbacks(Reports& reports, const Descriptor& endedFd) {
    JoinCallbacks callbacks;
    callbacks.fileBegins = [&reports](std::size_t index, const std::string& path) {
        std::lock_guard lock(reports.mutex);
        reports.fileIndex = index;
        reports.fileName = fileNameOf(path);
    };
    callbacks.failed = [&reports](const FileFailure& error) {
        std::lock_guard lock(reports.mutex);
        reports.failure = error;
    };
    callbacks.ended = [&endedFd] {
        const std::uint64_t one = 1;
        // Only the wake-up matters; should it fail, the wait sees the end on its next tick.
        [[maybe_unused]] const auto written = ::write(endedFd.get(), &one, sizeof one);
    };
    return callbacks;
}

std::int64_t millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

// One refresh of the progress line, over the one before.
void drawProgress(Reports& reports, const JoinWorker& worker, std::size_t fileCount, std::size_t width,
                  std::int64_t listedTotal, std::int64_t elapsedMs) {
    ProgressState state;
    {
        std::lock_guard lock(reports.mutex);
        state.fileName = reports.fileName;
        state.fileIndex = reports.fileIndex;
    }
    state.fileCount = fileCount;
    state.copied = worker.bytesCopied();
    state.total = worker.bytesTotal() > 0 ? worker.bytesTotal() : listedTotal;
    state.elapsedMs = elapsedMs;
    const std::string line = "\r" + progressLine(state, width > 1 ? width - 1 : width) + "\x1b[K";
    std::fputs(line.c_str(), stderr);
}

// How the wait for the worker ended.
struct WaitEnd final {
    bool interrupted = false;
    int signalNumber = 0;
};

// Waits for the worker to end, drawing the progress line meanwhile; a stop signal stops the worker.
WaitEnd waitForJoin(JoinWorker& worker, Reports& reports, const Descriptor& signalFd,
                    const Descriptor& endedFd, std::size_t fileCount, const SessionOptions& options,
                    std::chrono::steady_clock::time_point start) {
    const std::size_t width = options.showProgress ? terminalWidth(STDERR_FILENO) : 0;
    WaitEnd end;
    for (;;) {
        if (options.showProgress)
            drawProgress(reports, worker, fileCount, width, options.totalSize, millisecondsSince(start));
        pollfd waits[2] = {{signalFd.get(), POLLIN, 0}, {endedFd.get(), POLLIN, 0}};
        const int ready = ::poll(waits, 2, RefreshMs);
        if (ready < 0 && errno != EINTR) {
            complain("cannot wait for the join: " + errorText(errno));
            worker.stop();
            break;
        }
        if (ready > 0 && (waits[0].revents & POLLIN)) {
            signalfd_siginfo info{};
            if (::read(signalFd.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                end.signalNumber = static_cast<int>(info.ssi_signo);
            end.interrupted = true;
            worker.stop();
            break;
        }
        if ((ready > 0 && (waits[1].revents & POLLIN)) || (ready == 0 && !worker.isRunning()))
            break;
    }
    worker.wait();
    if (options.showProgress)
        std::fputs("\r\x1b[K", stderr);
    return end;
}

// What a completed join says: what was written, what the image is, what was verified, the digests asked for.
void reportCompleted(const JoinWorker& worker, std::size_t inputCount, const std::string& output,
                     const SessionOptions& options, std::int64_t elapsedMs) {
    if (!options.quiet)
        say(displayName(output) + ": " + byteCountText(worker.bytesCopied(), ",") + " from " +
            std::to_string(inputCount) + " " + options.inputKind + " in " +
            elapsedSecondsText(elapsedMs, ".") + " s");
    // The finished file is read back, so the line tells what was written, not what was meant.
    const ImageInfo image = inspectImage({output});
    const std::string verdict = imageVerdictText(image, worker.bytesCopied(), ",");
    if (image.kind == ImageKind::Unreadable)
        complain("cannot check the image: " + verdict);
    else if (!options.quiet)
        say(displayName(output) + ": " + verdict);
    if (const std::string verified = verifiedLine(worker.verified()); !verified.empty() && !options.quiet)
        say(displayName(output) + ": " + verified);
    // What the list inside the image could not vouch for, said on stderr as the checksum files' problems.
    for (const std::string& notice : worker.notices())
        complain(displayName(output) + ": " + notice);
    // The files that verified nothing were said before the join.
    const auto matched = worker.matched();
    for (const ChecksumFileAccount& account : options.verification.files) {
        if (account.state == ChecksumFileAccount::State::Verifies && !options.quiet)
            say(checksumFileLine(options.verification, account, &matched));
    }
    // Asked for by name, so printed even when quiet, in the form the tool of each reads back.
    const auto digests = worker.outputDigests();
    for (const DigestKind kind : options.printDigests) {
        if (const auto found = digests.find(kind); found != digests.end())
            say(checksumLine(kind, found->second, output));
    }
}

} // namespace

int runJoinSession(const std::vector<std::string>& inputs,
                   const std::vector<std::optional<FileStamp>>& listed, const std::string& output,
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
    if (!signalFd.isOpen() || !endedFd.isOpen()) {
        complain("cannot wait for the join: " + errorText(errno));
        return Refused;
    }

    Reports reports;
    const auto start = std::chrono::steady_clock::now();
    JoinJob job;
    job.inputs = inputs;
    job.listed = listed;
    job.outputPath = output;
    job.existing = options.replaceExisting ? ExistingOutput::Replace : ExistingOutput::Refuse;
    job.priority = options.priority;
    job.verification = options.verification.plan;
    job.consumers = options.consumers;
    JoinWorker worker(reportingCallbacks(reports, endedFd));
    worker.start(std::move(job));
    const WaitEnd end = waitForJoin(worker, reports, signalFd, endedFd, inputs.size(), options, start);

    // A stop that came after the last check finds the join complete: the output is whole and in place.
    if (worker.outcome() == JoinOutcome::Completed) {
        reportCompleted(worker, inputs.size(), output, options, millisecondsSince(start));
        return Joined;
    }
    std::optional<FileFailure> failure;
    {
        std::lock_guard lock(reports.mutex);
        failure = reports.failure;
    }
    if (worker.outcome() == JoinOutcome::Failed && failure)
        complain(failure->message());
    else if (end.interrupted)
        complain(std::string("interrupted") + signalText(end.signalNumber));
    removeIncompletePart(worker);
    return end.interrupted ? Interrupted : Refused;
}

} // namespace velkor::cli
