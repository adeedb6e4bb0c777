/*
 * Decodes a RoQ video held whole in memory, one picture per nextFrame call. nextFrame walks the
 * chunks from offset_ and hands each one on: info chunks size the pixel buffers, codebook chunks
 * fill the 2x2 and 4x4 cell tables, and sound chunks append to audio. It stops at each video
 * chunk, which vq paints into current_ from cells and from blocks copied out of previous_. vq then
 * fills rgba and swaps the two buffers, so the finished picture becomes the source for the next
 * one's copies. Codebook entries stay until a later codebook overwrites them.
 */
#include "video/roq.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "util/le.hpp"

namespace tlm::video {
namespace {

constexpr uint16_t kSignature = 0x1084;
constexpr uint16_t kInfo = 0x1001;
constexpr uint16_t kCodebook = 0x1002;
constexpr uint16_t kFrame = 0x1011;
constexpr uint16_t kSoundMono = 0x1020;
constexpr uint16_t kSoundStereo = 0x1021;
constexpr uint32_t kSignatureSize = 0xFFFFFFFF;
// Sides above this would let a file size the pictures at will.
constexpr int kMaxSide = 4096;

uint8_t toByte(float v) {
    const int i = static_cast<int>(v + 0.5f);
    return static_cast<uint8_t>(std::clamp(i, 0, 255));
}

}  // namespace

RoqDecoder::RoqDecoder(std::vector<uint8_t> file) : file_(std::move(file)) {
    if (file_.size() < 8 || util::loadU16(&file_[0]) != kSignature || util::loadU32(&file_[2]) != kSignatureSize) {
        throw std::runtime_error("not a RoQ file");
    }
    // A zero rate in the header becomes 1.
    fps = std::max<int32_t>(1, util::loadU16(&file_[6]));
}

bool RoqDecoder::nextFrame() {
    // Each chunk is an 8-byte header (16-bit id, 32-bit data size, 16-bit argument) followed by
    // its data; data running past the file's end stops decoding.
    while (file_.size() - offset_ >= 8) {
        const uint8_t* header = file_.data() + offset_;
        const uint16_t id = util::loadU16(header);
        const uint32_t size = util::loadU32(header + 2);
        const uint16_t argument = util::loadU16(header + 6);
        if (id == kSignature && size == kSignatureSize) {
            offset_ += 8;  // a later signature: no data
            continue;
        }
        if (uint64_t(size) > uint64_t(file_.size() - offset_ - 8)) return false;
        const uint8_t* data = header + 8;
        offset_ += 8 + size_t(size);
        switch (id) {
        case kInfo: info(data, size); break;
        case kCodebook: codebook(data, size, argument); break;
        // Returns after each video chunk, so any chunks before it have already been applied.
        case kFrame: vq(data, size, argument); return true;
        case kSoundMono: sound(data, size, argument, 1); break;
        case kSoundStereo: sound(data, size, argument, 2); break;
        default: break;
        }
    }
    return false;
}

void RoqDecoder::info(const uint8_t* data, size_t size) {
    if (size < 4) return;
    const int w = util::loadU16(data);
    const int h = util::loadU16(data + 2);
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) throw std::runtime_error("RoQ: bad size");
    if (w == width && h == height) return;
    width = w;
    height = h;
    const size_t pixels = size_t(w) * size_t(h);
    current_.assign(pixels * 3, 0);
    previous_.assign(pixels * 3, 0);
    // Alpha is set to 255 once here; vq writes only the three colour bytes.
    rgba.assign(pixels * 4, 255);
}

void RoqDecoder::codebook(const uint8_t* data, size_t size, uint16_t argument) {
    // The argument's high byte counts 2x2 cells (0 meaning 256) and its low byte 4x4 cells. A zero
    // low byte means 256 only if the chunk holds more than the 2x2 cells: argument 0 with size
    // 1536 gives 256 and 0.
    const size_t count2 = (argument >> 8) == 0 ? 256 : (argument >> 8);
    size_t count4 = argument & 0xFF;
    if (count4 == 0) count4 = size > 6 * count2 ? 256 : 0;
    if (size < 6 * count2 + 4 * count4) throw std::runtime_error("RoQ: codebook larger than its chunk");
    for (size_t i = 0; i < count2; ++i) {
        const uint8_t* c = data + 6 * i;
        // Each 2x2 cell is four luma bytes plus shared u and v, converted to RGB and rounded and
        // clamped by toByte.
        const float u = float(c[4]) - 128.0f;
        const float v = float(c[5]) - 128.0f;
        for (int p = 0; p < 4; ++p) {
            const float y = c[p];
            cells2_[i][p] = {toByte(y + 1.402f * v), toByte(y - 0.34414f * u - 0.71414f * v), toByte(y + 1.772f * u)};
        }
    }
    const uint8_t* cells4 = data + 6 * count2;
    for (size_t i = 0; i < count4; ++i) {
        std::copy_n(cells4 + 4 * i, 4, cells4_[i].begin());
    }
}

void RoqDecoder::vq(const uint8_t* data, size_t size, uint16_t argument) {
    if (width == 0) throw std::runtime_error("RoQ: video before the info chunk");
    at_ = data;
    end_ = data + size;
    word_ = 0;
    pairsLeft_ = 0;
    exhausted_ = false;
    // The argument's bytes are signed mean offsets subtracted from every motion vector.
    meanX_ = static_cast<int8_t>(argument >> 8);
    meanY_ = static_cast<int8_t>(argument & 0xFF);

    // The picture is covered in 16x16 macroblocks, each taken as four 8x8 blocks; pixels past the
    // edge are clipped when written.
    for (int y = 0; y < height; y += 16) {
        for (int x = 0; x < width; x += 16) {
            decodeBlock(x, y, 8);
            decodeBlock(x + 8, y, 8);
            decodeBlock(x, y + 8, 8);
            decodeBlock(x + 8, y + 8, 8);
        }
    }

    const size_t pixels = size_t(width) * size_t(height);
    for (size_t i = 0; i < pixels; ++i) {
        rgba[4 * i] = current_[3 * i];
        rgba[4 * i + 1] = current_[3 * i + 1];
        rgba[4 * i + 2] = current_[3 * i + 2];
    }
    std::swap(current_, previous_);
    // The first picture is copied into current_, so the second picture's code-0 blocks start from
    // it rather than from zeros.
    if (frameCount == 0) current_ = previous_;
    ++frameCount;
}

void RoqDecoder::decodeBlock(int x, int y, int size) {
    if (exhausted_) return;
    // Code 0 keeps the block, 1 copies it from previous_, 2 fills it from a 4x4 cell, and 3 splits
    // an 8x8 block or fills a 4x4 one from four 2x2 cells.
    const int code = next2();
    if (exhausted_) return;
    switch (code) {
    case 0: break;
    case 1: {
        const uint8_t b = nextByte();
        // High nibble is x and low nibble is y, each taken from 8 and the mean: byte 0x88 with
        // zero means copies from the same place.
        copyBlock(x, y, size, x + 8 - (b >> 4) - meanX_, y + 8 - (b & 15) - meanY_);
        break;
    }
    // Each cell quarter covers size/4 pixels square: 2x2 pixels in an 8x8 block, one pixel in a
    // 4x4 block.
    case 2: put4x4(x, y, nextByte(), size / 4); break;
    default:
        if (size == 8) {
            decodeBlock(x, y, 4);
            decodeBlock(x + 4, y, 4);
            decodeBlock(x, y + 4, 4);
            decodeBlock(x + 4, y + 4, 4);
        } else {
            put2x2(x, y, nextByte(), 1);
            put2x2(x + 2, y, nextByte(), 1);
            put2x2(x, y + 2, nextByte(), 1);
            put2x2(x + 2, y + 2, nextByte(), 1);
        }
        break;
    }
}

void RoqDecoder::put2x2(int x, int y, int cell, int scale) {
    const Cell2& c = cells2_[cell];
    for (int q = 0; q < 4; ++q) {
        const int qx = x + (q & 1) * scale;
        const int qy = y + (q >> 1) * scale;
        for (int py = qy; py < qy + scale; ++py) {
            if (py < 0 || py >= height) continue;
            for (int px = qx; px < qx + scale; ++px) {
                if (px < 0 || px >= width) continue;
                uint8_t* out = &current_[(size_t(py) * size_t(width) + size_t(px)) * 3];
                out[0] = c[q][0];
                out[1] = c[q][1];
                out[2] = c[q][2];
            }
        }
    }
}

void RoqDecoder::put4x4(int x, int y, int cell, int scale) {
    const Cell4& c = cells4_[cell];
    const int step = 2 * scale;
    put2x2(x, y, c[0], scale);
    put2x2(x + step, y, c[1], scale);
    put2x2(x, y + step, c[2], scale);
    put2x2(x + step, y + step, c[3], scale);
}

void RoqDecoder::copyBlock(int x, int y, int size, int sourceX, int sourceY) {
    for (int dy = 0; dy < size; ++dy) {
        const int ty = y + dy;
        const int sy = sourceY + dy;
        // Pixels whose target or source lies outside the picture are skipped and keep their value.
        if (ty < 0 || ty >= height || sy < 0 || sy >= height) continue;
        for (int dx = 0; dx < size; ++dx) {
            const int tx = x + dx;
            const int sx = sourceX + dx;
            if (tx < 0 || tx >= width || sx < 0 || sx >= width) continue;
            const uint8_t* in = &previous_[(size_t(sy) * size_t(width) + size_t(sx)) * 3];
            uint8_t* out = &current_[(size_t(ty) * size_t(width) + size_t(tx)) * 3];
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    }
}

void RoqDecoder::sound(const uint8_t* data, size_t size, uint16_t argument, int channels) {
    audioChannels = channels;
    std::array<int, 2> predictor{};
    // Each byte is a sign bit and a 7-bit magnitude whose square moves the channel's predictor,
    // clamped to 16 bits; stereo alternates the channels byte by byte. Mono argument 100 and byte
    // 0x83 give 100 - 9 = 91.
    if (channels == 1) {
        predictor[0] = static_cast<int16_t>(argument);
    } else {
        predictor[0] = static_cast<int16_t>(argument & 0xFF00);
        predictor[1] = static_cast<int16_t>((argument & 0xFF) << 8);
    }
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        const int m = b & 0x7F;
        int& p = predictor[channels == 1 ? 0 : i & 1];
        p = std::clamp(p + ((b & 0x80) ? -m * m : m * m), -32768, 32767);
        audio.push_back(static_cast<int16_t>(p));
    }
}

int RoqDecoder::next2() {
    // Codes come two bits at a time from 16-bit words, highest pair first. A new word is read only
    // once eight pairs are used, so nextByte's bytes fall between words.
    if (pairsLeft_ == 0) {
        if (end_ - at_ < 2) {
            exhausted_ = true;
            return 0;
        }
        word_ = util::loadU16(at_);
        at_ += 2;
        pairsLeft_ = 8;
    }
    --pairsLeft_;
    return (word_ >> (2 * pairsLeft_)) & 3;
}

uint8_t RoqDecoder::nextByte() {
    if (at_ == end_) {
        exhausted_ = true;
        return 0;
    }
    return *at_++;
}

}  // namespace tlm::video
