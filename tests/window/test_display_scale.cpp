// The window on screens that scale it (QT_SCALE_FACTOR, as desktops set it for high-density screens):
// every text keeps its size and its weight relative to the window, and the banner and the message box's
// icon are drawn at the screen's resolution.
// Each scale is measured by a program of its own, since Qt reads the factor only when it starts.
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

struct Text {
    // Ink height and width, in the window's logical pixels.
    double height = 0;
    double width = 0;
    // The darkness the text adds, in logical pixels filled whole.
    double mass = 0;
    bool bold = false;
};

struct Icon {
    // In device pixels.
    QSize size;
    double ratio = 0;
    // The share of its drawn two-by-two blocks that are of one colour.
    double uniformBlocks = 1;
};

struct Measures {
    std::map<std::string, Text> texts;
    QSize banner;
    Icon icon;
};

Measures measuredAt(const QString& factor) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), factor);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VELKOR_TEXT_INK_PATH), {});
    Measures measures;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << "the measuring program failed at scale " << factor.toStdString() << ": "
                      << process.readAllStandardError().toStdString();
        return measures;
    }
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 5 && fields[0] == "icon")
            measures.icon = {QSize(fields[1].toInt(), fields[2].toInt()), fields[3].toDouble(),
                             fields[4].toDouble()};
        else if (fields.size() == 3 && fields[0] == "banner")
            measures.banner = QSize(qRound(fields[1].toDouble()), qRound(fields[2].toDouble()));
        else if (fields.size() == 5)
            measures.texts[fields[0].toStdString()] = {fields[1].toDouble(), fields[2].toDouble(),
                                                       fields[3].toDouble(), fields[4] == "1"};
    }
    return measures;
}

// Each scale is measured once for all the tests.
const Measures& measured(const char* factor) {
    static std::map<std::string, Measures> byFactor;
    const auto found = byFactor.find(factor);
    if (found != byFactor.end())
        return found->second;
    return byFactor.emplace(factor, measuredAt(QString::fromLatin1(factor))).first->second;
}

// Close to the 1x size: a few pixels of rounding either way, or a few percent of a long text, since at 1x
// the bitmap face is drawn and past it the scalable one, whose letters are a little wider.
bool sameSize(double scaled, double atOne, double pixels, double share) {
    return std::abs(scaled - atOne) <= std::max(pixels, share * atOne);
}

class DisplayScale : public ::testing::TestWithParam<const char*> {};

TEST_P(DisplayScale, EveryTextKeepsItsSizeRelativeToTheWindow) {
    const Measures& base = measured("1");
    ASSERT_GT(base.texts.size(), 30u);
    const Measures& scaled = measured(GetParam());
    for (const auto& [name, text] : base.texts) {
        EXPECT_GT(text.height, 0) << name << ": no ink found at 1x";
        const auto found = scaled.texts.find(name);
        ASSERT_NE(found, scaled.texts.end()) << name;
        EXPECT_TRUE(sameSize(found->second.height, text.height, 1.5, 0.15))
            << name << ": ink " << found->second.height << " px high, " << text.height << " at 1x";
        EXPECT_TRUE(sameSize(found->second.width, text.width, 2.5, 0.12))
            << name << ": ink " << found->second.width << " px wide, " << text.width << " at 1x";
    }
}

// As dark as at 1x, for the same area of the window: bold must not thin out to regular (regular letters
// are a third lighter than bold ones here), nor any text fade or smear. The mass is the darkness the
// text's letters add, so the scaled screen's finer pixels cancel out. Regular texts get a wider margin:
// at 1x they are hinted, or drawn from MS Sans Serif's bitmap strike, and their ink strays by up to a
// twentieth either way.
TEST_P(DisplayScale, EveryTextKeepsItsWeight) {
    const Measures& base = measured("1");
    const Measures& scaled = measured(GetParam());
    int bold = 0;
    for (const auto& [name, text] : base.texts) {
        const auto found = scaled.texts.find(name);
        ASSERT_NE(found, scaled.texts.end()) << name;
        ASSERT_GT(text.mass, 0) << name << ": no ink found at 1x";
        EXPECT_EQ(found->second.bold, text.bold) << name;
        bold += text.bold;
        const double margin = text.bold ? 0.05 : 0.07;
        const double ratio = found->second.mass / text.mass;
        EXPECT_NEAR(ratio, 1.0, margin) << name << (text.bold ? " (bold)" : "") << ": ink mass of 1x";
    }
    EXPECT_GT(bold, 10) << "too few bold texts measured";
}

TEST_P(DisplayScale, TheBannerIsDrawnForTheScreensResolution) {
    const Measures& base = measured("1");
    ASSERT_EQ(base.banner, QSize(425, 150));
    EXPECT_EQ(measured(GetParam()).banner, base.banner * 2);
}

// The message box's icon has the screen's pixels: not the 32-pixel picture enlarged pixel by pixel, where
// every block of two by two is of one colour (at 1x about two thirds of the blocks are).
TEST_P(DisplayScale, TheMessageBoxIconIsDrawnForTheScreensResolution) {
    const Icon& base = measured("1").icon;
    ASSERT_EQ(base.size, QSize(32, 32));
    const Icon& scaled = measured(GetParam()).icon;
    const double factor = std::stod(GetParam());
    EXPECT_DOUBLE_EQ(scaled.ratio, factor);
    EXPECT_EQ(scaled.size, base.size * factor);
    EXPECT_LT(scaled.uniformBlocks, 0.4) << "the icon is enlarged pixel by pixel";
}

INSTANTIATE_TEST_SUITE_P(Factors, DisplayScale, ::testing::Values("1.5", "2"), [](const auto& info) {
    return std::string(info.param[0] == '2' ? "Twice" : "OneAndAHalf");
});

} // namespace
