#include "Main/Fonts.h"
#include "Main/EmboldenedFace.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>

namespace velkor {

namespace {

const char* const WineFontFolder = "/usr/share/wine/fonts/";

bool s_loaded = false;
bool s_msSansSerif = false;
bool s_tahoma = false;
bool s_tahomaEmboldened = false;

// The free Tahoma's bold face has the bold widths but regular strokes; its regular face made bold by the
// font engine and spaced out to the bold widths reads as bold.
constexpr double TahomaBoldSpacingPerPixel = 0.06;

// On a scaled screen Qt draws the glyphs through the screen's scale, and FreeType thickens them for bold by
// a share of the unscaled size: at twice the scale bold gains half the stroke and reads as regular. Outlines
// thickened beforehand are as bold at every scale. FreeType's share is an em/24 of the hinted 1x letters;
// on the unhinted scaled ones an em/25 gives the same ink (the display-scale test measures it).
const char* const TahomaEmboldened = "Tahoma Emboldened";
constexpr double BoldStrengthPerEm = 1.0 / 25;

bool screenUnscaled() {
    return qGuiApp == nullptr || qFuzzyCompare(qGuiApp->devicePixelRatio(), 1.0);
}

bool addFont(const char* fileName) {
    const QString path = QString::fromLatin1(WineFontFolder) + QString::fromLatin1(fileName);
    return QFile::exists(path) && QFontDatabase::addApplicationFont(path) >= 0;
}

bool addEmboldenedFont(const char* fileName, const char* family) {
    QFile file(QString::fromLatin1(WineFontFolder) + QString::fromLatin1(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray face = emboldenedFace(file.readAll(), QString::fromLatin1(family), BoldStrengthPerEm);
    return !face.isEmpty() && QFontDatabase::addApplicationFontFromData(face) >= 0;
}

} // namespace

void loadWindowsFonts() {
    if (s_loaded)
        return;
    s_loaded = true;
    s_msSansSerif = addFont("ms_sans_serif.ttf");
    s_tahoma = addFont("tahoma.ttf");
    // At 1x the engine's own bold is kept, as it has always looked.
    s_tahomaEmboldened = s_tahoma && !screenUnscaled() && addEmboldenedFont("tahoma.ttf", TahomaEmboldened);
}

QFont windowsFont(const QString& face, int pixelSize, bool bold) {
    loadWindowsFonts();
    QFont font;
    // The free MS Sans Serif is a single bitmap strike: on a screen that scales the window, Qt would draw it
    // at its own pixel height, small and spread out. Any scaled screen gets the scalable faces instead.
    if (face == QLatin1String("MS Sans Serif") && s_msSansSerif && pixelSize <= 12 && !bold &&
        screenUnscaled()) {
        // The free MS Sans Serif only has the regular strike of the 8-point face, 13 pixels from top to
        // bottom; it cannot be made bold.
        font = QFont(QStringLiteral("MS Sans Serif"));
        font.setPixelSize(13);
    } else if ((face == QLatin1String("Tahoma") || face == QLatin1String("MS Sans Serif")) && s_tahoma) {
        // Tahoma is drawn on the same lines as MS Sans Serif and scales to the larger sizes.
        font = QFont(QString::fromLatin1(bold && s_tahomaEmboldened ? TahomaEmboldened : "Tahoma"));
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
