/*
 * Runs the GoogleTest tests within one QApplication, first giving up root rights if asked, and
 * exits with their result.
 */
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Some tests re-run themselves as an ordinary user, who may not raise a priority.
void dropPrivilegesWhenAsked() {
    if (std::getenv("VELKOR_TEST_UNPRIVILEGED") == nullptr || ::geteuid() != 0)
        return;
    const rlimit none{0, 0};
    // The user id changes last, because setgid needs the root rights that setuid gives up; any
    // failure exits with 3 before a test runs.
    if (::setrlimit(RLIMIT_NICE, &none) != 0 || ::setrlimit(RLIMIT_RTPRIO, &none) != 0 ||
        ::setgid(65534) != 0 || ::setuid(65534) != 0)
        std::exit(3);
}

} // namespace

int main(int argc, char** argv) {
    dropPrivilegesWhenAsked();
    ::testing::InitGoogleTest(&argc, argv);
    // Must precede QApplication, which picks its platform when constructed; unset or empty becomes
    // offscreen, which needs no display.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velkor 2.0"));
    return RUN_ALL_TESTS();
}
