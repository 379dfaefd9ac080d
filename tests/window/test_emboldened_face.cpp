// The thickened copy of the free Tahoma that bold text uses on scaled screens: read back by Qt's own
// font loading, its letters are heavier by the share asked for, and it keeps the thin face's advances and
// line metrics, so that no text moves.
#include "Main/EmboldenedFace.h"

#include <QFile>
#include <QImage>
#include <QRawFont>
#include <gtest/gtest.h>

namespace {

const char* const Tahoma = "/usr/share/wine/fonts/tahoma.ttf";
const QString Sample = QStringLiteral("Contacts : About 0123 gy@&");

QByteArray tahoma() {
    QFile file(QString::fromLatin1(Tahoma));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The darkness of the sample's letters, drawn one by one from their outlines.
double inkOf(const QRawFont& font) {
    double ink = 0;
    for (const quint32 glyph : font.glyphIndexesForString(Sample)) {
        const QImage alpha = font.alphaMapForGlyph(glyph, QRawFont::PixelAntialiasing);
        for (int y = 0; y < alpha.height(); ++y)
            for (int x = 0; x < alpha.width(); ++x)
                ink += qAlpha(alpha.pixel(x, y)) / 255.0;
    }
    return ink;
}

double advanceOf(const QRawFont& font) {
    double advance = 0;
    for (const QPointF& step : font.advancesForGlyphIndexes(font.glyphIndexesForString(Sample)))
        advance += step.x();
    return advance;
}

class EmboldenedFace : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        thin = tahoma();
        if (thin.isEmpty())
            GTEST_SKIP() << Tahoma << " is not installed (fonts-wine)";
        thick = velkor::emboldenedFace(thin, QStringLiteral("Tahoma Thick"), 1.0 / 25);
        ASSERT_FALSE(thick.isEmpty());
    }
    QByteArray thin, thick;
};

TEST_P(EmboldenedFace, IsHeavierOnTheSameAdvancesAndLines) {
    const QRawFont regular(thin, GetParam(), QFont::PreferNoHinting);
    const QRawFont bold(thick, GetParam(), QFont::PreferNoHinting);
    ASSERT_TRUE(regular.isValid());
    ASSERT_TRUE(bold.isValid());
    EXPECT_EQ(bold.familyName(), QStringLiteral("Tahoma Thick"));
    EXPECT_EQ(bold.styleName(), QStringLiteral("Bold"));
    EXPECT_EQ(bold.weight(), QFont::Bold);

    EXPECT_EQ(bold.glyphIndexesForString(Sample), regular.glyphIndexesForString(Sample));
    EXPECT_DOUBLE_EQ(advanceOf(bold), advanceOf(regular));
    EXPECT_DOUBLE_EQ(bold.ascent(), regular.ascent());
    EXPECT_DOUBLE_EQ(bold.descent(), regular.descent());
    // As heavy as FreeType's own bold of the regular face: half as heavy again.
    const double ratio = inkOf(bold) / inkOf(regular);
    EXPECT_GT(ratio, 1.3);
    EXPECT_LT(ratio, 1.7);
}

// Small sizes have strikes of the thin letters, large ones not; 26 and 39 are 13 at 2x and 3x.
INSTANTIATE_TEST_SUITE_P(PixelSizes, EmboldenedFace, ::testing::Values(12, 13, 26, 39));

TEST(EmboldenedFaceInput, WhatIsNoTrueTypeFaceGivesNothing) {
    for (const QByteArray& data : {QByteArray(), QByteArray("not a font at all"), QByteArray(64, '\0')})
        EXPECT_TRUE(velkor::emboldenedFace(data, QStringLiteral("Tahoma Thick"), 1.0 / 25).isEmpty());
}

} // namespace
