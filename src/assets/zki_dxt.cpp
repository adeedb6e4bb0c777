#include "assets/zki.hpp"
#include "assets/zki_dxt.hpp"
#include "util/le.hpp"

#include <algorithm>
#include <cstring>

namespace tlm::assets {

namespace {

// Pixels are handled as 32-bit words whose bytes in memory are red, green, blue, alpha.
constexpr uint32_t kAlphaMask = 0xFF000000u;

// The 5:6:5 colour widened to 8 bits a channel by repeating the top bits, alpha 255.
inline uint32_t widen565(uint32_t c) {
    const uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
    return (r << 3 | r >> 2) | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2) << 16 | kAlphaMask;
}

// Each channel of the two colours combined as (wa * a + wb * b) / divisor, alpha 255.
inline uint32_t mix(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb, uint32_t divisor) {
    uint32_t out = kAlphaMask;
    for (uint32_t shift = 0; shift < 24; shift += 8) {
        const uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        out |= ((wa * ca + wb * cb) / divisor) << shift;
    }
    return out;
}

// The four colours of an 8-byte colour block.
inline void colourPalette(const uint8_t* block, bool allowTransparent, uint32_t palette[4]) {
    const uint32_t c0 = util::loadU16(block);
    const uint32_t c1 = util::loadU16(block + 2);
    palette[0] = widen565(c0);
    palette[1] = widen565(c1);
    if (allowTransparent && c0 <= c1) {
        palette[2] = mix(palette[0], palette[1], 1, 1, 2);
        palette[3] = 0;
    } else {
        palette[2] = mix(palette[0], palette[1], 2, 1, 3);
        palette[3] = mix(palette[0], palette[1], 1, 2, 3);
    }
}

inline void store(uint8_t* out, uint32_t pixel) { std::memcpy(out, &pixel, 4); }

// The eight alpha values of a DXT5 alpha block, already in the alpha byte of a pixel word.
inline void alphaPalette(uint32_t a0, uint32_t a1, uint32_t alpha[8]) {
    alpha[0] = a0;
    alpha[1] = a1;
    if (a0 > a1) {
        for (uint32_t k = 2; k < 8; ++k) alpha[k] = ((8 - k) * a0 + (k - 1) * a1) / 7;
    } else {
        for (uint32_t k = 2; k < 6; ++k) alpha[k] = ((6 - k) * a0 + (k - 1) * a1) / 5;
        alpha[6] = 0;
        alpha[7] = 255;
    }
    for (int k = 0; k < 8; ++k) alpha[k] <<= 24;
}

// One block of the format straight into four rows `stride` bytes apart.
template <ZkiFormat F>
inline void putBlock(const uint8_t* block, uint8_t* out, size_t stride) {
    const uint8_t* colours = F == ZkiFormat::DXT1 ? block : block + 8;
    uint32_t palette[4];
    colourPalette(colours, F == ZkiFormat::DXT1, palette);
    uint32_t indexes = util::loadU32(colours + 4);
    uint32_t alpha[8];
    uint64_t alphaBits = 0;
    if constexpr (F != ZkiFormat::DXT1) {
        // The colour block is in four-colour mode: its alpha byte is replaced.
        for (uint32_t& colour : palette) colour &= ~kAlphaMask;
        alphaBits = util::loadU64(block);
    }
    if constexpr (F == ZkiFormat::DXT5) {
        alphaPalette(block[0], block[1], alpha);
        alphaBits >>= 16;
    }
    for (int row = 0; row < 4; ++row, out += stride) {
        for (int col = 0; col < 4; ++col, indexes >>= 2) {
            uint32_t pixel = palette[indexes & 3];
            if constexpr (F == ZkiFormat::DXT3) {
                pixel |= static_cast<uint32_t>(alphaBits & 15) * 17 << 24;
                alphaBits >>= 4;
            } else if constexpr (F == ZkiFormat::DXT5) {
                pixel |= alpha[alphaBits & 7];
                alphaBits >>= 3;
            }
            store(out + 4 * col, pixel);
        }
    }
}

}  // namespace

void decodeDxt1Block(const uint8_t* block, uint8_t* out, bool allowTransparent) {
    uint32_t palette[4];
    colourPalette(block, allowTransparent, palette);
    uint32_t indexes = util::loadU32(block + 4);
    for (int i = 0; i < 16; ++i, indexes >>= 2) store(out + 4 * i, palette[indexes & 3]);
}

void decodeDxt3Block(const uint8_t* block, uint8_t* out) { putBlock<ZkiFormat::DXT3>(block, out, 16); }

void decodeDxt5Block(const uint8_t* block, uint8_t* out) { putBlock<ZkiFormat::DXT5>(block, out, 16); }

namespace {

template <ZkiFormat F>
void appendLevel(const uint8_t* src, size_t w, size_t h, std::vector<uint8_t>& out) {
    constexpr size_t blockBytes = F == ZkiFormat::DXT1 ? 8 : 16;
    const size_t blocksWide = (w + 3) / 4;
    const size_t fullWide = w / 4;
    const size_t stride = w * 4;
    out.reserve(out.size() + stride * h);
    for (size_t by = 0; by < (h + 3) / 4; ++by) {
        const size_t rowCount = std::min<size_t>(4, h - 4 * by);
        // The band of rows is cleared only just before it is written, while it is in cache.
        const size_t at = out.size();
        out.resize(at + rowCount * stride);
        uint8_t* rows = out.data() + at;
        size_t bx = 0;
        if (rowCount == 4) {
            for (; bx < fullWide; ++bx, src += blockBytes) putBlock<F>(src, rows + 16 * bx, stride);
        }
        // Blocks that reach past the right or bottom edge go through a scratch block.
        for (; bx < blocksWide; ++bx, src += blockBytes) {
            uint8_t block[64];
            putBlock<F>(src, block, 16);
            const size_t cols = std::min<size_t>(4, w - 4 * bx);
            for (size_t r = 0; r < rowCount; ++r) std::memcpy(rows + r * stride + 16 * bx, block + 16 * r, cols * 4);
        }
    }
}

}  // namespace

void appendDxtLevel(ZkiFormat format, const uint8_t* src, size_t w, size_t h, std::vector<uint8_t>& out) {
    switch (format) {
        case ZkiFormat::DXT1: appendLevel<ZkiFormat::DXT1>(src, w, h, out); break;
        case ZkiFormat::DXT3: appendLevel<ZkiFormat::DXT3>(src, w, h, out); break;
        default: appendLevel<ZkiFormat::DXT5>(src, w, h, out); break;
    }
}

}  // namespace tlm::assets
