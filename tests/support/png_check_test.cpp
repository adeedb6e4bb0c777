#include "support/png_check.hpp"

#include "support/temp_dir.hpp"
#include "util/png.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace png_check_test {

// A 4 x 4 picture of one colour.
std::string solidPng(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 16; ++i) pixels.insert(pixels.end(), {r, g, b, 255});
    const std::vector<uint8_t> png = tlm::util::encodePngRgba(pixels, 4, 4);
    return {png.begin(), png.end()};
}

// The checks run in one run of the script; each result belongs to its own picture, in order.
TEST(PngChecks, EachPictureGetsItsOwnResultInOrder) {
    tlm::test::TempDir dir;
    tlm::test::writeFile(dir / "red.png", solidPng(255, 0, 0));
    tlm::test::writeFile(dir / "blue.png", solidPng(0, 0, 255));
    const std::vector<std::string> red = {"--size", "4x4", "--rect", "0,0,4,4:255,0,0:1"};
    const auto results = tlm::test::runPngChecks({{dir / "red.png", red},
                                                  {dir / "blue.png", red},
                                                  {dir / "blue.png", {"--rect", "0,0,4,4:0,0,255:1"}},
                                                  {dir / "missing.png", {}},
                                                  {dir / "red.png", {"--rect", "2,2,4,4:255,0,0:1"}},
                                                  {dir / "red.png", red}});
    ASSERT_EQ(results.size(), 6u);
    EXPECT_EQ(results[0].exitCode, 0) << results[0].err;
    EXPECT_EQ(results[1].exitCode, 1) << results[1].err;
    EXPECT_NE(results[1].err.find("rect 0,0,4,4: mean "), std::string::npos) << results[1].err;
    EXPECT_EQ(results[2].exitCode, 0) << results[2].err;
    EXPECT_NE(results[3].exitCode, 0);
    EXPECT_NE(results[3].err.find("missing.png"), std::string::npos) << results[3].err;
    // A rectangle outside its picture fails that picture alone.
    EXPECT_EQ(results[4].exitCode, 1);
    EXPECT_NE(results[4].err.find("outside the 4x4 image"), std::string::npos) << results[4].err;
    EXPECT_EQ(results[5].exitCode, 0) << results[5].err;
    EXPECT_TRUE(tlm::test::runPngChecks({}).empty());

    // Arguments the script cannot read end its run: every picture fails, with the reason.
    const auto unread = tlm::test::runPngChecks({{dir / "red.png", red}, {dir / "red.png", {"--nonsense"}}});
    ASSERT_EQ(unread.size(), 2u);
    for (const auto& result : unread) {
        EXPECT_NE(result.exitCode, 0);
        EXPECT_NE(result.err.find("--nonsense"), std::string::npos) << result.err;
    }
}

// Regions of a picture against the same regions of another: the same within a tolerance, or
// changed by more than a least difference; a size that differs fails every comparison.
TEST(PngChecks, RegionsCompareWithTheSameRegionsOfAnotherPicture) {
    tlm::test::TempDir dir;
    tlm::test::writeFile(dir / "red.png", solidPng(255, 0, 0));
    tlm::test::writeFile(dir / "dark.png", solidPng(250, 0, 0));
    tlm::test::writeFile(dir / "blue.png", solidPng(0, 0, 255));
    const std::vector<uint8_t> wide = tlm::util::encodePngRgba(std::vector<uint8_t>(8 * 4 * 4, 255), 8, 4);
    tlm::test::writeFile(dir / "wide.png", std::string(wide.begin(), wide.end()));
    struct Case {
        const char* other;
        std::vector<std::string> checks;
        int exitCode;
        const char* failure;
    };
    const std::string red = (dir / "red.png").string();
    for (const Case& c : {Case{"dark.png", {"--same", "0,0,4,4:5"}, 0, ""},
                          Case{"dark.png", {"--same", "0,0,4,4:4"}, 1, "region 0,0,4,4 is not the same"},
                          Case{"dark.png", {"--changed", "0,0,2,2"}, 1, "region 0,0,2,2 is unchanged"},
                          Case{"blue.png", {"--changed", "0,0,2,2:200"}, 0, ""},
                          Case{"wide.png", {"--same", "0,0,4,4:255"}, 1, "size 4x4 against 8x4"}}) {
        SCOPED_TRACE(c.other + std::string(" ") + c.checks[0]);
        std::vector<std::string> checks = {"--against", (dir / c.other).string()};
        checks.insert(checks.end(), c.checks.begin(), c.checks.end());
        const auto result = tlm::test::runPngCheck(red, checks);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.err.find(c.failure), std::string::npos) << result.err;
    }
    EXPECT_EQ(tlm::test::runPngCheck(red, {"--same", "0,0,4,4:5"}).exitCode, 2) << "no picture to compare with";
}

}  // namespace png_check_test
