// Draws the banner picture and writes it as banner.jpg (425 x 150, about 5 KB).
// Run once by hand; the program embeds the committed banner.jpg, not this tool's output at build time:
//   g++ -std=c++20 -fPIC make_banner.cpp -o /tmp/make_banner $(pkg-config --cflags --libs Qt6Gui) -ljpeg
//   QT_QPA_PLATFORM=offscreen /tmp/make_banner banner.jpg 30
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_banner OUT.jpg QUALITY\n");
        return 2;
    }
    QImage image(425, 150, QImage::Format_RGB888);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, 150);
    sky.setColorAt(0, QColor(0x1C, 0x3E, 0x6E));
    sky.setColorAt(1, QColor(0x08, 0x14, 0x2A));
    p.fillRect(image.rect(), sky);

    // Three parts flowing into one disc.
    for (int i = 0; i < 3; ++i) {
        const QRectF part(264 + i * 12, 18 + i * 24, 26, 18);
        p.setPen(QPen(QColor(0x9F, 0xC8, 0xF0), 2));
        p.setBrush(QColor(0x2F, 0x5F, 0x9A));
        p.drawRect(part);
    }
    p.setPen(QPen(QColor(0x66, 0xCD, 0xFF), 3));
    p.drawLine(QPointF(312, 52), QPointF(322, 52));

    const QPointF centre(372, 52);
    QRadialGradient sheen(centre, 46);
    sheen.setColorAt(0, QColor(0xF4, 0xF4, 0xF8));
    sheen.setColorAt(0.6, QColor(0xB8, 0xC8, 0xDC));
    sheen.setColorAt(1, QColor(0x7A, 0x90, 0xB0));
    p.setPen(QPen(QColor(0xE0, 0xE8, 0xF0), 1.5));
    p.setBrush(sheen);
    p.drawEllipse(centre, 46, 46);
    p.setBrush(QColor(0x08, 0x14, 0x2A));
    p.drawEllipse(centre, 9, 9);

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(58);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    p.setFont(font);
    p.setPen(QColor(0xF0, 0xF4, 0xFA));
    p.drawText(QPointF(20, 74), QStringLiteral("VELKOR"));
    font.setPixelSize(15);
    font.setBold(false);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    p.setFont(font);
    p.setPen(QColor(0x9F, 0xC8, 0xF0));
    p.drawText(QPointF(24, 98), QStringLiteral("GI parts to one ISO image"));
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
    info.image_width = 425;
    info.image_height = 150;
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
