// The banner's page titles stay left of the disc drawn on the banner picture, long ones included.
#include "window_fixture.h"

#include <QImage>
#include <gmock/gmock.h>

using namespace velkor;

namespace {

class BannerTitle : public ShownWindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BannerTitle, StaysLeftOfTheDiscDrawing) {
    window->Label14->setText(QString());
    const QImage bare = window->Panel1->grab().toImage();
    window->Label14->setText(QString::fromUtf8(GetParam()));
    const QImage titled = window->Panel1->grab().toImage();

    const QFontMetrics metrics(window->Label14->font());
    EXPECT_LE(window->Label14->x() + metrics.horizontalAdvance(window->Label14->text()),
              window->Label14->x() + BannerTitleRoom);
    EXPECT_GE(window->Label14->font().pixelSize(), 9);
    // On the title's lines, the disc (from x 380 on) is drawn exactly as without a title.
    const QRect disc(380, window->Label14->y(), titled.width() - 380, window->Label14->height());
    EXPECT_EQ(titled.copy(disc), bare.copy(disc)) << "the title runs into the disc";
}

INSTANTIATE_TEST_SUITE_P(Titles, BannerTitle,
                         ::testing::Values("Version 2.0", "Main Menu", "Choice of the GI files",
                                           "Choice of the ISO file", "Generation of the ISO",
                                           "Manual choice of the files to concatenate"),
                         [](const auto& info) {
                             std::string name;
                             for (const char* c = info.param; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

TEST(BannerTitleSize, ShortTitlesKeepTheirSixteenPixels) {
    TFMain window;
    for (const char* title : {"Version 2.0", "Main Menu", "Generation of the ISO"}) {
        window.Label14->setText(QString::fromLatin1(title));
        EXPECT_EQ(window.Label14->font().pixelSize(), 16) << title;
    }
}

} // namespace
