/*
 * Writes roq streams for tests. RoqCodes packs a frame's 2-bit block codes into 16-bit words,
 * eight codes to a word, with each code's argument bytes following in the data. RoqWriter appends
 * chunks, each holding an id, a size, a 16-bit argument and data, in the order its methods are
 * called. The header chunk comes from the constructor. Audio chunks are DPCM: each byte's squared
 * magnitude is added to or subtracted from a running predictor. roqPattern builds on these to make
 * a clip of bouncing squares with a sine tone. Each frame it writes audio, then, every eighth
 * frame, a codebook, then the frame codes, and it draws on the two previous pictures to decide
 * which blocks may be kept.
 */
#include "support/roq_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "support/bytes.hpp"

namespace tlm::test {

RoqCodes& RoqCodes::skip() {
    code(0);
    return *this;
}

RoqCodes& RoqCodes::motion(uint8_t vector) {
    code(1);
    data_.push_back(static_cast<char>(vector));
    return *this;
}

RoqCodes& RoqCodes::cell4(uint8_t index) {
    code(2);
    data_.push_back(static_cast<char>(index));
    return *this;
}

RoqCodes& RoqCodes::split() {
    code(3);
    return *this;
}

RoqCodes& RoqCodes::split4(const RoqCell4& cells) {
    code(3);
    for (uint8_t c : cells) data_.push_back(static_cast<char>(c));
    return *this;
}

// A new code word is reserved at the end of the data only when the current word is full. Argument
// bytes pushed after it land behind that word, so a word can sit ahead of several codes'
// arguments. Codes fill a word from the top bits down. For example, skip then motion put 0 in bits
// 14-15 and 1 in bits 12-13, so the word is 0x1000 (stored as bytes 00 10), followed by the vector
// byte.
void RoqCodes::code(int value) {
    if (pairsLeft_ == 0) {
        wordAt_ = data_.size();
        data_.append(2, '\0');
        pairsLeft_ = 8;
    }
    --pairsLeft_;
    uint16_t word = static_cast<uint8_t>(data_[wordAt_]) | (static_cast<uint8_t>(data_[wordAt_ + 1]) << 8);
    word = static_cast<uint16_t>(word | (value << (2 * pairsLeft_)));
    data_[wordAt_] = static_cast<char>(word & 0xFF);
    data_[wordAt_ + 1] = static_cast<char>(word >> 8);
}

// Uses the four-argument chunk so that the size field is 0xFFFFFFFF rather than the length of the
// empty data; fps goes in the argument.
RoqWriter::RoqWriter(uint16_t fps) { chunk(0x1084, 0xFFFFFFFF, fps, {}); }

RoqWriter& RoqWriter::info(uint16_t width, uint16_t height) {
    return chunk(0x1001, 0, Bytes().u16(width).u16(height).u16(8).u16(4).str());
}

RoqWriter& RoqWriter::codebook(const std::vector<RoqCell2>& cells2, const std::vector<RoqCell4>& cells4) {
    // At least one 2x2 cell is required, and at most 256 of each kind.
    if (cells2.empty() || cells2.size() > 256 || cells4.size() > 256) {
        throw std::invalid_argument("roq writer: a codebook holds 1 to 256 2x2 cells and up to 256 4x4 cells");
    }
    Bytes data;
    for (const RoqCell2& c : cells2) data.u8(c.y[0]).u8(c.y[1]).u8(c.y[2]).u8(c.y[3]).u8(c.u).u8(c.v);
    for (const RoqCell4& c : cells4) data.u8(c[0]).u8(c[1]).u8(c[2]).u8(c[3]);
    // A count of 256 wraps to 0 in its byte: 256 2x2 cells and 5 4x4 cells give the argument
    // 0x0005.
    const auto argument = static_cast<uint16_t>(((cells2.size() & 0xFF) << 8) | (cells4.size() & 0xFF));
    return chunk(0x1002, argument, data.str());
}

RoqWriter& RoqWriter::frame(const RoqCodes& codes, int8_t meanX, int8_t meanY) {
    // meanX goes in the high byte and meanY in the low byte, each as its two's-complement byte;
    // for example, -1 and 2 give 0xFF02.
    const auto argument = static_cast<uint16_t>((static_cast<uint8_t>(meanX) << 8) | static_cast<uint8_t>(meanY));
    return chunk(0x1011, argument, codes.data());
}

// The low 7 bits square to the step and bit 0x80 makes it negative. For example, 0x85 moves the
// predictor by -25. The result is clamped to the int16 range, and the largest single step is 127²
// = 16129.
int roqDpcmStep(int predictor, uint8_t b) {
    const int m = b & 0x7F;
    return std::clamp(predictor + ((b & 0x80) ? -m * m : m * m), -32768, 32767);
}

namespace {

// The byte whose step from `predictor` lands closest to `target`.
uint8_t closestByte(int predictor, int target) {
    // Only magnitudes within 1 of the rounded square root of the distance are tried. For example,
    // predictor 0 and target 100 give root 10, and byte 0x0A hits the target exactly.
    const int root = static_cast<int>(std::lround(std::sqrt(std::abs(target - predictor))));
    uint8_t best = 0;
    // Byte 0 (no step) is the starting guess, and a candidate must be strictly better to replace
    // it, so a target equal to the predictor gives 0.
    int bestError = std::abs(target - predictor);
    for (int m = std::max(0, root - 1); m <= std::min(127, root + 1); ++m) {
        for (int sign : {0, 0x80}) {
            const auto b = static_cast<uint8_t>(sign | m);
            const int error = std::abs(roqDpcmStep(predictor, b) - target);
            if (error < bestError) {
                best = b;
                bestError = error;
            }
        }
    }
    return best;
}

}  // namespace

RoqWriter& RoqWriter::mono(const std::vector<int16_t>& samples) {
    // The first sample seeds the predictor and travels in the argument, so the first byte encodes
    // a zero step and comes out as 0. Empty input writes a chunk with argument 0 and no data.
    const int16_t first = samples.empty() ? 0 : samples[0];
    int predictor = first;
    std::string data;
    for (int16_t s : samples) {
        const uint8_t b = closestByte(predictor, s);
        predictor = roqDpcmStep(predictor, b);
        data.push_back(static_cast<char>(b));
    }
    return chunk(0x1020, static_cast<uint16_t>(first), data);
}

RoqWriter& RoqWriter::stereo(const std::vector<int16_t>& samples) {
    // Each channel's predictor starts at the high byte of its first sample. For example, a left
    // sample of 1000 (0x03E8) gives high byte 3 and a starting predictor of 768. Both high bytes
    // are packed into the argument.
    const uint8_t leftHigh = samples.size() > 0 ? static_cast<uint16_t>(samples[0]) >> 8 : 0;
    const uint8_t rightHigh = samples.size() > 1 ? static_cast<uint16_t>(samples[1]) >> 8 : 0;
    int predictors[2] = {static_cast<int16_t>(leftHigh << 8), static_cast<int16_t>(rightHigh << 8)};
    std::string data;
    for (size_t i = 0; i < samples.size(); ++i) {
        // Samples alternate left and right, so even indices step the left predictor and odd
        // indices step the right one.
        int& p = predictors[i & 1];
        const uint8_t b = closestByte(p, samples[i]);
        p = roqDpcmStep(p, b);
        data.push_back(static_cast<char>(b));
    }
    return chunk(0x1021, static_cast<uint16_t>((leftHigh << 8) | rightHigh), data);
}

RoqWriter& RoqWriter::chunk(uint16_t id, uint32_t size, uint16_t argument, std::string_view data) {
    bytes_ += Bytes().u16(id).u32(size).u16(argument).raw(data).str();
    return *this;
}

RoqWriter& RoqWriter::chunk(uint16_t id, uint16_t argument, std::string_view data) {
    return chunk(id, static_cast<uint32_t>(data.size()), argument, data);
}

// Luma uses weights 0.299, 0.587 and 0.114 and fills all four Y values, so the cell is flat. U and
// V are the blue and red differences, scaled and offset by 128. For example, white gives Y 255, U
// 128 and V 128.
RoqCell2 roqFlatCell(uint8_t r, uint8_t g, uint8_t b) {
    const float y = 0.299f * r + 0.587f * g + 0.114f * b;
    const auto byte = [](float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    const uint8_t luma = byte(y);
    return {{luma, luma, luma, luma}, byte((b - y) / 1.772f + 128), byte((r - y) / 1.402f + 128)};
}

namespace {

// Picture colour indices 0..4 select these codebook cells, so they must stay fixed in every
// generation.
constexpr int kColours = 5;  // the background and four squares, cells 0..4 of every codebook

struct Square {
    int x, y, vx, vy;  // in units of 2 pixels
};

// A triangle wave from 0 up to range and back down. For example, range 5 has period 10, and p = 7
// gives 10 - 7 = 3. A range of 0 or less pins the position at 0.
int bounce(int p, int range) {
    if (range <= 0) return 0;
    const int period = 2 * range;
    p %= period;
    return p <= range ? p : period - p;
}

// Colour index of every pixel of frame f: the last square covering it, else 0.
std::vector<uint8_t> picture(int width, int height, int frame) {
    // The side is a quarter of the shorter edge, rounded down to an even number, and at least 2.
    // For example, 64 x 48 gives 12.
    const int side = std::max(2, std::min(width, height) / 4 / 2 * 2);
    static const Square kSquares[] = {{0, 0, 1, 1}, {7, 3, 2, 1}, {2, 11, 1, 3}, {13, 5, 3, 2}};
    std::vector<uint8_t> colours(size_t(width) * size_t(height), 0);
    for (int s = 0; s < 4; ++s) {
        const Square& q = kSquares[s];
        // Positions are in 2-pixel units and then doubled, so squares always start on even pixels.
        // With an even side, every 2x2 cell holds one colour.
        const int x = 2 * bounce(q.x + q.vx * frame, (width - side) / 2);
        const int y = 2 * bounce(q.y + q.vy * frame, (height - side) / 2);
        for (int py = y; py < std::min(height, y + side); ++py) {
            for (int px = x; px < std::min(width, x + side); ++px) colours[size_t(py) * width + px] = uint8_t(s + 1);
        }
    }
    return colours;
}

// The codebook of generation g: cells 0..4 are the picture's colours, the rest vary.
void writeCodebook(RoqWriter& out, int generation) {
    static const uint8_t kRgb[kColours][3] = {{20, 30, 90}, {230, 40, 40}, {40, 200, 60}, {240, 220, 40}, {250, 250, 250}};
    std::vector<RoqCell2> cells2;
    std::vector<RoqCell4> cells4;
    for (int i = 0; i < 256; ++i) {
        if (i < kColours) {
            cells2.push_back(roqFlatCell(kRgb[i][0], kRgb[i][1], kRgb[i][2]));
        } else {
            // Cells 5 and up shift with the generation, wrapping in a byte, so each codebook
            // differs from the last beyond the fixed colours.
            const auto base = static_cast<uint8_t>(i + 17 * generation);
            cells2.push_back({{base, uint8_t(base + 8), uint8_t(base + 16), uint8_t(base + 24)},
                              uint8_t(i * 3 + generation), uint8_t(255 - i)});
        }
        const auto c = static_cast<uint8_t>(i);
        // 4x4 cell i is four copies of 2x2 cell i, so for i below 5 it is a flat square of colour
        // i.
        cells4.push_back({c, c, c, c});
    }
    out.codebook(cells2, cells4);
}

struct Frames {
    int width, height;
    const std::vector<uint8_t>* now;
    const std::vector<uint8_t>* before;   // frame f - 1, or null
    const std::vector<uint8_t>* before2;  // frame f - 2, or null (then the decoder holds f - 1)

    // True when the n x n block at (x, y) reads the same in the frame and in both buffers.
    bool still(int x, int y, int n) const {
        // Frame 0 has no earlier picture, so nothing is kept there. From frame 1 on, a block
        // counts as still only if it also matches the picture two back, or the one before when no
        // older picture exists. The check is clipped to the frame.
        if (!before) return false;
        const auto* older = before2 ? before2 : before;
        for (int py = y; py < std::min(height, y + n); ++py) {
            for (int px = x; px < std::min(width, x + n); ++px) {
                const size_t i = size_t(py) * width + px;
                if ((*now)[i] != (*before)[i] || (*now)[i] != (*older)[i]) return false;
            }
        }
        return true;
    }
    // The colour of the whole block, or -1 when it holds several.
    int uniform(int x, int y, int n) const {
        // Pixels past the frame's edge read as colour 0 through at(), so a block hanging off the
        // edge is uniform only if its inside is background.
        const int c = at(x, y);
        for (int py = y; py < y + n; ++py) {
            for (int px = x; px < x + n; ++px) {
                if (at(px, py) != c) return -1;
            }
        }
        return c;
    }
    int at(int x, int y) const { return x < width && y < height ? (*now)[size_t(y) * width + x] : 0; }
};

void keep(RoqCodes& codes, int x, int y, int frame) {
    // Alternates skip and motion 0x88 in a checkerboard of 4-pixel cells that flips each frame.
    if ((x / 4 + y / 4 + frame) % 2 == 0) {
        codes.skip();
    } else {
        codes.motion(0x88);
    }
}

void block(RoqCodes& codes, const Frames& f, int x, int y, int frame) {
    // A block wholly outside the frame is kept rather than coded, which still spends one code on
    // it.
    if (x >= f.width || y >= f.height || f.still(x, y, 8)) return keep(codes, x, y, frame);
    if (const int c = f.uniform(x, y, 8); c >= 0) {
        codes.cell4(uint8_t(c));
        return;
    }
    codes.split();
    for (int q = 0; q < 4; ++q) {
        const int qx = x + (q & 1) * 4;
        const int qy = y + (q >> 1) * 4;
        if (f.still(qx, qy, 4)) {
            keep(codes, qx, qy, frame);
        } else if (const int c = f.uniform(qx, qy, 4); c >= 0) {
            codes.cell4(uint8_t(c));
        } else {
            // The four 2x2 cells are taken in row order from each cell's top-left pixel; the even
            // square positions make each of those cells one colour.
            codes.split4({uint8_t(f.at(qx, qy)), uint8_t(f.at(qx + 2, qy)), uint8_t(f.at(qx, qy + 2)),
                          uint8_t(f.at(qx + 2, qy + 2))});
        }
    }
}

}  // namespace

std::string roqPattern(int width, int height, int frames, int fps, bool stereo) {
    if (width < 1 || height < 1 || width > 4096 || height > 4096 || fps < 1) {
        throw std::invalid_argument("roq writer: bad pattern size");
    }
    RoqWriter out(static_cast<uint16_t>(fps));
    out.info(static_cast<uint16_t>(width), static_cast<uint16_t>(height));
    std::vector<uint8_t> pictures[3];
    long sample = 0;
    constexpr double kTwoPi = 6.283185307179586;
    for (int frame = 0; frame < frames; ++frame) {
        // The end sample is cumulative at 22050 Hz, so rounding does not drift. For example, at 30
        // fps frame 0 ends at sample 735 and frame 1 at sample 1470.
        const long end = long(frame + 1) * 22050 / fps;
        std::vector<int16_t> samples;
        for (; sample < end; ++sample) {
            const double t = double(sample) / 22050;
            // A 440 Hz tone, with a 660 Hz tone interleaved as the right channel when stereo.
            samples.push_back(int16_t(8000 * std::sin(kTwoPi * 440 * t)));
            if (stereo) samples.push_back(int16_t(6000 * std::sin(kTwoPi * 660 * t)));
        }
        stereo ? out.stereo(samples) : out.mono(samples);
        // A codebook goes right before its frame, as outside readers expect.
        if (frame % 8 == 0) writeCodebook(out, frame / 8);

        pictures[frame % 3] = picture(width, height, frame);
        // The three pictures form a ring. For example, at frame 4 the current picture is slot 1,
        // frame 3 is slot (4 + 2) % 3 = 0 and frame 2 is slot (4 + 1) % 3 = 2.
        const Frames f{width, height, &pictures[frame % 3], frame >= 1 ? &pictures[(frame + 2) % 3] : nullptr,
                       frame >= 2 ? &pictures[(frame + 1) % 3] : nullptr};
        RoqCodes codes;
        // Blocks are coded per 16x16 area, in the order top-left, top-right, bottom-left,
        // bottom-right of its 8x8 quarters.
        for (int y = 0; y < height; y += 16) {
            for (int x = 0; x < width; x += 16) {
                block(codes, f, x, y, frame);
                block(codes, f, x + 8, y, frame);
                block(codes, f, x, y + 8, frame);
                block(codes, f, x + 8, y + 8, frame);
            }
        }
        out.frame(codes);
    }
    return out.bytes();
}

}  // namespace tlm::test
