/*
 * Tests the RoQ decoder by building small files with RoqWriter and RoqCodes, decoding them, and
 * checking pixels, sizes, frame counts, errors and audio samples. Most picture checks never
 * hard-code the RGB that a YUV cell converts to. Instead cellAt decodes a one-cell reference frame
 * for each palette cell and compares colours. Each test drives the decoder by calling nextFrame
 * until it returns false, then reads width, height, rgba, fps, frameCount and the audio fields.
 */
#include "video/roq.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "support/bytes.hpp"
#include "support/errors.hpp"
#include "support/roq_writer.hpp"

namespace roq_test {

using tlm::test::Bytes;
using tlm::test::RoqCell2;
using tlm::test::RoqCodes;
using tlm::test::RoqWriter;
using tlm::video::RoqDecoder;
using Rgb = std::array<int, 3>;

// Cells 0..3: flat red, green, blue and grey; 4x4 cell i is four copies of 2x2 cell i.
const std::vector<RoqCell2> kCells = {
    tlm::test::roqFlatCell(255, 0, 0), tlm::test::roqFlatCell(0, 255, 0), tlm::test::roqFlatCell(0, 0, 255),
    tlm::test::roqFlatCell(128, 128, 128)};
// Entry i lists the four 2x2 cell indices making up 4x4 cell i, all equal to i, so a 4x4 cell
// drawn at scale shows one flat colour.
const std::vector<tlm::test::RoqCell4> kCells4 = {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}};

// Writes the info chunk and then the shared codebook, so every frame appended to the returned
// writer can draw cells 0..3.
RoqWriter palette(int width, int height) {
    // The end-of-data test expects fps 30 from files built on this writer.
    RoqWriter w(30);
    w.info(uint16_t(width), uint16_t(height)).codebook(kCells, kCells4);
    return w;
}

RoqDecoder decoder(const RoqWriter& w) { return RoqDecoder(w.file()); }

Rgb pixel(const RoqDecoder& d, int x, int y) {
    // rgba holds 4 bytes per pixel in rows of width pixels; for example, pixel (3, 2) of an 8-wide
    // picture starts at (2*8+3)*4 = 76. The alpha byte is left out of the result.
    const size_t i = (size_t(y) * d.width + x) * 4;
    return {d.rgba[i], d.rgba[i + 1], d.rgba[i + 2]};
}

// The cell (0..3) whose colour the pixel shows, or -1.
int cellAt(const RoqDecoder& d, int x, int y) {
    // The comparison is exact, so d must have been decoded with the same codebook colours that
    // palette writes.
    RoqWriter w = palette(8, 8);
    for (int c = 0; c < 4; ++c) {
        // Copying w keeps each reference file to a single frame instead of appending all four
        // frames to one writer.
        RoqDecoder one = decoder(RoqWriter(w).frame(RoqCodes().cell4(uint8_t(c))));
        if (one.nextFrame() && pixel(one, 0, 0) == pixel(d, x, y)) return c;
    }
    // Any colour not in the palette, such as the black of an undrawn area, gives -1.
    return -1;
}

// The cells shown by the top-left pixels of the four 8x8 blocks of a 16x16 picture.
std::array<int, 4> blocks(const RoqDecoder& d) {
    // The results are in code order: top-left, top-right, bottom-left, bottom-right.
    return {cellAt(d, 0, 0), cellAt(d, 8, 0), cellAt(d, 0, 8), cellAt(d, 8, 8)};
}

// A 16x16 picture whose 8x8 blocks show cells 0, 1, 2, 3.
RoqCodes quadrants() { return RoqCodes().cell4(0).cell4(1).cell4(2).cell4(3); }

// A header is u16 0x1084, u32 0xFFFFFFFF and a u16 frame rate. A missing rate, a wrong id or a
// wrong size word is rejected, and a rate of 0 reads back as 1.
TEST(RoqDecoder, SignatureIsCheckedAndGivesTheFrameRate) {
    struct Case {
        std::string file;
        std::string error;
        int fps;
    };
    const std::vector<Case> cases = {
        {Bytes().u16(0x1084).u32(0xFFFFFFFF).str(), "not a RoQ file", 0},
        {Bytes().u16(0x1085).u32(0xFFFFFFFF).u16(30).str(), "not a RoQ file", 0},
        {Bytes().u16(0x1084).u32(0xFFFFFFFE).u16(30).str(), "not a RoQ file", 0},
        {Bytes().u16(0x1084).u32(0xFFFFFFFF).u16(0).str(), "(no error)", 1},
        {Bytes().u16(0x1084).u32(0xFFFFFFFF).u16(30).str(), "(no error)", 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(tlm::test::hexBytes(c.file));
        // Header errors surface from the constructor, unlike chunk errors, which come from
        // nextFrame.
        EXPECT_EQ(tlm::test::errorOf([&] { RoqDecoder(std::vector<uint8_t>(c.file.begin(), c.file.end())); }),
                  c.error);
        if (c.fps == 0) continue;
        RoqDecoder d(std::vector<uint8_t>(c.file.begin(), c.file.end()));
        EXPECT_EQ(d.fps, c.fps);
        // A header with no chunks yields no frame, keeps the size at 0 and leaves audioChannels at
        // 2.
        EXPECT_FALSE(d.nextFrame());
        EXPECT_EQ(d.width, 0);
        EXPECT_EQ(d.height, 0);
        EXPECT_EQ(d.audioChannels, 2);
    }
}

TEST(RoqDecoder, MalformedChunksThrowTheFormatsErrors) {
    // Argument 0x0302 calls for three 6-byte 2x2 cells and two 4-byte 4x4 cells, 26 bytes in all,
    // so this 25-byte string is one short.
    const std::string cells(6 * 3 + 4 * 2 - 1, '\0');
    struct Case {
        const char* name;
        RoqWriter file;
        std::string error;
    };
    // Sides from 1 to 4096 are accepted. A 3-byte info chunk is ignored, so the frame after it
    // still counts as coming before the info chunk.
    const std::vector<Case> cases = {
        {"video first", RoqWriter().frame(RoqCodes().skip()), "RoQ: video before the info chunk"},
        {"width 0", RoqWriter().info(0, 8), "RoQ: bad size"},
        {"height 0", RoqWriter().info(8, 0), "RoQ: bad size"},
        {"width 4097", RoqWriter().info(4097, 8), "RoQ: bad size"},
        {"height 4097", RoqWriter().info(8, 4097), "RoQ: bad size"},
        {"side 4096", RoqWriter().info(4096, 1).frame(RoqCodes()), "(no error)"},
        {"codebook short", RoqWriter().info(8, 8).chunk(0x1002, 0x0302, cells), "RoQ: codebook larger than its chunk"},
        {"codebook exact", RoqWriter().info(8, 8).chunk(0x1002, 0x0302, cells + '\0').frame(RoqCodes()), "(no error)"},
        {"short info skipped", RoqWriter().chunk(0x1001, 0, "\x08\x00\x08").frame(RoqCodes()),
         "RoQ: video before the info chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Building the decoder succeeds; each error is expected from the first nextFrame.
        RoqDecoder d = decoder(c.file);
        EXPECT_EQ(tlm::test::errorOf([&] { d.nextFrame(); }), c.error);
    }
}

// With argument 0, 256 bytes * 6 = 1536 gives 256 2x2 cells only, and 1536 + 256 * 4 = 2560 adds
// 256 4x4 cells, where 4x4 cell i is four of 2x2 cell i.
TEST(RoqDecoder, CodebookArgumentZeroCountsCellsFromTheSize) {
    // 2x2 cell 255 is blue; 4x4 cell 255, when the chunk holds it, is four of 2x2 cell 255,
    // otherwise still four of cell 0 (black).
    for (const bool with4 : {false, true}) {
        SCOPED_TRACE(with4);
        Bytes data;
        for (int i = 0; i < 256; ++i) {
            const RoqCell2 c = i == 255 ? tlm::test::roqFlatCell(0, 0, 255) : RoqCell2{};
            data.u8(c.y[0]).u8(c.y[1]).u8(c.y[2]).u8(c.y[3]).u8(c.u).u8(c.v);
        }
        if (with4) {
            for (int i = 0; i < 256; ++i) data.u8(uint8_t(i)).u8(uint8_t(i)).u8(uint8_t(i)).u8(uint8_t(i));
        }
        ASSERT_EQ(data.size(), with4 ? 2560u : 1536u);
        RoqWriter w;
        RoqCodes codes;
        // In the 16x8 picture, the first 8x8 block draws 4x4 cell 255. The second is split: its
        // first 4x4 block uses 2x2 cells {255, 0, 0, 255}, and the rest are skipped. So pixel (8,
        // 0) lies in 2x2 cell 255.
        codes.cell4(255).split().split4({255, 0, 0, 255}).skip().skip().skip();
        w.info(16, 8).chunk(0x1002, 0, data.str()).frame(codes);
        RoqDecoder d = decoder(w);
        ASSERT_TRUE(d.nextFrame());
        // 2x2 cell 255 is there either way.
        const Rgb blue = pixel(d, 8, 0);
        // Blue is checked with a margin rather than exactly, because it comes through the YUV to
        // RGB conversion.
        EXPECT_LT(blue[0] + blue[1], 10);
        EXPECT_GT(blue[2], 245);
        EXPECT_EQ(pixel(d, 0, 0), (with4 ? blue : Rgb{0, 0, 0}));
    }
}

// y[0] and y[3] are the top-left and bottom-right luma. In the first case, V 255 drives red to 255
// and green down to 37. In the second, neutral chroma gives greys, with 0 clamping to black and
// 255 to white. In the third, U 0 takes blue to 0.
TEST(RoqDecoder, CellColoursConvertFromYuv) {
    struct Case {
        RoqCell2 cell;
        Rgb topLeft;
        Rgb bottomRight;
    };
    const std::vector<Case> cases = {
        {{{128, 128, 128, 128}, 128, 255}, {255, 37, 128}, {255, 37, 128}},
        {{{0, 50, 100, 255}, 128, 128}, {0, 0, 0}, {255, 255, 255}},
        {{{100, 100, 100, 100}, 0, 128}, {100, 144, 0}, {100, 144, 0}},
    };
    for (const Case& c : cases) {
        RoqWriter w;
        // Splitting twice draws the 2x2 cell pixel for pixel, so (0, 0) and (1, 1) show y[0] and
        // y[3].
        w.info(8, 8).codebook({c.cell}, {}).frame(RoqCodes().split().split4({0, 0, 0, 0}));
        RoqDecoder d = decoder(w);
        ASSERT_TRUE(d.nextFrame());
        EXPECT_EQ(pixel(d, 0, 0), c.topLeft);
        EXPECT_EQ(pixel(d, 1, 1), c.bottomRight);
        // Alpha is always written as 255.
        EXPECT_EQ(d.rgba[3], 255);
    }
}

TEST(RoqDecoder, BlockCodesDrawAtTheirScale) {
    // One 8x8 picture: a 4x4 cell at scale 2 reaches the 2x2 cells' quarters 4 pixels wide; a
    // split 4x4 block draws 2x2 cells pixel for pixel.
    RoqWriter w;
    // A single 4x4 cell built from 2x2 cells 0, 1, 2, 3 is used. Drawn as a whole 8x8 block, each
    // 2x2 cell fills a 4x4 quadrant, so (3, 3) is 0, (4, 3) is 1, (3, 4) is 2 and (7, 7) is 3.
    w.info(8, 8).codebook(kCells, {{0, 1, 2, 3}});
    {
        RoqDecoder d = decoder(RoqWriter(w).frame(RoqCodes().cell4(0)));
        ASSERT_TRUE(d.nextFrame());
        EXPECT_EQ((std::array<int, 4>{cellAt(d, 3, 3), cellAt(d, 4, 3), cellAt(d, 3, 4), cellAt(d, 7, 7)}),
                  (std::array<int, 4>{0, 1, 2, 3}));
    }
    {
        RoqCodes codes;
        // The 8x8 block is split into four 4x4 blocks. The first draws the 4x4 cell at scale 1 in
        // 2-pixel quadrants, the second draws 2x2 cells 3, 2, 1, 0 one per 2x2 square, and the
        // last two are skipped.
        codes.split().cell4(0).split4({3, 2, 1, 0}).skip().skip();
        RoqDecoder d = decoder(RoqWriter(w).frame(codes));
        ASSERT_TRUE(d.nextFrame());
        EXPECT_EQ((std::array<int, 4>{cellAt(d, 1, 1), cellAt(d, 2, 1), cellAt(d, 1, 2), cellAt(d, 3, 3)}),
                  (std::array<int, 4>{0, 1, 2, 3}));
        EXPECT_EQ((std::array<int, 4>{cellAt(d, 4, 0), cellAt(d, 6, 0), cellAt(d, 4, 2), cellAt(d, 7, 3)}),
                  (std::array<int, 4>{3, 2, 1, 0}));
        // On the first frame, a skipped 4x4 block stays black.
        EXPECT_EQ(pixel(d, 0, 4), (Rgb{0, 0, 0}));
    }
}

TEST(RoqDecoder, MotionCopiesFromThePreviousFrame) {
    struct Case {
        const char* name;
        RoqCodes second;
        int8_t meanX, meanY;
        std::array<int, 4> shown;
    };
    // In these cases, 0x88 with mean 0 copies from the same place, and 0x00 copies from 8 pixels
    // right and 8 down: block 0 then shows block 3's cell. A mean of 8 on block 1 fetches from x
    // 0, showing cell 0. On block 0 that points left of the picture, so the block keeps the
    // previous content.
    const std::vector<Case> cases = {
        {"0x88 stays", RoqCodes().motion(0x88).motion(0x88).motion(0x88).motion(0x88), 0, 0, {0, 1, 2, 3}},
        {"0x00 from right and below", RoqCodes().motion(0x00).cell4(0).cell4(0).cell4(0), 0, 0, {3, 0, 0, 0}},
        {"mean motion", RoqCodes().cell4(3).motion(0x88).cell4(3).cell4(3), 8, 0, {3, 0, 3, 3}},
        {"source outside keeps", RoqCodes().motion(0x88).cell4(3).cell4(3).cell4(3), 8, 0, {0, 3, 3, 3}},
        {"4x4 blocks", RoqCodes().split().motion(0x00).skip().skip().skip().skip().skip().skip(), 0, 0,
         {3, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second frame is written with the case's mean motion.
        RoqDecoder d = decoder(palette(16, 16).frame(quadrants()).frame(c.second, c.meanX, c.meanY));
        ASSERT_TRUE(d.nextFrame());
        ASSERT_TRUE(d.nextFrame());
        EXPECT_EQ(blocks(d), c.shown);
    }
    // A 4x4 motion with 0x00 fetches from 8 pixels right and down, inside block 3.
    RoqDecoder d = decoder(palette(16, 16).frame(quadrants()).frame(RoqCodes().split().motion(0x00)));
    ASSERT_TRUE(d.nextFrame() && d.nextFrame());
    EXPECT_EQ(cellAt(d, 3, 3), 3);
    // (4, 4) is in the next 4x4 block, which has no code left, so it keeps cell 0.
    EXPECT_EQ(cellAt(d, 4, 4), 0);
}

TEST(RoqDecoder, SkipShowsTheFrameBeforeThePrevious) {
    RoqCodes all1 = RoqCodes().cell4(1).cell4(1).cell4(1).cell4(1);
    RoqCodes skips = RoqCodes().skip().skip().skip().skip();
    RoqDecoder d = decoder(palette(16, 16).frame(quadrants()).frame(skips).frame(all1).frame(skips).frame(skips));
    // Traced expectation: frame 2 shows the first picture, and from then on a skip shows what was
    // shown two frames earlier. So frame 4 repeats frame 2 and frame 5 repeats frame 3.
    const std::array<std::array<int, 4>, 5> expected = {{{0, 1, 2, 3}, {0, 1, 2, 3}, {1, 1, 1, 1}, {0, 1, 2, 3}, {1, 1, 1, 1}}};
    for (size_t f = 0; f < expected.size(); ++f) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(d.nextFrame());
        EXPECT_EQ(d.frameCount, int(f + 1));
        EXPECT_EQ(blocks(d), expected[f]);
    }
    // Once the data is exhausted, frameCount stays at the number of frames decoded.
    EXPECT_FALSE(d.nextFrame());
    EXPECT_EQ(d.frameCount, 5);
}

TEST(RoqDecoder, PicturesCutAtTheirEdges) {
    // 20 x 8: two macroblock columns; the block at x 16 must not spill into the next row.
    RoqCodes codes;
    // Each 16x16 macroblock takes four 8x8 codes. The first four fill x 0..15. Of the second four,
    // only the block at (16, 0) lies inside the 20-wide, 8-high picture.
    codes.cell4(0).cell4(0).cell4(0).cell4(0).cell4(2).cell4(2).cell4(2).cell4(2);
    RoqDecoder d = decoder(palette(20, 8).frame(codes));
    ASSERT_TRUE(d.nextFrame());
    // rgba is exactly width * height * 4 bytes, with no padding to the macroblock grid.
    ASSERT_EQ(d.rgba.size(), 20u * 8 * 4);
    for (int y = 0; y < 8; ++y) {
        SCOPED_TRACE(y);
        EXPECT_EQ(cellAt(d, 0, y), 0);
        EXPECT_EQ(cellAt(d, 15, y), 0);
        EXPECT_EQ(cellAt(d, 16, y), 2);
        EXPECT_EQ(cellAt(d, 19, y), 2);
    }
}

TEST(RoqDecoder, SizeChangesBetweenFrames) {
    RoqWriter w = palette(16, 16);
    // Repeating the same 16x16 info keeps both pictures, so the skip still shows the quadrants.
    // The 24x8 info then restarts the pictures at the new size.
    w.frame(quadrants()).info(16, 16).frame(RoqCodes().skip()).info(24, 8).frame(RoqCodes().cell4(1));
    RoqDecoder d = decoder(w);
    ASSERT_TRUE(d.nextFrame());
    ASSERT_TRUE(d.nextFrame());
    EXPECT_EQ(blocks(d), (std::array<int, 4>{0, 1, 2, 3})) << "the same size keeps the pictures";
    ASSERT_TRUE(d.nextFrame());
    EXPECT_EQ(d.width, 24);
    EXPECT_EQ(d.height, 8);
    ASSERT_EQ(d.rgba.size(), 24u * 8 * 4);
    EXPECT_EQ(cellAt(d, 0, 0), 1);
    // Only the first 8x8 block has a code, so the area beside it stays black.
    EXPECT_EQ(pixel(d, 8, 0), (Rgb{0, 0, 0})) << "a new size starts black";
    EXPECT_EQ(d.rgba[(8 * 24 + 8) * 4 - 1], 255);
}

TEST(RoqDecoder, TheEndOfTheDataEndsTheStream) {
    struct Case {
        const char* name;
        std::string tail;
        int frames;
    };
    const RoqWriter one = palette(16, 16).frame(quadrants());
    const std::string frame = RoqWriter().frame(quadrants()).bytes().substr(8);
    // Trailing data shorter than a chunk header, a cut chunk, or a chunk size so large that it
    // passes the end all end the stream after the first frame. A later signature chunk and an
    // unknown id 0x1234 are skipped, so the frame after them still decodes.
    const std::vector<Case> cases = {
        {"nothing more", "", 1},
        {"7 bytes", frame.substr(0, 7), 1},
        {"cut frame", frame.substr(0, frame.size() - 1), 1},
        {"size near 2^32", Bytes().u16(0x1011).u32(0xFFFFFFF8).u16(0).u64(0).str(), 1},
        {"later signature and unknown chunk skipped",
         RoqWriter().chunk(0x1234, 0, "abc").chunk(0x1084, 0xFFFFFFFF, 15, "").bytes() + frame, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = one.bytes() + c.tail;
        RoqDecoder d(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        for (int f = 0; f < c.frames; ++f) ASSERT_TRUE(d.nextFrame());
        // After the end, further calls keep returning false without changing frameCount.
        EXPECT_FALSE(d.nextFrame());
        EXPECT_FALSE(d.nextFrame());
        EXPECT_EQ(d.frameCount, c.frames);
        EXPECT_EQ(d.fps, 30);
    }
}

TEST(RoqDecoder, FrameDataThatRunsOutLeavesTheRestOfTheFrame) {
    // Frame 2: codes 2, 2, 2, 2 with one argument byte: block 0 gets cell 3, block 1 reads a
    // missing byte as cell 0, blocks 2 and 3 keep what the buffer held.
    const std::string data = Bytes().u16(0xAA00).u8(3).str();
    // Writing the raw 0x1011 chunk lets the frame data end after a single argument byte.
    RoqDecoder d = decoder(palette(16, 16).frame(RoqCodes().cell4(1).cell4(1).cell4(1).cell4(1)).chunk(0x1011, 0, data));
    ASSERT_TRUE(d.nextFrame());
    ASSERT_TRUE(d.nextFrame());
    EXPECT_EQ(blocks(d), (std::array<int, 4>{3, 0, 1, 1}));

    // No code word at all: the whole frame is kept.
    RoqDecoder e = decoder(palette(16, 16).frame(quadrants()).chunk(0x1011, 0, "\x01"));
    ASSERT_TRUE(e.nextFrame() && e.nextFrame());
    EXPECT_EQ(blocks(e), (std::array<int, 4>{0, 1, 2, 3}));
    EXPECT_EQ(e.frameCount, 2);
}

TEST(RoqDecoder, SoundChunksDecodeDpcm) {
    struct Case {
        const char* name;
        uint16_t id;
        uint16_t argument;
        std::string bytes;
        std::vector<int16_t> samples;
        int channels;
    };
    // Each byte adds the square of its low 7 bits, negated when the high bit is set, to the
    // channel's predictor, and the result is clamped to 16 bits. In mono, 1000 + 5^2 gives 1025,
    // then 1025 - 25 gives 1000. In stereo, the argument bytes shifted up 8 give predictors 0x8000
    // (-32768) and 0xFF00 (-256), each plus 1. Stereo samples are interleaved left, right.
    const std::vector<Case> cases = {
        {"mono", 0x1020, 1000, "\x05\x85", {1025, 1000}, 1},
        {"stereo", 0x1021, 0x80FF, "\x01\x01", {-32767, -255}, 2},
        {"mono clamps", 0x1020, 32767, "\x7F\xFF\x80", {32767, 16638, 16638}, 1},
        {"stereo clamps low", 0x1021, 0x8000, std::string("\xFF\x7F\x01\x00", 4), {-32768, 16129, -32767, 16129}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoqDecoder d = decoder(RoqWriter().chunk(c.id, c.argument, c.bytes));
        // A file holding only sound yields no frame but still fills audio and audioChannels.
        EXPECT_FALSE(d.nextFrame());
        EXPECT_EQ(d.audio, c.samples);
        EXPECT_EQ(d.audioChannels, c.channels);
    }
    // Predictors start afresh in every chunk; sound does not end a call.
    RoqWriter w = palette(8, 8);
    // Each mono chunk restarts its predictor at 100, so each gives 100 + 4 = 104. The stereo chunk
    // with argument 0 and one byte gives a single left sample of 1 and is only reached by the next
    // call.
    w.chunk(0x1020, 100, "\x02").chunk(0x1020, 100, "\x02").frame(RoqCodes().skip()).chunk(0x1021, 0, "\x01");
    RoqDecoder d = decoder(w);
    ASSERT_TRUE(d.nextFrame());
    EXPECT_EQ(d.audio, (std::vector<int16_t>{104, 104}));
    EXPECT_EQ(d.audioChannels, 1);
    // Audio accumulates across calls, so it is cleared to see only what the second call appends.
    d.audio.clear();
    EXPECT_FALSE(d.nextFrame());
    EXPECT_EQ(d.audio, (std::vector<int16_t>{1}));
    EXPECT_EQ(d.audioChannels, 2);
}

TEST(RoqDecoder, WrittenSoundFollowsItsSamples) {
    // Samples that move by at most 127^2 a step come back within the squares' spacing.
    std::vector<int16_t> samples;
    // An amplitude of 12000 and a step of 0.05 move at most about 600 per sample, plus jitter up
    // to 18, well under 127^2 = 16129.
    for (int i = 0; i < 2000; ++i) samples.push_back(int16_t(12000 * std::sin(i * 0.05) + (i % 7) * 3));
    for (const int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        RoqWriter w;
        channels == 1 ? w.mono(samples) : w.stereo(samples);
        RoqDecoder d = decoder(w);
        EXPECT_FALSE(d.nextFrame());
        ASSERT_EQ(d.audio.size(), samples.size());
        for (size_t i = 0; i < samples.size(); ++i) {
            ASSERT_LE(std::abs(d.audio[i] - samples[i]), 40) << i;
        }
    }
}

TEST(RoqDecoder, PatternedStreamShowsItsSquaresAndSound) {
    struct Case {
        int width, height, frames;
        bool stereo;
    };
    for (const Case& c : {Case{64, 48, 20, true}, Case{36, 22, 10, false}}) {
        SCOPED_TRACE(c.width);
        // roqPattern builds a file of c.frames frames at 30 fps, with stereo or mono sound.
        const std::string file = tlm::test::roqPattern(c.width, c.height, c.frames, 30, c.stereo);
        RoqDecoder d(std::vector<uint8_t>(file.begin(), file.end()));
        std::set<Rgb> colours;
        std::vector<uint8_t> last;
        int changes = 0;
        while (d.nextFrame()) {
            for (int y = 0; y < d.height; ++y) {
                for (int x = 0; x < d.width; ++x) colours.insert(pixel(d, x, y));
            }
            // The first frame always differs from the empty last, so changes equals frames only if
            // every frame alters the picture.
            changes += d.rgba != last;
            last = d.rgba;
        }
        EXPECT_EQ(d.frameCount, c.frames);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(colours.size(), 5u) << "the background and four squares, nothing else";
        EXPECT_EQ(changes, c.frames);
        EXPECT_EQ(d.audioChannels, c.stereo ? 2 : 1);
        // Audio should hold 735 samples per channel for each frame.
        EXPECT_EQ(d.audio.size(), size_t(c.frames) * 735 * d.audioChannels);
    }
}

}  // namespace roq_test
