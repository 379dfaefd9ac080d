// Renders the window's pages, the looks a user meets on them and the message boxes to PNG files in the
// folder given. The window is driven as a user drives it, on real files in a temporary folder: clicks on
// its controls, file dialogs answered through the window's answerer, message boxes answered from a timer.
#include "Main/FileDialogs.h"
#include "Main/MainWindow.h"
#include "core/desktop/settings.h"
#include "crafted_images.h"
#include "whole_disk.h"
#include "window_parts.h"
#include "window_steps.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>

namespace {

using velkor::MainWindow;

class Pictures final {
public:
    explicit Pictures(QDir folder) : m_folder(std::move(folder)) {}

    void save(QWidget* widget, const QString& name) {
        QApplication::processEvents();
        const QString path = m_folder.filePath(name + QStringLiteral(".png"));
        if (!widget->grab().save(path))
            fail(path + QStringLiteral(": cannot write the picture"));
    }
    void fail(const QString& what) {
        std::fprintf(stderr, "%s\n", qPrintable(what));
        ++m_failures;
    }
    int failures() const { return m_failures; }

private:
    QDir m_folder;
    int m_failures = 0;
};

// What to do with the next message box: picture it (and the window behind it), then press a button.
struct Box {
    QString picture;
    QString button; // "&Yes", "&No" or "OK"
    QString windowPicture = {};
};

// Pictures and answers the modal message boxes as they come up, in the order expected. A box nobody
// expected is pictured too, closed, and counted as a failure.
class BoxAnswerer final {
public:
    BoxAnswerer(Pictures& pictures, MainWindow*& window) : m_pictures(pictures), m_window(window) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answer(); });
        m_timer.start(10);
    }
    void expect(std::initializer_list<Box> boxes) { m_expected.insert(m_expected.end(), boxes); }
    bool allCameUp() const { return m_expected.empty(); }
    // Called after each scene: every box expected must have come up.
    void checkAllAnswered(const QString& scene) {
        for (const Box& box : m_expected)
            m_pictures.fail(scene + QStringLiteral(": no box came up for ") + box.picture);
        m_expected.clear();
    }

private:
    void answer() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || box == m_last)
            return;
        m_last = box;
        if (m_expected.empty()) {
            const QString name = QStringLiteral("unexpected-box-%1").arg(++m_unexpected);
            m_pictures.save(box, name);
            m_pictures.fail(QStringLiteral("unexpected box (%1): %2").arg(name, box->text()));
            box->close();
            return;
        }
        const Box wanted = m_expected.front();
        m_expected.pop_front();
        m_pictures.save(box, wanted.picture);
        if (!wanted.windowPicture.isEmpty() && m_window != nullptr)
            m_pictures.save(m_window, wanted.windowPicture);
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == wanted.button) {
                button->click();
                return;
            }
        }
        m_pictures.fail(wanted.picture + QStringLiteral(": the box has no button ") + wanted.button);
        box->close();
    }

    Pictures& m_pictures;
    MainWindow*& m_window;
    std::deque<Box> m_expected;
    QPointer<QMessageBox> m_last;
    int m_unexpected = 0;
    QTimer m_timer;
};

// A left click as the mouse gives it; a control the user cannot see cannot be clicked.
void click(Pictures& pictures, QWidget* control) {
    if (!control->isVisible()) {
        pictures.fail(control->objectName() + QStringLiteral(" is not visible and cannot be clicked"));
        return;
    }
    const QPointF at = QRectF(control->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, control->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, control->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(control, &press);
    QApplication::sendEvent(control, &release);
}

void answerFileDialogWith(const QStringList& paths) {
    velkor::setFileDialogAnswerer([paths](const velkor::FileDialog&) { return std::optional(paths); });
}

bool writeFile(const QString& path, qint64 size, char fill) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(1 << 20, fill);
    for (qint64 left = size; left > 0; left -= block.size())
        if (file.write(block.constData(), std::min<qint64>(left, block.size())) < 0)
            return false;
    return true;
}

bool writeText(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// The initial look of every page.
void shootPages(Pictures& pictures, MainWindow& window) {
    for (int page = 0; page < ui::pages(window)->count(); ++page) {
        ui::pages(window)->setCurrentIndex(page);
        QWidget* sheet = ui::pages(window)->widget(page);
        pictures.save(&window, QStringLiteral("%1-%2").arg(page).arg(sheet->objectName()));
    }
    ui::pages(window)->setCurrentIndex(0);
}

// Welcome, choose page with and without parts, save page, its questions, and the join page's states.
void shootAutomaticRoad(Pictures& pictures, BoxAnswerer& boxes, MainWindow& window, const QDir& data) {
    const QString main = data.filePath(QStringLiteral("disc.gi"));
    // Large enough that a pause clicked right after the start finds the join still running.
    for (int part = 1; part <= 3; ++part)
        if (!writeFile(data.filePath(QStringLiteral("disc (1%1).gi").arg(part)), qint64(48) << 20,
                       char('a' + part)))
            pictures.fail(QStringLiteral("cannot write the parts in ") + data.path());
    // The parts end with a disk footer, so that their join is an image the check finds whole.
    QFile last(data.filePath(QStringLiteral("disc (13).gi")));
    const std::string footer = velkor::testing::wholeDiskFooter((std::uint64_t(3 * 48) << 20) - 512);
    if (!last.open(QIODevice::ReadWrite) || !last.seek(last.size() - 512) ||
        last.write(footer.data(), qint64(footer.size())) != 512)
        pictures.fail(QStringLiteral("cannot end the parts with a disk footer"));
    last.close();
    writeFile(main, 0, 0);
    writeFile(data.filePath(QStringLiteral("lonely.gi")), 10, 'x');
    writeFile(data.filePath(QStringLiteral("noimage.gi")), 0, 0);
    writeFile(data.filePath(QStringLiteral("noimage (11).gi")), 40000, 'n');

    boxes.expect({{QStringLiteral("box-exit-question"), QStringLiteral("&No")}});
    window.close();
    boxes.checkAllAnswered(QStringLiteral("exit"));

    click(pictures, ui::startButton(window));
    click(pictures, ui::automaticLink(window));
    answerFileDialogWith({main});
    click(pictures, ui::browseMainFileLink(window));
    pictures.save(&window, QStringLiteral("2-TSChooseGiFile-parts-found"));
    answerFileDialogWith({data.filePath(QStringLiteral("lonely.gi"))});
    click(pictures, ui::browseMainFileLink(window));
    pictures.save(&window, QStringLiteral("2-TSChooseGiFile-no-parts"));
    boxes.expect({{QStringLiteral("box-parts-hold-no-image"), QStringLiteral("OK")}});
    answerFileDialogWith({data.filePath(QStringLiteral("noimage.gi"))});
    click(pictures, ui::browseMainFileLink(window));
    boxes.checkAllAnswered(QStringLiteral("parts that hold no image"));
    answerFileDialogWith({main});
    click(pictures, ui::browseMainFileLink(window));

    click(pictures, ui::mainFileContinueLink(window));
    pictures.save(&window, QStringLiteral("3-TSSave-default-output"));

    // The output chosen as one of the parts.
    answerFileDialogWith({data.filePath(QStringLiteral("disc (12).gi"))});
    click(pictures, ui::browseOutputLink(window));
    boxes.expect({{QStringLiteral("box-output-is-an-input"), QStringLiteral("OK")}});
    click(pictures, ui::outputContinueLink(window));
    boxes.checkAllAnswered(QStringLiteral("output is an input"));
    click(pictures, ui::outputBackLink(window));
    click(pictures, ui::mainFileContinueLink(window));

    writeFile(data.filePath(QStringLiteral("disc.iso")), 100, 'o');
    boxes.expect({{QStringLiteral("box-overwrite-question"), QStringLiteral("&No")}});
    click(pictures, ui::outputContinueLink(window));
    boxes.expect({{QStringLiteral("box-overwrite-question-again"), QStringLiteral("&Yes")}});
    click(pictures, ui::outputContinueLink(window));
    boxes.checkAllAnswered(QStringLiteral("overwrite"));
    pictures.save(&window, QStringLiteral("4-TSFinalwork-ready"));

    click(pictures, ui::startJoinLink(window));
    click(pictures, ui::pauseLink(window));
    QApplication::processEvents();
    pictures.save(&window, QStringLiteral("4-TSFinalwork-paused"));

    boxes.expect({{QStringLiteral("box-stop-question"), QStringLiteral("&Yes")},
                  {QStringLiteral("box-delete-incomplete"), QStringLiteral("&Yes"),
                   QStringLiteral("4-TSFinalwork-cancelled")}});
    click(pictures, ui::cancelLink(window));
    boxes.checkAllAnswered(QStringLiteral("cancel"));

    // A part taken away before the join reaches it.
    const QString second = data.filePath(QStringLiteral("disc (12).gi"));
    QFile::rename(second, second + QStringLiteral(".away"));
    // Refused before anything is written: no incomplete file to offer for deletion.
    boxes.expect(
        {{QStringLiteral("box-join-failed"), QStringLiteral("OK"), QStringLiteral("4-TSFinalwork-failed")}});
    click(pictures, ui::startJoinLink(window));
    // Its reports are handled after it has ended: the boxes tell when the window is done with them.
    if (!waitFor([&] { return !window.isJoinRunning() && boxes.allCameUp(); }, std::chrono::minutes(2)))
        pictures.fail(QStringLiteral("the failing join never ended"));
    boxes.checkAllAnswered(QStringLiteral("failure"));
    // Put back, the part has changed since it was listed (its status time moved): list the set again, as a
    // user would, and join to a fresh output.
    QFile::rename(second + QStringLiteral(".away"), second);
    QFile::remove(data.filePath(QStringLiteral("disc.iso")));
    click(pictures, ui::joinBackLink(window));
    click(pictures, ui::outputBackLink(window));
    answerFileDialogWith({main});
    click(pictures, ui::browseMainFileLink(window));
    click(pictures, ui::mainFileContinueLink(window));
    click(pictures, ui::outputContinueLink(window));

    // Checksum files beside the set: the finished box gives one line for each.
    QCryptographicHash sha256(QCryptographicHash::Sha256);
    for (int part = 1; part <= 3; ++part) {
        QFile file(data.filePath(QStringLiteral("disc (1%1).gi").arg(part)));
        if (!file.open(QIODevice::ReadOnly) || !sha256.addData(&file))
            pictures.fail(QStringLiteral("cannot hash ") + file.fileName());
    }
    if (!writeText(data.filePath(QStringLiteral("SHA256SUMS")), sha256.result().toHex() + "  disc.iso\n") ||
        !writeText(data.filePath(QStringLiteral("music.md5")), QByteArray(32, 'a') + "  track01.flac\n"))
        pictures.fail(QStringLiteral("cannot write the checksum files"));
    boxes.expect({{QStringLiteral("box-operation-finished"), QStringLiteral("OK"),
                   QStringLiteral("4-TSFinalwork-finished-box-open")}});
    click(pictures, ui::startJoinLink(window));
    if (!waitFor([&] { return !window.isJoinRunning() && boxes.allCameUp(); }, std::chrono::minutes(2)))
        pictures.fail(QStringLiteral("the join never ended"));
    boxes.checkAllAnswered(QStringLiteral("finish"));
    pictures.save(&window, QStringLiteral("4-TSFinalwork-finished"));
    if (QFileInfo(data.filePath(QStringLiteral("disc.iso"))).size() != qint64(3 * 48) << 20)
        pictures.fail(QStringLiteral("the joined ISO does not have the size of the three parts"));
}

// The manual list: too few files, three files with one selected, the duplicate question, a total that
// the disk cannot hold.
void shootManualRoad(Pictures& pictures, BoxAnswerer& boxes, MainWindow& window, const QDir& data) {
    const QStringList files{data.filePath(QStringLiteral("first.iso")),
                            data.filePath(QStringLiteral("second.bin")),
                            data.filePath(QStringLiteral("third.img"))};
    writeFile(files[0], 1234567, '1');
    writeFile(files[1], 0, '2');
    writeFile(files[2], 4096, '3');

    click(pictures, ui::startButton(window));
    click(pictures, ui::manualLink(window));
    boxes.expect({{QStringLiteral("box-at-least-two-files"), QStringLiteral("OK")}});
    click(pictures, ui::manualContinueLink(window));
    boxes.checkAllAnswered(QStringLiteral("too few files"));

    answerFileDialogWith(files);
    click(pictures, ui::addFilesLink(window));
    answerFileDialogWith({files[0]});
    boxes.expect({{QStringLiteral("box-duplicate-question"), QStringLiteral("&No")}});
    click(pictures, ui::addFilesLink(window));
    boxes.checkAllAnswered(QStringLiteral("duplicate"));
    ui::selectRow(ui::partsList(window), 1);
    pictures.save(&window, QStringLiteral("5-TSManualChoose-three-files"));

    // A sparse file larger than any disk here.
    const QString huge = data.filePath(QStringLiteral("huge.img"));
    QFile hugeFile(huge);
    if (!hugeFile.open(QIODevice::WriteOnly) || !hugeFile.resize(qint64(8) << 40))
        pictures.fail(QStringLiteral("cannot make the sparse file ") + huge);
    hugeFile.close();
    answerFileDialogWith({huge});
    click(pictures, ui::addFilesLink(window));
    pictures.save(&window, QStringLiteral("5-TSManualChoose-huge-total"));

    click(pictures, ui::manualContinueLink(window));
    pictures.save(&window, QStringLiteral("3-TSSave-manual-empty"));
    boxes.expect({{QStringLiteral("box-no-output-chosen"), QStringLiteral("OK")}});
    click(pictures, ui::outputContinueLink(window));
    answerFileDialogWith({data.filePath(QStringLiteral("manual"))});
    click(pictures, ui::browseOutputLink(window));
    pictures.save(&window, QStringLiteral("3-TSSave-manual-chosen"));
    boxes.expect({{QStringLiteral("box-free-space-warning"), QStringLiteral("&No")}});
    click(pictures, ui::outputContinueLink(window));
    boxes.checkAllAnswered(QStringLiteral("free space"));
    QFile::remove(huge);
}

// Writes `image` cut into `count` files of equal size, named by `nameOf(1..count)`.
void writeCut(Pictures& pictures, const std::string& image, int count,
              const std::function<QString(int)>& nameOf) {
    const std::size_t size = image.size() / std::size_t(count);
    for (int n = 1; n <= count; ++n) {
        const std::string piece =
            image.substr(std::size_t(n - 1) * size, n == count ? std::string::npos : size);
        if (!writeText(nameOf(n), QByteArray::fromStdString(piece)))
            pictures.fail(QStringLiteral("cannot write ") + nameOf(n));
    }
}

// Starts the join from the choose page and waits until it has ended and its boxes came up.
void joinFromTheChoosePage(Pictures& pictures, BoxAnswerer& boxes, MainWindow& window, const QString& scene) {
    click(pictures, ui::mainFileContinueLink(window));
    click(pictures, ui::outputContinueLink(window));
    click(pictures, ui::startJoinLink(window));
    if (!waitFor([&] { return !window.isJoinRunning() && boxes.allCameUp(); }, std::chrono::minutes(2)))
        pictures.fail(scene + QStringLiteral(": the join never ended"));
    boxes.checkAllAnswered(scene);
}

// A split set on the automatic road, and the endings that are no plain success: a short image warned of
// and finished with a warning, a checksum that does not match.
void shootSplitSetAndEndings(Pictures& pictures, BoxAnswerer& boxes, MainWindow*& shown, const QDir& data) {
    const std::string image = velkor::crafted::isoVolume(1536, "SPLIT_SET");
    writeCut(pictures, image, 3,
             [&](int n) { return data.filePath(QStringLiteral("split.iso.00%1").arg(n)); });
    writeCut(pictures, image, 4,
             [&](int n) { return data.filePath(QStringLiteral("short (1%1).gi").arg(n)); });
    QFile::remove(data.filePath(QStringLiteral("short (14).gi")));
    writeFile(data.filePath(QStringLiteral("short.gi")), 0, 0);
    {
        MainWindow window;
        shown = &window;
        window.show();
        click(pictures, ui::startButton(window));
        click(pictures, ui::automaticLink(window));
        answerFileDialogWith({data.filePath(QStringLiteral("split.iso.002"))});
        click(pictures, ui::browseMainFileLink(window));
        pictures.save(&window, QStringLiteral("2-TSChooseGiFile-split-set"));
        click(pictures, ui::mainFileContinueLink(window));
        pictures.save(&window, QStringLiteral("3-TSSave-split-set"));
        click(pictures, ui::outputBackLink(window));

        boxes.expect({{QStringLiteral("box-short-image"), QStringLiteral("OK"),
                       QStringLiteral("2-TSChooseGiFile-incomplete")}});
        answerFileDialogWith({data.filePath(QStringLiteral("short.gi"))});
        click(pictures, ui::browseMainFileLink(window));
        boxes.checkAllAnswered(QStringLiteral("short image"));
        boxes.expect({{QStringLiteral("box-finished-with-warnings"), QStringLiteral("OK"),
                       QStringLiteral("4-TSFinalwork-finished-with-warnings")}});
        joinFromTheChoosePage(pictures, boxes, window, QStringLiteral("short join"));
        closeWithoutQuestion(window);
    }
    {
        MainWindow window;
        shown = &window;
        window.show();
        writeText(data.filePath(QStringLiteral("SHA256SUMS")), QByteArray(64, 'a') + "  split.iso\n");
        click(pictures, ui::startButton(window));
        click(pictures, ui::automaticLink(window));
        answerFileDialogWith({data.filePath(QStringLiteral("split.iso.001"))});
        click(pictures, ui::browseMainFileLink(window));
        boxes.expect({{QStringLiteral("box-verification-failed"), QStringLiteral("&No"),
                       QStringLiteral("4-TSFinalwork-verification-failed")}});
        joinFromTheChoosePage(pictures, boxes, window, QStringLiteral("checksum mismatch"));
        closeWithoutQuestion(window);
    }
    shown = nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || QByteArray(argv[1]) != "--screenshots") {
        std::fprintf(stderr, "usage: window_screenshots --screenshots DIR\n");
        return 2;
    }
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velkor 2.0"));
    const QDir folder(QString::fromLocal8Bit(argv[2]));
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "%s: cannot create the folder\n", argv[2]);
        return 1;
    }
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder\n");
        return 1;
    }
    // The settings file goes with the scratch files, not beside the tool.
    MainWindow::setProgramFolder(scratch.path());
    const QDir data(scratch.path());

    Pictures pictures(folder);
    MainWindow* shown = nullptr;
    BoxAnswerer boxes(pictures, shown);
    {
        MainWindow window;
        shown = &window;
        window.show();
        shootPages(pictures, window);
        shootAutomaticRoad(pictures, boxes, window, data);
        closeWithoutQuestion(window);
    }
    {
        MainWindow window;
        shown = &window;
        window.show();
        shootManualRoad(pictures, boxes, window, data);
        closeWithoutQuestion(window);
    }
    shootSplitSetAndEndings(pictures, boxes, shown, data);
    shown = nullptr;
    velkor::setFileDialogAnswerer({});
    return pictures.failures() == 0 ? 0 : 1;
}
