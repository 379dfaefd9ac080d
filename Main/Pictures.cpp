#include "Main/Pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <csetjmp>
#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace velkor {

extern const unsigned char BannerJpeg[];
extern const std::size_t BannerJpegSize;
extern const unsigned char BannerJpeg2x[];
extern const std::size_t BannerJpeg2xSize;

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg must not return from a fatal error; jumping back keeps its C frames free of C++ unwinding.
[[noreturn]] void onJpegError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void onJpegMessage(j_common_ptr) {}

// Kept apart from decodeJpeg so that no object with a destructor lives across the setjmp.
bool decodeInto(jpeg_decompress_struct& info, const unsigned char* data, std::size_t size, QImage& image) {
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
        return false;
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    image = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                   QImage::Format_RGB888);
    if (image.isNull())
        return false;
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.scanLine(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

} // namespace

QImage decodeJpeg(const unsigned char* data, std::size_t size) {
    if (data == nullptr || size == 0)
        return {};
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onJpegError;
    errors.base.output_message = onJpegMessage;
    auto* image = new QImage;
    volatile bool ok = false;
    if (setjmp(errors.jump) == 0) {
        jpeg_create_decompress(&info);
        ok = decodeInto(info, data, size, *image);
    }
    jpeg_destroy_decompress(&info);
    QImage result = ok ? *image : QImage();
    delete image;
    return result;
}

QImage bannerImage(qreal devicePixelRatio) {
    // Past 1x the 2x picture is drawn down rather than the 1x one blown up, which would blur its letters.
    if (devicePixelRatio <= 1)
        return decodeJpeg(BannerJpeg, BannerJpegSize);
    QImage image = decodeJpeg(BannerJpeg2x, BannerJpeg2xSize);
    image.setDevicePixelRatio(2);
    return image;
}

QIcon startArrowIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    arrow.moveTo(2, 6);
    arrow.lineTo(8, 6);
    arrow.lineTo(8, 2);
    arrow.lineTo(14, 8);
    arrow.lineTo(8, 14);
    arrow.lineTo(8, 10);
    arrow.lineTo(2, 10);
    arrow.closeSubpath();
    painter.setPen(QPen(QColor(0x00, 0x50, 0x00), 1));
    painter.setBrush(QColor(0x20, 0xA0, 0x20));
    painter.drawPath(arrow);
    return QIcon(pixmap);
}

} // namespace velkor
