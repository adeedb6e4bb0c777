/*
 * Builds wavelet-coded zki payloads whose decoded pixels are known, so tests can check a decoder
 * against them. encodeWaveletPayload walks the levels from the smallest to the full size. Levels
 * one pixel wide or high are copied into a raw section. Every other face goes to encodeFace, with
 * the next smaller level as its low band, or zeros for the smallest level. encodeFace may first
 * send a refined low band, then sends one bit and three details per 2x2 block and coded byte,
 * using solve and the prefix codes that makeCode parses from the tables; one BitWriter shared by
 * all faces packs them after the raw section.
 */
#include "support/zki_wavelet_encoder.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace tlm::test {

namespace {

// "magnitude:code" pairs of the three detail codes.
constexpr std::string_view kTableA =
    "0:100 1:1110 2:1010 3:0101 4:0010 5:11111 6:11010 7:11000 8:01111 9:01100 10:01000 "
    "11:00011 12:00000 13:111100 14:110110 15:101111 16:101101 17:011101 18:011010 19:010010 "
    "20:001101 21:000101 22:000011 23:1111010 24:1101110 25:1100110 26:1100100 27:1011100 "
    "28:1011000 29:0111000 30:0100111 31:0011101 32:0011001 33:0001001 34:0001000 35:11110111 "
    "36:11011111 37:11011110 38:11001011 39:10111011 40:10110011 41:01110011 42:01101111 "
    "43:01101110 44:01101100 45:01001100 46:00111000 47:00110000 48:00001010 49:00001001 "
    "50:111101101 51:110011111 52:110011101 53:110010101 54:101110101 55:101110100 "
    "56:101100100 57:011100100 58:011011011 59:010011011 60:001110011 61:001110010 "
    "62:001100010 63:000010111 64:000010001 65:000010000 66:1111011000 67:1100111101 "
    "68:1100111001 69:1100111000 70:1100101000 71:1011001011 72:0111001011 73:0111001010 "
    "74:0110110101 75:0110110100 76:0100110101 77:0100110100 78:0011000111 79:0011000110 "
    "80:0000101101 81:0000101100 82:11110110011 83:11110110010 84:11001111001 85:11001111000 "
    "86:11001010011 87:11001010010 88:10110010101 89:10110010100";
constexpr std::string_view kTableB =
    "0:11 1:01 2:100 3:1011 4:0010 5:10101 6:00110 7:00001 8:101001 9:001110 10:000110 "
    "11:000001 12:1010001 13:0011111 14:0001110 15:0001001 16:0000001 17:10100001 18:00111101 "
    "19:00011111 20:00010101 21:00010001 22:00000001 23:101000001 24:001111001 25:001111000 "
    "26:000111100 27:000101001 28:000100001 29:000000001 30:000000000 31:1010000000 "
    "32:0001111011 33:0001111010 34:0001010001 35:0001010000 36:0001000001 37:0001000000 "
    "38:10100000011 39:10100000010";
constexpr std::string_view kTableC =
    "0:1 1:010 2:0011 3:01101 4:00011 5:011101 6:001011 7:001000 8:0111111 9:0111100 "
    "10:0110011 11:0110000 12:0010100 13:0001011 14:0001000 15:0001001 16:01111011 17:01110001 "
    "18:01100011 19:01100010 20:00101010 21:00100111 22:00100101 23:00010100 24:00010101 "
    "25:011111001 26:011110101 27:011100111 28:011100100 29:011100000 30:011001001 "
    "31:011001000 32:011111010 33:001010110 34:001001101 35:001001100 36:001001001 "
    "37:001001000 38:0111110111 39:0111110110 40:0111110001 41:0111110000 42:0111101001 "
    "43:0111101000 44:0111001101 45:0111001011 46:0111000011 47:0110010101 48:0111001100 "
    "49:0111000010 50:0110010100 64:0111001010 127:011001011 128:001010111";

// One prefix code: the bit text of each listed magnitude, plus an escape prefix followed by
// escapeBits bits of value plus escapeBias for values the table lacks.
struct Code {
    std::map<int, std::string> bits;  // by magnitude
    std::string escape;
    int escapeBits;
    int escapeBias;
};

// Splits the table at spaces into magnitude:bits items; empty items from doubled spaces are
// skipped, and a magnitude listed twice keeps its later bits.
Code makeCode(std::string_view table, std::string escape, int escapeBits, int escapeBias) {
    Code code{{}, std::move(escape), escapeBits, escapeBias};
    size_t pos = 0;
    while (pos < table.size()) {
        size_t end = table.find(' ', pos);
        if (end == std::string_view::npos) end = table.size();
        std::string_view item = table.substr(pos, end - pos);
        pos = end + 1;
        if (item.empty()) continue;
        size_t colon = item.find(':');
        code.bits[std::stoi(std::string(item.substr(0, colon)))] = std::string(item.substr(colon + 1));
    }
    return code;
}

// Each code is parsed once, on the first call; any name other than 'A', 'B' or 'C' throws
// std::invalid_argument.
const Code& codeFor(char name) {
    static const Code a = makeCode(kTableA, "001111", 9, 255);
    static const Code b = makeCode(kTableB, "0001011", 10, 510);
    static const Code c = makeCode(kTableC, "0000", 9, 255);
    switch (name) {
        case 'A': return a;
        case 'B': return b;
        case 'C': return c;
    }
    throw std::invalid_argument("no detail code " + std::string(1, name));
}

// Packs bits lowest first: stream bit i lands in bit i % 8 of byte i / 8, and a new zero byte
// starts every eight bits, so the last byte is zero-padded. put("101") gives one byte of value 5
// with count 3; any character other than '1' writes a 0.
class BitWriter {
public:
    void put(std::string_view bits) {
        for (char c : bits) {
            if (count_ % 8 == 0) bytes_.push_back('\0');
            if (c == '1') bytes_.back() = static_cast<char>(bytes_.back() | (1 << (count_ % 8)));
            ++count_;
        }
    }
    void bit(int value) { put(value ? "1" : "0"); }
    void detail(char code, int value) { put(detailBits(code, value)); }
    size_t count() const { return count_; }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
    size_t count_ = 0;
};

// Representative of v modulo 512 within -255..256; adding 512 to one detail value
// changes no output byte.
int wrap512(int v) { return ((v + 255) % 512 + 512) % 512 - 255; }

// A byte difference as a value within -128..127.
int wrap256(int v) { return ((v + 128) % 256 + 256) % 256 - 128; }

// The low-band byte fits the four wanted bytes when their sum minus four times it is
// -2, -1, 0 or 1 modulo 256.
bool fits(int low, const int t[4]) {
    // Example: low 10 with wanted 10, 10, 10, 11 gives 41 - 40 = 1, which fits; wanted 12, 12, 12,
    // 12 gives 8, which does not.
    int c = wrap256(t[0] + t[1] + t[2] + t[3] - 4 * low);
    return c >= -2 && c <= 1;
}

struct Details {
    int r;
    int d[3];
};

// Solves the inverse transform for the bit and three details that turn the low-band
// byte into the four wanted bytes.
Details solve(int low, const int t[4]) {
    // Trace for low 10 and wanted 10, 10, 10, 11: e is 0, 0, 0, 1, c is 1 so r = 1 and q = 0, f is
    // 1, and the details are -1, -1, 0.
    int e[4];
    for (int i = 0; i < 4; ++i) e[i] = t[i] - low;
    const int sum3 = e[1] + e[2] + e[3];
    const int c = wrap256(e[0] + sum3);
    // c = r - 2q, with r the bit and q the parity of the details' sum.
    const int r = (c == 1 || c == -1) ? 1 : 0;
    const int q = c < 0 ? 1 : 0;
    const int f = sum3 + q;
    Details out{r, {wrap512(e[1] - f), wrap512(e[2] - f), wrap512(e[3] - f)}};

    // Runs the inverse transform, where half rounds toward minus infinity (half(-3) is -2), and
    // compares each byte modulo 256; the trace above rebuilds 10, 10, 10, 11, and any mismatch
    // throws std::logic_error.
    const int s = out.d[0] + out.d[1] + out.d[2];
    auto half = [](int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
    const int got[4] = {low + r + half(s), low + half(out.d[0] - out.d[1] - out.d[2]),
                        low + half(out.d[1] - out.d[0] - out.d[2]), low + half(out.d[2] - out.d[0] - out.d[1])};
    for (int i = 0; i < 4; ++i) {
        if (((got[i] - t[i]) & 255) != 0) throw std::logic_error("wavelet encoder: unsolvable block");
    }
    return out;
}

// For RGB24 a pixel holds four bytes but only the first three are sent raw or coded, so byte 3
// never reaches the payload.
struct Layout {
    size_t pixelBytes;
    size_t rawBytes;
    size_t codedBytes;  // byte positions that carry details and refinements
};

Layout layoutOf(uint8_t format) {
    switch (format) {
        case kWavArgb32: return {4, 4, 4};
        case kWavRgb24: return {4, 3, 3};
        case kWavLa8: return {2, 2, 2};
        case kWavL8:
        case kWavA8: return {1, 1, 1};
    }
    throw std::invalid_argument("wavelet encoder: not a wavelet format");
}

// The code of the details of byte position p.
char detailCode(uint8_t format, size_t p) {
    // ARGB32 and RGB24 use A for byte 0, B for bytes 1 and 2 and C for byte 3; LA8 uses A then C;
    // L8 and A8 use only C.
    if (format == kWavArgb32 || format == kWavRgb24) return p == 0 ? 'A' : p <= 2 ? 'B' : 'C';
    if (format == kWavLa8) return p == 0 ? 'A' : 'C';
    return 'C';
}

// Codes one w x h face (both sides even) against its (w/2) x (h/2) low band; low is taken by value
// because a refinement replaces it before the block pass.
void encodeFace(BitWriter& out, uint8_t format, const Layout& layout, std::string low, const std::string& face,
                size_t w, size_t h, size_t& refinedFaces) {
    const size_t lw = w / 2, lh = h / 2;
    // Fills t with byte p of the block's four pixels in the order top-left, top-right,
    // bottom-left, bottom-right, which is the order solve and its check use.
    auto wanted = [&](size_t x, size_t y, size_t p, int t[4]) {
        const size_t row = w * layout.pixelBytes;
        const size_t at = 2 * y * row + 2 * x * layout.pixelBytes + p;
        t[0] = static_cast<uint8_t>(face[at]);
        t[1] = static_cast<uint8_t>(face[at + layout.pixelBytes]);
        t[2] = static_cast<uint8_t>(face[at + row]);
        t[3] = static_cast<uint8_t>(face[at + row + layout.pixelBytes]);
    };

    // Refine the low band when some block cannot be reached from it.
    std::string refined = low;
    bool refine = false;
    for (size_t y = 0; y < lh; ++y) {
        for (size_t x = 0; x < lw; ++x) {
            for (size_t p = 0; p < layout.codedBytes; ++p) {
                int t[4];
                wanted(x, y, p, t);
                char& l = refined[(y * lw + x) * layout.pixelBytes + p];
                if (!fits(static_cast<uint8_t>(l), t)) {
                    refine = true;
                    // The rounded average always fits: a block sum of 4k + m leaves 0, 1, -2 or -1
                    // for m = 0 to 3. For example, a sum of 41 gives 43 / 4 = 10, leaving 1.
                    l = static_cast<char>(((t[0] + t[1] + t[2] + t[3] + 2) / 4) & 255);
                }
            }
        }
    }
    // The flag bit comes first. When it is set, a C-coded difference follows for every coded byte
    // of the low band, zero for bytes left unchanged, each wrapped into -128..127.
    out.bit(refine ? 1 : 0);
    if (refine) {
        ++refinedFaces;
        for (size_t i = 0; i < lw * lh; ++i) {
            for (size_t p = 0; p < layout.codedBytes; ++p) {
                const size_t at = i * layout.pixelBytes + p;
                out.detail('C', wrap256(static_cast<uint8_t>(refined[at]) - static_cast<uint8_t>(low[at])));
            }
        }
        // Blocks are then solved against the refined band, the one those differences rebuild.
        low = refined;
    }

    for (size_t y = 0; y < lh; ++y) {
        for (size_t x = 0; x < lw; ++x) {
            // first keeps byte 0's details of this block; code B bytes are sent relative to them,
            // so byte 0 must be coded before bytes 1 and 2.
            int first[3] = {0, 0, 0};
            for (size_t p = 0; p < layout.codedBytes; ++p) {
                int t[4];
                wanted(x, y, p, t);
                const Details d = solve(static_cast<uint8_t>(low[(y * lw + x) * layout.pixelBytes + p]), t);
                const char code = detailCode(format, p);
                out.bit(d.r);
                for (int i = 0; i < 3; ++i) {
                    // Code B details are sent as the difference from byte 0's details.
                    out.detail(code, code == 'B' ? wrap512(d.d[i] - first[i]) : d.d[i]);
                    if (p == 0) first[i] = d.d[i];
                }
            }
        }
    }
}

}  // namespace

size_t waveletPixelBytes(uint8_t format) { return layoutOf(format).pixelBytes; }

std::string packBits(std::string_view bits) {
    BitWriter w;
    w.put(bits);
    return w.bytes();
}

// A listed magnitude sends its table bits, followed for nonzero values by a sign bit: 0 for
// positive, 1 for negative. Otherwise the escape prefix is followed by value + bias in escapeBits
// bits, lowest first. Code C covers -255..256 this way, so 60, absent from its table, becomes the
// escape and 315 in nine bits. A value outside the range throws.
std::string detailBits(char name, int value) {
    const Code& code = codeFor(name);
    auto entry = code.bits.find(value < 0 ? -value : value);
    if (entry != code.bits.end()) {
        if (value == 0) return entry->second;
        return entry->second + (value > 0 ? '0' : '1');
    }
    const int n = value + code.escapeBias;
    if (n < 0 || n >= (1 << code.escapeBits)) throw std::invalid_argument("wavelet encoder: value out of range");
    std::string bits = code.escape;
    for (int i = 0; i < code.escapeBits; ++i) bits += ((n >> i) & 1) ? '1' : '0';
    return bits;
}

// Faces are stored one after another. Each output byte is (sum + 2) / 4 of its 2x2 block, so sums
// of 41 and 1020 give 10 and 255. Odd sides drop the last row or column.
std::string averagedLevel(const std::string& level, size_t width, size_t height, size_t faceCount,
                          size_t pixelBytes) {
    const size_t w = width / 2, h = height / 2;
    std::string out(w * h * pixelBytes * faceCount, '\0');
    for (size_t f = 0; f < faceCount; ++f) {
        const std::string_view face = std::string_view(level).substr(f * width * height * pixelBytes);
        for (size_t y = 0; y < h; ++y) {
            for (size_t x = 0; x < w; ++x) {
                for (size_t p = 0; p < pixelBytes; ++p) {
                    auto at = [&](size_t ax, size_t ay) {
                        return static_cast<uint8_t>(face[(ay * width + ax) * pixelBytes + p]);
                    };
                    const int sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) +
                                    at(2 * x + 1, 2 * y + 1);
                    out[f * w * h * pixelBytes + (y * w + x) * pixelBytes + p] = static_cast<char>((sum + 2) / 4);
                }
            }
        }
    }
    return out;
}

WaveletPayload encodeWaveletPayload(uint8_t format, int width, int height, int faceCount,
                                    const std::vector<std::string>& levels) {
    const Layout layout = layoutOf(format);
    WaveletPayload result;
    std::string raw;
    BitWriter stream;
    bool coded = false;
    // k counts down from the last level, so the smallest level is coded first; an empty levels
    // vector yields an empty payload.
    for (size_t k = levels.size(); k-- > 0;) {
        // Sides at level k are the full sides shifted right by k, never below 1; shifts of 31 or
        // more are pinned to 1 so the shift stays defined on int.
        const size_t w = static_cast<size_t>(std::max(1, k >= 31 ? 1 : width >> k));
        const size_t h = static_cast<size_t>(std::max(1, k >= 31 ? 1 : height >> k));
        const size_t faceBytes = w * h * layout.pixelBytes;
        if (levels[k].size() != faceBytes * static_cast<size_t>(faceCount)) {
            throw std::invalid_argument("wavelet encoder: level " + std::to_string(k) + " has the wrong size");
        }
        for (size_t f = 0; f < static_cast<size_t>(faceCount); ++f) {
            const std::string face = levels[k].substr(f * faceBytes, faceBytes);
            // Levels with a side of 1 are sent raw, taking the first rawBytes bytes of each pixel.
            // Since levels go smallest first, every raw level must come before the first coded
            // one.
            if (w == 1 || h == 1) {
                if (coded) throw std::invalid_argument("wavelet encoder: raw level after coded levels");
                for (size_t i = 0; i < w * h; ++i) raw += face.substr(i * layout.pixelBytes, layout.rawBytes);
                continue;
            }
            if (w % 2 != 0 || h % 2 != 0) throw std::invalid_argument("wavelet encoder: odd coded level");
            coded = true;
            const size_t lowBytes = (w / 2) * (h / 2) * layout.pixelBytes;
            // The low band is this face's slice of the next smaller level, handled earlier in this
            // loop, or zeros when k is the last level.
            std::string low = k + 1 < levels.size() ? levels[k + 1].substr(f * lowBytes, lowBytes)
                                                    : std::string(lowBytes, '\0');
            encodeFace(stream, format, layout, low, face, w, h, result.refinedFaces);
        }
    }
    result.rawBytes = raw.size();
    result.streamBits = stream.count();
    // The raw section comes first, then the bit stream that all coded faces share, with its last
    // byte zero-padded.
    result.bytes = raw + stream.bytes();
    return result;
}

}  // namespace tlm::test
