/*
 * Supplies small Qt widgets and helpers: painted panels, labels that grow with their text,
 * clickable labels, arrow keys for radio rows and a fixed row height. In AutoLabel, a new text,
 * box, width limit or font ends in fitToText, which may shrink the font and then sets the size.
 * LinkLabel builds on it and sends mouse, keyboard and screen reader presses to the one clicked
 * signal, so a listener needs no other hook. RadioRowKeys works from outside, as an event filter
 * on the buttons of a group.
 */
#include "Main/Controls.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace velkor {

void setTextColor(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

TabSheet::TabSheet(const QString& name, QWidget* parent) : QWidget(parent) {
    setObjectName(name);
}

Shape::Shape(const QString& name, QColor fill, bool border, QWidget* parent)
    : QWidget(parent), m_fill(fill), m_border(border) {
    setObjectName(name);
}

void Shape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_fill);
    if (m_border) {
        painter.setPen(Qt::black);
        // A one-pixel pen draws the right and bottom edges one past the rectangle's size: for a
        // widget 100 wide they would fall at x = 100, outside it. One less puts them on column 99,
        // the last visible one.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

AutoLabel::AutoLabel(const QString& name, const QString& text, QWidget* parent) : QLabel(parent) {
    setObjectName(name);
    // Texts such as "<-- Back" must never be taken for markup.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setAutoFillBackground(false);
    // The base setText only stores the text; the label is first fitted by a later setBox, setText,
    // setWidthLimit or font change.
    QLabel::setText(text);
}

void AutoLabel::setText(const QString& text) {
    QLabel::setText(text);
    fitToText();
}

void AutoLabel::setBox(const QRect& box) {
    m_minimum = box.size();
    setGeometry(box);
    fitToText();
}

void AutoLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitToText();
}

// Takes the font of this moment as the full size, so set the font first. Fitting starts from that
// font each time, which lets a shorter text grow back to it.
void AutoLabel::setWidthLimit(int pixels) {
    m_widthLimit = pixels;
    m_fullFont = font();
    fitToText();
}

void AutoLabel::fitToText() {
    // setFont below raises FontChange, which calls fitToText again through changeEvent. The flag
    // makes that inner call skip the shrinking and only resize.
    if (m_widthLimit > 0 && !m_fitting) {
        m_fitting = true;
        QFont fitted = m_fullFont;
        // Stops at 9 pixels even if the text is still too wide. A font sized in points reports a
        // pixel size of -1 and is left as it is.
        while (fitted.pixelSize() > 9 && QFontMetrics(fitted).horizontalAdvance(text()) > m_widthLimit)
            fitted.setPixelSize(fitted.pixelSize() - 1);
        if (fitted != font())
            setFont(fitted);
        m_fitting = false;
    }
    // Width and height are compared separately: a box of 80 by 13 with a text needing 95 by 12
    // gives 95 by 13. A shorter text later brings the width back to 80.
    const QSize needed = sizeHint();
    resize(std::max(m_minimum.width(), needed.width()), std::max(m_minimum.height(), needed.height()));
}

namespace {

// What assistive technologies are told about a link label: a button named by its text.
class LinkLabelAccessible final : public QAccessibleWidget {
public:
    explicit LinkLabelAccessible(LinkLabel* label) : QAccessibleWidget(label, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override {
        // An accessible name set on the widget wins over the label's text.
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const LinkLabel*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
    QStringList actionNames() const override { return QAccessibleWidget::actionNames() << pressAction(); }
    void doAction(const QString& action) override {
        // A disabled or hidden label is no more pressable this way than by the mouse.
        if (action == pressAction()) {
            if (widget()->isEnabled() && widget()->isVisible())
                emit static_cast<LinkLabel*>(widget())->clicked();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

// Qt offers each factory the class name and the object; null leaves other classes to the remaining
// factories. Qt's accessibility cache owns the returned interface.
QAccessibleInterface* linkLabelAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(LinkLabel::staticMetaObject.className()))
        if (auto* label = qobject_cast<LinkLabel*>(object))
            return new LinkLabelAccessible(label);
    return nullptr;
}

} // namespace

LinkLabel::LinkLabel(const QString& name, const QString& text, QWidget* parent)
    : AutoLabel(name, text, parent) {
    // The static's initialiser runs once, with the first LinkLabel, so no start-up code has to
    // install the factory.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(&linkLabelAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    // Tab only: a mouse click must not leave a focus frame on the label once the pointer has gone.
    setFocusPolicy(Qt::TabFocus);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    AutoLabel::mouseReleaseEvent(event);
    // Dragging off the label before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void LinkLabel::enterEvent(QEnterEvent* event) {
    AutoLabel::enterEvent(event);
    emit entered();
}

void LinkLabel::leaveEvent(QEvent* event) {
    AutoLabel::leaveEvent(event);
    emit left();
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool activates = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    // Enter on the keypad carries KeypadModifier, so that one is ignored; with Ctrl, Alt or Shift
    // the key goes to the base class instead.
    if (!activates || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        AutoLabel::keyPressEvent(event);
        return;
    }
    // Accepted for repeats too, so that they do not travel on to the parent.
    event->accept();
    // A held key would otherwise click again and again, each time on what the last click opened.
    if (!event->isAutoRepeat())
        emit clicked();
}

// The frame is drawn by paintEvent; the underline stays the pointer's alone.
void LinkLabel::focusInEvent(QFocusEvent* event) {
    AutoLabel::focusInEvent(event);
    update();
}

void LinkLabel::focusOutEvent(QFocusEvent* event) {
    AutoLabel::focusOutEvent(event);
    update();
}

void LinkLabel::paintEvent(QPaintEvent* event) {
    AutoLabel::paintEvent(event);
    if (!hasFocus())
        return;
    // The classic focus rectangle: dotted, in the text's own colour, around the text's box.
    QPainter painter(this);
    QPen pen(palette().color(foregroundRole()), 1, Qt::DotLine);
    painter.setPen(pen);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Only buttons already in the group are watched, so add them all first. The group is also the
// parent, so the filter is deleted with it.
RadioRowKeys::RadioRowKeys(QButtonGroup* group) : QObject(group), m_group(group) {
    for (QAbstractButton* button : group->buttons())
        button->installEventFilter(this);
}

bool RadioRowKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    int step = 0;
    if (key->key() == Qt::Key_Left || key->key() == Qt::Key_Up)
        step = -1;
    else if (key->key() == Qt::Key_Right || key->key() == Qt::Key_Down)
        step = 1;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (step == 0 || button == nullptr || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    // Ids must rise by one along the row. With ids 0 to 3, Right on 3 asks for 4, gets null and
    // stays put. A disabled or hidden neighbour also stops the move; it is not skipped.
    QAbstractButton* next = m_group->button(m_group->id(button) + step);
    if (next != nullptr && next->isEnabled() && next->isVisible()) {
        next->setFocus(Qt::TabFocusReason);
        next->click();
    }
    // Consumed even when nothing moved, or the button's own arrow handling would run as well.
    return true;
}

QSize FixedRowHeight::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return {QStyledItemDelegate::sizeHint(option, index).width(), m_height};
}

} // namespace velkor
