/*
 * Tests the zki reader and decoders. It covers formatName and isWavelet over the format values,
 * parseZki's header checks, mip-chain layout and face sizes, decodeToRgba for the plain formats
 * and for bounds, and the single-block DXT1, DXT3 and DXT5 decoders. zkiFile takes format, flags,
 * width, height and payload, with depth and version optional after them, and puts the payload
 * after a 28-byte header. Parsed faces point into the file buffer, so an image must not outlive
 * the string it came from.
 */
#include "assets/zki.hpp"
#include "support/zki_writer.hpp"

#include "support/errors.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using tlm::assets::ZkiFormat;
using tlm::test::byteSpan;
using tlm::test::zkiFile;
using Pixels = std::vector<uint8_t>;

// With this flag only the full-size level is read; without it parseZki expects the whole mip
// chain.
constexpr uint8_t kSingleLevel = 2;
// This flag gives six faces per level.
constexpr uint8_t kCube = 4;

uint8_t fmt(ZkiFormat format) { return static_cast<uint8_t>(format); }

// Runs parseZki and returns the text of what it throws.
std::string parseError(const std::string& file) {
    return tlm::test::errorOf([&] { tlm::assets::parseZki(byteSpan(file)); });
}

// Byte i is i·7 + 1, wrapping at 256, so neighbouring bytes differ and a misplaced slice shows up.
std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 1);
    return bytes;
}

TEST(ZkiFormat, NamesAndWaveletFlag) {
    struct Case {
        int value;
        const char* name;
        bool wavelet;
    };
    // Values 1 to 5 are plain formats and 6 to 10 their wavelet forms in the same order; 11 to 13
    // are DXT. 0, 14 and 255 all read as unknown and not wavelet.
    const Case cases[] = {
        {0, "unknown", false},          {1, "ARGB32", false},       {2, "RGB24", false},
        {3, "LA8", false},              {4, "L8", false},           {5, "A8", false},
        {6, "wavelet-ARGB32", true},    {7, "wavelet-RGB24", true}, {8, "wavelet-LA8", true},
        {9, "wavelet-L8", true},        {10, "wavelet-A8", true},   {11, "DXT1", false},
        {12, "DXT3", false},            {13, "DXT5", false},        {14, "unknown", false},
        {255, "unknown", false},
    };
    for (const Case& c : cases) {
        const auto format = static_cast<ZkiFormat>(c.value);
        EXPECT_EQ(tlm::assets::formatName(format), c.name) << c.value;
        EXPECT_EQ(tlm::assets::isWavelet(format), c.wavelet) << c.value;
    }
}

TEST(ZkiParse, RejectsMalformedHeaders) {
    const uint8_t l8 = fmt(ZkiFormat::L8);
    std::string wrongMagic = zkiFile(l8, kSingleLevel, 1, 1, "x");
    wrongMagic[2] = 'I';
    struct Case {
        std::string file;
        const char* message;
    };
    // A width of 0, a height of -1 and a width of 0x8000 read as signed are all rejected. The DXT1
    // case gives 8 bytes, one block, but the 4x4 chain needs three levels of one block each. A
    // 27-byte file is one short of the header.
    const Case cases[] = {
        {zkiFile(l8, 0, 1, 1, "").substr(0, 27), "zki: file too small"},
        {"", "zki: file too small"},
        {wrongMagic, "zki: not an ZK image"},
        {zkiFile(l8, 0, 1, 1, "x", 1, 4), "zki: unsupported version 4"},
        {zkiFile(l8, 0, 1, 1, "x", 1, 255), "zki: unsupported version 255"},
        {zkiFile(0, 0, 1, 1, "x"), "zki: unknown format 0"},
        {zkiFile(14, 0, 1, 1, "x"), "zki: unknown format 14"},
        {zkiFile(l8, 0, 0, 1, "x"), "zki: bad dimensions"},
        {zkiFile(l8, 0, 1, -1, "x"), "zki: bad dimensions"},
        {zkiFile(l8, 0, static_cast<int16_t>(0x8000), 1, "x"), "zki: bad dimensions"},
        {zkiFile(l8, 0, 1, 1, "x", 2), "zki: volume textures are not supported"},
        {zkiFile(l8, kSingleLevel, 2, 2, "abc"), "zki: truncated data"},
        {zkiFile(fmt(ZkiFormat::DXT1), 0, 4, 4, std::string(8, '\0')), "zki: truncated data"},
        // A damaged header must not make the reader allocate or walk gigabytes.
        {zkiFile(l8, 0, 32767, 32767, "x"), "zki: image too large"},
        {zkiFile(fmt(ZkiFormat::DXT5), kCube, 16384, 16384, "x"), "zki: image too large"},
        {zkiFile(fmt(ZkiFormat::WaveletARGB32), 0, 32767, 32767, "x"), "zki: image too large"},
    };
    // The message is streamed too, so a failure names its case.
    for (const Case& c : cases) EXPECT_EQ(parseError(c.file), c.message) << c.message;
}

TEST(ZkiParse, ReadsTheHeaderFields) {
    // Bits 0x80 and 0x01 on top of kSingleLevel are kept in flags as 0x83 and still give one
    // level. Depth is passed as 0 explicitly.
    const std::string file = zkiFile(fmt(ZkiFormat::A8), kSingleLevel | 0x80 | 0x01, 3, 2, pattern(6), 0);
    const auto image = tlm::assets::parseZki(byteSpan(file));
    EXPECT_EQ(image.format, ZkiFormat::A8);
    EXPECT_EQ(image.flags, 0x83);
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.depth, 0);
    EXPECT_EQ(image.faceCount, 1);
    EXPECT_EQ(image.levels.size(), 1u);
    EXPECT_EQ(image.storage, nullptr);

    // Depth 1, 0 and negative values all mean a flat image.
    for (int16_t depth : {1, 0, -7}) {
        // Each depth is accepted and stored exactly as given.
        EXPECT_EQ(tlm::assets::parseZki(byteSpan(zkiFile(fmt(ZkiFormat::L8), 0, 1, 1, "x", depth))).depth, depth);
    }
}

TEST(ZkiParse, LaysOutTheMipChain) {
    struct Case {
        int16_t width, height;
        uint8_t flags;
        std::vector<std::pair<int, int>> levels;
    };
    // These cases fit a chain of ceil(log2(larger side)) + 1 levels, each side halved, rounded
    // down and held at 1. For example, 5x1 gives 3 + 1 = 4 levels: 5, 2, 1 and then 1 again.
    const Case cases[] = {
        {1, 1, 0, {{1, 1}}},
        {256, 64, 0, {{256, 64}, {128, 32}, {64, 16}, {32, 8}, {16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}}},
        {3, 3, 0, {{3, 3}, {1, 1}, {1, 1}}},
        {5, 1, 0, {{5, 1}, {2, 1}, {1, 1}, {1, 1}}},
        {1, 8, 0, {{1, 8}, {1, 4}, {1, 2}, {1, 1}}},
        {256, 64, kSingleLevel, {{256, 64}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        size_t total = 0;
        // The payload is one byte per L8 pixel summed over every level.
        for (auto [w, h] : c.levels) total += size_t(w) * size_t(h);
        const std::string file = zkiFile(fmt(ZkiFormat::L8), c.flags, c.width, c.height, pattern(total));
        const auto image = tlm::assets::parseZki(byteSpan(file));
        ASSERT_EQ(image.levels.size(), c.levels.size());
        // The smallest level comes first in the file, the full size last.
        const uint8_t* expected = reinterpret_cast<const uint8_t*>(file.data()) + file.size();
        for (size_t k = 0; k < c.levels.size(); ++k) {
            const auto& level = image.levels[k];
            EXPECT_EQ(level.width, c.levels[k].first);
            EXPECT_EQ(level.height, c.levels[k].second);
            ASSERT_EQ(level.faces.size(), 1u);
            EXPECT_EQ(level.faces[0].size(), size_t(level.width) * size_t(level.height));
            expected -= level.faces[0].size();
            EXPECT_EQ(level.faces[0].data(), expected) << "level " << k;
        }
        // The walk must end at byte 28, where the header stops.
        EXPECT_EQ(expected, reinterpret_cast<const uint8_t*>(file.data()) + 28);

        // One byte short of the full chain must fail.
        EXPECT_EQ(parseError(file.substr(0, file.size() - 1)), "zki: truncated data");
    }
}

TEST(ZkiParse, FaceSizesFollowTheFormat) {
    struct Case {
        ZkiFormat format;
        int16_t width, height;
        size_t faceBytes;
    };
    // Plain formats take 4, 3, 2 or 1 bytes per pixel. DXT rounds up to whole 4x4 blocks of 8
    // bytes for DXT1 and 16 for DXT3 and DXT5: 5x3 DXT3 is 2 × 1 blocks, 32 bytes, and 9x4 DXT5 is
    // 3 × 1 blocks, 48 bytes.
    const Case cases[] = {
        {ZkiFormat::ARGB32, 3, 2, 24}, {ZkiFormat::RGB24, 3, 2, 18}, {ZkiFormat::LA8, 3, 2, 12},
        {ZkiFormat::L8, 3, 2, 6},      {ZkiFormat::A8, 3, 2, 6},     {ZkiFormat::DXT1, 1, 1, 8},
        {ZkiFormat::DXT5, 2, 2, 16},   {ZkiFormat::DXT3, 5, 3, 32},  {ZkiFormat::DXT1, 8, 8, 32},
        {ZkiFormat::DXT5, 9, 4, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(tlm::assets::formatName(c.format)) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        const std::string exact = zkiFile(fmt(c.format), kSingleLevel, c.width, c.height, pattern(c.faceBytes));
        EXPECT_EQ(tlm::assets::parseZki(byteSpan(exact)).levels[0].faces[0].size(), c.faceBytes);
        // Bytes after the last level are ignored.
        const std::string longer = exact + "trailing";
        EXPECT_EQ(tlm::assets::parseZki(byteSpan(longer)).levels[0].faces[0].size(), c.faceBytes);
        EXPECT_EQ(parseError(exact.substr(0, exact.size() - 1)), "zki: truncated data");
    }
}

TEST(ZkiParse, CubeMapStoresTheSmallestLevelsFacesFirst) {
    // 2x2 cube with its chain: six 1x1 faces, then six 2x2 faces.
    std::string payload;
    for (int f = 0; f < 6; ++f) payload += static_cast<char>(f);
    for (int f = 0; f < 6; ++f) payload += std::string(4, static_cast<char>(0x10 + f));
    // Without kSingleLevel the 2x2 cube has two levels. 0x40 is kept in flags and leaves this
    // layout as it is.
    const std::string file = zkiFile(fmt(ZkiFormat::L8), kCube | 0x40, 2, 2, payload);
    const auto image = tlm::assets::parseZki(byteSpan(file));
    EXPECT_EQ(image.faceCount, 6);
    EXPECT_EQ(image.flags, kCube | 0x40);
    ASSERT_EQ(image.levels.size(), 2u);
    for (int f = 0; f < 6; ++f) {
        // Level 1, the 1x1, comes first in the file with its six faces in order, so face f holds
        // byte f.
        ASSERT_EQ(image.levels[1].faces[f].size(), 1u);
        EXPECT_EQ(image.levels[1].faces[f][0], f);
        const uint8_t v = static_cast<uint8_t>(0x10 + f);
        Pixels want;
        for (int i = 0; i < 4; ++i) want.insert(want.end(), {v, v, v, 255});
        // L8 decodes to grey with alpha 255.
        EXPECT_EQ(tlm::assets::decodeToRgba(image, 0, f), want) << "face " << f;
    }
    EXPECT_EQ(parseError(file.substr(0, file.size() - 1)), "zki: truncated data");
}

TEST(ZkiDecode, PlainFormatsToRgba) {
    struct Case {
        ZkiFormat format;
        std::string bytes;  // two pixels of a 2x1 level
        Pixels rgba;
    };
    // ARGB32 and RGB24 store blue, green, red in that order, so decoding swaps the first and third
    // bytes. ARGB32 keeps its fourth byte as alpha and RGB24 gets 255. LA8 is luminance then
    // alpha, L8 is opaque grey, and A8 is white with the stored alpha.
    const Case cases[] = {
        {ZkiFormat::ARGB32, "\x01\x02\x03\x04\x05\x06\x07\x08", {3, 2, 1, 4, 7, 6, 5, 8}},
        {ZkiFormat::RGB24, "\x01\x02\x03\x04\x05\x06", {3, 2, 1, 255, 6, 5, 4, 255}},
        {ZkiFormat::LA8, "\x10\x20\x30\x40", {0x10, 0x10, 0x10, 0x20, 0x30, 0x30, 0x30, 0x40}},
        {ZkiFormat::L8, "\x10\xF0", {0x10, 0x10, 0x10, 255, 0xF0, 0xF0, 0xF0, 255}},
        {ZkiFormat::A8, "\x10\xF0", {255, 255, 255, 0x10, 255, 255, 255, 0xF0}},
    };
    for (const Case& c : cases) {
        const std::string file = zkiFile(fmt(c.format), kSingleLevel, 2, 1, c.bytes);
        const auto image = tlm::assets::parseZki(byteSpan(file));
        EXPECT_EQ(tlm::assets::decodeToRgba(image, 0, 0), c.rgba) << tlm::assets::formatName(c.format);
    }
}

TEST(ZkiDecode, BadLevelOrFaceIsOutOfRange) {
    // A 2x2 L8 chain has a 2x2 and a 1x1 level, 4 + 1 = 5 bytes, so level 1 decodes to one RGBA
    // pixel. Levels 2 and -1 and faces 1 and -1 lie outside the image.
    const std::string file = zkiFile(fmt(ZkiFormat::L8), 0, 2, 2, "abcde");
    const auto image = tlm::assets::parseZki(byteSpan(file));
    EXPECT_EQ(tlm::assets::decodeToRgba(image, 1, 0).size(), 4u);
    EXPECT_THROW(tlm::assets::decodeToRgba(image, 2, 0), std::out_of_range);
    EXPECT_THROW(tlm::assets::decodeToRgba(image, -1, 0), std::out_of_range);
    EXPECT_THROW(tlm::assets::decodeToRgba(image, 0, 1), std::out_of_range);
    EXPECT_THROW(tlm::assets::decodeToRgba(image, 0, -1), std::out_of_range);
}

// A colour block whose pixels 0 to 3 use indexes 0 to 3 and the rest index 0.
std::string colourBlock(uint16_t c0, uint16_t c1, uint32_t indexes = 0xE4) {
    // End points go in little-endian, then four index bytes at two bits per pixel from the low
    // bits up. 0xE4 is 11 10 01 00, giving pixels 0 to 3 indexes 0, 1, 2 and 3.
    std::string b(8, '\0');
    b[0] = char(c0 & 0xFF), b[1] = char(c0 >> 8), b[2] = char(c1 & 0xFF), b[3] = char(c1 >> 8);
    for (int i = 0; i < 4; ++i) b[4 + i] = char((indexes >> (8 * i)) & 0xFF);
    return b;
}

// Pixels 0 to 3 of a decoded block are its first 16 bytes.
Pixels firstFour(const uint8_t* block) { return Pixels(block, block + 16); }

TEST(ZkiDxt, ColourBlockPalettes) {
    struct Case {
        uint16_t c0, c1;
        bool allowTransparent;
        Pixels palette;  // RGBA of indexes 0 to 3
    };
    // Five-bit red and six-bit green widen by repeating their top bits: 16 gives (16 << 3) | (16
    // >> 2) = 132 and 32 gives (32 << 2) | (32 >> 4) = 130. With c0 > c1, index 2 is (2·c0 + c1) /
    // 3 rounded down, 170 for reds 255 and 0. With c0 <= c1 and transparency allowed, index 2 is
    // the mean (132 + 255) / 2 = 193. Without transparency, c0 <= c1 keeps four colours: (2·132 +
    // 255) / 3 = 173.
    const Case cases[] = {
        // Four colours: thirds, truncated.
        {0xF800, 0x001F, true, {255, 0, 0, 255, 0, 0, 255, 255, 170, 0, 85, 255, 85, 0, 170, 255}},
        // Widening repeats the top bits: r 16 -> 132, g 32 -> 130.
        {0x8400, 0xFFFF, false, {132, 130, 0, 255, 255, 255, 255, 255, 173, 171, 85, 255, 214, 213, 170, 255}},
        // c0 < c1 with the transparent mode: halfway colour and transparent black.
        {0x8400, 0xFFFF, true, {132, 130, 0, 255, 255, 255, 255, 255, 193, 192, 127, 255, 0, 0, 0, 0}},
        // Equal end points also select the three-colour mode.
        {0x0841, 0x0841, true, {8, 8, 8, 255, 8, 8, 8, 255, 8, 8, 8, 255, 0, 0, 0, 0}},
        {0x0841, 0x0841, false, {8, 8, 8, 255, 8, 8, 8, 255, 8, 8, 8, 255, 8, 8, 8, 255}},
    };
    for (const Case& c : cases) {
        const std::string block = colourBlock(c.c0, c.c1);
        uint8_t out[64];
        tlm::assets::decodeDxt1Block(reinterpret_cast<const uint8_t*>(block.data()), out, c.allowTransparent);
        EXPECT_EQ(firstFour(out), c.palette) << std::hex << c.c0 << " " << c.c1 << " " << c.allowTransparent;
        // Pixels 4 to 15 take index 0, so each must equal pixel 0.
        for (int i = 4; i < 16; ++i) EXPECT_EQ(Pixels(out + 4 * i, out + 4 * i + 4), Pixels(out, out + 4));
    }
}

TEST(ZkiDxt, TransparentIndexOnlyInDxt1) {
    // The same colour block with c0 <= c1 and pixel 3 at index 3.
    const std::string colour = colourBlock(0x0841, 0xFFFF);
    const std::string opaqueAlpha(8, '\xFF');
    // Both alpha end points are 255 and every alpha index is 0, so the block is fully opaque.
    const std::string dxt5Alpha = std::string("\xFF\xFF") + std::string(6, '\0');
    uint8_t out[64];

    const std::string dxt1 = zkiFile(fmt(ZkiFormat::DXT1), kSingleLevel, 4, 4, colour);
    const Pixels rgba = tlm::assets::decodeToRgba(tlm::assets::parseZki(byteSpan(dxt1)), 0, 0);
    // Through decodeToRgba a DXT1 block with c0 <= c1 uses three colours: pixel 2 is (8 + 255) / 2
    // = 131 and pixel 3 is transparent black.
    EXPECT_EQ(Pixels(rgba.begin() + 8, rgba.begin() + 16), (Pixels{131, 131, 131, 255, 0, 0, 0, 0}));

    const std::string dxt3 = opaqueAlpha + colour;
    // DXT3 and DXT5 always use four colours, (2·8 + 255) / 3 = 90 and (8 + 2·255) / 3 = 172, and
    // take alpha from their own half.
    tlm::assets::decodeDxt3Block(reinterpret_cast<const uint8_t*>(dxt3.data()), out);
    EXPECT_EQ(Pixels(out + 8, out + 16), (Pixels{90, 90, 90, 255, 172, 172, 172, 255}));

    const std::string dxt5 = dxt5Alpha + colour;
    tlm::assets::decodeDxt5Block(reinterpret_cast<const uint8_t*>(dxt5.data()), out);
    EXPECT_EQ(Pixels(out + 8, out + 16), (Pixels{90, 90, 90, 255, 172, 172, 172, 255}));
}

TEST(ZkiDxt, Dxt3AlphaNibbles) {
    // Byte j holds pixel 2j in its low and pixel 2j + 1 in its high nibble: pixel i gets i.
    const std::string block = std::string("\x10\x32\x54\x76\x98\xBA\xDC\xFE") + colourBlock(0xFFFF, 0, 0);
    uint8_t out[64];
    tlm::assets::decodeDxt3Block(reinterpret_cast<const uint8_t*>(block.data()), out);
    for (int i = 0; i < 16; ++i) {
        // Each 4-bit alpha widens by a factor of 17, so nibble 15 becomes 255.
        EXPECT_EQ(out[4 * i + 3], i * 17) << i;
        EXPECT_EQ(Pixels(out + 4 * i, out + 4 * i + 3), (Pixels{255, 255, 255}));
    }
}

TEST(ZkiDxt, Dxt5AlphaModes) {
    struct Case {
        uint8_t a0, a1;
        std::array<int, 8> alphas;
    };
    // With a0 > a1, indexes 2 to 7 blend the end points in sevenths, rounded down: (6·255 + 0) / 7
    // = 218. With a0 <= a1, indexes 2 to 5 blend in fifths, such as (4·60 + 200) / 5 = 88, and
    // indexes 6 and 7 are 0 and 255.
    const Case cases[] = {
        {200, 60, {200, 60, 180, 160, 140, 120, 100, 80}},
        {255, 0, {255, 0, 218, 182, 145, 109, 72, 36}},
        {60, 200, {60, 200, 88, 116, 144, 172, 0, 255}},
        // Equal end points use the six-value mode.
        {90, 90, {90, 90, 90, 90, 90, 90, 0, 255}},
    };
    for (const Case& c : cases) {
        // Pixel i takes alpha index i mod 8 from the 48-bit field.
        uint64_t field = 0;
        // Three bits per pixel with pixel 0 lowest; the 48 bits fill block bytes 2 to 7,
        // little-endian.
        for (int i = 0; i < 16; ++i) field |= uint64_t(i % 8) << (3 * i);
        std::string block(16, '\0');
        block[0] = char(c.a0), block[1] = char(c.a1);
        for (int i = 0; i < 6; ++i) block[2 + i] = char((field >> (8 * i)) & 0xFF);
        uint8_t out[64];
        tlm::assets::decodeDxt5Block(reinterpret_cast<const uint8_t*>(block.data()), out);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(out[4 * i + 3], c.alphas[i % 8]) << int(c.a0) << "/" << int(c.a1) << " " << i;
    }
}

TEST(ZkiDxt, EdgeBlocksAreClipped) {
    // 3x3: one block whose columns take indexes 0, 1, 2, 3; column 3 and row 3 are dropped.
    const std::string one = colourBlock(0xF800, 0x001F, 0xE4E4E4E4);
    const std::string smallFile = zkiFile(fmt(ZkiFormat::DXT1), kSingleLevel, 3, 3, one);
    const auto small = tlm::assets::parseZki(byteSpan(smallFile));
    Pixels row = {255, 0, 0, 255, 0, 0, 255, 255, 170, 0, 85, 255};
    Pixels expected;
    for (int y = 0; y < 3; ++y) expected.insert(expected.end(), row.begin(), row.end());
    EXPECT_EQ(tlm::assets::decodeToRgba(small, 0, 0), expected);

    // 5x3 DXT3: block 0 is opaque red, block 1 transparent blue at column 4.
    const std::string blocks = std::string(8, '\xFF') + colourBlock(0xF800, 0x001F, 0) + std::string(8, '\0') +
                               colourBlock(0xF800, 0x001F, 0x55555555);
    const std::string wideFile = zkiFile(fmt(ZkiFormat::DXT3), kSingleLevel, 5, 3, blocks);
    const auto wide = tlm::assets::parseZki(byteSpan(wideFile));
    const Pixels rgba = tlm::assets::decodeToRgba(wide, 0, 0);
    ASSERT_EQ(rgba.size(), 5u * 3u * 4u);
    for (size_t y = 0; y < 3; ++y) {
        for (size_t x = 0; x < 5; ++x) {
            const Pixels want = x < 4 ? Pixels{255, 0, 0, 255} : Pixels{0, 0, 255, 0};
            EXPECT_EQ(Pixels(rgba.begin() + (y * 5 + x) * 4, rgba.begin() + (y * 5 + x) * 4 + 4), want) << x << "," << y;
        }
    }
}

TEST(ZkiDxt, BlocksAreLaidOutRowByRow) {
    // 8x8 DXT1: four single-colour blocks, block index by * 2 + bx.
    const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    std::string blocks;
    // With c1 = 0 below c0, each block stays in four-colour mode with every index 0, a single 565
    // colour: red, green, blue, then white.
    for (uint16_t c : colours) blocks += colourBlock(c, 0, 0);
    const std::string file = zkiFile(fmt(ZkiFormat::DXT1), kSingleLevel, 8, 8, blocks);
    const auto image = tlm::assets::parseZki(byteSpan(file));
    const Pixels rgba = tlm::assets::decodeToRgba(image, 0, 0);
    const Pixels want[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    for (size_t y = 0; y < 8; ++y) {
        for (size_t x = 0; x < 8; ++x) {
            const size_t at = (y * 8 + x) * 4;
            // Pixel (x, y) belongs to block (y / 4) · 2 + x / 4, so the top row of blocks comes
            // first.
            EXPECT_EQ(Pixels(rgba.begin() + at, rgba.begin() + at + 4), want[(y / 4) * 2 + x / 4]) << x << "," << y;
        }
    }
}

}  // namespace
