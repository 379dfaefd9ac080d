// The automatic road: page moves and titles, the choice of the Global Image file, the save page and its
// checks, and the requests handed to the desktop.
#include "Main/DesktopOpener.h"
#include "Main/MakerInfo.h"
#include "box_answerer.h"
#include "join_steps.h"
#include "source_tree.h"
#include "window_access.h"
#include "window_fixture.h"
#include "window_parts.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QStackedWidget>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <deque>
#include <gmock/gmock.h>
#include <memory>
#include <optional>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

using namespace velkor;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// The file dialogs answer from `dialogAnswers` (cancel when none is left) and the desktop requests are
// recorded.
class NavigationTest : public ShownWindowTest {
protected:
    // What the main file's page shows once a main file is chosen, and hides before.
    std::vector<QWidget*> discoveryResults() const {
        // The Continue link is one of these, so the page offers no way on before a set is found.
        // After a browse that finds no parts only some of them are hidden, so the whole list
        // cannot be checked for one state there.
        return {ui::partCountLabel(*window),  ui::validityLabel(*window),
                ui::partsTotalLabel(*window), ui::mainFileNameLabel(*window),
                ui::resultsBar(*window),      ui::mainFileContinueLink(*window)};
    }
    void SetUp() override {
        ShownWindowTest::SetUp();
        // Returning true reports the request as opened. The URLs are kept in the order in which
        // they were asked for.
        setDesktopRequestReceiver([this](const QUrl& url) {
            desktopRequests.push_back(url);
            return true;
        });
    }
    void TearDown() override {
        // The receiver holds a pointer to this fixture, so it is taken out before the fixture goes
        // away.
        setDesktopRequestReceiver({});
        ShownWindowTest::TearDown();
    }

    // QFileInfo gives 0 for a file that does not exist, so comparing with an exact size above 0
    // also catches a deleted file.
    qint64 sizeOf(const QString& name) const { return QFileInfo(path(name)).size(); }

    // The banner is set on the way forward and left alone by Back, so it can name a later page
    // than the one on show.
    QString title() const { return ui::bannerTitle(*window)->text(); }

    // Starts from the welcome page, so it can be used only before any other page move in a test.
    void reachChoosePage() {
        click(ui::startButton(*window));
        click(ui::automaticLink(*window));
    }
    // The answer is queued before the click because the dialog takes it while the click is
    // handled. An answer is a list of names, here with a single one.
    void browse(const QString& name) {
        dialogAnswers.push_back({path(name)});
        click(ui::browseMainFileLink(*window));
    }
    // Two parts of disc.gi that together make a whole image.
    void makeWholeParts(qint64 firstPartBytes, qint64 secondPartBytes) {
        // The files are passed in the order in which they are joined. A failing ASSERT leaves only
        // this helper, not the test that called it.
        ASSERT_FALSE(markWholeInOrder({makeFile("disc (11).gi", firstPartBytes),
                                       makeFile("disc (12).gi", secondPartBytes)})
                         .isEmpty());
    }
    // Welcome, main menu, the choose page with disc.gi (two parts) browsed, then the save page. Empty parts
    // hold no image, which is said when they are chosen.
    void reachSavePage(qint64 firstPartBytes = 1400, qint64 secondPartBytes = 600) {
        // Only when both parts are empty is the warning box expected. Two empty files have no
        // bytes to make an image from, so they are created without being marked as whole.
        const bool empty = firstPartBytes + secondPartBytes == 0;
        if (empty) {
            makeFile("disc (11).gi", 0);
            makeFile("disc (12).gi", 0);
        } else {
            makeWholeParts(firstPartBytes, secondPartBytes);
        }
        reachChoosePage();
        // Has to be in place before browse(), as the warning comes up during the choice. It ends
        // with this helper, so the calling test sets up its own answerer for the questions of the
        // save page.
        BoxAnswerer answerer(empty ? std::deque<Reply>{Reply::Ok} : std::deque<Reply>{});
        browse("disc.gi");
        if (empty) {
            ASSERT_EQ(answerer.seen.size(), 1u);
            EXPECT_THAT(answerer.seen[0].text.toStdString(),
                        StartsWith("The parts found hold no disc image that can be checked"));
        }
        click(ui::mainFileContinueLink(*window));
    }
    // The answer is used as given, while browse() puts the test folder in front itself, so callers
    // wrap the name in path().
    void chooseOutput(const QString& answer) {
        dialogAnswers.push_back({answer});
        click(ui::browseOutputLink(*window));
    }

    std::vector<QUrl> desktopRequests;
};

TEST_F(NavigationTest, AutomaticRoadFromWelcomeToTheJoinPageAndBack) {
    // Lives through the whole walk, so the check after the last Continue covers the questions of
    // all the earlier steps as well.
    BoxAnswerer noQuestions({});
    makeWholeParts(1400, 600);
    click(ui::startButton(*window));
    EXPECT_EQ(title(), "Main Menu");
    click(ui::automaticLink(*window));
    EXPECT_EQ(page(), ui::mainFilePage(*window));
    EXPECT_EQ(title(), "Choice of the GI files");
    for (QWidget* result : discoveryResults())
        EXPECT_FALSE(result->isVisible()) << result->objectName().toStdString() << " before any browsing";

    browse("disc.gi");
    // The dialog list is checked for its size before its first entry is read.
    ASSERT_EQ(dialogsSeen.size(), 1u);
    EXPECT_EQ(dialogsSeen[0].kind, FileDialog::Kind::Open);
    EXPECT_FALSE(velkor::testing::MainWindowAccess::openDialog(*window).multiSelect);
    // The name chosen is disc.gi, while the test makes only the numbered parts: the set is found
    // from the name, and the user does not pick the parts one by one.
    EXPECT_EQ(ui::mainFilePath(*window)->text(), path("disc.gi"));
    EXPECT_EQ(ui::mainFileNameLabel(*window)->text(), "File Name : disc.gi");
    EXPECT_EQ(ui::partCountLabel(*window)->text(), "Part Found : 2");
    EXPECT_EQ(ui::validityLabel(*window)->text(), "Valid File : YES");
    // The environment's locale has a one-character group separator.
    ASSERT_EQ(QLocale::system().groupSeparator().size(), 1);
    // 1400 + 600 = 2000 bytes, written with the locale's separator, such as "2,000" where that is
    // a comma. The expected text is built from the same locale so that the test does not depend on
    // one country's format.
    EXPECT_EQ(ui::partsTotalLabel(*window)->text(),
              "Total Size : 2" + QLocale::system().groupSeparator() + "000 bytes.");
    // The inputs are held as encoded file names in joining order, so the order of this list
    // matters as much as its content.
    EXPECT_EQ(window->inputs().files(),
              (std::vector<std::string>{QFile::encodeName(path("disc (11).gi")).toStdString(),
                                        QFile::encodeName(path("disc (12).gi")).toStdString()}));
    EXPECT_EQ(window->inputs().totalSize(), 2000);
    EXPECT_EQ(window->inputs().size(), 2u);
    EXPECT_EQ(page(), ui::mainFilePage(*window));

    click(ui::mainFileContinueLink(*window));
    EXPECT_EQ(page(), ui::outputPage(*window));
    EXPECT_EQ(title(), "Choice of the ISO file");
    // The tag records the road by which the save page was reached; its Back link follows it, and 1
    // leads back to the main file's page.
    EXPECT_EQ(ui::outputPage(*window)->Tag, 1);
    // The default output is the main file's name with .iso in place of .gi, in the same folder.
    EXPECT_EQ(ui::outputPath(*window)->text(), path("disc.iso"));

    click(ui::outputBackLink(*window));
    EXPECT_EQ(page(), ui::mainFilePage(*window));
    // Back changes the page and leaves the banner, so the save page's title is still shown here.
    EXPECT_EQ(title(), "Choice of the ISO file");
    for (QWidget* result : discoveryResults())
        EXPECT_TRUE(result->isVisible()) << result->objectName().toStdString() << " after coming back";

    // The set found earlier is still held after Back, so Continue works again without a new
    // browse.
    click(ui::mainFileContinueLink(*window));
    click(ui::outputContinueLink(*window));
    EXPECT_TRUE(noQuestions.seen.empty()) << "a new output on a roomy volume needs no question";
    EXPECT_EQ(page(), ui::joinPage(*window));
    EXPECT_EQ(title(), "Generation of the ISO");

    click(ui::joinBackLink(*window));
    EXPECT_EQ(page(), ui::outputPage(*window));
    EXPECT_EQ(title(), "Generation of the ISO");
}

TEST_F(NavigationTest, BrowsingASetWithoutPartsAfterOneWithPartsHidesTheTotalAndContinue) {
    reachSavePage();
    click(ui::outputBackLink(*window));
    browse("other.gi");
    EXPECT_EQ(ui::mainFileNameLabel(*window)->text(), "File Name : other.gi");
    // The label is spelled "Part found" for an empty set and "Part Found" otherwise, and the
    // comparison is exact.
    EXPECT_EQ(ui::partCountLabel(*window)->text(), "Part found : 0");
    EXPECT_EQ(ui::validityLabel(*window)->text(), "Valid File : NO");
    EXPECT_TRUE(ui::partCountLabel(*window)->isVisible());
    EXPECT_TRUE(ui::validityLabel(*window)->isVisible());
    EXPECT_FALSE(ui::partsTotalLabel(*window)->isVisible());
    EXPECT_FALSE(ui::mainFileContinueLink(*window)->isVisible());
    // The first set must not stay behind: otherwise the parts of disc.gi would still be held as
    // inputs while the page names other.gi.
    EXPECT_TRUE(window->inputs().files().empty());
    EXPECT_EQ(window->inputs().totalSize(), 0);

    // A cancelled browse leaves the last results as they are.
    click(ui::browseMainFileLink(*window));
    EXPECT_EQ(ui::mainFilePath(*window)->text(), path("other.gi"));
    EXPECT_EQ(ui::partCountLabel(*window)->text(), "Part found : 0");
}

// 300 does not fit in one byte: a count kept in eight bits would come out as 300 - 256 = 44. The
// total is 300 parts of 4 bytes, 1200.
TEST_F(NavigationTest, MoreThan255PartsAreAllKeptAndCounted) {
    QStringList parts;
    for (int part = 1; part <= 300; ++part)
        parts << makeFile(QString("big (1%1).gi").arg(part), 4);
    // The list was filled by counting up, which is the joining order. Sorted as text, "big
    // (110).gi" would come before "big (12).gi".
    ASSERT_FALSE(markWholeInOrder(parts).isEmpty());
    reachChoosePage();
    browse("big.gi");
    EXPECT_EQ(ui::partCountLabel(*window)->text(), "Part Found : 300");
    ASSERT_EQ(window->inputs().files().size(), 300u);
    // Part 300 is named "big (1300).gi", the number following the fixed 1. Checking the last entry
    // shows that the end of the set was kept, and in its place.
    EXPECT_EQ(window->inputs().files().back(), QFile::encodeName(path("big (1300).gi")).toStdString());
    EXPECT_EQ(window->inputs().totalSize(), 1200);
}

// Makes parts 11, 12 and 14. The search stops at the missing 13, so two parts are counted and the
// fourth is named in the warning but not joined.
TEST_F(NavigationTest, APartPastAGapIsPointedOutSoTheShortSetIsNoSurprise) {
    for (int part : {1, 2, 4})
        makeFile(QString("disc (1%1).gi").arg(part), 10);
    reachChoosePage();
    BoxAnswerer answerer({Reply::Ok});
    browse("disc.gi");
    // These parts are not marked as whole either, yet one box is all that may come up.
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].title, "Warning");
    EXPECT_THAT(answerer.seen[0].text.toStdString(),
                HasSubstr("\"disc (13).gi\" is missing, but \"disc (14).gi\" exists"));
    EXPECT_EQ(ui::partCountLabel(*window)->text(), "Part Found : 2");
    EXPECT_EQ(window->inputs().files().size(), 2u);
}

// A Global Image set claims a disc image: parts that hold none are said to be unchecked, and the user may
// still go on.
TEST_F(NavigationTest, PartsThatHoldNoImageAreWarnedAbout) {
    // 700 + 300 = 1000 bytes, far too short to reach the end of sector 16, which is the reason the
    // warning gives in brackets.
    makeFile("disc (11).gi", 700);
    makeFile("disc (12).gi", 300);
    reachChoosePage();
    // One reply more than needed: a second box would be answered too, and then show up in the
    // count below.
    BoxAnswerer answerer({Reply::Ok, Reply::Ok});
    browse("disc.gi");
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].title, "Warning");
    EXPECT_EQ(answerer.seen[0].text,
              "The parts found hold no disc image that can be checked (it ends before the end of sector "
              "16).\nWhether the ISO would be complete cannot be told.");
    EXPECT_EQ(ui::partCountLabel(*window)->text(), "Part Found : 2");
    EXPECT_TRUE(ui::mainFileContinueLink(*window)->isVisible());
}

TEST_F(NavigationTest, SaveDialogIsNotOfferedTheDefaultOutputAndCancelKeepsIt) {
    reachSavePage();
    click(ui::browseOutputLink(*window));
    // The first dialog is the one that chose the main file, the second is the save dialog. No
    // answer was queued for it, so it counts as cancelled.
    ASSERT_EQ(dialogsSeen.size(), 2u);
    EXPECT_EQ(dialogsSeen[1].kind, FileDialog::Kind::Save);
    EXPECT_TRUE(dialogsSeen[1].fileName.isEmpty());
    EXPECT_EQ(ui::outputPath(*window)->text(), path("disc.iso"));
}

// The answer is what the save dialog returns and the output is what the page must then show, both
// relative to the test folder.
struct ExtensionCase {
    const char* name;
    const char* answer;
    const char* output;
};

// NavigationTest already brings in the GoogleTest base class, so the parameter is added through
// WithParamInterface; TestWithParam would bring that base in a second time.
class SaveDialogExtension : public NavigationTest, public ::testing::WithParamInterface<ExtensionCase> {};

// Only the last part of the path is searched for a dot. "v1.0/image" has its dot in the folder, so
// it becomes "v1.0/image.iso", while "image." has one in the name and is left alone.
TEST_P(SaveDialogExtension, IsoIsAddedOnlyWhenTheNameHasNoDotAndOfferedNextTime) {
    reachSavePage();
    chooseOutput(path(GetParam().answer));
    EXPECT_EQ(ui::outputPath(*window)->text(), path(GetParam().output));
    click(ui::browseOutputLink(*window));
    // Three dialogs by now: the main file, the first save and the second save. The third starts
    // from the name chosen before, extension included, whereas the default output was not offered.
    ASSERT_EQ(dialogsSeen.size(), 3u);
    EXPECT_EQ(dialogsSeen[2].fileName, path(GetParam().output));
    EXPECT_EQ(ui::outputPath(*window)->text(), path(GetParam().output)) << "cancelled the second time";
}

INSTANTIATE_TEST_SUITE_P(Names, SaveDialogExtension,
                         ::testing::Values(ExtensionCase{"NoDot", "image", "image.iso"},
                                           ExtensionCase{"TrailingDot", "image.", "image."},
                                           ExtensionCase{"OtherExtension", "image.bin", "image.bin"},
                                           ExtensionCase{"DotOnlyInTheFolder", "v1.0/image",
                                                         "v1.0/image.iso"}),
                         [](const auto& info) { return std::string(info.param.name); });

// goesOn tells whether the reply leads to the join page. Closing the box counts as a refusal here.
struct OverwriteCase {
    const char* name;
    Reply reply;
    bool goesOn;
};

class Overwrite : public NavigationTest, public ::testing::WithParamInterface<OverwriteCase> {};

// Yes only allows the finished join to replace the file: nothing is deleted, whatever the user does next.
TEST_P(Overwrite, OnlyYesGoesOnAndNoAnswerTouchesTheExistingOutput) {
    reachSavePage();
    // Made only after the save page is reached, under the name the page offers by default, so the
    // clash comes without choosing an output.
    makeFile("disc.iso", 42);
    const QByteArray old = readAll(path("disc.iso"));
    BoxAnswerer answerer({GetParam().reply});
    click(ui::outputContinueLink(*window));
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].title, "Warning");
    EXPECT_EQ(answerer.seen[0].text, "File already exists !\nOverwrite ?");
    EXPECT_EQ(answerer.seen[0].buttons, QStringList({"&Yes", "&No"}));
    // Read while the answer has already been given: even after Yes the old file must still hold
    // the same bytes.
    EXPECT_EQ(readAll(path("disc.iso")), old);
    if (GetParam().goesOn) {
        EXPECT_EQ(page(), ui::joinPage(*window));
        click(ui::joinBackLink(*window));
        EXPECT_EQ(page(), ui::outputPage(*window));
        EXPECT_EQ(readAll(path("disc.iso")), old) << "Back after Yes leaves the old ISO whole";
    } else {
        EXPECT_EQ(page(), ui::outputPage(*window));
        // The banner moves on to the join title only when the page does, so a refusal leaves it as
        // it was.
        EXPECT_EQ(title(), "Choice of the ISO file");
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, Overwrite,
                         ::testing::Values(OverwriteCase{"No", Reply::No, false},
                                           OverwriteCase{"Yes", Reply::Yes, true},
                                           OverwriteCase{"CloseBox", Reply::CloseBox, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SpaceCase {
    const char* name;
    // The size of each of the two parts, so 600 stands for a join of 1200 bytes and 0 for one that
    // needs no space.
    qint64 partBytes;
    bool measurable;
    std::optional<Reply> reply; // none: no question expected
    bool goesOn;
};

class FreeSpace : public NavigationTest, public ::testing::WithParamInterface<SpaceCase> {};

TEST_P(FreeSpace, AVolumeThatCannotBeMeasuredAsksAndOnlyNoStays) {
    reachSavePage(GetParam().partBytes, GetParam().partBytes);
    if (!GetParam().measurable) {
        // A folder that loops on itself cannot be looked into, so its volume cannot be measured.
        ASSERT_EQ(::symlink("loop", QFile::encodeName(path("loop")).constData()), 0);
        chooseOutput(path("loop/out.iso"));
    }
    std::deque<Reply> replies;
    // Without a reply the queue stays empty, and the test below expects that no box came up at
    // all.
    if (GetParam().reply)
        replies.push_back(*GetParam().reply);
    BoxAnswerer answerer(replies);
    click(ui::outputContinueLink(*window));
    if (GetParam().reply) {
        ASSERT_EQ(answerer.seen.size(), 1u);
        EXPECT_EQ(answerer.seen[0].title, "Error");
        EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Critical);
        EXPECT_EQ(answerer.seen[0].text,
                  "Warning !\nDisk empty space doesn't seem to be enough !\nContinue anyway ?");
    } else {
        EXPECT_TRUE(answerer.seen.empty());
    }
    // The page on show is the outcome that counts: the join page when the user goes on, the save
    // page when not.
    EXPECT_EQ(page(), GetParam().goesOn ? ui::joinPage(*window) : ui::outputPage(*window));
}

// Closing the box goes on here, unlike with the overwrite question: only No holds the user back. A
// join of 0 bytes fits on any measured volume and asks nothing, but an unknown free space is asked
// about even then.
INSTANTIATE_TEST_SUITE_P(
    Volumes, FreeSpace,
    ::testing::Values(SpaceCase{"UnmeasurableNo", 600, false, Reply::No, false},
                      SpaceCase{"UnmeasurableYes", 600, false, Reply::Yes, true},
                      SpaceCase{"UnmeasurableCloseBoxGoesOn", 600, false, Reply::CloseBox, true},
                      SpaceCase{"UnmeasurableAsksEvenForNothing", 0, false, Reply::No, false},
                      SpaceCase{"MeasurableNeverAsksForNothing", 0, true, std::nullopt, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Measured, and too small: the same question, from the size the volume really has.
TEST_F(NavigationTest, AMeasuredVolumeTooSmallForTheJoinAsks) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    const QByteArray small = QFile::encodeName(path("small"));
    ASSERT_TRUE(QDir().mkdir(path("small")));
    ASSERT_EQ(::mount("tmpfs", small.constData(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    // The destructor also runs when a failing ASSERT returns early, so the mount does not outlive
    // the test. It is declared after the mount has succeeded, so there is something to unmount.
    // MNT_DETACH takes the volume out of the tree even while a file on it is still in use.
    struct Unmount {
        QByteArray dir;
        ~Unmount() { ::umount2(dir.constData(), MNT_DETACH); }
    } unmount{small};
    // 2 MiB + 1 MiB = 3 MiB to write, against a volume of 1 MiB. The parts lie in the test folder,
    // and only the output is sent to the small volume.
    reachSavePage(2 << 20, 1 << 20);
    chooseOutput(path("small/out.iso"));
    BoxAnswerer answerer({Reply::No});
    click(ui::outputContinueLink(*window));
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].text,
              "Warning !\nDisk empty space doesn't seem to be enough !\nContinue anyway ?");
    EXPECT_EQ(page(), ui::outputPage(*window));
}

class OutputIsAnInput : public NavigationTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(OutputIsAnInput, IsRefusedBeforeTheOverwriteQuestionAndTheInputSurvives) {
    reachSavePage();
    // A relative link target is resolved from the link's own folder, so link.iso leads to the
    // second part.
    ASSERT_EQ(::symlink("disc (12).gi", QFile::encodeName(path("link.iso")).constData()), 0);
    // The plain name, the same name behind "./" and the link all reach one file, so comparing the
    // chosen text with the input names would not be enough.
    chooseOutput(path(GetParam()));
    BoxAnswerer answerer({Reply::Yes});
    click(ui::outputContinueLink(*window));
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].title, "Error");
    // A single OK button shows that this is the refusal: the overwrite question would have Yes and
    // No.
    EXPECT_EQ(answerer.seen[0].buttons, QStringList({"OK"}));
    // The box names the input itself, also when the output was chosen through link.iso.
    EXPECT_THAT(answerer.seen[0].text.toStdString(), HasSubstr(path("disc (12).gi").toStdString()));
    EXPECT_THAT(answerer.seen[0].text.toStdString(), HasSubstr("one of the files to join"));
    // 600 is the size reachSavePage() gives the second part.
    EXPECT_EQ(sizeOf("disc (12).gi"), 600);
    EXPECT_EQ(page(), ui::outputPage(*window));
}

INSTANTIATE_TEST_SUITE_P(Spellings, OutputIsAnInput,
                         ::testing::Values("disc (12).gi", "./disc (12).gi", "link.iso"));

TEST_F(NavigationTest, ContinueWithoutAnOutputAsksForOneAndStays) {
    // The page is put on show directly, without the step that fills in a default output, so the
    // output is still missing when Continue is clicked.
    ui::outputPage(*window)->Tag = 2;
    ui::pages(*window)->setCurrentWidget(ui::outputPage(*window));
    BoxAnswerer answerer({Reply::Ok});
    click(ui::outputContinueLink(*window));
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].title, "Error");
    EXPECT_EQ(answerer.seen[0].text, "Choose the ISO file first with \"Browse...\".");
    EXPECT_EQ(page(), ui::outputPage(*window));
}

struct BackCase {
    int roadMarker;
    const char* expectedPage;
};

class BackFromSavePage : public NavigationTest, public ::testing::WithParamInterface<BackCase> {};

// The markers 1 and 2 each lead to their own page. With 0 or 3 Back finds no road to follow and
// the save page, TSSave, stays on show.
TEST_P(BackFromSavePage, FollowsTheRoadMarkerAndKeepsTheTitle) {
    // Set by hand, as no walk through the pages has done it here; a Back that touched the banner
    // would then be noticed.
    ui::bannerTitle(*window)->setText("Choice of the ISO file");
    ui::outputPage(*window)->Tag = GetParam().roadMarker;
    ui::pages(*window)->setCurrentWidget(ui::outputPage(*window));
    click(ui::outputBackLink(*window));
    EXPECT_EQ(page()->objectName(), GetParam().expectedPage);
    EXPECT_EQ(title(), "Choice of the ISO file");
}

INSTANTIATE_TEST_SUITE_P(Markers, BackFromSavePage,
                         ::testing::Values(BackCase{1, "TSChooseGiFile"}, BackCase{2, "TSManualChoose"},
                                           BackCase{0, "TSSave"}, BackCase{3, "TSSave"}));

TEST_F(NavigationTest, HelpContactsAndDonateAreHandedToTheDesktop) {
    // The document is put where the window looks for it. QFile::copy does not overwrite, so it
    // also fails if a file of that name is already there.
    ASSERT_TRUE(QFile::copy(sourceFile(QStringLiteral("resources/Velkor_Aide.mht")),
                            QDir(folder()).filePath("Velkor_Aide.mht")));
    click(ui::mailLink(*window));
    click(ui::webLink(*window));
    click(ui::donateButton(*window));
    // The first three requests are made before Start, the help request after it, from the main
    // menu. They are recorded in that order.
    click(ui::startButton(*window));
    click(ui::helpLink(*window));
    const QString web = QString::fromUtf8(maker::WebAddress);
    ASSERT_EQ(desktopRequests.size(), 4u);
    EXPECT_EQ(desktopRequests[0], QUrl("mailto:" + QString::fromUtf8(maker::MailAddress)));
    EXPECT_EQ(desktopRequests[1], QUrl(web));
    // The donate button leads to the same address as the web link.
    EXPECT_EQ(desktopRequests[2], QUrl(web));
    // Browsers cannot show the archive: the desktop is given its page as HTML.
    ASSERT_TRUE(desktopRequests[3].isLocalFile());
    EXPECT_THAT(desktopRequests[3].toLocalFile().toStdString(), EndsWith(".html"));
    EXPECT_THAT(readAll(desktopRequests[3].toLocalFile()).toStdString(),
                HasSubstr("<h1>Velkor 2.0 - Help</h1>"));
    EXPECT_EQ(page(), ui::mainMenuPage(*window));
}

} // namespace
