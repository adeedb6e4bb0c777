/*
 * Tests `writeJpegRgba`, which writes RGBA pixels to a JPEG file and reports success as a bool. A
 * flat image is checked from outside for its size, its RGB mode and its colour, with alpha
 * dropped. Quality outside 1 to 100 is shown to clamp, by comparing whole files. Bad paths and bad
 * sizes must return false and leave no file behind.
 */
#include "platform/jpeg.hpp"

#include "support/png_check.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace jpeg_test {

using tlm::test::readFile;
using tlm::test::TempDir;

std::vector<uint8_t> flatImage(int width, int height, std::array<uint8_t, 4> rgba) {
    std::vector<uint8_t> pixels;
    // Each pixel is the same 4 bytes, so the result is width × height × 4 bytes long.
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), rgba.begin(), rgba.end());
    return pixels;
}

// Stripes and a gradient, so that the quality changes the file.
std::vector<uint8_t> patternImage(int width, int height) {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.insert(pixels.end(), {uint8_t(x * 4), uint8_t((x / 3 + y / 2) % 2 ? 230 : 20), uint8_t(y * 5), 17});
    return pixels;
}

TEST(Jpeg, FlatImageOpensWithItsColour) {
    TempDir dir;
    const auto path = dir / "flat.jpg";
    // The alpha bytes are skipped: a transparent image keeps its colour.
    ASSERT_TRUE(tlmview::writeJpegRgba(path.string(), flatImage(64, 48, {200, 100, 50, 0}), 64, 48, 95));
    const auto check = tlm::test::runPngCheck(path, {"--size", "64x48", "--mode", "RGB", "--rect", "0,0,64,48:200,100,50:6",
                                                     "--rect", "0,0,8,8:200,100,50:6", "--rect", "56,40,8,8:200,100,50:6"});
    EXPECT_EQ(check.exitCode, 0) << check.err << check.out;
    // The directory holds only the JPEG, so writing leaves no side file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file left";
}

TEST(Jpeg, QualityIsClampedToOneToHundred) {
    TempDir dir;
    const std::vector<uint8_t> pixels = patternImage(64, 48);
    auto encode = [&](int quality) {
        const auto path = dir / ("q" + std::to_string(quality) + ".jpg");
        EXPECT_TRUE(tlmview::writeJpegRgba(path.string(), pixels, 64, 48, quality)) << quality;
        return readFile(path);
    };
    // Encoding is deterministic, so equal byte strings show two qualities were clamped to the same
    // value.
    const std::string q1 = encode(1), q100 = encode(100);
    EXPECT_NE(q1, q100);
    EXPECT_LT(q1.size(), q100.size());
    EXPECT_EQ(encode(0), q1);
    EXPECT_EQ(encode(-5), q1);
    EXPECT_EQ(encode(150), q100);
}

TEST(Jpeg, FailuresGiveFalse) {
    TempDir dir;
    const std::vector<uint8_t> pixels = flatImage(4, 4, {1, 2, 3, 255});
    struct Case {
        const char* name;
        std::string path;
        std::vector<uint8_t> pixels;
        int width, height;
    };
    const Case cases[] = {
        {"missing folder", (dir / "no" / "shot.jpg").string(), pixels, 4, 4},
        {"folder as file", dir.path().string(), pixels, 4, 4},
        {"zero width", (dir / "a.jpg").string(), {}, 0, 4},
        {"negative height", (dir / "b.jpg").string(), pixels, 4, -4},
        {"short pixels", (dir / "c.jpg").string(), std::vector<uint8_t>(pixels.begin(), pixels.end() - 4), 4, 4},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(tlmview::writeJpegRgba(c.path, c.pixels, c.width, c.height, 95)) << c.name;
    }
    // No failing case may leave even a partial file in the directory.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace jpeg_test
