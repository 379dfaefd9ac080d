#include "Main/Fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>

namespace velkor {

namespace {

const char* const WineFontFolder = "/usr/share/wine/fonts/";

bool s_loaded = false;
bool s_msSansSerif = false;
bool s_tahoma = false;

// The free Tahoma's bold face has the bold widths but regular strokes; its regular face made bold by the
// font engine and spaced out to the bold widths reads as bold.
constexpr double TahomaBoldSpacingPerPixel = 0.06;

// The free MS Sans Serif is a single bitmap strike: on a screen that scales the window, Qt would draw it at
// its own pixel height, small and spread out. Any scaled screen gets the scalable faces instead.
bool bitmapStrikeDrawsTrue() {
    return qGuiApp == nullptr || qFuzzyCompare(qGuiApp->devicePixelRatio(), 1.0);
}

bool addFont(const char* fileName) {
    const QString path = QString::fromLatin1(WineFontFolder) + QString::fromLatin1(fileName);
    return QFile::exists(path) && QFontDatabase::addApplicationFont(path) >= 0;
}

} // namespace

void loadWindowsFonts() {
    if (s_loaded)
        return;
    s_loaded = true;
    s_msSansSerif = addFont("ms_sans_serif.ttf");
    s_tahoma = addFont("tahoma.ttf");
}

QFont windowsFont(const QString& face, int pixelSize, bool bold) {
    loadWindowsFonts();
    QFont font;
    if (face == QLatin1String("MS Sans Serif") && s_msSansSerif && pixelSize <= 12 && !bold &&
        bitmapStrikeDrawsTrue()) {
        // The free MS Sans Serif only has the regular strike of the 8-point face, 13 pixels from top to
        // bottom; it cannot be made bold.
        font = QFont(QStringLiteral("MS Sans Serif"));
        font.setPixelSize(13);
    } else if ((face == QLatin1String("Tahoma") || face == QLatin1String("MS Sans Serif")) && s_tahoma) {
        // Tahoma is drawn on the same lines as MS Sans Serif and scales to the larger sizes.
        font = QFont(QStringLiteral("Tahoma"));
        font.setPixelSize(pixelSize);
        if (bold)
            font.setLetterSpacing(QFont::AbsoluteSpacing, TahomaBoldSpacingPerPixel * pixelSize);
    } else if (face == QLatin1String("Courier New")) {
        // The free Courier has a single small strike; a scalable monospace face keeps the size.
        font = QFont(QStringLiteral("DejaVu Sans Mono"));
        font.setStyleHint(QFont::Monospace);
        font.setPixelSize(pixelSize);
    } else {
        font = QFont(QStringLiteral("DejaVu Sans"));
        font.setStyleHint(QFont::SansSerif);
        font.setPixelSize(pixelSize);
    }
    font.setBold(bold);
    return font;
}

} // namespace velkor
