// The progress figures both front ends show: one rounding and one set of units.
#include "core/join/join_progress.h"

#include <gtest/gtest.h>

#include <string>

using namespace velkor;

namespace {

struct ProgressCase {
    const char* name;
    JoinProgress progress;
    const char* group;
    const char* decimal;
    const char* text;
};

class ProgressText : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressText, SaysShareBytesAndWhileCopyingSpeedAndTimeLeft) {
    const ProgressCase& c = GetParam();
    EXPECT_EQ(joinProgressText(c.progress, c.group, c.decimal), c.text);
}

constexpr double MiB = 1024.0 * 1024.0;

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressText,
    ::testing::Values(
        ProgressCase{"Nothing", {0, 0, {}}, ",", ".", "0% \u2014 0 of 0 bytes"},
        ProgressCase{"NotStarted", {0, 2939000000, {}}, ",", ".", "0% \u2014 0 of 2,939,000,000 bytes"},
        ProgressCase{"Copying",
                     {1234567890, 2939000000, 85.3 * MiB},
                     ",",
                     ".",
                     "42% \u2014 1,234,567,890 of 2,939,000,000 bytes \u2014 85.3 MiB/s \u2014 0:20 left"},
        ProgressCase{"PausedOrStopped",
                     {1234567890, 2939000000, {}},
                     ",",
                     ".",
                     "42% \u2014 1,234,567,890 of 2,939,000,000 bytes"},
        // Below a whole percent, and the locale's own separators.
        ProgressCase{"SlowInHours",
                     {5000, 1000000000, 100.0 * 1024},
                     ".",
                     ",",
                     "0% \u2014 5.000 of 1.000.000.000 bytes \u2014 100,0 KiB/s \u2014 2:42:46 left"},
        ProgressCase{"FastLastSecond",
                     {2147483647, 2147483648, 1.5 * 1024 * MiB},
                     ",",
                     ".",
                     "99% \u2014 2,147,483,647 of 2,147,483,648 bytes \u2014 1.5 GiB/s \u2014 0:01 left"},
        ProgressCase{"Done", {4096, 4096, {}}, ",", ".", "100% \u2014 4,096 of 4,096 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FiguresCase {
    const char* name;
    JoinProgress progress;
    std::int64_t percent;
    const char* speed;
    const char* timeLeft;
};

class ProgressFigureParts : public ::testing::TestWithParam<FiguresCase> {};

// What the terminal's line is made of: it fills in its own marks where the speed is not known yet.
TEST_P(ProgressFigureParts, PercentRoundsDownAndTimeLeftRoundsUp) {
    const FiguresCase& c = GetParam();
    const ProgressFigures figures = progressFigures(c.progress, ",", ".");
    EXPECT_EQ(figures.percent, c.percent);
    EXPECT_EQ(figures.speed, c.speed);
    EXPECT_EQ(figures.timeLeft, c.timeLeft);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressFigureParts,
    ::testing::Values(
        FiguresCase{"SpeedNotKnown", {10, 100, {}}, 10, "", ""},
        // Half a second left is a second: 0:00 only with the last byte.
        FiguresCase{
            "HalfASecondLeft", {1024 * 1024 - 512, 1024 * 1024, 1024.0}, 99, "1.0 KiB/s", "0:01 left"},
        FiguresCase{"LastByte", {4096, 4096, 1.0 * MiB}, 100, "1.0 MiB/s", "0:00 left"},
        // The unit follows the rounding: never "1024.0 KiB/s".
        FiguresCase{"JustUnderAMebibyte", {0, 100, 1023.96 * 1024}, 0, "1.0 MiB/s", "0:01 left"},
        FiguresCase{"AnHourExactly", {0, 3600 * 1024, 1024.0}, 0, "1.0 KiB/s", "1:00:00 left"},
        // A total that counted a missing file as -1 falls short of what was copied.
        FiguresCase{"CopiedPastTheTotal", {100, 99, {}}, 100, "", ""},
        FiguresCase{"NegativeTotal", {0, -2, {}}, 0, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
