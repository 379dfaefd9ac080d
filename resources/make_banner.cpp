// Draws the banner picture and writes it as a JPEG file: 425 x 150 at scale 1 (about 13 KB at quality 90),
// twice that at scale 2 for screens that show the window at twice its size. The build runs it for both:
//   QT_QPA_PLATFORM=offscreen make_banner banner.jpg 90 1
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace {

// The window stretches the picture into a 459 x 94 label. Drawing in those shown units and squeezing them
// into the stored size undoes the stretch: the disc comes out round and the letters upright on screen.
constexpr int StoredWidth = 425, StoredHeight = 150;
constexpr double ShownWidth = 459, ShownHeight = 94;

void drawBanner(QPainter& p, int scale) {
    p.scale(scale * StoredWidth / ShownWidth, scale * StoredHeight / ShownHeight);

    QLinearGradient sky(0, 0, 0, ShownHeight);
    sky.setColorAt(0, QColor(0x1C, 0x3E, 0x6E));
    sky.setColorAt(1, QColor(0x08, 0x14, 0x2A));
    p.fillRect(QRectF(0, 0, ShownWidth, ShownHeight), sky);

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(42);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    p.setFont(font);
    p.setPen(QColor(0xF0, 0xF4, 0xFA));
    p.drawText(QPointF(20, 45), QStringLiteral("VELKOR"));
    font.setPixelSize(12);
    font.setBold(false);
    p.setFont(font);
    p.setPen(QColor(0x9F, 0xC8, 0xF0));
    // Ends above the "Version 2.0" label the window lays over the picture at 25, 70.
    p.drawText(QPointF(22, 61), QStringLiteral("GI parts to one ISO image"));

    // Three parts flowing into one disc, between the words and the disc and above the page titles the window
    // lays over the picture from 70 down.
    for (int i = 0; i < 3; ++i) {
        p.setPen(QPen(QColor(0x9F, 0xC8, 0xF0), 1.5));
        p.setBrush(QColor(0x2F, 0x5F, 0x9A));
        p.drawRect(QRectF(262 + i * 14, 14 + i * 18, 30, 16));
    }
    p.setPen(QPen(QColor(0x66, 0xCD, 0xFF), 2.5));
    p.drawLine(QPointF(324, 40), QPointF(352, 40));

    const QPointF centre(404, 44);
    const double radius = 36;
    QRadialGradient sheen(centre - QPointF(8, 8), radius * 1.2);
    sheen.setColorAt(0, QColor(0xF4, 0xF4, 0xF8));
    sheen.setColorAt(0.6, QColor(0xB8, 0xC8, 0xDC));
    sheen.setColorAt(1, QColor(0x7A, 0x90, 0xB0));
    p.setPen(QPen(QColor(0xE0, 0xE8, 0xF0), 1.5));
    p.setBrush(sheen);
    p.drawEllipse(centre, radius, radius);
    p.setPen(QPen(QColor(0x9A, 0xAC, 0xC4), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, 14, 14);
    p.setPen(QPen(QColor(0xE0, 0xE8, 0xF0), 1));
    p.setBrush(QColor(0x08, 0x14, 0x2A));
    p.drawEllipse(centre, 7, 7);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const int scale = argc == 4 ? std::atoi(argv[3]) : 0;
    if (scale < 1 || scale > 4) {
        std::fprintf(stderr, "usage: make_banner OUT.jpg QUALITY SCALE (1 to 4)\n");
        return 2;
    }
    const int width = StoredWidth * scale, height = StoredHeight * scale;
    QImage image(width, height, QImage::Format_RGB888);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    drawBanner(p, scale);
    p.end();

    FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, std::atoi(argv[2]), TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = image.scanLine(static_cast<int>(info.next_scanline));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(out) == 0 ? 0 : 1;
}
