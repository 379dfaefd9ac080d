#include "Main/MessageBox.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <exception>

namespace velkor {

namespace {

// Tells the close box apart from the No button, which QMessageBox reports alike.
class Box final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    bool closedByBox = false;

protected:
    void closeEvent(QCloseEvent* event) override {
        closedByBox = true;
        QMessageBox::closeEvent(event);
    }
};

void showBox(const QString& title, QMessageBox::Icon icon, const QString& text, Box& box) {
    box.setWindowTitle(title);
    box.setIcon(icon);
    box.setText(QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

MsgAnswer messageDlg(const QString& text, MsgKind kind, MsgButtons buttons) {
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
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    showBox(title, icon, text, box);
    if (box.closedByBox)
        return MsgAnswer::Closed;
    return box.clickedButton() == yes ? MsgAnswer::Yes : MsgAnswer::No;
}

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
