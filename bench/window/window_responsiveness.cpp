// How the window answers while a join of a few gigabytes runs: the longest gap between two ticks of a
// 10 ms timer on the window's thread, and how long a pause takes to take hold.
//
//   window_responsiveness [FOLDER] [GIB_PER_FILE] [FILES]     (defaults: /var/tmp, 1, 3)
#include "Main/JoinController.h"
#include "Main/TFMain.h"

#include <QApplication>
#include <QElapsedTimer>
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
#include <random>
#include <string>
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

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    const std::string folder = argc > 1 ? argv[1] : "/var/tmp";
    const long long perFile = static_cast<long long>((argc > 2 ? std::stod(argv[2]) : 1.0) * (1LL << 30));
    const int files = argc > 3 ? std::stoi(argv[3]) : 3;

    const std::string base = folder + "/velkor-responsiveness-" + std::to_string(::getpid());
    std::vector<std::string> inputs;
    std::printf("making %d inputs of %lld bytes in %s ...\n", files, perFile, folder.c_str());
    for (int i = 0; i < files; ++i) {
        inputs.push_back(base + " (1" + std::to_string(i + 1) + ").gi");
        makeInput(inputs.back(), perFile);
    }
    const std::string output = base + ".iso";

    TFMain::setProgramFolder(QString::fromStdString(folder));
    auto window = std::make_unique<TFMain>();
    window->InputFiles = inputs;
    window->Edit2->setText(QString::fromStdString(output));
    window->PageControl1->setCurrentWidget(window->TSFinalwork);
    window->show();

    // Answers "Operation finished !!".
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Ok)->click();
    });
    answerer.start(20);

    std::vector<double> gaps;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (window->IsWorkerRunning())
            gaps.push_back(static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    ticker.start(10);
    sinceTick.start();

    std::vector<double> pauseTakesHold;
    QElapsedTimer wall;
    wall.start();
    window->Button9Click(window->Label25);
    // Pause and resume a few times during the join, as a user would.
    for (int i = 0; i < 10 && window->IsWorkerRunning(); ++i) {
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 300)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!window->IsWorkerRunning())
            break;
        const auto asked = std::chrono::steady_clock::now();
        window->Pause(window->Label26);
        // A join past its last check never pauses: it waits for this thread to handle its completion.
        while (!window->ThreadHandle->isPaused() && window->ThreadHandle->outcome() == JoinOutcome::Running)
            std::this_thread::yield();
        if (!window->ThreadHandle->isPaused())
            break;
        pauseTakesHold.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
        window->Button10Click(window->Label27);
    }
    while (window->IsWorkerRunning() || window->Label4->text() != "State : finished")
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const double seconds = static_cast<double>(wall.elapsed()) / 1000.0;

    std::printf("joined %d x %lld bytes in %.2f s (%s)\n", files, perFile, seconds,
                window->Label3->text().toStdString().c_str());
    std::printf("timer gaps while joining: %zu ticks, median %.1f ms, p99 %.1f ms, longest %.1f ms\n",
                gaps.size(), percentile(gaps, 0.5), percentile(gaps, 0.99),
                gaps.empty() ? 0.0 : percentile(gaps, 1.0));
    std::printf("pause takes hold: %zu pauses, median %.3f ms, longest %.3f ms\n", pauseTakesHold.size(),
                percentile(pauseTakesHold, 0.5),
                pauseTakesHold.empty() ? 0.0 : percentile(pauseTakesHold, 1.0));

    window->FormCloseAssigned = false;
    window->close();
    window.reset();
    for (const auto& input : inputs)
        ::unlink(input.c_str());
    ::unlink(output.c_str());
    ::unlink((folder + "/VelkorStaticINI.ini").c_str());
    return 0;
}
