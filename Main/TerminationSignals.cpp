#include "Main/TerminationSignals.h"

#include "Main/HelpDocument.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace velkor {

namespace {

constexpr int EndingSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The write end of the pipe that carries a caught signal's number to the event loop.
int signalPipeWrite = -1;

// Only async-signal-safe calls here; the cleanup itself runs in the event loop.
void passSignalOn(int signalNumber) {
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a signal that will end the program; this one adds nothing.
    [[maybe_unused]] const ssize_t written = ::write(signalPipeWrite, &number, 1);
    errno = savedErrno;
}

// The window is not closed and unwound: a join that is waiting for the window's answer would keep that
// from ever finishing. The incomplete output is left under its own name, as after any crash.
void endBySignal(int readEnd) {
    unsigned char number = 0;
    if (::read(readEnd, &number, 1) != 1)
        return;
    removeHelpFolder();
    std::signal(number, SIG_DFL);
    std::raise(number);
}

} // namespace

void cleanUpOnTerminationSignals() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Without the pipe the signals keep their default action; the program works on.
        const std::string reason = std::generic_category().message(errno);
        std::fprintf(stderr, "velkor: the help folder will not be removed if a signal ends the program: %s\n",
                     reason.c_str());
        return;
    }
    signalPipeWrite = ends[1];
    auto* notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [readEnd = ends[0]] { endBySignal(readEnd); });

    struct sigaction action = {};
    action.sa_handler = passSignalOn;
    sigemptyset(&action.sa_mask);
    // A second signal ends the program at once, should the event loop be held up.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signalNumber : EndingSignals) {
        struct sigaction previous = {};
        // nohup and shells starting background jobs ignore some of them on purpose.
        if (::sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signalNumber, &action, nullptr);
    }
}

} // namespace velkor
