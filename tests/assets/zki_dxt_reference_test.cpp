// Checks the DXT decoding against Pillow's DDS reader, fed the same blocks.

#include "assets/zki.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/zki_writer.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {

using tlm::assets::ZkiFormat;
using tlm::test::byteSpan;

// Opens the DDS named by the first argument and writes its pixels to the second as raw RGBA, four
// bytes per pixel in row order.
constexpr const char* kPillowScript = R"(
import sys
from PIL import Image
image = Image.open(sys.argv[1])
image.load()
open(sys.argv[2], 'wb').write(image.convert('RGBA').tobytes())
)";

// Random blocks; every second colour block has c0 <= c1 and every second DXT5 alpha
// block a0 <= a1, so that both modes of each are covered.
std::string randomBlocks(ZkiFormat format, size_t count, uint32_t seed) {
    // The seed depends only on the case's size, so every run feeds the same blocks to both
    // decoders.
    std::mt19937 rng(seed);
    const size_t blockBytes = format == ZkiFormat::DXT1 ? 8 : 16;
    std::string blocks;
    for (size_t i = 0; i < count; ++i) {
        std::string block(blockBytes, '\0');
        for (char& c : block) c = static_cast<char>(rng() & 0xFF);
        // The colour half starts at 0 in an 8-byte DXT1 block and at 8, after the alpha half, in a
        // 16-byte block.
        const size_t colour = blockBytes - 8;
        uint16_t c0 = static_cast<uint16_t>(rng()), c1 = static_cast<uint16_t>(rng());
        // Even blocks end with c0 <= c1 and odd ones with c0 > c1 unless the two are equal. Blocks
        // 3, 10, 17 and so on then get equal end points.
        if ((i % 2 == 0) == (c0 > c1)) std::swap(c0, c1);
        if (i % 7 == 3) c1 = c0;
        block[colour] = static_cast<char>(c0 & 0xFF);
        block[colour + 1] = static_cast<char>(c0 >> 8);
        block[colour + 2] = static_cast<char>(c1 & 0xFF);
        block[colour + 3] = static_cast<char>(c1 >> 8);
        // DXT5 gets the same alternation on its alpha end points, bytes 0 and 1, compared
        // unsigned.
        if (format == ZkiFormat::DXT5 && (i % 2 == 0) == (uint8_t(block[0]) > uint8_t(block[1]))) {
            std::swap(block[0], block[1]);
        }
        blocks += block;
    }
    return blocks;
}

struct ReferenceCase {
    ZkiFormat format;
    const char* fourCC;
    int16_t width;
    int16_t height;
};

class DxtReference : public testing::TestWithParam<ReferenceCase> {};

TEST_P(DxtReference, MatchesPillow) {
    const ReferenceCase& c = GetParam();
    // Whole 4x4 blocks cover the image: 7x5 needs 2 × 2 = 4 blocks and 6x10 needs 2 × 3 = 6.
    const size_t blockCount = size_t((c.width + 3) / 4) * size_t((c.height + 3) / 4);
    const std::string blocks = randomBlocks(c.format, blockCount, 1234u + c.width * 31u + c.height);

    tlm::test::TempDir dir;
    tlm::test::writeFile(dir / "in.dds", tlm::test::ddsFile(c.fourCC, c.width, c.height, blocks));
    // A non-zero exit fails the case with Pillow's error output attached.
    const auto result = tlm::test::runChild(
        {"/usr/bin/python3", "-c", kPillowScript, (dir / "in.dds").string(), (dir / "out.rgba").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string theirs = tlm::test::readFile(dir / "out.rgba");

    // The same blocks go into a single-level zki file, decoded at level 0, face 0.
    const std::string file = tlm::test::zkiFile(static_cast<uint8_t>(c.format), 2, c.width, c.height, blocks);
    const auto image = tlm::assets::parseZki(byteSpan(file));
    const std::vector<uint8_t> ours = tlm::assets::decodeToRgba(image, 0, 0);
    ASSERT_EQ(theirs.size(), ours.size());
    size_t mismatches = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        if (ours[i] != static_cast<uint8_t>(theirs[i])) {
            // Only the first eight differing bytes are reported, so a wholly wrong decode does not
            // flood the log; the total is still checked below.
            if (++mismatches <= 8) {
                ADD_FAILURE() << "pixel " << i / 4 << " channel " << i % 4 << ": ours " << int(ours[i])
                              << ", Pillow " << int(static_cast<uint8_t>(theirs[i]));
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

INSTANTIATE_TEST_SUITE_P(Blocks, DxtReference,
                         testing::Values(ReferenceCase{ZkiFormat::DXT1, "DXT1", 32, 32},
                                         ReferenceCase{ZkiFormat::DXT3, "DXT3", 32, 32},
                                         ReferenceCase{ZkiFormat::DXT5, "DXT5", 32, 32},
                                         ReferenceCase{ZkiFormat::DXT1, "DXT1", 7, 5},
                                         ReferenceCase{ZkiFormat::DXT5, "DXT5", 6, 10}),
                         [](const testing::TestParamInfo<ReferenceCase>& info) {
                             // Names take the form DXT1_7x5. The 7x5 and 6x10 sizes leave partial
                             // edge blocks for the clipping path.
                             return std::string(info.param.fourCC) + "_" + std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

}  // namespace
