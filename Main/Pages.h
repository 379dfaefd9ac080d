#pragma once

#include "Main/Controls.h"

class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace velkor {

// The controls of each page of the window, made by MainWindow as it builds the page; each keeps its own
// name as its object name. A page's `sheet` is what the page stack shows, `background` the frame drawn
// behind its controls.

// Welcome page: who made it, how to reach them, Start and Donate.
struct WelcomePage final {
    TabSheet* sheet = nullptr;
    Shape* background = nullptr;
    AutoLabel* aboutHeading = nullptr;
    AutoLabel* makerFirstName = nullptr;
    AutoLabel* makerSecondName = nullptr;
    AutoLabel* contactsHeading = nullptr;
    LinkLabel* mailLink = nullptr;
    LinkLabel* webLink = nullptr;
    QPushButton* startButton = nullptr;
    QPushButton* donateButton = nullptr;
};

// The main menu: the automatic road, the manual road, the help.
struct MainMenuPage final {
    TabSheet* sheet = nullptr;
    Shape* background = nullptr;
    LinkLabel* automaticLink = nullptr;
    LinkLabel* manualLink = nullptr;
    LinkLabel* helpLink = nullptr;
};

// The automatic road: the main file chosen, what discovery found.
struct MainFilePage final {
    TabSheet* sheet = nullptr;
    Shape* background = nullptr;
    LinkLabel* browseLink = nullptr;
    // Holds the chosen main file's full path; never shown.
    QLineEdit* path = nullptr;
    Shape* resultsBar = nullptr;
    AutoLabel* fileNameLabel = nullptr;
    AutoLabel* validityLabel = nullptr;
    AutoLabel* partCountLabel = nullptr;
    AutoLabel* partsTotalLabel = nullptr;
    LinkLabel* continueLink = nullptr;
    // Shown when a data part was chosen instead of the main file: names the main file, which a click
    // chooses; `hint` holds its path.
    LinkLabel* mainFileHint = nullptr;
};

// Where the image goes.
struct OutputPage final {
    // Its Tag is the road marker: 1 from the automatic road, 2 from the manual one.
    TabSheet* sheet = nullptr;
    Shape* background = nullptr;
    LinkLabel* browseLink = nullptr;
    // The output path.
    QLineEdit* path = nullptr;
    LinkLabel* backLink = nullptr;
    LinkLabel* continueLink = nullptr;
};

// The join: its commands, state, progress and priority.
struct JoinPage final {
    TabSheet* sheet = nullptr;
    Shape* background = nullptr;
    LinkLabel* startLink = nullptr;
    LinkLabel* pauseLink = nullptr;
    LinkLabel* resumeLink = nullptr;
    LinkLabel* cancelLink = nullptr;
    AutoLabel* stateLabel = nullptr;
    AutoLabel* currentFileLabel = nullptr;
    AutoLabel* priorityHeading = nullptr;
    Shape* priorityPanel = nullptr;
    // Each carries its priority level in the property "Tag".
    QRadioButton* idlePriority = nullptr;
    QRadioButton* belowNormalPriority = nullptr;
    QRadioButton* normalPriority = nullptr;
    QRadioButton* highPriority = nullptr;
    QRadioButton* realTimePriority = nullptr;
    LinkLabel* backLink = nullptr;
    // Share of the bytes copied by the join; its tip and accessible description say the percentage, the
    // bytes, and while copying the speed and the time left.
    QProgressBar* progressBar = nullptr;
};

// The manual road: the files to join, in order, and their total.
struct ManualPage final {
    TabSheet* sheet = nullptr;
    Shape* background = nullptr;
    QListView* partsList = nullptr;
    LinkLabel* addFilesLink = nullptr;
    LinkLabel* removeFileLink = nullptr;
    LinkLabel* raiseFileLink = nullptr;
    LinkLabel* lowerFileLink = nullptr;
    LinkLabel* backLink = nullptr;
    AutoLabel* totalLabel = nullptr;
    LinkLabel* continueLink = nullptr;
};

} // namespace velkor
