// Split sets of other schemes on the automatic road: a member chosen, its set found, shown and joined as
// a Global Image set is; and how such a join ends when it is not proven whole or fails its checksum.
#include "box_answerer.h"
#include "join_steps.h"
#include "run_tool.h"
#include "temp_dir.h"
#include "whole_disk.h"
#include "window_fixture.h"
#include "window_parts.h"

#include <QCryptographicHash>
#include <QLineEdit>
#include <QMessageBox>
#include <QStackedWidget>
#include <gmock/gmock.h>

using namespace velkor;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

constexpr int MemberSize = 200000;

class SplitSetRoad : public ShownWindowTest {
protected:
    void SetUp() override {
        ShownWindowTest::SetUp();
        click(ui::startButton(*window));
        click(ui::automaticLink(*window));
    }

    // disc.iso.001 ... of `count` members that together read as a whole disk image (or as bytes no check
    // recognises when not `whole`).
    void makeSet(int count, bool whole = true) {
        const std::size_t total = std::size_t(count) * MemberSize;
        const std::string bytes =
            whole ? velkor::testing::wholeDiskBytes(total, 9) : velkor::testing::randomBytes(total, 9);
        image = QByteArray::fromStdString(bytes);
        for (int n = 1; n <= count; ++n)
            ASSERT_TRUE(writeAll(member(n), image.mid(qsizetype(n - 1) * MemberSize, MemberSize)));
    }
    QString member(int n) const { return path(QString("disc.iso.%1").arg(n, 3, 10, QChar('0'))); }

    // Chooses a file with "Browse..."; returns the boxes that came up meanwhile, each answered with OK.
    std::vector<SeenBox> choose(const QString& file) {
        BoxAnswerer answerer({Reply::Ok, Reply::Ok});
        dialogAnswers.push_back({file});
        click(ui::browseMainFileLink(*window));
        return answerer.seen;
    }

    SeenBox joinToTheEnd() { return joinFromTheChoosePage(*window); }

    QByteArray image;
};

} // namespace

// Any member will do, as velkor-join takes it: the set is shown with its members and total, and joined
// under its stem beside it, byte for byte.
TEST_F(SplitSetRoad, AMemberChosenOnTheAutomaticRoadJoinsItsWholeSetUnderItsStem) {
    makeSet(4);
    EXPECT_TRUE(choose(member(3)).empty());
    EXPECT_EQ(ui::mainFileNameLabel(*window)->text(), "File Name : disc.iso.003");
    EXPECT_EQ(ui::partCountLabel(*window)->text(), "Members Found : 4");
    EXPECT_EQ(ui::validityLabel(*window)->text(), "Valid File : YES");
    EXPECT_THAT(ui::partsTotalLabel(*window)->text().toStdString(), HasSubstr("800"));
    EXPECT_TRUE(ui::mainFileContinueLink(*window)->isVisible());
    EXPECT_FALSE(ui::mainFileHint(*window)->isVisible());
    ASSERT_EQ(window->inputs().files().size(), 4u);
    EXPECT_EQ(window->inputs().totalSize(), 4 * MemberSize);

    click(ui::mainFileContinueLink(*window));
    EXPECT_EQ(ui::outputPath(*window)->text(), path("disc.iso"));
    const SeenBox last = [&] {
        BoxAnswerer answerer({Reply::Ok});
        click(ui::outputContinueLink(*window));
        click(ui::startJoinLink(*window));
        EXPECT_TRUE(joinFinishes(*window)) << ui::joinStateLabel(*window)->text().toStdString();
        return answerer.seen.empty() ? SeenBox{} : answerer.seen.back();
    }();
    EXPECT_EQ(last.text, "Operation finished !!");
    EXPECT_EQ(last.icon, QMessageBox::Information);
    EXPECT_EQ(ui::joinStateLabel(*window)->text(), "State : finished");
    EXPECT_TRUE(readAll(path("disc.iso")) == image);
}

// `velkor disc.iso.001`, as the desktop opens a member.
TEST_F(SplitSetRoad, TheWindowOpenedOnAMemberShowsItsSet) {
    makeSet(3);
    BoxAnswerer answerer({Reply::Ok});
    window->openMainFile(member(1));
    EXPECT_TRUE(answerer.seen.empty());
    EXPECT_EQ(ui::pages(*window)->currentWidget(), ui::mainFilePage(*window));
    EXPECT_EQ(ui::partCountLabel(*window)->text(), "Members Found : 3");
}

// Some splitters write an information file as member .000: the set is whole without it, and the window
// says it is left out.
TEST_F(SplitSetRoad, AnInformationFileNumberedZeroIsLeftOutAndSaid) {
    makeSet(3);
    ASSERT_TRUE(writeAll(path("disc.iso.000"), "Split by a tool that writes this note first.\n"));
    const auto boxes = choose(member(2));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Information");
    EXPECT_EQ(boxes[0].text,
              "\"disc.iso.000\" is left out: the image is whole from \"disc.iso.001\" on and not "
              "with it, so it is taken for an information file.");
    EXPECT_EQ(ui::partCountLabel(*window)->text(), "Members Found : 3");
    EXPECT_EQ(joinToTheEnd().text, "Operation finished !!");
    EXPECT_TRUE(readAll(path("disc.iso")) == image);
}

// split's own names give the image no name: the set is shown all the same, and the save page waits for one.
TEST_F(SplitSetRoad, ASetWhoseNamesGiveNoImageNameAsksForTheOutput) {
    makeSet(2);
    ASSERT_TRUE(QFile::rename(member(1), path("xaa")));
    ASSERT_TRUE(QFile::rename(member(2), path("xab")));
    EXPECT_TRUE(choose(path("xab")).empty());
    EXPECT_EQ(ui::partCountLabel(*window)->text(), "Members Found : 2");
    click(ui::mainFileContinueLink(*window));
    EXPECT_EQ(ui::outputPath(*window)->text(), "");
    dialogAnswers.push_back({path("joined")});
    click(ui::browseOutputLink(*window));
    BoxAnswerer answerer({Reply::Ok});
    click(ui::outputContinueLink(*window));
    click(ui::startJoinLink(*window));
    ASSERT_TRUE(joinFinishes(*window)) << ui::joinStateLabel(*window)->text().toStdString();
    EXPECT_TRUE(readAll(path("joined.iso")) == image);
}

TEST_F(SplitSetRoad, ASetWithAMemberMissingIsRefusedNamingIt) {
    makeSet(4);
    ASSERT_TRUE(QFile::remove(member(3)));
    const auto boxes = choose(member(1));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Warning");
    EXPECT_THAT(boxes[0].text.toStdString(), HasSubstr("disc.iso.003"));
    EXPECT_EQ(ui::validityLabel(*window)->text(), "Valid File : NO");
    EXPECT_FALSE(ui::mainFileContinueLink(*window)->isVisible());
}

// Bytes no check recognises under a disc image's name: said at the choice, and the finished join is not
// the plain green end.
TEST_F(SplitSetRoad, ContentNotRecognisedIsWarnedOfAndFinishesWithAWarning) {
    makeSet(2, false);
    const auto boxes = choose(member(1));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Warning");
    EXPECT_THAT(boxes[0].text.toStdString(),
                HasSubstr("The members found hold no disc image that can be checked"));
    EXPECT_THAT(
        boxes[0].text.toStdString(),
        ::testing::EndsWith("\nIf this set was numbered from \"disc.iso.000\", that member is missing."));
    const SeenBox last = joinToTheEnd();
    EXPECT_EQ(last.icon, QMessageBox::Warning);
    EXPECT_EQ(last.text,
              "Operation finished !!\nContent not recognised: whether it is complete was not checked.");
    EXPECT_EQ(ui::joinStateLabel(*window)->text(), "State : finished, with warnings");
    EXPECT_NE(ui::joinStateLabel(*window)->palette().color(QPalette::WindowText), QColor(0x00, 0xD2, 0x00));
    EXPECT_TRUE(readAll(path("disc.iso")) == image);
}

// The notices of a checksum file are shown as the command line prints them; what verified keeps the end
// plain, while a checksum file that verifies nothing, alone, leaves the image unproven.
TEST_F(SplitSetRoad, ChecksumNoticesAreShownAndOnlyAnUnprovenImageWarns) {
    makeSet(2);
    const QByteArray sha256 = QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex();
    ASSERT_TRUE(writeAll(path("SHA256SUMS"), sha256 + "  disc.iso\nnot a checksum line\n"));
    EXPECT_TRUE(choose(member(2)).empty());
    const SeenBox last = joinToTheEnd();
    EXPECT_EQ(last.icon, QMessageBox::Information);
    EXPECT_THAT(last.text.toStdString(), HasSubstr("verified: SHA256 of the image (SHA256SUMS, line 1)"));
    EXPECT_THAT(last.text.toStdString(), HasSubstr("SHA256SUMS: line 2: "));
    EXPECT_EQ(ui::joinStateLabel(*window)->text(), "State : finished");
}

TEST_F(SplitSetRoad, AChecksumFileForOtherFilesAloneFinishesWithAWarning) {
    makeSet(2);
    ASSERT_TRUE(writeAll(path("MD5SUMS"), QByteArray(32, 'a') + "  other.iso\n"));
    EXPECT_TRUE(choose(member(1)).empty());
    const SeenBox last = joinToTheEnd();
    EXPECT_EQ(last.icon, QMessageBox::Warning);
    EXPECT_THAT(last.text.toStdString(), HasSubstr("MD5SUMS: no entry for disc.iso or its members"));
    EXPECT_EQ(ui::joinStateLabel(*window)->text(), "State : finished, with warnings");
}

// A member whose own checksum differs is named, with what it likely means, in the one failure box.
TEST_F(SplitSetRoad, AMemberThatFailsItsChecksumIsNamedInTheFailureBox) {
    makeSet(3);
    QByteArray sums;
    for (int n = 1; n <= 3; ++n) {
        QByteArray bytes = readAll(member(n));
        if (n == 2)
            bytes[5] = char(bytes[5] ^ 1);
        sums += QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex() + "  " +
                QFileInfo(member(n)).fileName().toUtf8() + "\n";
    }
    ASSERT_TRUE(writeAll(path("disc.iso.md5"), sums));
    EXPECT_TRUE(choose(member(1)).empty());
    click(ui::mainFileContinueLink(*window));
    click(ui::outputContinueLink(*window));
    BoxAnswerer answerer({Reply::Yes});
    click(ui::startJoinLink(*window));
    ASSERT_TRUE(waitFor([&] { return answerer.allAnswered() && !window->isJoinRunning(); }));
    ASSERT_EQ(answerer.seen.size(), 1u);
    const std::string text = answerer.seen[0].text.toStdString();
    EXPECT_THAT(text, HasSubstr("The member " + member(2).toStdString() + " :\nits MD5 is "));
    EXPECT_THAT(text, HasSubstr("disc.iso.md5, line 2"));
    EXPECT_THAT(text, HasSubstr("This member is damaged"));
    EXPECT_THAT(text, HasSubstr("Delete the joined file disc.iso.velkor-part, which failed verification ?"));
    EXPECT_FALSE(QFile::exists(incompleteFileOf(path("disc.iso"))));
    EXPECT_FALSE(QFile::exists(path("disc.iso")));
}

// The image vouches for itself: an ISO that xorriso made over a tree whose md5sum.txt md5sum wrote.
class ImageWithItsList : public SplitSetRoad {
protected:
    void SetUp() override {
        SplitSetRoad::SetUp();
        const fs::path tree = path("tree").toStdString();
        fs::create_directories(tree / "pool");
        for (int i = 1; i <= 3; ++i)
            velkor::testing::writeFile(tree / "pool" / ("f" + std::to_string(i) + ".bin"),
                                       velkor::testing::randomBytes(150000, 60 + i));
        ASSERT_EQ(velkor::testing::runTool({"sh", "-c",
                                            "cd '" + tree.string() +
                                                "' && find . -type f ! -name md5sum.txt -exec md5sum {} + "
                                                "> md5sum.txt"}),
                  0);
        if (velkor::testing::runTool({"xorriso", "-as", "mkisofs", "-quiet", "-r", "-J", "-o",
                                      path("made.iso").toStdString(), tree.string()}) != 0)
            GTEST_SKIP() << "xorriso is not available (scripts/install-deps.sh test installs it)";
        image = readAll(path("made.iso"));
        fileAt = image.indexOf(readAll(path("tree/pool/f2.bin")).left(64));
        ASSERT_GT(fileAt, 0);
    }
    void splitInto3(QByteArray bytes) {
        const qsizetype size = (bytes.size() + 2) / 3;
        for (int n = 1; n <= 3; ++n)
            ASSERT_TRUE(writeAll(member(n), bytes.mid(qsizetype(n - 1) * size, size)));
    }
    qsizetype fileAt = -1;
};

TEST_F(ImageWithItsList, TheFinishedBoxSaysTheFilesInsideWereVerified) {
    splitInto3(image);
    EXPECT_TRUE(choose(member(1)).empty());
    const SeenBox last = joinToTheEnd();
    EXPECT_EQ(last.icon, QMessageBox::Information);
    EXPECT_EQ(last.text.toStdString(),
              "Operation finished !!\nverified: 3 files against md5sum.txt inside the image");
    EXPECT_EQ(ui::joinStateLabel(*window)->text(), "State : finished");
}

TEST_F(ImageWithItsList, AFileInsideThatDiffersFailsNamingItAndItsMember) {
    QByteArray damaged = image;
    damaged[fileAt + 500] = char(damaged[fileAt + 500] ^ 1);
    splitInto3(damaged);
    const qsizetype size = (image.size() + 2) / 3;
    const QString holder = member(int((fileAt + 500) / size) + 1);
    EXPECT_TRUE(choose(member(1)).empty());
    click(ui::mainFileContinueLink(*window));
    click(ui::outputContinueLink(*window));
    BoxAnswerer answerer({Reply::No});
    click(ui::startJoinLink(*window));
    ASSERT_TRUE(waitFor([&] { return answerer.allAnswered() && !window->isJoinRunning(); }));
    ASSERT_EQ(answerer.seen.size(), 1u);
    const std::string text = answerer.seen[0].text.toStdString();
    EXPECT_THAT(
        text, HasSubstr("The joined image failed verification.\npool/f2.bin inside the image: its MD5 is "));
    EXPECT_THAT(text, HasSubstr("its bytes lie in " + holder.toStdString()));
    EXPECT_THAT(text, HasSubstr("Delete the joined file disc.iso.velkor-part, which failed verification ?"));
    EXPECT_FALSE(QFile::exists(path("disc.iso")));
    EXPECT_TRUE(QFile::exists(incompleteFileOf(path("disc.iso"))));
}
