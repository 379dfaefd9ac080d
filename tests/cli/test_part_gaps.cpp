// A set whose numbering has a gap would be joined short: it is refused, naming the gap.
#include "cli_test_support.h"

#include <gtest/gtest.h>

using namespace velkor::testing;

struct GapCase {
    const char* name;
    std::vector<int> parts;
    const char* missing;
    const char* beyond;
};

class PartGap : public ::testing::TestWithParam<GapCase> {};

TEST_P(PartGap, IsRefusedNamingTheMissingPartAndNothingIsWritten) {
    TempDir dir;
    for (int n : GetParam().parts)
        writeFile(dir / ("disc (1" + std::to_string(n) + ").gi"), std::string(1000, 'x'));
    const Snapshot before = snapshotOf(dir.path());

    const auto result = runJoin({(dir / "disc.gi").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find((dir / GetParam().missing).string() + ": this part is missing"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find((dir / GetParam().beyond).string()), std::string::npos) << result.err;
    EXPECT_EQ(snapshotOf(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, PartGap,
    ::testing::Values(
        GapCase{"MiddlePartMissing", {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12}, "disc (15).gi", "disc (16).gi"},
        GapCase{"FirstPartMissing", {2, 3}, "disc (11).gi", "disc (12).gi"},
        GapCase{"TenthAfterAMissingNinth", {1, 2, 3, 4, 5, 6, 7, 8, 10}, "disc (19).gi", "disc (110).gi"}),
    [](const auto& info) { return std::string(info.param.name); });
