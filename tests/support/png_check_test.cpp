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

// The checks run side by side; each result belongs to its own picture, in order.
TEST(PngChecks, EachPictureGetsItsOwnResultInOrder) {
    tlm::test::TempDir dir;
    tlm::test::writeFile(dir / "red.png", solidPng(255, 0, 0));
    tlm::test::writeFile(dir / "blue.png", solidPng(0, 0, 255));
    const std::vector<std::string> red = {"--size", "4x4", "--rect", "0,0,4,4:255,0,0:1"};
    const auto results = tlm::test::runPngChecks({{dir / "red.png", red},
                                                  {dir / "blue.png", red},
                                                  {dir / "blue.png", {"--rect", "0,0,4,4:0,0,255:1"}},
                                                  {dir / "missing.png", {}}});
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].exitCode, 0) << results[0].err;
    EXPECT_EQ(results[1].exitCode, 1) << results[1].err;
    EXPECT_NE(results[1].err.find("rect 0,0,4,4: mean "), std::string::npos) << results[1].err;
    EXPECT_EQ(results[2].exitCode, 0) << results[2].err;
    EXPECT_NE(results[3].exitCode, 0);
    EXPECT_TRUE(tlm::test::runPngChecks({}).empty());
}

}  // namespace png_check_test
