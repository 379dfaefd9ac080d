// A real ISO 9660 image, made by xorriso, split into numbered parts and joined back.
#include "cli_test_support.h"
#include "run_tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace velkor::testing;
using ::testing::HasSubstr;

// Makes an image with xorriso, cuts it into thirteen numbered parts and checks that joining them
// gives the same bytes. Having more than nine parts matters, because (110) sorts before (12) as
// text.
TEST(RealIsoImage, SplitIntoMoreThanTenPartsIsJoinedBackByteForByte) {
    TempDir dir;
    const fs::path content = dir / "content";
    fs::create_directories(content / "docs");
    writeFile(content / "readme.txt", "A disc image split into Global Image parts.\n");
    writeFile(content / "docs" / "data.bin", randomBytes(3 << 20, 7));
    writeFile(content / "big.bin", randomBytes(5 << 20, 8));
    const fs::path iso = dir / "original.iso";
    if (runTool({"xorriso", "-as", "mkisofs", "-quiet", "-V", "VELKOR_TEST", "-o", iso.string(),
                 content.string()}) != 0)
        GTEST_SKIP() << "xorriso is not available (scripts/install-deps.sh installs it)";
    const std::string image = readFile(iso);
    // The volume descriptors start at sector 16, byte 0x8000 with sectors of 2048 bytes; "CD001"
    // follows one type byte.
    ASSERT_EQ(image.substr(0x8001, 5), "CD001") << "not an ISO 9660 image";

    // Thirteen parts: (11) … (19), (110) … (113); the tenth must follow the ninth.
    const fs::path sets = dir / "set";
    fs::create_directories(sets);
    const std::size_t parts = 13;
    // Rounding up makes the last part the short one: 8400000 bytes give a step of 646154 and a
    // thirteenth part of 646152.
    const std::size_t step = image.size() / parts + 1;
    for (std::size_t n = 1; n <= parts; ++n)
        writeFile(sets / ("disc (1" + std::to_string(n) + ").gi"), image.substr((n - 1) * step, step));
    // Any of this text in the output would break the comparison.
    writeFile(sets / "disc.gi", "main file: never read");

    const auto result = runJoin({(sets / "disc.gi").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(readFile(sets / "disc.iso") == image) << "the joined image differs from the original";
    EXPECT_THAT(result.out, HasSubstr("13 parts"));
}
