#pragma once

#include <QIcon>
#include <QImage>
#include <cstddef>

namespace velkor {

// Decodes JPEG data with libjpeg; a null image when the data is not a readable JPEG.
QImage decodeJpeg(const unsigned char* data, std::size_t size);

// The banner picture kept inside the program, drawn for screens at 1x or, past a device pixel ratio of 1,
// at 2x.
QImage bannerImage(qreal devicePixelRatio = 1);

// The small arrow shown right of "Start".
QIcon startArrowIcon();

} // namespace velkor
