#include "Main/Controls.h"

#include <QEnterEvent>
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
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

AutoLabel::AutoLabel(const QString& name, const QString& text, QWidget* parent) : QLabel(parent) {
    setObjectName(name);
    // Texts such as "<-- Back" must never be taken for markup.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setAutoFillBackground(false);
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

void AutoLabel::fitToText() {
    const QSize needed = sizeHint();
    resize(std::max(m_minimum.width(), needed.width()), std::max(m_minimum.height(), needed.height()));
}

LinkLabel::LinkLabel(const QString& name, const QString& text, QWidget* parent)
    : AutoLabel(name, text, parent) {}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    AutoLabel::mouseReleaseEvent(event);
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

QSize FixedRowHeight::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return {QStyledItemDelegate::sizeHint(option, index).width(), m_height};
}

} // namespace velkor
