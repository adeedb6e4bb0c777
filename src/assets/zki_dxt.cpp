#include "assets/zki.hpp"
#include "util/le.hpp"

#include <cstring>

namespace tlm::assets {

namespace {

// The 5:6:5 colour widened to 8 bits a channel by repeating the top bits.
void widen565(uint16_t c, uint8_t* rgba) {
    const uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
    rgba[0] = static_cast<uint8_t>(r << 3 | r >> 2);
    rgba[1] = static_cast<uint8_t>(g << 2 | g >> 4);
    rgba[2] = static_cast<uint8_t>(b << 3 | b >> 2);
    rgba[3] = 255;
}

// The 8-byte colour block: two end points and sixteen 2-bit indexes.
void decodeColourBlock(const uint8_t* block, uint8_t* out, bool allowTransparent) {
    const uint16_t c0 = util::loadU16(block);
    const uint16_t c1 = util::loadU16(block + 2);
    uint8_t palette[4][4];
    widen565(c0, palette[0]);
    widen565(c1, palette[1]);
    const uint8_t* p0 = palette[0];
    const uint8_t* p1 = palette[1];
    if (allowTransparent && c0 <= c1) {
        for (int ch = 0; ch < 3; ++ch) {
            palette[2][ch] = static_cast<uint8_t>((p0[ch] + p1[ch]) / 2);
            palette[3][ch] = 0;
        }
        palette[2][3] = 255;
        palette[3][3] = 0;
    } else {
        for (int ch = 0; ch < 3; ++ch) {
            palette[2][ch] = static_cast<uint8_t>((2 * p0[ch] + p1[ch]) / 3);
            palette[3][ch] = static_cast<uint8_t>((p0[ch] + 2 * p1[ch]) / 3);
        }
        palette[2][3] = palette[3][3] = 255;
    }
    const uint32_t indexes = util::loadU32(block + 4);
    for (int i = 0; i < 16; ++i) std::memcpy(out + 4 * i, palette[(indexes >> (2 * i)) & 3], 4);
}

}  // namespace

void decodeDxt1Block(const uint8_t* block, uint8_t* out, bool allowTransparent) {
    decodeColourBlock(block, out, allowTransparent);
}

void decodeDxt3Block(const uint8_t* block, uint8_t* out) {
    decodeColourBlock(block + 8, out, false);
    for (int j = 0; j < 8; ++j) {
        out[4 * (2 * j) + 3] = static_cast<uint8_t>((block[j] & 15) * 17);
        out[4 * (2 * j + 1) + 3] = static_cast<uint8_t>((block[j] >> 4) * 17);
    }
}

void decodeDxt5Block(const uint8_t* block, uint8_t* out) {
    decodeColourBlock(block + 8, out, false);
    const uint32_t a0 = block[0], a1 = block[1];
    uint8_t alpha[8] = {static_cast<uint8_t>(a0), static_cast<uint8_t>(a1)};
    if (a0 > a1) {
        for (uint32_t k = 2; k < 8; ++k) alpha[k] = static_cast<uint8_t>(((8 - k) * a0 + (k - 1) * a1) / 7);
    } else {
        for (uint32_t k = 2; k < 6; ++k) alpha[k] = static_cast<uint8_t>(((6 - k) * a0 + (k - 1) * a1) / 5);
        alpha[6] = 0;
        alpha[7] = 255;
    }
    uint64_t indexes = 0;
    for (int i = 0; i < 6; ++i) indexes |= uint64_t(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i) out[4 * i + 3] = alpha[(indexes >> (3 * i)) & 7];
}

}  // namespace tlm::assets
