#include "Main/MessageBox.h"
#include "Main/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <exception>

namespace velkor {

namespace {

// The program's window on screen, which message boxes centre themselves by; the last one made when several
// are shown.
const QWidget* shownMainWindow() {
    const QWidget* shown = nullptr;
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<const MainWindow*>(widget) != nullptr && widget->isVisible())
            shown = widget;
    }
    return shown;
}

// Tells the close box apart from the No button, which QMessageBox reports alike, and centres itself on the
// screen once its size is final.
class Box final : public QMessageBox {
public:
    Box() {
        // Only the close box: the box is fixed in size, so a maximize button would do nothing.
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowCloseButtonHint);
    }
    bool closedByBox = false;

protected:
    void closeEvent(QCloseEvent* event) override {
        closedByBox = true;
        QMessageBox::closeEvent(event);
    }

    // QMessageBox settles its size in its own showEvent, after the dialog placed it by an earlier guess. The
    // window manager's frame is not known yet: the main window's is the best guess.
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        m_assumedFrame = frameMargins(this);
        const QWidget* window = shownMainWindow();
        if (m_assumedFrame.isNull() && window != nullptr)
            m_assumedFrame = frameMargins(window);
        centre();
    }

    // Once the box is framed, centre it again if its frame differs from the guess.
    bool event(QEvent* event) override {
        const bool handled = QMessageBox::event(event);
        if ((event->type() == QEvent::Move || event->type() == QEvent::Paint) && isVisible()) {
            const QMargins frame = frameMargins(this);
            if (!frame.isNull() && frame != m_assumedFrame) {
                m_assumedFrame = frame;
                centre();
            }
        }
        return handled;
    }

private:
    // Asked of the window system: QWidget::frameGeometry() keeps what it learnt before the frame existed.
    static QMargins frameMargins(const QWidget* window) {
        return window->windowHandle() != nullptr ? window->windowHandle()->frameMargins() : QMargins();
    }

    void centre() {
        const QWidget* window = shownMainWindow();
        const QScreen* screen = window != nullptr ? window->screen() : QGuiApplication::primaryScreen();
        if (screen == nullptr)
            return;
        const QRect area = screen->availableGeometry();
        const QSize frame = size().grownBy(m_assumedFrame);
        const QPoint corner(area.x() + (area.width() - frame.width()) / 2,
                            area.y() + (area.height() - frame.height()) / 2);
        // Placed by its inside, which the window manager keeps as given, unlike a corner of a frame it has
        // yet to draw.
        setGeometry(QRect(corner + QPoint(m_assumedFrame.left(), m_assumedFrame.top()), size()));
    }

    QMargins m_assumedFrame;
};

// The question about the running join while it is open.
QPointer<Box> joinQuestion;

// The icon theme's name for each kind of box, and the theme that ships it large, as pictures and not
// only as SVG, which Qt draws only with a plugin.
const char* themeIconName(QMessageBox::Icon icon) {
    switch (icon) {
    case QMessageBox::Critical:
        return "dialog-error";
    case QMessageBox::Warning:
        return "dialog-warning";
    case QMessageBox::Information:
        return "dialog-information";
    case QMessageBox::Question:
        return "dialog-question";
    case QMessageBox::NoIcon:
        break;
    }
    return nullptr;
}
const char* const LargeIconFolder = "/usr/share/icons/gnome/256x256/status/";

// The style's icons are 32 pixels, enlarged pixel by pixel on a screen that scales the box. There the
// desktop's icon theme, or else the large pictures, are drawn at the screen's resolution; at 1x the
// style's stay.
void setSharpIcon(Box& box, QMessageBox::Icon icon) {
    const qreal ratio = box.devicePixelRatio();
    const char* name = themeIconName(icon);
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
    if (qFuzzyCompare(ratio, 1.0) || name == nullptr || label == nullptr)
        return;
    const QSize size = box.iconPixmap().deviceIndependentSize().toSize();
    const QString large = QString::fromLatin1(LargeIconFolder) + QString::fromLatin1(name) + ".png";
    for (const QIcon& picture : {QIcon::fromTheme(QString::fromLatin1(name)), QIcon(large)}) {
        const QPixmap sharp = picture.pixmap(size, ratio);
        // A theme with small pictures only would be enlarged just the same.
        if (!sharp.isNull() && sharp.width() >= size.width() * ratio) {
            label->setPixmap(sharp);
            return;
        }
    }
}

void showBox(const QString& title, QMessageBox::Icon icon, const QString& text, Box& box) {
    box.setWindowTitle(title);
    box.setIcon(icon);
    setSharpIcon(box, icon);
    box.setText(QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

namespace {

MsgAnswer ask(const QString& text, MsgKind kind, MsgButtons buttons, bool aboutRunningJoin,
              MsgDefault defaultAnswer = MsgDefault::Yes);

} // namespace

MsgAnswer messageDlg(const QString& text, MsgKind kind, MsgButtons buttons, MsgDefault defaultAnswer) {
    return ask(text, kind, buttons, false, defaultAnswer);
}

MsgAnswer askAboutRunningJoin(const QString& text, MsgKind kind) {
    return ask(text, kind, MsgButtons::YesNo, true);
}

void withdrawJoinQuestion() {
    // Rejected, it reports neither Yes nor its close box: No.
    if (joinQuestion)
        joinQuestion->reject();
}

namespace {

MsgAnswer ask(const QString& text, MsgKind kind, MsgButtons buttons, bool aboutRunningJoin,
              MsgDefault defaultAnswer) {
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (kind) {
    case MsgKind::Warning:
        title = QStringLiteral("Warning");
        icon = QMessageBox::Warning;
        break;
    case MsgKind::Error:
        title = QStringLiteral("Error");
        icon = QMessageBox::Critical;
        break;
    case MsgKind::Information:
        title = QStringLiteral("Information");
        icon = QMessageBox::Information;
        break;
    case MsgKind::Confirmation:
        title = QStringLiteral("Confirm");
        icon = QMessageBox::Question;
        break;
    }

    // No parent: the box centres itself on the screen, not on the window.
    Box box;
    if (buttons == MsgButtons::Ok) {
        box.addButton(QMessageBox::Ok)->setText(QStringLiteral("OK"));
        showBox(title, icon, text, box);
        return MsgAnswer::Ok;
    }
    QPushButton* yes = box.addButton(QMessageBox::Yes);
    QPushButton* no = box.addButton(QMessageBox::No);
    yes->setText(QStringLiteral("&Yes"));
    no->setText(QStringLiteral("&No"));
    // Also takes the focus, so Enter answers it whichever button it is.
    box.setDefaultButton(defaultAnswer == MsgDefault::Yes ? yes : no);
    box.setEscapeButton(no);
    if (aboutRunningJoin)
        joinQuestion = &box;
    showBox(title, icon, text, box);
    if (box.closedByBox)
        return MsgAnswer::Closed;
    return box.clickedButton() == yes ? MsgAnswer::Yes : MsgAnswer::No;
}

} // namespace

QString applicationTitle() {
    return QGuiApplication::applicationDisplayName();
}

QString withFullStop(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void showApplicationError(const QString& message) {
    Box box;
    box.addButton(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    showBox(applicationTitle(), QMessageBox::Critical, withFullStop(message), box);
}

bool runGuarded(const std::function<void()>& handler) {
    QString message;
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        message = QString::fromLocal8Bit(e.what());
    } catch (...) {
        message = QStringLiteral("Unexpected failure");
    }
    // Shown outside the catch block, so a failure while showing it cannot nest in the handling.
    showApplicationError(message);
    return false;
}

} // namespace velkor
