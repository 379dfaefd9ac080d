/*
 * Gives the tests and the screenshot tool typed pointers to the controls of a MainWindow. A lookup
 * asks Qt for a descendant with a fixed object name and a given widget type, and gives null when
 * no child has both. Nothing is cached, so each call searches the window anew. The widgets belong
 * to the window's object tree, so a pointer must not be used after its window is gone. The click
 * helpers use the pointer without a test for null, so a name changed in the window must change
 * here too.
 */
#pragma once

#include "Main/Controls.h"
#include "Main/MainWindow.h"

#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

// The window's controls by role, found by their object names, which the screenshots and the accessibility
// tools know them by.
namespace ui {

inline velkor::Shape* banner(const velkor::MainWindow& w) {
    return w.findChild<velkor::Shape*>(QStringLiteral("Panel1"));
}
// Asks for a plain QLabel, so a widget of a class derived from QLabel is found under this name as
// well.
inline QLabel* bannerPicture(const velkor::MainWindow& w) {
    return w.findChild<QLabel*>(QStringLiteral("Image2"));
}
inline velkor::AutoLabel* bannerTitle(const velkor::MainWindow& w) {
    return w.findChild<velkor::AutoLabel*>(QStringLiteral("Label14"));
}
// The current widget of this stack tells the tests which page is in front. The screenshot tool
// steps through it by index and builds picture names from the index and the page's object name.
inline QStackedWidget* pages(const velkor::MainWindow& w) {
    return w.findChild<QStackedWidget*>(QStringLiteral("PageControl1"));
}
inline velkor::TabSheet* welcomePage(const velkor::MainWindow& w) {
    return w.findChild<velkor::TabSheet*>(QStringLiteral("TSWelcome"));
}
inline velkor::TabSheet* mainMenuPage(const velkor::MainWindow& w) {
    return w.findChild<velkor::TabSheet*>(QStringLiteral("TSMainMenu"));
}
// The screenshot tool also writes this name out by hand, as in 2-TSChooseGiFile-parts-found. If
// the page is renamed or moved in the stack, those texts must follow, or the pictures of one page
// no longer share a prefix.
inline velkor::TabSheet* mainFilePage(const velkor::MainWindow& w) {
    return w.findChild<velkor::TabSheet*>(QStringLiteral("TSChooseGiFile"));
}
inline velkor::TabSheet* outputPage(const velkor::MainWindow& w) {
    return w.findChild<velkor::TabSheet*>(QStringLiteral("TSSave"));
}
inline velkor::TabSheet* joinPage(const velkor::MainWindow& w) {
    return w.findChild<velkor::TabSheet*>(QStringLiteral("TSFinalwork"));
}
inline velkor::TabSheet* manualPage(const velkor::MainWindow& w) {
    return w.findChild<velkor::TabSheet*>(QStringLiteral("TSManualChoose"));
}
inline velkor::Shape* welcomeBackground(const velkor::MainWindow& w) {
    return w.findChild<velkor::Shape*>(QStringLiteral("Shape1"));
}
// The shape numbers do not follow the order of the pages: the main menu has Shape5, while Shape2,
// Shape3 and Shape4 belong to the main file, output and join pages.
inline velkor::Shape* mainMenuBackground(const velkor::MainWindow& w) {
    return w.findChild<velkor::Shape*>(QStringLiteral("Shape5"));
}
inline velkor::Shape* mainFileBackground(const velkor::MainWindow& w) {
    return w.findChild<velkor::Shape*>(QStringLiteral("Shape2"));
}
inline velkor::Shape* outputBackground(const velkor::MainWindow& w) {
    return w.findChild<velkor::Shape*>(QStringLiteral("Shape3"));
}
inline velkor::Shape* joinBackground(const velkor::MainWindow& w) {
    return w.findChild<velkor::Shape*>(QStringLiteral("Shape4"));
}
inline velkor::Shape* manualBackground(const velkor::MainWindow& w) {
    return w.findChild<velkor::Shape*>(QStringLiteral("Shape6"));
}
inline velkor::AutoLabel* aboutHeading(const velkor::MainWindow& w) {
    return w.findChild<velkor::AutoLabel*>(QStringLiteral("Label12"));
}
inline velkor::AutoLabel* makerFirstName(const velkor::MainWindow& w) {
    return w.findChild<velkor::AutoLabel*>(QStringLiteral("Label29"));
}
inline velkor::AutoLabel* makerSecondName(const velkor::MainWindow& w) {
    return w.findChild<velkor::AutoLabel*>(QStringLiteral("Label30"));
}
inline velkor::AutoLabel* contactsHeading(const velkor::MainWindow& w) {
    return w.findChild<velkor::AutoLabel*>(QStringLiteral("Label13"));
}
inline velkor::LinkLabel* mailLink(const velkor::MainWindow& w) {
    return w.findChild<velkor::LinkLabel*>(QStringLiteral("Label31"));
}
inline velkor::LinkLabel* webLink(const velkor::MainWindow& w) {
    return w.findChild<velkor::LinkLabel*>(QStringLiteral("Label32"));
}
// Both roads in the screenshot tool begin with a click here. A hidden control is refused there,
// which is why the tool puts page 0 back in front after picturing all the pages.
inline QPushButton* startButton(const velkor::MainWindow& w) {
    return w.findChild<QPushButton*>(QStringLiteral("BitBtn1"));
}
inline QPushButton* donateButton(const velkor::MainWindow& w) {
    return w.findChild<QPushButton*>(QStringLiteral("Button1"));
}
inline velkor::LinkLabel* automaticLink(const velkor::MainWindow& w) {
    return w.findChild<velkor::LinkLabel*>(QStringLiteral("Label15"));
}
inline velkor::LinkLabel* manualLink(const velkor::MainWindow& w) {
    return w.findChild<velkor::LinkLabel*>(QStringLiteral("Label16"));
}
inline velkor::LinkLabel* helpLink(const velkor::MainWindow& w) {
    return w.findChild<velkor::LinkLabel*>(QStringLiteral("Label17"));
}
inline velkor::LinkLabel* browseMainFileLink(const velkor::MainWindow& w) {
    return w.findChild<velkor::LinkLabel*>(QStringLiteral("Label18"));
}
inline QLineEdit* mainFilePath(const velkor::MainWindow& w) {
    return w.findChild<QLineEdit*>(QStringLiteral("Edit1"));
}
inline velkor::Shape* resultsBar(const velkor::MainWindow& w) {
    return w.findChild<velkor::Shape*>(QStringLiteral("Panel2"));
}
inline velkor::AutoLabel* mainFileNameLabel(const velkor::MainWindow& w) {
    return w.findChild<velkor::AutoLabel*>(QStringLiteral("Label19"));
}
inline velkor::AutoLabel* validityLabel(const velkor::MainWindow& w) {
    return w.findChild<velkor::AutoLabel*>(QStringLiteral("Label2"));
}
inline velkor::AutoLabel* partCountLabel(const velkor::MainWindow& w) {
    return w.findChild<velkor::AutoLabel*>(QStringLiteral("Label1"));
}
inline velkor::AutoLabel* partsTotalLabel(const velkor::MainWindow& w) {
    return w.findChild<velkor::AutoLabel*>(QStringLiteral("Label5"));
}
inline velkor::LinkLabel* mainFileContinueLink(const velkor::MainWindow& w) {
    return w.findChild<velkor::LinkLabel*>(QStringLiteral("Label20"));
}
// A LinkLabel like its neighbours, but named by words, outside the numbered Label series.
inline velkor::LinkLabel* mainFileHint(const velkor::MainWindow& w) {
    return w.findChild<velkor::LinkLabel*>(QStringLiteral("MainFileHint"));
}
inline velkor::LinkLabel* browseOutputLink(const velkor::MainWindow& w) {
    return w.findChild<velkor::LinkLabel*>(QStringLiteral("Label21"));
}
inline QLineEdit* outputPath(const velkor::MainWindow& w) {
    return w.findChild<QLineEdit*>(QStringLiteral("Edit2"));
}
inline velkor::LinkLabel* outputBackLink(const velkor::MainWindow& w) {
    return w.findChild<velkor::LinkLabel*>(QStringLiteral("Label23"));
}
// In the screenshot run a click here brings up the boxes about a missing output, an output that is
// also an input, overwriting and free space. After No to overwriting, the same link is clicked
// again, so the output page has to stay in front.
inline velkor::LinkLabel* outputContinueLink(const velkor::MainWindow& w) {
    return w.findChild<velkor::LinkLabel*>(QStringLiteral("Label22"));
}
inline velkor::LinkLabel* startJoinLink(const velkor::MainWindow& w) {
    return w.findChild<velkor::LinkLabel*>(QStringLiteral("Label25"));
}
// The screenshot run clicks this straight after startJoinLink, so it has to be visible as soon as
// that click has been handled. The parts there are 48 MiB each to keep the join running until
// then.
inline velkor::LinkLabel* pauseLink(const velkor::MainWindow& w) {
    return w.findChild<velkor::LinkLabel*>(QStringLiteral("Label26"));
}
inline velkor::LinkLabel* resumeLink(const velkor::MainWindow& w) {
    return w.findChild<velkor::LinkLabel*>(QStringLiteral("Label27"));
}
// The screenshot run expects two questions from one click: whether to stop, then whether to delete
// the incomplete file.
inline velkor::LinkLabel* cancelLink(const velkor::MainWindow& w) {
    return w.findChild<velkor::LinkLabel*>(QStringLiteral("Label28"));
}
inline velkor::AutoLabel* joinStateLabel(const velkor::MainWindow& w) {
    return w.findChild<velkor::AutoLabel*>(QStringLiteral("Label4"));
}
inline velkor::AutoLabel* currentFileLabel(const velkor::MainWindow& w) {
    return w.findChild<velkor::AutoLabel*>(QStringLiteral("Label3"));
}
inline velkor::AutoLabel* priorityHeading(const velkor::MainWindow& w) {
    return w.findChild<velkor::AutoLabel*>(QStringLiteral("Label11"));
}
inline velkor::Shape* priorityPanel(const velkor::MainWindow& w) {
    return w.findChild<velkor::Shape*>(QStringLiteral("Panel3"));
}
// The numbers rise with the priority, from RadioButton1 for idle to RadioButton5 for real time.
// All five have the same type, so the type in the lookup does not tell them apart: only the number
// ties a role to its button.
inline QRadioButton* idlePriority(const velkor::MainWindow& w) {
    return w.findChild<QRadioButton*>(QStringLiteral("RadioButton1"));
}
inline QRadioButton* belowNormalPriority(const velkor::MainWindow& w) {
    return w.findChild<QRadioButton*>(QStringLiteral("RadioButton2"));
}
inline QRadioButton* normalPriority(const velkor::MainWindow& w) {
    return w.findChild<QRadioButton*>(QStringLiteral("RadioButton3"));
}
inline QRadioButton* highPriority(const velkor::MainWindow& w) {
    return w.findChild<QRadioButton*>(QStringLiteral("RadioButton4"));
}
inline QRadioButton* realTimePriority(const velkor::MainWindow& w) {
    return w.findChild<QRadioButton*>(QStringLiteral("RadioButton5"));
}
// Leads back one page, not to the start: the screenshot run follows it with outputBackLink to
// reach the main file page again.
inline velkor::LinkLabel* joinBackLink(const velkor::MainWindow& w) {
    return w.findChild<velkor::LinkLabel*>(QStringLiteral("Label24"));
}
inline QProgressBar* progressBar(const velkor::MainWindow& w) {
    return w.findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
}
// This is only the view. Tests reach the list of files as the join takes it through
// MainWindowAccess::inputs.
inline QListView* partsList(const velkor::MainWindow& w) {
    return w.findChild<QListView*>(QStringLiteral("ListBox1"));
}
inline velkor::LinkLabel* addFilesLink(const velkor::MainWindow& w) {
    return w.findChild<velkor::LinkLabel*>(QStringLiteral("Label6"));
}
inline velkor::LinkLabel* removeFileLink(const velkor::MainWindow& w) {
    return w.findChild<velkor::LinkLabel*>(QStringLiteral("Label7"));
}
inline velkor::LinkLabel* raiseFileLink(const velkor::MainWindow& w) {
    return w.findChild<velkor::LinkLabel*>(QStringLiteral("Label8"));
}
inline velkor::LinkLabel* lowerFileLink(const velkor::MainWindow& w) {
    return w.findChild<velkor::LinkLabel*>(QStringLiteral("Label9"));
}
inline velkor::LinkLabel* manualBackLink(const velkor::MainWindow& w) {
    return w.findChild<velkor::LinkLabel*>(QStringLiteral("Label33"));
}
inline velkor::AutoLabel* manualTotalLabel(const velkor::MainWindow& w) {
    return w.findChild<velkor::AutoLabel*>(QStringLiteral("Label34"));
}
// With the list still empty, the screenshot run expects a click here to bring up a box about
// needing at least two files.
inline velkor::LinkLabel* manualContinueLink(const velkor::MainWindow& w) {
    return w.findChild<velkor::LinkLabel*>(QStringLiteral("Label10"));
}

// Selects one row of a list and makes it the current one, as a click on it does.
inline void selectRow(QListView* list, int row) {
    // Rows count from 0, so row 1 of three files is the second. The list must have its model set
    // already, because a view has no selection model before that. ClearAndSelect drops the earlier
    // selection and selects the new row in the same call; with NoUpdate the current row would move
    // and the selection would stay behind.
    list->selectionModel()->setCurrentIndex(list->model()->index(row, 0),
                                            QItemSelectionModel::ClearAndSelect);
}

} // namespace ui
