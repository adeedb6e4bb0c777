/*
 * Assembles image files byte by byte with the Bytes builder. zkiFile lays down the fixed header
 * fields, sixteen 0xEE filler bytes and the payload. ddsFile writes a DDS header for a single
 * level of DXT blocks.
 */
#include "support/zki_writer.hpp"

#include "support/bytes.hpp"

namespace tlm::test {

std::string zkiFile(uint8_t format, uint8_t flags, int16_t width, int16_t height, std::string_view payload,
                    int16_t depth, uint8_t version) {
    Bytes b;
    b.raw("ZKi").u8(version).u8(format).u8(flags).i16(width).i16(height).i16(depth);
    b.raw(std::string(16, '\xEE'));
    b.raw(payload);
    return b.take();
}

std::string ddsFile(std::string_view fourCC, uint32_t width, uint32_t height, std::string_view blocks) {
    constexpr uint32_t kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPixelFormat = 0x1000, kLinearSize = 0x80000;
    constexpr uint32_t kFourCC = 0x4, kTexture = 0x1000;
    Bytes b;
    // The 4-byte magic and the 124-byte header make 128 bytes before the blocks; the linear-size
    // field is the length of the block data.
    b.raw("DDS ").u32(124).u32(kCaps | kHeight | kWidth | kPixelFormat | kLinearSize);
    b.u32(height).u32(width).u32(static_cast<uint32_t>(blocks.size())).u32(0).u32(0);
    b.zeros(11 * 4);
    b.u32(32).u32(kFourCC).fixed(fourCC, 4).u32(0).u32(0).u32(0).u32(0).u32(0);
    b.u32(kTexture).u32(0).u32(0).u32(0).u32(0);
    b.raw(blocks);
    return b.take();
}

}  // namespace tlm::test
