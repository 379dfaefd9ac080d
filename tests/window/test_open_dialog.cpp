// The open dialog of "Browse..." and "Add Files...": its filters, and what the real dialog lists under the
// first one.
#include "Main/FileDialogs.h"
#include "core/sets/split_sets.h"
#include "wait_until.h"
#include "window_access.h"
#include "window_fixture.h"

#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QSet>
#include <QTimer>
#include <chrono>
#include <functional>

using namespace velkor;

namespace {

// A member of every scheme, the first of a Global Image set, and what lies beside them.
const QStringList Members{"disc.gi",      "disc.iso.001",   "disc.iso.00",    "disc.iso.aa",
                          "xaa",          "disc.part1.iso", "disc.iso.part1", "disc.iso.part-aa",
                          "disc.001.iso", "disc.aa.iso",    "disc.img.001",   "disc.part01.img"};
const QStringList Others{"notes.txt",       "disc.iso.sfv",   "disc.iso.md5",
                         "movie.part1.rar", "archive.tar.gz", "disc.iso"};

QString patternsOf(const QStringList& filters, int index) {
    const QString filter = filters.value(index);
    const qsizetype open = filter.lastIndexOf('(');
    return open < 0 ? QString() : filter.mid(open + 1, filter.size() - open - 2);
}

// Steps the shown dialog through what it lists: each step waits, on the event loop, for the listing it
// needs, since the dialog reads the folder on a thread of its own.
class DialogWalk final {
public:
    using Step = std::function<bool(QFileDialog&, const QSet<QString>& listed)>;
    DialogWalk(QString folder, std::vector<Step> steps)
        : m_folder(std::move(folder)), m_steps(std::move(steps)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { next(); });
        m_timer.start(5);
    }
    bool done() const { return m_step == m_steps.size(); }
    // The step that was still waiting when the walk gave up; only a hung dialog takes that long.
    std::size_t step() const { return m_step; }

private:
    void next() {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible() || done())
            return;
        if (std::chrono::steady_clock::now() > m_deadline) {
            dialog->reject();
            return;
        }
        const auto* model = dialog->findChild<QFileSystemModel*>();
        QSet<QString> listed;
        const QModelIndex root = model->index(m_folder);
        for (int row = 0; row < model->rowCount(root); ++row)
            listed.insert(model->index(row, 0, root).data().toString());
        if (m_steps[m_step](*dialog, listed))
            ++m_step;
    }

    QString m_folder;
    std::vector<Step> m_steps;
    std::size_t m_step = 0;
    std::chrono::steady_clock::time_point m_deadline =
        std::chrono::steady_clock::now() + velkor::testing::WaitLimit;
    QTimer m_timer;
};

class OpenDialog : public WindowTest {};

TEST_F(OpenDialog, OffersTheSetsFirstThenGlobalImageFilesThenEveryFile) {
    MainWindow window;
    QStringList sets{"*.gi"};
    for (const std::string& pattern : memberPatterns())
        sets << QString::fromStdString(pattern);
    const QString listed = sets.join(' ');
    // Parsed as the dialog parses it: one entry each, the patterns in the last parentheses.
    QFileDialog parsing;
    parsing.setNameFilter(velkor::testing::MainWindowAccess::openDialog(window).filter);
    const QStringList filters = parsing.nameFilters();
    EXPECT_EQ(filters, QStringList({"Disc image sets (" + listed + ") (" + listed + ")",
                                    "Global Image Files (*.gi) (*.gi)", "Tous les fichiers (*)"}));
    EXPECT_EQ(patternsOf(filters, 0), listed);
    EXPECT_EQ(parsing.selectedNameFilter(), filters.value(0)) << "the first filter is the one shown";
    EXPECT_TRUE(sets.contains("*.[0-9][0-9][0-9]") && sets.contains("*.iso.[a-z][a-z]"));
}

// The real dialog, as "Browse..." runs it: the first filter lists a member of every scheme and hides
// what lies beside them, every file is there under the last one, and a member is taken.
TEST_F(OpenDialog, TheRealDialogListsEveryMemberUnderTheFirstFilter) {
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    for (const QString& name : Members + Others)
        ASSERT_TRUE(writeAll(files.filePath(name), name.toUtf8()));
    MainWindow window;
    FileDialog& dialog = velkor::testing::MainWindowAccess::openDialog(window);
    dialog.initialDir = files.path();
    QSet<QString> underFirst;
    QSet<QString> underFirstAgain;
    const QSet<QString> members(Members.begin(), Members.end());
    DialogWalk walk(files.path(),
                    {[&](QFileDialog&, const QSet<QString>& shown) {
                         // Read in one go with the others: once the members are in, so would they be.
                         underFirst = shown;
                         return shown.contains(members);
                     },
                     [&](QFileDialog& box, const QSet<QString>&) {
                         box.selectNameFilter(box.nameFilters().value(2));
                         return true;
                     },
                     [&](QFileDialog&, const QSet<QString>& shown) { return shown.contains("notes.txt"); },
                     [&](QFileDialog& box, const QSet<QString>&) {
                         box.selectNameFilter(box.nameFilters().value(0));
                         return true;
                     },
                     [&](QFileDialog&, const QSet<QString>& shown) {
                         underFirstAgain = shown;
                         return !shown.contains("notes.txt");
                     },
                     [&](QFileDialog& box, const QSet<QString>&) {
                         // Typed, as the user does, and taken as the Open button does.
                         box.findChild<QLineEdit*>("fileNameEdit")->setText("disc.iso.001");
                         static_cast<QDialog&>(box).accept();
                         return true;
                     }});
    const bool accepted = dialog.execute(&window);
    ASSERT_TRUE(walk.done()) << "stuck at step " << walk.step();
    EXPECT_TRUE(accepted);
    EXPECT_EQ(underFirst, members);
    EXPECT_EQ(underFirstAgain, members);
    EXPECT_EQ(dialog.fileName, files.filePath("disc.iso.001"));
    EXPECT_TRUE(noWindowLeftOpen());
}

} // namespace
