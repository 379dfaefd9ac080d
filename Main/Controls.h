#pragma once

#include <QButtonGroup>
#include <QColor>
#include <QLabel>
#include <QStyledItemDelegate>
#include <QWidget>

namespace velkor {

// The colour a widget draws its text in, whichever role its kind of widget reads.
void setTextColor(QWidget* widget, const QColor& colour);

// One page of the page container; `Tag` is free for the window's own use.
class TabSheet final : public QWidget {
    Q_OBJECT
public:
    explicit TabSheet(const QString& name, QWidget* parent = nullptr);
    int Tag = 0;
};

// A filled rectangle, optionally with a thin black border; used for page backgrounds and plain panels.
class Shape final : public QWidget {
    Q_OBJECT
public:
    Shape(const QString& name, QColor fill, bool border, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    bool m_border;
};

// A transparent plain-text label that is never smaller than its text: it keeps its left and top and
// grows when a text (or font) needs more room than its box.
class AutoLabel : public QLabel {
    Q_OBJECT
public:
    AutoLabel(const QString& name, const QString& text, QWidget* parent);

    // Hides QLabel::setText so that every caller gets the growing box.
    void setText(const QString& text);
    // The box the label starts from; it is never made smaller than this.
    void setBox(const QRect& box);
    // A text wider than this many pixels is drawn in a smaller size of the label's font (down to 9
    // pixels) rather than running into what lies beside the label; 0: no limit.
    void setWidthLimit(int pixels);

protected:
    void changeEvent(QEvent* event) override;

private:
    void fitToText();
    QSize m_minimum;
    int m_widthLimit = 0;
    // The font as given, which a long text may have shrunk.
    QFont m_fullFont;
    bool m_fitting = false;
};

// A label that reports clicks and the pointer entering and leaving it. It is reached with Tab and shows its
// focus with a dotted frame alone, leaving the underline to the pointer, so that the focus is told apart
// from the pointer; Enter, Return or Space click it; screen readers see a button named by its text whose
// "press" clicks it.
class LinkLabel final : public AutoLabel {
    Q_OBJECT
public:
    LinkLabel(const QString& name, const QString& text, QWidget* parent);

    // An address carried by the label but never shown as a tip.
    QString hint;

signals:
    void clicked();
    void entered();
    void left();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// The arrow keys of a group of radio buttons laid out in a row: Left and Up check the one before, Right
// and Down the one after (by their ids in the group), as a click would, and move the focus there. Qt's own
// arrow keys go by geometry, so Up and Down found nothing in a row. No wrap-around: from "Idle" one key
// must not land on "Real Time".
class RadioRowKeys final : public QObject {
    Q_OBJECT
public:
    explicit RadioRowKeys(QButtonGroup* group);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QButtonGroup* m_group;
};

// Gives every row of a list the same fixed height.
class FixedRowHeight final : public QStyledItemDelegate {
    Q_OBJECT
public:
    FixedRowHeight(int height, QObject* parent) : QStyledItemDelegate(parent), m_height(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_height;
};

} // namespace velkor
