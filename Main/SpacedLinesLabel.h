#pragma once

#include "Main/Controls.h"

namespace velkor {

// A label whose lines stand a whole font height apart. Fonts with a negative leading (the free Tahoma
// among them) would otherwise draw the lines of a two-line text into each other.
class SpacedLinesLabel final : public AutoLabel {
public:
    using AutoLabel::AutoLabel;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace velkor
