// The PNG writer checked from outside: Python's zlib inflates the IDAT, Pillow decodes the file.

#include "util/png.hpp"

#include "support/bytes.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace png_test {

using tlm::util::encodePngRgba;
using tlm::util::screenshotPath;
using tlm::util::writePngRgba;
namespace stdfs = std::filesystem;

// For each file: its chunk types in order (each CRC checked), the IHDR, the inflated IDAT,
// whether the IDAT is what zlib's level 6 makes of that, and what Pillow decodes (mode,
// size, RGBA bytes), as one line of words.
constexpr const char* kCheckScript = R"(
import struct, sys, zlib
from PIL import Image
for path in sys.argv[1:]:
    data = open(path, 'rb').read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', 'signature'
    at, types, idat, ihdr = 8, [], b'', b''
    while at < len(data):
        size, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + size]
        crc, = struct.unpack('>I', data[at + 8 + size:at + 12 + size])
        assert crc == zlib.crc32(kind + body), 'crc of ' + kind.decode()
        types.append(kind.decode())
        if kind == b'IDAT': idat += body
        if kind == b'IHDR': ihdr = body
        at += 12 + size
    image = Image.open(path)
    image.load()
    raw = zlib.decompress(idat)
    level6 = 'level6' if zlib.compress(raw, 6) == idat else 'other'
    print('-'.join(types), ihdr.hex(), raw.hex(), level6, image.mode,
          '%dx%d' % image.size, image.tobytes().hex())
)";

// One output line of the script, split into its seven words in the order the script prints them.
struct Decoded {
    std::string chunks, ihdr, inflated, level, mode, size, pixels;
};

// One Python run covers all files, so entry i belongs to files[i]. A Python failure yields fewer
// entries, which each caller catches by checking the count.
std::vector<Decoded> checkWithPython(const std::vector<stdfs::path>& files) {
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", kCheckScript};
    for (const auto& f : files) argv.push_back(f.string());
    const auto result = tlm::test::runChild(argv);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<Decoded> out;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        Decoded d;
        // None of the words holds a space: chunk types are joined by '-', and the rest are hex
        // strings or single tokens.
        words >> d.chunks >> d.ihdr >> d.inflated >> d.level >> d.mode >> d.size >> d.pixels;
        out.push_back(d);
    }
    return out;
}

std::string fileBytes(const stdfs::path& path) { return tlm::test::readFile(path); }

std::string asText(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Pixels are RGBA, four bytes each, stored row after row.
struct Image {
    int width, height;
    std::vector<std::uint8_t> pixels;
};

// The same seed always gives the same bytes, so a failing case repeats. Near-uniform random bytes
// leave deflate little to compress.
Image randomImage(int width, int height, unsigned seed) {
    std::mt19937 rng(seed);
    // Converting to size_t first keeps width * height * 4 from being computed in int.
    Image image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    for (auto& b : image.pixels) b = static_cast<std::uint8_t>(rng());
    return image;
}

// A 1x1 image inflates to a single row: filter byte 0 followed by the four pixel bytes, five bytes
// in all.
TEST(EncodePng, RedPixelIsOneUnfilteredRgbaRow) {
    tlm::test::TempDir dir;
    const std::vector<std::uint8_t> red = {0xFF, 0x00, 0x00, 0xFF};
    tlm::test::writeFile(dir / "red.png", asText(encodePngRgba(red, 1, 1)));

    const auto decoded = checkWithPython({dir / "red.png"});
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0].chunks, "IHDR-IDAT-IEND");
    EXPECT_EQ(decoded[0].ihdr, "00000001000000010806000000");  // 1x1, depth 8, RGBA, no interlace
    EXPECT_EQ(decoded[0].inflated, "00ff0000ff");
    // The encoder's IDAT must be byte for byte what zlib level 6 makes of the same raw rows.
    EXPECT_EQ(decoded[0].level, "level6");
    EXPECT_EQ(decoded[0].mode, "RGBA");
    EXPECT_EQ(decoded[0].size, "1x1");
    EXPECT_EQ(decoded[0].pixels, "ff0000ff");
}

// Each image is written to its own file, and one Python run decodes them all in the same order.
TEST(EncodePng, PillowDecodesTheSamePixels) {
    const Image images[] = {
        {3, 2, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40, 255, 255, 255, 255, 0, 0, 0, 1}},
        randomImage(151, 97, 7),  // incompressible, odd sizes, a stream that outgrows its first buffers
        {64, 1, std::vector<std::uint8_t>(64 * 4, 0x5A)},
        {1, 50, std::vector<std::uint8_t>(50 * 4, 0x00)},
    };
    tlm::test::TempDir dir;
    std::vector<stdfs::path> files;
    for (const Image& image : images) {
        // The name is built from files.size() before the push, giving image0.png, image1.png and
        // so on.
        files.push_back(dir / ("image" + std::to_string(files.size()) + ".png"));
        tlm::test::writeFile(files.back(), asText(encodePngRgba(image.pixels, image.width, image.height)));
    }
    const auto decoded = checkWithPython(files);
    ASSERT_EQ(decoded.size(), std::size(images));
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const Image& image = images[i];
        SCOPED_TRACE(std::to_string(image.width) + "x" + std::to_string(image.height));
        EXPECT_EQ(decoded[i].level, "level6");
        EXPECT_EQ(decoded[i].mode, "RGBA");
        EXPECT_EQ(decoded[i].size, std::to_string(image.width) + "x" + std::to_string(image.height));
        EXPECT_EQ(decoded[i].pixels, tlm::test::hexBytes(asText(image.pixels)));
    }
}

// Only width * height * 4 bytes are read, here 4 * 3 * 4 = 48, so 12 appended bytes must not
// change the output.
TEST(EncodePng, ExtraPixelsAreIgnored) {
    std::vector<std::uint8_t> pixels = randomImage(4, 3, 1).pixels;
    const auto exact = encodePngRgba(pixels, 4, 3);
    pixels.insert(pixels.end(), 12, 0xEE);
    EXPECT_EQ(encodePngRgba(pixels, 4, 3), exact);
}

// A zero side reports "empty" even when the byte count is also short, as in {0, 0, 0}. A 2x2 image
// needs 2 * 2 * 4 = 16 bytes, so 15 is too short, and a 3x1 image needs 12.
TEST(EncodePng, RejectsImagesItCannotEncode) {
    struct Case {
        int width, height;
        std::size_t bytes;
        const char* message;
    };
    const Case cases[] = {
        {0, 1, 4, "png: empty image"},       {1, 0, 4, "png: empty image"},
        {0, 0, 0, "png: empty image"},       {-1, 2, 8, "png: bad image size"},
        {2, -1, 8, "png: bad image size"},   {2, 2, 15, "png: pixels too short"},
        {3, 1, 0, "png: pixels too short"},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> pixels(c.bytes, 0x80);
        try {
            encodePngRgba(pixels, c.width, c.height);
            // ADD_FAILURE rather than FAIL, so the loop goes on to check the remaining cases.
            ADD_FAILURE() << c.width << "x" << c.height << " encoded";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message) << c.width << "x" << c.height;
        }
    }
}

// The old file is far larger than the new PNG, so a write that did not truncate would leave old
// bytes at the end. The directory count shows that no temporary file survives.
TEST(WritePng, WritesTheEncodedFileAndReplacesAnOldOne) {
    tlm::test::TempDir dir;
    const Image image = randomImage(5, 4, 3);
    tlm::test::writeFile(dir / "shot.png", std::string(100000, 'x'));
    writePngRgba(dir / "shot.png", image.pixels, image.width, image.height);
    EXPECT_EQ(fileBytes(dir / "shot.png"), asText(encodePngRgba(image.pixels, image.width, image.height)));
    EXPECT_EQ(std::distance(stdfs::directory_iterator(dir.path()), stdfs::directory_iterator()), 1);
}

TEST(WritePng, AFailedWriteThrowsAndLeavesNoPartialFile) {
    tlm::test::TempDir dir;
    tlm::test::writeFile(dir / "plain-file", "keep");
    stdfs::create_directory(dir / "taken.png");
    // Each target fails for a different reason, but all of them must give the same message:
    // "cannot write " followed by the path.
    const stdfs::path targets[] = {
        dir / "missing" / "shot.png",     // the folder does not exist
        dir / "plain-file" / "shot.png",  // a file where the folder should be
        dir / "taken.png",                // a folder where the file should be
    };
    const Image image = randomImage(2, 2, 5);
    for (const stdfs::path& target : targets) {
        try {
            writePngRgba(target, image.pixels, 2, 2);
            ADD_FAILURE() << target << " written";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "cannot write " + target.string());
        }
    }
    // Only the two entries made above may remain, so no temporary or partial file is left beside
    // any target.
    std::vector<std::string> left;
    for (const auto& entry : stdfs::directory_iterator(dir.path())) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"plain-file", "taken.png"}));
    EXPECT_TRUE(stdfs::is_empty(dir / "taken.png"));
    EXPECT_EQ(fileBytes(dir / "plain-file"), "keep");
}

// An empty image throws before any file is created, leaving the directory empty.
TEST(WritePng, AnEmptyImageWritesNothing) {
    tlm::test::TempDir dir;
    EXPECT_THROW(writePngRgba(dir / "empty.png", {}, 0, 0), std::runtime_error);
    EXPECT_TRUE(stdfs::is_empty(dir.path()));
}

// The lowest unused number wins, gaps included: with 0000 and 0002 present the result is 0001.
// Only names with the same extension count as taken.
TEST(ScreenshotPath, TakesTheFirstFreeNumber) {
    struct Case {
        std::vector<std::string> present;
        std::string extension;
        std::string expected;
    };
    const Case cases[] = {
        {{}, "png", "shot0000.png"},
        {{"shot0000.png", "shot0001.png"}, "png", "shot0002.png"},
        {{"shot0000.png", "shot0002.png"}, "png", "shot0001.png"},
        {{"shot0000.png", "shot0001.png"}, "jpg", "shot0000.jpg"},
        {{"shot0000.png"}, "extension", "shot0000.extens"},  // cut to 15 characters
        {{"shot0000.extens"}, "extension", "shot0001.extens"},
    };
    for (const Case& c : cases) {
        // A fresh directory for each case, so the files of one case never affect another.
        tlm::test::TempDir dir;
        for (const std::string& name : c.present) tlm::test::writeFile(dir / name, "");
        EXPECT_EQ(screenshotPath(dir.path(), c.extension), dir / c.expected) << c.expected;
    }
}

// Numbers 0000 to 9998 are hard links to one empty file, so 9999 is the only free name. Once 9999
// is taken too, an empty path is returned.
TEST(ScreenshotPath, AFullFolderGivesNoPath) {
    tlm::test::TempDir dir;
    tlm::test::writeFile(dir / "shot0000.png", "");
    for (int i = 1; i < 9999; ++i) {
        // 16 bytes hold "shot", four digits, ".png" and the NUL: 4 + 4 + 4 + 1 = 13.
        char name[16];
        std::snprintf(name, sizeof name, "shot%04d.png", i);
        stdfs::create_hard_link(dir / "shot0000.png", dir / name);
    }
    EXPECT_EQ(screenshotPath(dir.path(), "png"), dir / "shot9999.png");
    tlm::test::writeFile(dir / "shot9999.png", "mine");
    EXPECT_TRUE(screenshotPath(dir.path(), "png").empty());
    // screenshotPath only picks a name and must leave the file holding the last number untouched.
    EXPECT_EQ(fileBytes(dir / "shot9999.png"), "mine");
}

}  // namespace png_test
