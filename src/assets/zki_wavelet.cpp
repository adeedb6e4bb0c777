/*
 * Decodes wavelet-coded zki payloads into the plain per-pixel layout of every mip level, smallest
 * level first, with each level's faces back to back. planStream first sizes the output and low
 * band and rejects payloads too short for the levels. decodeWaveletStream then copies the levels
 * that are one pixel wide or high straight from the bytes, and rebuilds each larger level from the
 * previous level used as its low band, reading per-2x2-block details from a bit stream. Details
 * are prefix codes decoded through 4096-entry tables that DeltaLookup builds once per code list.
 * BitBuffer serves the block loops, while WaveletReader carries the byte and bit positions between
 * levels and faces.
 */
#include "assets/zki_wavelet.hpp"

#include "util/le.hpp"

#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string_view>

namespace tlm::assets {

namespace {

// Each entry pairs a magnitude with its code string, whose first character is the first bit read.
// Every nonzero magnitude gets one more bit for its sign when the table is built.
const DeltaEntry kCodeA[] = {
    {0, "100"}, {1, "1110"}, {2, "1010"}, {3, "0101"}, {4, "0010"}, {5, "11111"}, {6, "11010"},
    {7, "11000"}, {8, "01111"}, {9, "01100"}, {10, "01000"}, {11, "00011"}, {12, "00000"},
    {13, "111100"}, {14, "110110"}, {15, "101111"}, {16, "101101"}, {17, "011101"}, {18, "011010"},
    {19, "010010"}, {20, "001101"}, {21, "000101"}, {22, "000011"}, {23, "1111010"},
    {24, "1101110"}, {25, "1100110"}, {26, "1100100"}, {27, "1011100"}, {28, "1011000"},
    {29, "0111000"}, {30, "0100111"}, {31, "0011101"}, {32, "0011001"}, {33, "0001001"},
    {34, "0001000"}, {35, "11110111"}, {36, "11011111"}, {37, "11011110"}, {38, "11001011"},
    {39, "10111011"}, {40, "10110011"}, {41, "01110011"}, {42, "01101111"}, {43, "01101110"},
    {44, "01101100"}, {45, "01001100"}, {46, "00111000"}, {47, "00110000"}, {48, "00001010"},
    {49, "00001001"}, {50, "111101101"}, {51, "110011111"}, {52, "110011101"}, {53, "110010101"},
    {54, "101110101"}, {55, "101110100"}, {56, "101100100"}, {57, "011100100"}, {58, "011011011"},
    {59, "010011011"}, {60, "001110011"}, {61, "001110010"}, {62, "001100010"}, {63, "000010111"},
    {64, "000010001"}, {65, "000010000"}, {66, "1111011000"}, {67, "1100111101"},
    {68, "1100111001"}, {69, "1100111000"}, {70, "1100101000"}, {71, "1011001011"},
    {72, "0111001011"}, {73, "0111001010"}, {74, "0110110101"}, {75, "0110110100"},
    {76, "0100110101"}, {77, "0100110100"}, {78, "0011000111"}, {79, "0011000110"},
    {80, "0000101101"}, {81, "0000101100"}, {82, "11110110011"}, {83, "11110110010"},
    {84, "11001111001"}, {85, "11001111000"}, {86, "11001010011"}, {87, "11001010010"},
    {88, "10110010101"}, {89, "10110010100"},
};
// Codes the second and third byte positions of the colour formats as differences from the code-A
// details of the first position.
const DeltaEntry kCodeB[] = {
    {0, "11"}, {1, "01"}, {2, "100"}, {3, "1011"}, {4, "0010"}, {5, "10101"}, {6, "00110"},
    {7, "00001"}, {8, "101001"}, {9, "001110"}, {10, "000110"}, {11, "000001"}, {12, "1010001"},
    {13, "0011111"}, {14, "0001110"}, {15, "0001001"}, {16, "0000001"}, {17, "10100001"},
    {18, "00111101"}, {19, "00011111"}, {20, "00010101"}, {21, "00010001"}, {22, "00000001"},
    {23, "101000001"}, {24, "001111001"}, {25, "001111000"}, {26, "000111100"}, {27, "000101001"},
    {28, "000100001"}, {29, "000000001"}, {30, "000000000"}, {31, "1010000000"},
    {32, "0001111011"}, {33, "0001111010"}, {34, "0001010001"}, {35, "0001010000"},
    {36, "0001000001"}, {37, "0001000000"}, {38, "10100000011"}, {39, "10100000010"},
};
// Codes the fourth position of ARGB32, the L8 and A8 details, the second LA8 position, and the
// low-band refinement deltas.
const DeltaEntry kCodeC[] = {
    {0, "1"}, {1, "010"}, {2, "0011"}, {3, "01101"}, {4, "00011"}, {5, "011101"}, {6, "001011"},
    {7, "001000"}, {8, "0111111"}, {9, "0111100"}, {10, "0110011"}, {11, "0110000"},
    {12, "0010100"}, {13, "0001011"}, {14, "0001000"}, {15, "0001001"}, {16, "01111011"},
    {17, "01110001"}, {18, "01100011"}, {19, "01100010"}, {20, "00101010"}, {21, "00100111"},
    {22, "00100101"}, {23, "00010100"}, {24, "00010101"}, {25, "011111001"}, {26, "011110101"},
    {27, "011100111"}, {28, "011100100"}, {29, "011100000"}, {30, "011001001"}, {31, "011001000"},
    {32, "011111010"}, {33, "001010110"}, {34, "001001101"}, {35, "001001100"}, {36, "001001001"},
    {37, "001001000"}, {38, "0111110111"}, {39, "0111110110"}, {40, "0111110001"},
    {41, "0111110000"}, {42, "0111101001"}, {43, "0111101000"}, {44, "0111001101"},
    {45, "0111001011"}, {46, "0111000011"}, {47, "0110010101"}, {48, "0111001100"},
    {49, "0111000010"}, {50, "0110010100"}, {64, "0111001010"}, {127, "011001011"},
    {128, "001010111"},
};

// Decoded output larger than this comes only from a damaged header.
constexpr size_t kMaxWaveletBytes = size_t(1) << 31;

[[noreturn]] void truncated() { throw std::runtime_error("zki: truncated wavelet data"); }

// The size each pixel takes in the decoded output; RGB24 is widened to four bytes.
size_t outputBytesPerPixel(ZkiFormat format) {
    switch (format) {
        case ZkiFormat::WaveletARGB32:
        case ZkiFormat::WaveletRGB24: return 4;
        case ZkiFormat::WaveletLA8: return 2;
        default: return 1;
    }
}

// The size each pixel takes in the raw one-pixel-wide or -high levels of the payload.
size_t rawBytesPerPixel(ZkiFormat format) {
    switch (format) {
        case ZkiFormat::WaveletARGB32: return 4;
        case ZkiFormat::WaveletRGB24: return 3;
        case ZkiFormat::WaveletLA8: return 2;
        default: return 1;
    }
}

// Byte positions that a refinement pass adjusts.
size_t codedPositions(ZkiFormat format) {
    switch (format) {
        case ZkiFormat::WaveletARGB32: return 4;
        case ZkiFormat::WaveletRGB24: return 3;
        case ZkiFormat::WaveletLA8: return 2;
        default: return 1;
    }
}

// Fewest bits one 2x2 block can take: per coded byte a bit and three shortest codes
// (code A 3 bits, code B 2 bits, code C 1 bit).
size_t minBlockBits(ZkiFormat format) {
    switch (format) {
        // Example for ARGB32: the first position takes its bit plus three 3-bit A codes (10 bits),
        // two positions take a bit plus three 2-bit B codes (7 bits each), and the fourth takes a
        // bit plus three 1-bit C codes (4 bits), 28 bits in all.
        case ZkiFormat::WaveletARGB32: return (1 + 9) + 2 * (1 + 6) + (1 + 3);
        case ZkiFormat::WaveletRGB24: return (1 + 9) + 2 * (1 + 6);
        case ZkiFormat::WaveletLA8: return (1 + 9) + (1 + 3);
        default: return 1 + 3;
    }
}

// Writes one byte position of a 2x2 block from its low-band value, bit and details.
inline void putBlock(uint8_t* row0, uint8_t* row1, size_t pixelBytes, int32_t low, int32_t r, int32_t d1,
                     int32_t d2, int32_t d3) {
    // Example: low 100, r 1, d1 2, d2 0, d3 0 gives 102, 101, 99, 99. The shifts of negative sums
    // round down, and the casts wrap the results modulo 256.
    row0[0] = static_cast<uint8_t>(low + r + ((d1 + d2 + d3) >> 1));
    row0[pixelBytes] = static_cast<uint8_t>(low + ((d1 - d2 - d3) >> 1));
    row1[0] = static_cast<uint8_t>(low + ((d2 - d1 - d3) >> 1));
    row1[pixelBytes] = static_cast<uint8_t>(low + ((d3 - d1 - d2) >> 1));
}

// The bit stream in a 64-bit buffer, lowest bit first, refilled eight bytes at a time.
// Bits past the payload read as zero; reading past the end is caught at the next refill
// and by the check in `finish`, which is enough as the position only grows.
class BitBuffer {
public:
    // Starting mid-byte loads from the containing byte and drops the bits before the start.
    BitBuffer(const uint8_t* data, size_t size, size_t bitPos) : data_(data), size_(size), byte_(bitPos >> 3) {
        refill();
        skip(static_cast<uint32_t>(bitPos & 7));
    }

    // Leaves at least 56 bits in the buffer: a bit and three escaped values fit.
    void refill() {
        // The fast path ORs in eight bytes above the held bits but advances only by the whole
        // bytes that fit. Bits beyond those bytes are reloaded with the same values next time, so
        // the OR leaves them intact. Example: with 5 bits held, 7 bytes are consumed and count_
        // becomes 5 | 56 = 61.
        if (size_ >= 8 && byte_ <= size_ - 8) {
            bits_ |= util::loadU64(data_ + byte_) << count_;
            byte_ += (63 - count_) >> 3;
            count_ |= 56;
        } else {
            // Near the end of the payload, bytes are taken one by one, and those past the end are
            // zero.
            while (count_ <= 56) {
                bits_ |= uint64_t(byte_ < size_ ? data_[byte_] : 0) << count_;
                ++byte_;
                count_ += 8;
            }
        }
        // Past this point, bits taken since the last refill have come from zero padding.
        if (position() > size_ * 8) truncated();
    }

    uint32_t bit() {
        const uint32_t value = static_cast<uint32_t>(bits_ & 1);
        skip(1);
        return value;
    }

    int32_t delta(const DeltaLookup& lookup) {
        // Tables are indexed by the next 12 bits. Table construction rejects any code longer than
        // 12 bits, so one lookup resolves every code.
        const size_t index = bits_ & 0xFFF;
        const int32_t value = lookup.value[index];
        skip(lookup.length[index]);
        if (value != DeltaLookup::kEscape) return value;
        // An escape is followed by escapeBits bits read as an unsigned number minus the bias.
        // Example with code A: 9 bits and bias 255 give values from -255 to 256.
        const uint32_t n = static_cast<uint32_t>(bits_) & ((1u << lookup.escapeBits) - 1);
        skip(static_cast<uint32_t>(lookup.escapeBits));
        return static_cast<int32_t>(n) - lookup.escapeBias;
    }

    // The position after the last bit taken; throws when it lies past the payload.
    size_t finish() const {
        if (position() > size_ * 8) truncated();
        return position();
    }

private:
    // Bytes loaded minus bits still held is the count of bits taken.
    size_t position() const { return byte_ * 8 - count_; }
    void skip(uint32_t n) {
        bits_ >>= n;
        // No underflow check is made; the refill before each group of reads supplies enough bits
        // for a bit and three codes.
        count_ -= n;
    }

    const uint8_t* data_;
    size_t size_;
    size_t byte_;  // next byte to load
    uint64_t bits_ = 0;
    uint32_t count_ = 0;  // bits held in bits_
};

// Rebuilds one coded face of width w and height h from its low band.
template <ZkiFormat F>
void decodeBlocks(BitBuffer& reader, const uint8_t* low, uint8_t* face, size_t w, size_t h) {
    // The RGB24 output keeps four bytes per pixel, like ARGB32.
    constexpr size_t bpp = (F == ZkiFormat::WaveletARGB32 || F == ZkiFormat::WaveletRGB24) ? 4
                           : F == ZkiFormat::WaveletLA8                                   ? 2
                                                                                          : 1;
    const DeltaLookup& a = lookupA();
    const DeltaLookup& b = lookupB();
    const DeltaLookup& c = lookupC();
    const size_t stride = w * bpp;
    // Odd level sizes are rejected before any face is decoded, so the halves are exact.
    for (size_t y = 0; y < h / 2; ++y) {
        uint8_t* row0 = face + 2 * y * stride;
        uint8_t* row1 = row0 + stride;
        // Each block consumes one low-band pixel and writes two pixels on each of its two rows.
        for (size_t x = 0; x < w / 2; ++x, low += bpp, row0 += 2 * bpp, row1 += 2 * bpp) {
            if constexpr (F == ZkiFormat::WaveletARGB32 || F == ZkiFormat::WaveletRGB24) {
                reader.refill();
                int32_t r = static_cast<int32_t>(reader.bit());
                // The details are kept so that the next two positions can add their code-B
                // differences to them.
                const int32_t a1 = reader.delta(a), a2 = reader.delta(a), a3 = reader.delta(a);
                putBlock(row0, row1, bpp, low[0], r, a1, a2, a3);
                for (size_t pos = 1; pos <= 2; ++pos) {
                    reader.refill();
                    r = static_cast<int32_t>(reader.bit());
                    const int32_t b1 = reader.delta(b), b2 = reader.delta(b), b3 = reader.delta(b);
                    putBlock(row0 + pos, row1 + pos, bpp, low[pos], r, a1 + b1, a2 + b2, a3 + b3);
                }
                if constexpr (F == ZkiFormat::WaveletARGB32) {
                    reader.refill();
                    r = static_cast<int32_t>(reader.bit());
                    const int32_t c1 = reader.delta(c), c2 = reader.delta(c), c3 = reader.delta(c);
                    putBlock(row0 + 3, row1 + 3, bpp, low[3], r, c1, c2, c3);
                } else {
                    // RGB24 codes no fourth position; the fourth byte of all four pixels is set to
                    // opaque.
                    row0[3] = row0[bpp + 3] = row1[3] = row1[bpp + 3] = 255;
                }
            } else {
                // LA8 codes its first position with code A, while L8 and A8 use code C.
                const DeltaLookup& first = F == ZkiFormat::WaveletLA8 ? a : c;
                reader.refill();
                int32_t r = static_cast<int32_t>(reader.bit());
                int32_t d1 = reader.delta(first), d2 = reader.delta(first), d3 = reader.delta(first);
                putBlock(row0, row1, bpp, low[0], r, d1, d2, d3);
                if constexpr (F == ZkiFormat::WaveletLA8) {
                    reader.refill();
                    r = static_cast<int32_t>(reader.bit());
                    d1 = reader.delta(c), d2 = reader.delta(c), d3 = reader.delta(c);
                    putBlock(row0 + 1, row1 + 1, bpp, low[1], r, d1, d2, d3);
                }
            }
        }
    }
}

void decodeCodedFace(ZkiFormat format, BitBuffer& reader, const uint8_t* low, uint8_t* face, size_t w,
                     size_t h) {
    // The default case serves both WaveletL8 and WaveletA8, which share the one-byte layout.
    switch (format) {
        case ZkiFormat::WaveletARGB32: decodeBlocks<ZkiFormat::WaveletARGB32>(reader, low, face, w, h); break;
        case ZkiFormat::WaveletRGB24: decodeBlocks<ZkiFormat::WaveletRGB24>(reader, low, face, w, h); break;
        case ZkiFormat::WaveletLA8: decodeBlocks<ZkiFormat::WaveletLA8>(reader, low, face, w, h); break;
        default: decodeBlocks<ZkiFormat::WaveletL8>(reader, low, face, w, h); break;
    }
}

// Sizes of the decoded output and of the largest low band, checked against the cap and
// against the fewest payload bits that the levels up to the first odd coded level need.
struct StreamPlan {
    // The size of every level, used only for the size cap.
    size_t outputBytes = 0;
    // Decoding stops with an error at the first odd coded level, so only the levels before
    // it need room; for every image that decodes this is the whole output.
    size_t reachableBytes = 0;
    // The largest low band among the counted levels, used to size the shared low-band buffer.
    size_t lowBandBytes = 0;
};

StreamPlan planStream(size_t payloadBytes, ZkiFormat format, int32_t width, int32_t height, int32_t levelCount,
                      size_t faces) {
    const size_t bpp = outputBytesPerPixel(format);
    const size_t payloadBits = payloadBytes * 8;
    StreamPlan plan;
    size_t minBits = 0;
    bool counting = true;
    // The loop runs smallest level first, matching the order of the payload.
    for (int32_t k = levelCount - 1; k >= 0; --k) {
        const size_t w = static_cast<size_t>(zkiLevelSide(width, k));
        const size_t h = static_cast<size_t>(zkiLevelSide(height, k));
        plan.outputBytes += w * h * bpp * faces;
        // The cap is checked after each level, so the running total stays far below the size_t
        // range.
        if (plan.outputBytes > kMaxWaveletBytes) throw std::runtime_error("zki: image too large");
        if (w == 1 || h == 1) {
            // Raw levels cost their bytes in full. Example: a 1x1 L8 level needs 8 bits per face.
            if (counting) minBits += w * h * rawBytesPerPixel(format) * 8 * faces;
        } else {
            // Once an odd level is met, that level and every larger one stop counting toward the
            // room and bit totals.
            if (w % 2 != 0 || h % 2 != 0) counting = false;
            if (counting) {
                plan.lowBandBytes = std::max(plan.lowBandBytes, (w / 2) * (h / 2) * bpp);
                // The cost is one refinement flag per face plus the fewest bits per block.
                // Example: a 4x4 L8 level costs 1 + 4 x 4 = 17 bits per face.
                minBits += (1 + (w / 2) * (h / 2) * minBlockBits(format)) * faces;
            }
        }
        if (counting) plan.reachableBytes += w * h * bpp * faces;
        // This check runs per level, so a huge header with a short payload fails before any buffer
        // is allocated.
        if (minBits > payloadBits) truncated();
    }
    return plan;
}

}  // namespace

// Each code gives its entries, the escape code string, the escape bit count and the escape bias.
const DeltaCode kDeltaA{kCodeA, std::size(kCodeA), "001111", 9, 255};
const DeltaCode kDeltaB{kCodeB, std::size(kCodeB), "0001011", 10, 510};
const DeltaCode kDeltaC{kCodeC, std::size(kCodeC), "0000", 9, 255};

// The tables are indexed by the next 12 stream bits. Because bits are read lowest first, a code's
// first character is bit 0 of the index.
DeltaLookup::DeltaLookup(const DeltaCode& code) : escapeBits(code.escapeBits), escapeBias(code.escapeBias) {
    if (escapeBits < 1 || escapeBits > 16) throw std::logic_error("zki: bad wavelet code");
    auto add = [this](std::string_view text, int32_t v) {
        if (text.empty() || text.size() > 12) throw std::logic_error("zki: bad wavelet code");
        uint32_t bits = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '0' && text[i] != '1') throw std::logic_error("zki: bad wavelet code");
            if (text[i] == '1') bits |= 1u << i;
        }
        // A code of length L fills every index whose low L bits match it. Example: the code "01"
        // gives bits 2 and fills indexes 2, 6, 10, … 4094, which is 1024 entries.
        for (uint32_t index = bits; index < 4096; index += 1u << text.size()) {
            // A second code landing on a filled index would make decoding ambiguous.
            if (length[index] != 0) throw std::logic_error("zki: wavelet code is not prefix-free");
            value[index] = static_cast<int16_t>(v);
            length[index] = static_cast<uint8_t>(text.size());
        }
    };
    for (size_t i = 0; i < code.count; ++i) {
        const DeltaEntry& entry = code.entries[i];
        const std::string_view text = entry.code;
        // Zero carries no sign bit. Other magnitudes become two codes, ending in 0 for the
        // positive value and 1 for the negative value.
        if (entry.value == 0) {
            add(text, 0);
        } else {
            add(std::string(text) + '0', entry.value);
            add(std::string(text) + '1', -entry.value);
        }
    }
    // The escape code is marked with the reserved kEscape value instead of a delta.
    add(code.escape, kEscape);
    for (uint8_t len : length) {
        // Every index must be filled, so any 12 bits decode to some entry.
        if (len == 0) throw std::logic_error("zki: wavelet code is incomplete");
    }
}

const DeltaLookup& lookupA() {
    // A function-local static builds each table once, on first use, with initialization guarded by
    // the language.
    static const DeltaLookup lookup(kDeltaA);
    return lookup;
}

const DeltaLookup& lookupB() {
    static const DeltaLookup lookup(kDeltaB);
    return lookup;
}

const DeltaLookup& lookupC() {
    static const DeltaLookup lookup(kDeltaC);
    return lookup;
}

uint32_t WaveletReader::peek(size_t position) const {
    // peek reads up to three bytes starting at the position's byte, so at least 17 bits are valid
    // after the shift. That covers a 12-bit lookup, and an escape payload of up to 16 bits, which
    // is peeked again at its own position.
    const size_t byte = position >> 3;
    uint32_t word = 0;
    // The comparisons come in this order so that size - byte cannot wrap; bytes past the end read
    // as zero.
    if (byte < size && size - byte >= 3) {
        word = uint32_t(data[byte]) | (uint32_t(data[byte + 1]) << 8) | (uint32_t(data[byte + 2]) << 16);
    } else {
        for (size_t i = 0; i < 3 && byte + i < size; ++i) word |= uint32_t(data[byte + i]) << (8 * i);
    }
    return word >> (position & 7);
}

void WaveletReader::advance(size_t bits) {
    bitPos += bits;
    // Bits read from past the end are accepted by peek, but the position that moved past them
    // fails here.
    if (bitPos > size * 8) truncated();
}

uint32_t WaveletReader::bit() {
    const uint32_t value = peek(bitPos) & 1;
    advance(1);
    return value;
}

int32_t WaveletReader::delta(const DeltaLookup& lookup) {
    const uint32_t index = peek(bitPos) & 0xFFF;
    const int32_t value = lookup.value[index];
    advance(lookup.length[index]);
    if (value != DeltaLookup::kEscape) return value;
    const uint32_t n = peek(bitPos) & ((1u << lookup.escapeBits) - 1);
    advance(static_cast<size_t>(lookup.escapeBits));
    return static_cast<int32_t>(n) - lookup.escapeBias;
}

std::vector<uint8_t> decodeWaveletStream(std::span<const uint8_t> bytes, ZkiFormat format, int32_t width,
                                         int32_t height, int32_t levelCount, int32_t faceCount) {
    if (!isWavelet(format)) throw std::invalid_argument("zki: not a wavelet format");
    // No levels or no faces decode to an empty buffer.
    if (levelCount < 1 || faceCount < 1) return {};
    const size_t widest = static_cast<size_t>(std::max(width, 1));
    const size_t tallest = static_cast<size_t>(std::max(height, 1));
    // Sides below 1 count as 1 for this cap.
    if (widest * tallest > kZkiMaxPixels) throw std::runtime_error("zki: image too large");

    const size_t faces = static_cast<size_t>(faceCount);
    const StreamPlan plan = planStream(bytes.size(), format, width, height, levelCount, faces);
    // The output is zero-filled and covers only the levels before the first odd coded level;
    // decoding throws on reaching that level.
    std::vector<uint8_t> out(plan.reachableBytes, 0);
    std::vector<uint8_t> low(plan.lowBandBytes, 0);

    const size_t bpp = outputBytesPerPixel(format);
    const size_t rawBpp = rawBytesPerPixel(format);
    // Raw levels advance bytePos, and coded levels advance bitPos, which starts where the raw
    // bytes end.
    WaveletReader reader{bytes.data(), bytes.size(), 0, 0};
    bool streamStarted = false;
    bool havePrevious = false;
    size_t previousOffset = 0, previousPixels = 0;
    size_t offset = 0;
    for (int32_t k = levelCount - 1; k >= 0; --k) {
        const size_t w = static_cast<size_t>(zkiLevelSide(width, k));
        const size_t h = static_cast<size_t>(zkiLevelSide(height, k));
        const size_t faceBytes = w * h * bpp;
        if (w == 1 || h == 1) {
            // All raw levels must come before the first coded level.
            if (streamStarted) throw std::runtime_error("zki: raw wavelet level after the bit stream started");
            const size_t rawBytes = w * h * rawBpp * faces;
            // Comparing against the remaining bytes avoids adding to the position before it is
            // checked.
            if (rawBytes > reader.size - reader.bytePos) truncated();
            const uint8_t* src = reader.data + reader.bytePos;
            uint8_t* dst = out.data() + offset;
            for (size_t i = 0; i < w * h * faces; ++i, src += rawBpp, dst += bpp) {
                std::memcpy(dst, src, rawBpp);
                // Raw RGB24 pixels are widened to four bytes with an opaque fourth byte.
                if (format == ZkiFormat::WaveletRGB24) dst[3] = 255;
            }
            reader.bytePos += rawBytes;
        } else {
            if (w % 2 != 0 || h % 2 != 0) throw std::runtime_error("zki: odd wavelet level size");
            const size_t lowPixels = (w / 2) * (h / 2);
            // A coded level's low band is the previous level in its entirety, one pixel per 2x2
            // block. Example: an 8x4 level needs a 4x2 previous level, which is 8 pixels.
            if (havePrevious && previousPixels != lowPixels) {
                throw std::runtime_error("zki: wavelet level size mismatch");
            }
            const size_t lowBytes = lowPixels * bpp;
            for (size_t f = 0; f < faces; ++f) {
                if (havePrevious) {
                    // Face f of the previous level lies at its offset plus f times the low band's
                    // size.
                    std::memcpy(low.data(), out.data() + previousOffset + f * lowBytes, lowBytes);
                } else {
                    // With no smaller level, the low band starts at zero and can only be set by
                    // refinement.
                    std::memset(low.data(), 0, lowBytes);
                }
                if (!streamStarted) {
                    // The bit stream begins on the byte boundary after the raw levels.
                    reader.bitPos = reader.bytePos * 8;
                    streamStarted = true;
                }
                // Each face opens a new buffer at the saved bit position, so faces follow one
                // another bit for bit.
                BitBuffer bits(reader.data, reader.size, reader.bitPos);
                // When the flag is set, every coded byte of each low-band pixel gets a code-C
                // delta, and the result wraps modulo 256.
                if (bits.bit() != 0) {
                    const size_t positions = codedPositions(format);
                    const DeltaLookup& c = lookupC();
                    for (size_t i = 0; i < lowBytes; i += bpp) {
                        for (size_t p = 0; p < positions; ++p) {
                            bits.refill();
                            low[i + p] = static_cast<uint8_t>(low[i + p] + bits.delta(c));
                        }
                        // Refinement does not code the RGB24 fourth byte, so it is set to opaque
                        // again.
                        if (format == ZkiFormat::WaveletRGB24) low[i + 3] = 255;
                    }
                }
                decodeCodedFace(format, bits, low.data(), out.data() + offset + f * faceBytes, w, h);
                // Saves where this face ended and fails if that lies past the payload.
                reader.bitPos = bits.finish();
            }
        }
        havePrevious = true;
        previousOffset = offset;
        previousPixels = w * h;
        // Levels are stacked smallest first with their faces back to back, the order in which
        // parseZki's cutFaces slices them.
        offset += faceBytes * faces;
    }
    return out;
}

}  // namespace tlm::assets
