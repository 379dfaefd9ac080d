/*
 * Measures and paints a label's text line by line; sizeHint and paintEvent share one split and one
 * step, so the height asked for matches what is drawn.
 */
#include "Main/SpacedLinesLabel.h"

#include <QPainter>
#include <QStyle>

namespace velkor {

namespace {

// A carriage return before the line feed is no character of its own, as in any label.
QStringList linesOf(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

// Line spacing is height plus leading: with height 13 and leading -2 it is 11, and the step stays
// 13.
int lineStep(const QFontMetrics& metrics) {
    return std::max(metrics.lineSpacing(), metrics.height());
}

} // namespace

QSize SpacedLinesLabel::sizeHint() const {
    const QSize plain = AutoLabel::sizeHint();
    const QMargins margins = contentsMargins();
    // Empty text still splits into one empty line, so it counts one step.
    const int height =
        static_cast<int>(linesOf(text()).size()) * lineStep(fontMetrics()) + margins.top() + margins.bottom();
    return {plain.width(), std::max(plain.height(), height)};
}

void SpacedLinesLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    const int step = lineStep(fontMetrics());
    int top = area.top();
    for (const QString& line : linesOf(text())) {
        // Vertical alignment acts only within each line's own strip; the block starts at the top.
        style()->drawItemText(&painter, QRect(area.left(), top, area.width(), step),
                              static_cast<int>(alignment()) | Qt::TextHideMnemonic, palette(), isEnabled(),
                              line, foregroundRole());
        top += step;
    }
}

} // namespace velkor
