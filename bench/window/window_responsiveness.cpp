// How the window answers while a join of a few gigabytes runs: the longest gap between two ticks of a
// 10 ms timer on the window's thread, and how long a pause takes to take hold. Then the window's join
// time against velkor-join's on the same files, in interleaved runs.
//
//   window_responsiveness [FOLDER] [GIB_PER_FILE] [FILES] [RUNS]     (defaults: /var/tmp, 1, 3, 5)
#include "Main/JoinController.h"
#include "Main/MainWindow.h"
#include "window_access.h"
#include "window_parts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace velkor;

namespace {

void makeInput(const std::string& path, long long bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::vector<char> block(1 << 20);
    std::mt19937_64 gen(std::hash<std::string>{}(path));
    for (long long done = 0; done < bytes; done += static_cast<long long>(block.size())) {
        for (std::size_t i = 0; i < block.size(); i += 8) {
            const auto v = gen();
            std::memcpy(block.data() + i, &v, 8);
        }
        if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
            std::perror(path.c_str());
            std::exit(1);
        }
    }
    ::fsync(fd);
    ::close(fd);
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void printSpread(const char* what, const std::vector<double>& v, const char* unit, int decimals) {
    std::printf("  %s (%zu): min %.*f%s, median %.*f%s, max %.*f%s\n", what, v.size(), decimals,
                percentile(v, 0), unit, decimals, median(v), unit, decimals, percentile(v, 1), unit);
}

// Runs the window's event loop until `done` holds. The loop sleeps between events, as the window's own
// does: a thread spinning here would take a core from the join on a small machine.
void runUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    poll.start(10);
    if (!done())
        loop.exec();
}

// Tells when a message box is shown, and answers it with Ok.
class BoxAnswerer final : public QObject {
public:
    BoxAnswerer() { qApp->installEventFilter(this); }
    ~BoxAnswerer() override { qApp->removeEventFilter(this); }
    std::optional<std::chrono::steady_clock::time_point> firstShown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                if (!firstShown)
                    firstShown = std::chrono::steady_clock::now();
                QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
            }
        }
        return false;
    }
};

std::unique_ptr<MainWindow> joinPage(const std::vector<std::string>& inputs, const std::string& output) {
    auto window = std::make_unique<MainWindow>();
    for (const std::string& input : inputs)
        velkor::testing::MainWindowAccess::inputs(*window).append(input);
    ui::outputPath(*window)->setText(QString::fromStdString(output));
    ui::pages(*window)->setCurrentWidget(ui::joinPage(*window));
    window->show();
    return window;
}

void closeWindow(std::unique_ptr<MainWindow>& window) {
    velkor::testing::MainWindowAccess::skipCloseQuestion(*window);
    window->close();
    window.reset();
}

// Untimed, between runs: the last run's removed output is written back on this filesystem only.
void settle(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0) {
        std::perror(folder.c_str());
        std::exit(1);
    }
    ::close(fd);
}

// One join through the window: from the click on "Start the concatenation" until its completion box is
// shown, the window's own check of the finished file included, as velkor-join's is in its time.
double windowJoin(const std::vector<std::string>& inputs, const std::string& output) {
    auto window = joinPage(inputs, output);
    BoxAnswerer answerer;
    const auto start = std::chrono::steady_clock::now();
    velkor::testing::MainWindowAccess::startJoin(*window, ui::startJoinLink(*window));
    // Random parts are no image the window can vouch for: it finishes with warnings.
    runUntil([&] {
        return !window->isJoinRunning() && ui::joinStateLabel(*window)->text().startsWith("State : finished");
    });
    closeWindow(window);
    ::unlink(output.c_str());
    if (!answerer.firstShown) {
        std::fprintf(stderr, "the window's join did not finish\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(*answerer.firstShown - start).count();
}

double commandLineJoin(const std::vector<std::string>& inputs, const std::string& output) {
    // Random parts are no image: the window joins them and warns, velkor-join must be told to.
    std::vector<std::string> argv{VELKOR_JOIN_PATH, "-q", "--allow-short", "--files"};
    argv.insert(argv.end(), inputs.begin(), inputs.end());
    argv.insert(argv.end(), {"-o", output});
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        std::vector<char*> args;
        for (auto& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "velkor-join failed (status %d)\n", status);
        std::exit(1);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::unlink(output.c_str());
    return seconds;
}

// The window's join time against velkor-join's, alternating who goes first.
void compareJoinTimes(const std::string& folder, const std::vector<std::string>& inputs,
                      const std::string& output, int runs) {
    std::printf("window against velkor-join, %d interleaved runs each:\n", runs);
    std::vector<double> windowTimes, joinTimes, ratios;
    for (int run = 0; run < runs; ++run) {
        double window = 0, join = 0;
        settle(folder);
        if (run % 2 == 0) {
            window = windowJoin(inputs, output);
            settle(folder);
            join = commandLineJoin(inputs, output);
        } else {
            join = commandLineJoin(inputs, output);
            settle(folder);
            window = windowJoin(inputs, output);
        }
        windowTimes.push_back(window);
        joinTimes.push_back(join);
        ratios.push_back(window / join);
        std::printf("  run %d: window %.3f s, velkor-join %.3f s, ratio %.3f\n", run + 1, window, join,
                    window / join);
        std::fflush(stdout);
    }
    printSpread("ratio window/velkor-join", ratios, "", 3);
    printSpread("window     ", windowTimes, " s", 3);
    printSpread("velkor-join", joinTimes, " s", 3);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    const std::string folder = argc > 1 ? argv[1] : "/var/tmp";
    const long long perFile = static_cast<long long>((argc > 2 ? std::stod(argv[2]) : 1.0) * (1LL << 30));
    const int files = argc > 3 ? std::stoi(argv[3]) : 3;
    const int runs = argc > 4 ? std::stoi(argv[4]) : 5;

    const std::string base = folder + "/velkor-responsiveness-" + std::to_string(::getpid());
    std::vector<std::string> inputs;
    std::printf("making %d inputs of %lld bytes in %s ...\n", files, perFile, folder.c_str());
    for (int i = 0; i < files; ++i) {
        inputs.push_back(base + " (1" + std::to_string(i + 1) + ").gi");
        makeInput(inputs.back(), perFile);
    }
    const std::string output = base + ".iso";

    MainWindow::setProgramFolder(QString::fromStdString(folder));
    auto window = joinPage(inputs, output);

    // Answers "Operation finished !!".
    auto answerer = std::make_unique<BoxAnswerer>();

    std::vector<double> gaps;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (window->isJoinRunning())
            gaps.push_back(static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    ticker.start(10);
    sinceTick.start();

    std::vector<double> pauseTakesHold;
    QElapsedTimer wall;
    wall.start();
    velkor::testing::MainWindowAccess::startJoin(*window, ui::startJoinLink(*window));
    // Pause and resume a few times during the join, as a user would.
    for (int i = 0; i < 10 && window->isJoinRunning(); ++i) {
        QElapsedTimer wait;
        wait.start();
        runUntil([&] { return wait.elapsed() >= 300; });
        // As a user can: "Pause" is gone once the completion is being handled.
        if (!window->isJoinRunning() || !ui::pauseLink(*window)->isVisible())
            break;
        const auto asked = std::chrono::steady_clock::now();
        velkor::testing::MainWindowAccess::pauseJoin(*window, ui::pauseLink(*window));
        // A join past its last check never pauses: it waits for this thread to handle its completion.
        while (!velkor::testing::MainWindowAccess::join(*window)->isPaused() &&
               velkor::testing::MainWindowAccess::join(*window)->outcome() == JoinOutcome::Running)
            std::this_thread::yield();
        if (!velkor::testing::MainWindowAccess::join(*window)->isPaused())
            break;
        pauseTakesHold.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
        velkor::testing::MainWindowAccess::resumeJoin(*window, ui::resumeLink(*window));
    }
    // Random parts are no image the window can vouch for: it finishes with warnings.
    runUntil([&] {
        return !window->isJoinRunning() && ui::joinStateLabel(*window)->text().startsWith("State : finished");
    });
    const double seconds = static_cast<double>(wall.elapsed()) / 1000.0;

    std::printf("joined %d x %lld bytes in %.2f s (%s)\n", files, perFile, seconds,
                ui::currentFileLabel(*window)->text().toStdString().c_str());
    std::printf("timer gaps while joining: %zu ticks, median %.1f ms, p99 %.1f ms, longest %.1f ms\n",
                gaps.size(), percentile(gaps, 0.5), percentile(gaps, 0.99),
                gaps.empty() ? 0.0 : percentile(gaps, 1.0));
    std::printf("pause takes hold: %zu pauses, median %.3f ms, longest %.3f ms\n", pauseTakesHold.size(),
                percentile(pauseTakesHold, 0.5),
                pauseTakesHold.empty() ? 0.0 : percentile(pauseTakesHold, 1.0));

    std::fflush(stdout);
    answerer.reset();
    ticker.stop();
    closeWindow(window);
    ::unlink(output.c_str());

    if (runs > 0)
        compareJoinTimes(folder, inputs, output, runs);

    for (const auto& input : inputs)
        ::unlink(input.c_str());
    ::unlink(output.c_str());
    ::unlink((folder + "/VelkorStaticINI.ini").c_str());
    return 0;
}
