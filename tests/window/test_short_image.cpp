// A real ISO split into parts whose last ones are missing: the numbering looks complete, so only the size
// the image declares can warn, when the main file is chosen and again when the join has finished.
#include "box_answerer.h"
#include "join_steps.h"
#include "window_fixture.h"

#include "core/base/text_format.h"
#include "gnupg_home.h"
#include "window_parts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <QStackedWidget>
#include <QTest>
#include <gmock/gmock.h>
#include <sys/stat.h>

using namespace velkor;
using ::testing::HasSubstr;

namespace {

constexpr int PartCountMade = 10;

class ShortImage : public ShownWindowTest {
protected:
    void SetUp() override {
        ShownWindowTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(path("content")));
        QByteArray data(600000, '\0');
        QRandomGenerator generator(5);
        for (auto& byte : data)
            byte = static_cast<char>(generator.bounded(256));
        ASSERT_TRUE(writeAll(path("content/data.bin"), data));
        QProcess xorriso;
        xorriso.setStandardOutputFile(QProcess::nullDevice());
        xorriso.setStandardErrorFile(QProcess::nullDevice());
        xorriso.start("xorriso", {"-as", "mkisofs", "-quiet", "-V", "VELKOR_TEST", "-o", path("original.iso"),
                                  path("content")});
        if (!xorriso.waitForFinished(60000) || xorriso.exitStatus() != QProcess::NormalExit ||
            xorriso.exitCode() != 0)
            GTEST_SKIP() << "xorriso is not available (scripts/install-deps.sh installs it)";
        image = readAll(path("original.iso"));
        ASSERT_GT(image.size(), 600000);

        // The first part under 32 KiB, so that the descriptor lies in the second.
        qsizetype from = 0;
        for (int n = 1; n <= PartCountMade; ++n) {
            const qsizetype end = n == 1               ? 30000
                                  : n == PartCountMade ? image.size()
                                                       : 30000 + (n - 1) * (image.size() / PartCountMade);
            ASSERT_TRUE(writeAll(partPath(n), image.mid(from, end - from)));
            from = end;
        }
        click(ui::startButton(*window));
        click(ui::automaticLink(*window));
    }

    QString partPath(int n) const { return path(QString("disc (1%1).gi").arg(n)); }
    static QString grouped(qint64 bytes) {
        return QString::fromStdString(
            groupThousands(bytes, QLocale::system().groupSeparator().toStdString()));
    }

    // Chooses disc.gi; returns the boxes that came up meanwhile, each answered with OK (room for one too
    // many, so that an extra box fails the test instead of hanging it).
    std::vector<SeenBox> choose() {
        BoxAnswerer answerer({Reply::Ok, Reply::Ok});
        dialogAnswers.push_back({path("disc.gi")});
        click(ui::browseMainFileLink(*window));
        return answerer.seen;
    }

    // From the choose page to the end of the join; returns the text of the last box.
    QString joinToTheEnd() {
        const SeenBox last = joinFromTheChoosePage(*window);
        lastIcon = last.icon;
        return last.text;
    }

    QByteArray image;
    // The icon of the box joinToTheEnd saw last.
    QMessageBox::Icon lastIcon = QMessageBox::NoIcon;
};

} // namespace

TEST_F(ShortImage, WholeSetGivesNoWarningAndThePlainFinishedBox) {
    EXPECT_TRUE(choose().empty());
    EXPECT_EQ(ui::partCountLabel(*window)->text(), QString("Part Found : %1").arg(PartCountMade));
    EXPECT_EQ(ui::validityLabel(*window)->text(), "Valid File : YES");
    EXPECT_EQ(joinToTheEnd(), "Operation finished !!");
    EXPECT_EQ(lastIcon, QMessageBox::Information);
    EXPECT_EQ(ui::joinStateLabel(*window)->text(), "State : finished");
    EXPECT_TRUE(readAll(path("disc.iso")) == image);
}

TEST_F(ShortImage, MissingLastPartsAreWarnedAboutAndTheFinishedBoxSaysIncomplete) {
    QFile::remove(partPath(PartCountMade));
    QFile::remove(partPath(PartCountMade - 1));
    qint64 held = 0;
    qint64 largest = 0;
    for (int n = 1; n <= PartCountMade - 2; ++n) {
        held += QFileInfo(partPath(n)).size();
        largest = std::max(largest, QFileInfo(partPath(n)).size());
    }
    const qint64 declared = image.size();

    // The box shows the window's "\r\n" as a line break. The part that seems missing first, in plain
    // words, then the bytes in parts' terms, then the image's own account.
    const auto boxes = choose();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Warning");
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
    const auto shortLine = [declared](qint64 held) {
        return QString("ISO 9660 image \"VELKOR_TEST\", declares %1 bytes (end of the ISO 9660 volume): "
                       "short by %2 "
                       "bytes, it ends inside the ISO 9660 volume")
            .arg(grouped(declared), grouped(declared - held));
    };
    const qint64 moreParts = (declared - held + largest - 1) / largest;
    EXPECT_EQ(
        boxes[0].text,
        QString("The ISO would be incomplete: \"disc (19).gi\" seems to be missing, perhaps with parts "
                "after it.\nThe parts found hold %1 bytes, %2 bytes fewer than the image declares (about "
                "%3 more parts of %4 bytes).\n(%5.)")
            .arg(grouped(held), grouped(declared - held), QString::number(moreParts), grouped(largest),
                 shortLine(held)));
    EXPECT_EQ(ui::partCountLabel(*window)->text(), QString("Part Found : %1").arg(PartCountMade - 2));
    EXPECT_EQ(ui::validityLabel(*window)->text(), "Valid File : INCOMPLETE");
    EXPECT_EQ(window->inputs().totalSize(), held);

    // The user may go on: the parts there are are joined, and the end says what is missing, as a warning.
    EXPECT_EQ(joinToTheEnd(),
              QString("Operation finished !!\nThe ISO is not complete: %1.").arg(shortLine(held)));
    EXPECT_EQ(lastIcon, QMessageBox::Warning);
    EXPECT_EQ(ui::joinStateLabel(*window)->text(), "State : finished, with warnings");
    EXPECT_EQ(window->joinState(), JoinPageState::FinishedWithWarnings);
    EXPECT_TRUE(readAll(path("disc.iso")) == image.left(held));
}

TEST_F(ShortImage, AGapIsPointedOutOnceWithoutTheSizeWarningOnTop) {
    QFile::remove(partPath(3));
    const auto boxes = choose();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_THAT(boxes[0].text.toStdString(), HasSubstr("\"disc (13).gi\" is missing"));
}

// A part the check cannot read (here a pipe where a part should be) is said at once: silence would let a
// short image through.
TEST_F(ShortImage, ACheckThatCannotRunIsSaid) {
    ASSERT_TRUE(QFile::remove(partPath(PartCountMade)));
    ASSERT_EQ(::mkfifo(QFile::encodeName(partPath(PartCountMade)).constData(), 0600), 0);
    const auto boxes = choose();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Warning");
    EXPECT_EQ(boxes[0].text,
              QString("The parts found could not be checked:\n%1: not a regular file\nWhether the ISO "
                      "would be complete cannot be told.")
                  .arg(partPath(PartCountMade)));
}

// With a checksum file beside the set the finished box says what matched, and what each checksum file came
// to; a mismatch is a failure, and the ISO never takes its name.
TEST_F(ShortImage, AChecksumBesideTheSetIsVerifiedOrFailsTheJoin) {
    const QByteArray sha256 = QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex();
    ASSERT_TRUE(writeAll(path("SHA256SUMS"), sha256 + "  disc.iso\n"));
    ASSERT_TRUE(writeAll(path("music.md5"), QByteArray(32, 'a') + "  track01.flac\n"));
    EXPECT_TRUE(choose().empty());
    EXPECT_EQ(joinToTheEnd(),
              QString("Operation finished !!\nverified: SHA256 of the image (SHA256SUMS, line 1)\n"
                      "%1: verified (SHA256 of the image, line 1)\n"
                      "%2: no entry for disc.iso or its parts (it lists track01.flac)")
                  .arg(path("SHA256SUMS"), path("music.md5")));
    EXPECT_TRUE(readAll(path("disc.iso")) == image);
}

// A checksum file whose publisher's signature is bad cannot be trusted: the join does not start, and the
// box names the file and what the signature says.
TEST_F(ShortImage, ABadSignatureRefusesTheJoinBeforeItStarts) {
    const velkor::testing::GnupgHome keyring(path("gnupg").toStdString());
    const velkor::testing::ScopedGnupgHome usingKeyring(keyring.path());
    if (keyring.makeKey("Test Publisher <publisher@example.org>").empty())
        GTEST_SKIP() << "gpg cannot make a key here";
    const QByteArray sha256 = QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex();
    ASSERT_TRUE(writeAll(path("SHA256SUMS"), sha256 + "  disc.iso\n"));
    ASSERT_TRUE(
        keyring.detachSign(path("SHA256SUMS").toStdString(), path("SHA256SUMS.sign").toStdString(), true));
    ASSERT_TRUE(writeAll(path("SHA256SUMS"), sha256 + "  disc.iso\n# added after signing\n"));
    EXPECT_TRUE(choose().empty());
    click(ui::mainFileContinueLink(*window));
    click(ui::outputContinueLink(*window));
    BoxAnswerer answerer({Reply::Ok});
    click(ui::startJoinLink(*window));
    ASSERT_TRUE(waitFor([&] { return answerer.allAnswered() && !window->isJoinRunning(); }));
    EXPECT_EQ(answerer.seen[0].title, "Error");
    EXPECT_THAT(answerer.seen[0].text.toStdString(),
                HasSubstr(path("SHA256SUMS").toStdString() + " :\nsignature BAD (by "));
    EXPECT_THAT(answerer.seen[0].text.toStdString(), HasSubstr("its checksums cannot be trusted"));
    EXPECT_FALSE(QFile::exists(path("disc.iso")));
    EXPECT_FALSE(QFile::exists(incompleteFileOf(path("disc.iso"))));
}

class ChecksumMismatch : public ShortImage, public ::testing::WithParamInterface<Reply> {};

// One box says what failed, which checksum line, what it likely means, and offers to delete the joined
// file by the name it has; the ISO never takes its name either way.
TEST_P(ChecksumMismatch, OneBoxSaysWhatFailedAndOffersToDeleteTheJoinedFileByItsName) {
    ASSERT_TRUE(writeAll(path("SHA256SUMS"), QByteArray(64, 'a') + "  disc.iso\n"));
    EXPECT_TRUE(choose().empty());
    click(ui::mainFileContinueLink(*window));
    click(ui::outputContinueLink(*window));
    BoxAnswerer answerer({GetParam()});
    click(ui::startJoinLink(*window));
    ASSERT_TRUE(waitFor([&] { return answerer.allAnswered() && !window->isJoinRunning(); }));
    QTest::qWait(20);
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].title, "Error");
    const std::string text = answerer.seen[0].text.toStdString();
    EXPECT_THAT(text,
                ::testing::StartsWith("The joined image failed verification.\nThe joined image's SHA256 is"));
    EXPECT_THAT(text, HasSubstr("SHA256SUMS, line 1 gives " + std::string(64, 'a')));
    EXPECT_THAT(text, HasSubstr("the checksum is for another image"));
    EXPECT_THAT(text, ::testing::EndsWith("\n\nDelete the joined file disc.iso.velkor-part, which failed "
                                          "verification ?"));
    EXPECT_EQ(ui::joinStateLabel(*window)->text(), "Etat : Failed");
    EXPECT_FALSE(QFile::exists(path("disc.iso")));
    // Enter keeps it: the checksum may be the wrong one.
    const bool kept = GetParam() != Reply::Yes;
    EXPECT_EQ(QFile::exists(incompleteFileOf(path("disc.iso"))), kept);
    if (kept) {
        EXPECT_TRUE(readAll(incompleteFileOf(path("disc.iso"))) == image);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, ChecksumMismatch, ::testing::Values(Reply::Yes, Reply::No, Reply::Enter),
                         [](const auto& info) {
                             return info.param == Reply::Yes  ? "Yes"
                                    : info.param == Reply::No ? "No"
                                                              : "Enter";
                         });
