// The banner's page titles stay left of the disc drawn on the banner picture, long ones included.
#include "window_fixture.h"
#include "window_parts.h"

#include <QImage>
#include <gmock/gmock.h>

using namespace velkor;

namespace {

class BannerTitle : public ShownWindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BannerTitle, StaysLeftOfTheDiscDrawing) {
    // The untitled banner is grabbed first as the reference, since a grab paints the banner as it
    // stands at that moment.
    ui::bannerTitle(*window)->setText(QString());
    const QImage bare = ui::banner(*window)->grab().toImage();
    ui::bannerTitle(*window)->setText(QString::fromUtf8(GetParam()));
    const QImage titled = ui::banner(*window)->grab().toImage();

    // Taken after setText, because the label's font size may differ from title to title.
    const QFontMetrics metrics(ui::bannerTitle(*window)->font());
    // The label's x stands on both sides, so this holds exactly when the text's advance is at most
    // BannerTitleRoom.
    EXPECT_LE(ui::bannerTitle(*window)->x() + metrics.horizontalAdvance(ui::bannerTitle(*window)->text()),
              ui::bannerTitle(*window)->x() + BannerTitleRoom);
    // A long title may be set smaller to fit, but not below 9 pixels.
    EXPECT_GE(ui::bannerTitle(*window)->font().pixelSize(), 9);
    // On the title's lines, the disc (from x 380 on) is drawn exactly as without a title.
    const QRect disc(380, ui::bannerTitle(*window)->y(), titled.width() - 380,
                     ui::bannerTitle(*window)->height());
    // Comparing pixels also catches ink that reaches past the measured advance. A grab 425 pixels
    // wide would compare 45 columns.
    EXPECT_EQ(titled.copy(disc), bare.copy(disc)) << "the title runs into the disc";
}

INSTANTIATE_TEST_SUITE_P(Titles, BannerTitle,
                         ::testing::Values("Version 2.0", "Main Menu", "Choice of the GI files",
                                           "Choice of the ISO file", "Generation of the ISO",
                                           "Manual choice of the files to concatenate"),
                         [](const auto& info) {
                             // GoogleTest allows no spaces or dots in these names, so "Version
                             // 2.0" becomes "Version20"; titles differing only in such characters
                             // would clash.
                             std::string name;
                             for (const char* c = info.param; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

// One window takes the titles in turn, so a size left over from the previous title would show up
// here.
TEST(BannerTitleSize, ShortTitlesKeepTheirSixteenPixels) {
    MainWindow window;
    for (const char* title : {"Version 2.0", "Main Menu", "Generation of the ISO"}) {
        ui::bannerTitle(window)->setText(QString::fromLatin1(title));
        EXPECT_EQ(ui::bannerTitle(window)->font().pixelSize(), 16) << title;
    }
}

} // namespace
