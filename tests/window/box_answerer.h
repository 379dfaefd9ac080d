#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <vector>

// How a test answers a message box.
enum class Reply { Yes, No, Ok, Escape, Enter, CloseBox };

// What a message box showed when it was answered.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton;
};

// Answers the modal message boxes that come up, in order, as Qt's own message-box tests do: a short timer
// finds QApplication::activeModalWidget() and answers it with a click, a key or the close box.
class BoxAnswerer final {
public:
    explicit BoxAnswerer(std::deque<Reply> replies) : m_replies(std::move(replies)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answer(); });
        m_timer.start(5);
    }

    std::vector<SeenBox> seen;
    bool allAnswered() const { return m_replies.empty(); }

private:
    void answer() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || box == m_last || m_replies.empty())
            return;
        m_last = box;
        SeenBox s{box->windowTitle(), box->text(), box->icon(), {}, {}};
        for (QAbstractButton* b : box->buttons())
            s.buttons << b->text();
        if (box->defaultButton() != nullptr)
            s.defaultButton = box->defaultButton()->text();
        seen.push_back(s);
        const Reply reply = m_replies.front();
        m_replies.pop_front();
        switch (reply) {
        case Reply::Yes:
        case Reply::No:
        case Reply::Ok:
            for (QAbstractButton* b : box->buttons()) {
                const QString wanted = reply == Reply::Yes ? "&Yes" : reply == Reply::No ? "&No" : "OK";
                if (b->text() == wanted) {
                    b->click();
                    return;
                }
            }
            box->close();
            return;
        case Reply::Escape:
        case Reply::Enter: {
            QKeyEvent press(QEvent::KeyPress, reply == Reply::Escape ? Qt::Key_Escape : Qt::Key_Return,
                            Qt::NoModifier);
            QApplication::sendEvent(box->focusWidget() ? box->focusWidget() : box, &press);
            return;
        }
        case Reply::CloseBox:
            box->close();
            return;
        }
    }

    std::deque<Reply> m_replies;
    QPointer<QMessageBox> m_last;
    QTimer m_timer;
};

// No top-level window may outlive a test.
inline bool noWindowLeftOpen() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            return false;
    return true;
}
