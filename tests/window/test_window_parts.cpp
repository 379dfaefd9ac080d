// The tests find the window's controls by their object names: each name finds one control of the kind the
// tests take it for, and no two roles share a control.
#include "window_fixture.h"
#include "window_parts.h"

#include <QWidget>
#include <set>
#include <utility>
#include <vector>

// The window is built but not shown: a lookup by name goes through the whole tree of children, so
// controls on pages that are not in front are found as well. The controls must therefore exist
// once the constructor has returned. A new lookup in window_parts.h is covered only after it gets
// a row in this table.
TEST_F(WindowTest, EachRoleFindsItsOwnControlByName) {
    velkor::MainWindow window;
    // The lookups run while the table is being built and return different widget types. Converting
    // a null pointer to QWidget* keeps it null, so a wrong name or a wrong kind of control still
    // shows up below. The text in each row serves only the failure messages.
    const std::vector<std::pair<const char*, QWidget*>> roles{
        {"banner", ui::banner(window)},
        {"bannerPicture", ui::bannerPicture(window)},
        {"bannerTitle", ui::bannerTitle(window)},
        {"pages", ui::pages(window)},
        {"welcomePage", ui::welcomePage(window)},
        {"mainMenuPage", ui::mainMenuPage(window)},
        {"mainFilePage", ui::mainFilePage(window)},
        {"outputPage", ui::outputPage(window)},
        {"joinPage", ui::joinPage(window)},
        {"manualPage", ui::manualPage(window)},
        {"welcomeBackground", ui::welcomeBackground(window)},
        {"mainMenuBackground", ui::mainMenuBackground(window)},
        {"mainFileBackground", ui::mainFileBackground(window)},
        {"outputBackground", ui::outputBackground(window)},
        {"joinBackground", ui::joinBackground(window)},
        {"manualBackground", ui::manualBackground(window)},
        {"aboutHeading", ui::aboutHeading(window)},
        {"makerFirstName", ui::makerFirstName(window)},
        {"makerSecondName", ui::makerSecondName(window)},
        {"contactsHeading", ui::contactsHeading(window)},
        {"mailLink", ui::mailLink(window)},
        {"webLink", ui::webLink(window)},
        {"startButton", ui::startButton(window)},
        {"donateButton", ui::donateButton(window)},
        {"automaticLink", ui::automaticLink(window)},
        {"manualLink", ui::manualLink(window)},
        {"helpLink", ui::helpLink(window)},
        {"browseMainFileLink", ui::browseMainFileLink(window)},
        {"mainFilePath", ui::mainFilePath(window)},
        {"resultsBar", ui::resultsBar(window)},
        {"mainFileNameLabel", ui::mainFileNameLabel(window)},
        {"validityLabel", ui::validityLabel(window)},
        {"partCountLabel", ui::partCountLabel(window)},
        {"partsTotalLabel", ui::partsTotalLabel(window)},
        {"mainFileContinueLink", ui::mainFileContinueLink(window)},
        {"mainFileHint", ui::mainFileHint(window)},
        {"browseOutputLink", ui::browseOutputLink(window)},
        {"outputPath", ui::outputPath(window)},
        {"outputBackLink", ui::outputBackLink(window)},
        {"outputContinueLink", ui::outputContinueLink(window)},
        {"startJoinLink", ui::startJoinLink(window)},
        {"pauseLink", ui::pauseLink(window)},
        {"resumeLink", ui::resumeLink(window)},
        {"cancelLink", ui::cancelLink(window)},
        {"joinStateLabel", ui::joinStateLabel(window)},
        {"currentFileLabel", ui::currentFileLabel(window)},
        {"priorityHeading", ui::priorityHeading(window)},
        {"priorityPanel", ui::priorityPanel(window)},
        {"idlePriority", ui::idlePriority(window)},
        {"belowNormalPriority", ui::belowNormalPriority(window)},
        {"normalPriority", ui::normalPriority(window)},
        {"highPriority", ui::highPriority(window)},
        {"realTimePriority", ui::realTimePriority(window)},
        {"joinBackLink", ui::joinBackLink(window)},
        {"progressBar", ui::progressBar(window)},
        {"partsList", ui::partsList(window)},
        {"addFilesLink", ui::addFilesLink(window)},
        {"removeFileLink", ui::removeFileLink(window)},
        {"raiseFileLink", ui::raiseFileLink(window)},
        {"lowerFileLink", ui::lowerFileLink(window)},
        {"manualBackLink", ui::manualBackLink(window)},
        {"manualTotalLabel", ui::manualTotalLabel(window)},
        {"manualContinueLink", ui::manualContinueLink(window)},
    };
    std::set<QWidget*> seen;
    for (const auto& [role, control] : roles) {
        // An assertion and not an expectation, since the last check reads the control's object
        // name. It ends the test at the first role not found, so later rows are not looked at in
        // that run.
        ASSERT_NE(control, nullptr) << role;
        // The second member is false when the pointer is already in the set. Were webLink to look
        // for Label31 as mailLink does, mailLink would go in first and the failure would name
        // webLink, the later row.
        EXPECT_TRUE(seen.insert(control).second) << role << " is found under another role too";
        // findChild hands back a single match and hides a second one, so the matches are counted
        // here. Asking for QWidget* counts widgets of every kind: a label and a button both named
        // Label31 would give 2.
        EXPECT_EQ(window.findChildren<QWidget*>(control->objectName()).size(), 1) << role;
    }
}
