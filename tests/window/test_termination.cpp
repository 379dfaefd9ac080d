// A logout (SIGHUP) or a `kill` (SIGTERM) ends the window without leaving its help page behind in the
// temporary folder.
#include "source_tree.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <string>

namespace {

// The parameter is the signal number, so the body runs once for each value listed at the
// instantiation below.
class TerminationSignal : public ::testing::TestWithParam<int> {};

TEST_P(TerminationSignal, RemovesTheHelpFolder) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    ASSERT_TRUE(QDir(temp.path()).mkdir(QStringLiteral("program")));
    // The variables go to the probe alone. Starting from the system environment keeps its other
    // settings, and a private TMPDIR lets the test tell exactly where the help folder must appear.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temp.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(
        QStringLiteral(VELKOR_TERMINATION_PROBE_PATH),
        {sourceFile(QStringLiteral("resources/Velkor_Aide.mht")), temp.filePath(QStringLiteral("program"))});
    ASSERT_TRUE(probe.waitForStarted(30000));
    // A chunk without a line end goes round again. The wait returns false on a timeout or when the
    // probe exits, which leaves the line empty for the check below.
    while (!probe.canReadLine() && probe.waitForReadyRead(30000)) {
    }
    const QString page = QString::fromLocal8Bit(probe.readLine()).trimmed();
    ASSERT_FALSE(page.isEmpty()) << "the probe wrote no help page";
    const QString folder = QFileInfo(page).path();
    ASSERT_TRUE(QFileInfo(page).isFile()) << page.toStdString();
    ASSERT_EQ(QFileInfo(folder).path(), temp.path()) << folder.toStdString();
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(QStringLiteral("velkor-help-")))
        << folder.toStdString();

    // Sent only after the page was seen on disk: otherwise a folder that never existed would pass
    // as removed.
    ASSERT_EQ(::kill(static_cast<pid_t>(probe.processId()), GetParam()), 0);
    ASSERT_TRUE(probe.waitForFinished(30000)) << "the window did not end on the signal";
    // QProcess reports CrashExit when a signal killed the child. Cleaning up and then calling
    // exit() would give NormalExit and fail here.
    EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit) << "it ended as the signal ends a program";
    EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString() << " is left behind";
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignal, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) {
                             return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGHUP");
                         });

} // namespace
