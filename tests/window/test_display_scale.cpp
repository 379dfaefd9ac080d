// The window on screens that scale it (QT_SCALE_FACTOR, as desktops set it for high-density screens):
// every text keeps its size relative to the window, and the banner is drawn at the screen's resolution.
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

struct Measures {
    // Ink height and width of each text, in the window's logical pixels.
    std::map<std::string, std::pair<double, double>> texts;
    QSize banner;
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
        if (fields.size() != 3)
            continue;
        if (fields[0] == "banner")
            measures.banner = QSize(qRound(fields[1].toDouble()), qRound(fields[2].toDouble()));
        else
            measures.texts[fields[0].toStdString()] = {fields[1].toDouble(), fields[2].toDouble()};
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
    for (const auto& [name, size] : base.texts) {
        EXPECT_GT(size.first, 0) << name << ": no ink found at 1x";
        const auto found = scaled.texts.find(name);
        ASSERT_NE(found, scaled.texts.end()) << name;
        EXPECT_TRUE(sameSize(found->second.first, size.first, 1.5, 0.15))
            << name << ": ink " << found->second.first << " px high, " << size.first << " at 1x";
        EXPECT_TRUE(sameSize(found->second.second, size.second, 2.5, 0.12))
            << name << ": ink " << found->second.second << " px wide, " << size.second << " at 1x";
    }
}

TEST_P(DisplayScale, TheBannerIsDrawnForTheScreensResolution) {
    const Measures& base = measured("1");
    ASSERT_EQ(base.banner, QSize(425, 150));
    EXPECT_EQ(measured(GetParam()).banner, base.banner * 2);
}

INSTANTIATE_TEST_SUITE_P(Factors, DisplayScale, ::testing::Values("1.5", "2"), [](const auto& info) {
    return std::string(info.param[0] == '2' ? "Twice" : "OneAndAHalf");
});

} // namespace
