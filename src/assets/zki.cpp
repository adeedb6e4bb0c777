/*
 * Parses a zki file: it checks the 28-byte header, derives the mip chain and face count from its
 * flags, and then either slices the payload directly or passes it to the wavelet decoder and
 * slices the decoded copy. In both cases the bytes hold the smallest level first, with each
 * level's faces back to back. image.levels is indexed from the full size, so cutFaces walks it in
 * reverse. decodeToRgba turns one face of one level into RGBA, sending DXT levels to the block
 * decoder and swizzling or widening the plain layouts per pixel.
 */
#include "assets/zki.hpp"
#include "assets/zki_dxt.hpp"
#include "assets/zki_wavelet.hpp"
#include "util/le.hpp"

#include <cstring>
#include <stdexcept>
#include <string>

namespace tlm::assets {

namespace {

constexpr size_t kHeaderSize = 28;
// Flag bits of header byte 5: a single level instead of a full chain, and six cube faces instead
// of one.
constexpr uint8_t kFlagSingleLevel = 2;
constexpr uint8_t kFlagCube = 4;

// Bytes of one face of a w x h level as stored in the file (plain and DXT formats) or
// as the wavelet decoder lays it out.
size_t faceBytes(ZkiFormat format, size_t w, size_t h) {
    switch (format) {
        case ZkiFormat::ARGB32:
        case ZkiFormat::WaveletARGB32:
        // Wavelet RGB24 counts four bytes because the decoder widens it to four bytes per pixel,
        // with the fourth byte set to 255.
        case ZkiFormat::WaveletRGB24: return w * h * 4;
        case ZkiFormat::RGB24: return w * h * 3;
        case ZkiFormat::LA8:
        case ZkiFormat::WaveletLA8: return w * h * 2;
        case ZkiFormat::DXT1: return ((w + 3) / 4) * ((h + 3) / 4) * 8;
        case ZkiFormat::DXT3:
        case ZkiFormat::DXT5: return ((w + 3) / 4) * ((h + 3) / 4) * 16;
        // L8, A8 and their wavelet forms take one byte per pixel.
        default: return w * h;
    }
}

// The plain format that a wavelet format decodes to.
ZkiFormat plainFormat(ZkiFormat format) {
    switch (format) {
        case ZkiFormat::WaveletARGB32:
        // Wavelet RGB24 output already has four bytes per pixel, so it is read with the ARGB32
        // layout.
        case ZkiFormat::WaveletRGB24: return ZkiFormat::ARGB32;
        case ZkiFormat::WaveletLA8: return ZkiFormat::LA8;
        case ZkiFormat::WaveletL8: return ZkiFormat::L8;
        case ZkiFormat::WaveletA8: return ZkiFormat::A8;
        default: return format;
    }
}

// Cuts the faces of every level, smallest level first, from consecutive bytes.
void cutFaces(ZkiImage& image, std::span<const uint8_t> data, bool wavelet) {
    size_t offset = 0;
    // Reverse iteration matches the stored order, in which the smallest level comes first.
    for (auto level = image.levels.rbegin(); level != image.levels.rend(); ++level) {
        const size_t size = faceBytes(image.format, static_cast<size_t>(level->width),
                                      static_cast<size_t>(level->height));
        for (int32_t f = 0; f < image.faceCount; ++f) {
            // offset never exceeds data.size(), so the subtraction cannot wrap. The subtraction
            // form also avoids overflowing offset + size.
            if (size > data.size() - offset) {
                // The wavelet buffer is sized by the decoder itself, so a shortfall there points
                // at the decoder rather than at the file.
                if (wavelet) throw std::logic_error("zki: wavelet output smaller than its levels");
                throw std::runtime_error("zki: truncated data");
            }
            level->faces.push_back(data.subspan(offset, size));
            offset += size;
        }
    }
}

}  // namespace

std::string_view formatName(ZkiFormat format) {
    switch (format) {
        case ZkiFormat::ARGB32: return "ARGB32";
        case ZkiFormat::RGB24: return "RGB24";
        case ZkiFormat::LA8: return "LA8";
        case ZkiFormat::L8: return "L8";
        case ZkiFormat::A8: return "A8";
        case ZkiFormat::WaveletARGB32: return "wavelet-ARGB32";
        case ZkiFormat::WaveletRGB24: return "wavelet-RGB24";
        case ZkiFormat::WaveletLA8: return "wavelet-LA8";
        case ZkiFormat::WaveletL8: return "wavelet-L8";
        case ZkiFormat::WaveletA8: return "wavelet-A8";
        case ZkiFormat::DXT1: return "DXT1";
        case ZkiFormat::DXT3: return "DXT3";
        case ZkiFormat::DXT5: return "DXT5";
    }
    return "unknown";
}

bool isWavelet(ZkiFormat format) {
    // This relies on the five wavelet formats having the consecutive enum values 6 to 10.
    return format >= ZkiFormat::WaveletARGB32 && format <= ZkiFormat::WaveletA8;
}

ZkiImage parseZki(std::span<const uint8_t> bytes) {
    if (bytes.size() < kHeaderSize) throw std::runtime_error("zki: file too small");
    if (std::memcmp(bytes.data(), "ZKi", 3) != 0) throw std::runtime_error("zki: not an ZK image");
    if (bytes[3] != 5) throw std::runtime_error("zki: unsupported version " + std::to_string(bytes[3]));
    // The range is checked before the byte is cast, so every stored format is a named enum value.
    if (bytes[4] < 1 || bytes[4] > 13) throw std::runtime_error("zki: unknown format " + std::to_string(bytes[4]));

    ZkiImage image;
    image.format = static_cast<ZkiFormat>(bytes[4]);
    image.flags = bytes[5];
    // The side lengths are signed 16-bit little-endian values at header offsets 6, 8 and 10.
    image.width = util::loadI16(bytes.data() + 6);
    image.height = util::loadI16(bytes.data() + 8);
    image.depth = util::loadI16(bytes.data() + 10);
    if (image.width < 1 || image.height < 1) throw std::runtime_error("zki: bad dimensions");
    // Depth 0 and 1 are both accepted as flat images.
    if (image.depth > 1) throw std::runtime_error("zki: volume textures are not supported");
    // Both sides are widened before multiplying, so the product cannot overflow int32.
    if (static_cast<size_t>(image.width) * static_cast<size_t>(image.height) > kZkiMaxPixels) {
        throw std::runtime_error("zki: image too large");
    }

    image.faceCount = (image.flags & kFlagCube) ? 6 : 1;
    // Example: 256 x 64 without the single-level flag gives 9 levels, running 256x64, 128x32, …,
    // 4x1, 2x1, 1x1, because each side stops shrinking at 1.
    const int32_t levelCount = (image.flags & kFlagSingleLevel) ? 1 : zkiFullLevelCount(image.width, image.height);
    image.levels.resize(static_cast<size_t>(levelCount));
    for (int32_t k = 0; k < levelCount; ++k) {
        ZkiLevel& level = image.levels[static_cast<size_t>(k)];
        level.width = zkiLevelSide(image.width, k);
        level.height = zkiLevelSide(image.height, k);
        level.faces.reserve(static_cast<size_t>(image.faceCount));
    }

    // The payload is everything after the fixed 28-byte header; the header is already known to
    // fit.
    const std::span<const uint8_t> payload = bytes.subspan(kHeaderSize);
    if (isWavelet(image.format)) {
        // The decoded bytes live in a shared buffer, so copies of the image keep the face spans
        // valid.
        image.storage = std::make_shared<std::vector<uint8_t>>(decodeWaveletStream(
            payload, image.format, image.width, image.height, levelCount, image.faceCount));
        cutFaces(image, *image.storage, true);
    } else {
        // Here the faces point into the caller's bytes, which must outlive the image.
        cutFaces(image, payload, false);
    }
    return image;
}

std::vector<uint8_t> decodeToRgba(const ZkiImage& image, int32_t level, int32_t face) {
    // at() turns a bad level or face index into std::out_of_range.
    const ZkiLevel& chosen = image.levels.at(static_cast<size_t>(level));
    const std::span<const uint8_t> src = chosen.faces.at(static_cast<size_t>(face));
    const size_t w = static_cast<size_t>(chosen.width);
    const size_t h = static_cast<size_t>(chosen.height);
    const size_t pixels = w * h;
    std::vector<uint8_t> out;
    // The three DXT formats are the highest enum values.
    if (image.format >= ZkiFormat::DXT1) {
        appendDxtLevel(image.format, src.data(), w, h, out);
        return out;
    }
    out.resize(pixels * 4);
    const uint8_t* s = src.data();
    uint8_t* d = out.data();
    // plainFormat maps every wavelet format to a plain one, and DXT has already returned, so one
    // of the five cases always runs.
    switch (plainFormat(image.format)) {
        case ZkiFormat::ARGB32:
            for (size_t i = 0; i < pixels; ++i) {
                // The first and third bytes of each stored pixel are swapped; the second and
                // fourth are kept.
                d[4 * i] = s[4 * i + 2];
                d[4 * i + 1] = s[4 * i + 1];
                d[4 * i + 2] = s[4 * i];
                d[4 * i + 3] = s[4 * i + 3];
            }
            break;
        case ZkiFormat::RGB24:
            for (size_t i = 0; i < pixels; ++i) {
                // The three stored bytes come out in reverse order, and alpha is opaque.
                d[4 * i] = s[3 * i + 2];
                d[4 * i + 1] = s[3 * i + 1];
                d[4 * i + 2] = s[3 * i];
                d[4 * i + 3] = 255;
            }
            break;
        case ZkiFormat::LA8:
            for (size_t i = 0; i < pixels; ++i) {
                // Luminance fills all three colour channels; the second byte becomes alpha.
                d[4 * i] = d[4 * i + 1] = d[4 * i + 2] = s[2 * i];
                d[4 * i + 3] = s[2 * i + 1];
            }
            break;
        case ZkiFormat::L8:
            for (size_t i = 0; i < pixels; ++i) {
                d[4 * i] = d[4 * i + 1] = d[4 * i + 2] = s[i];
                d[4 * i + 3] = 255;
            }
            break;
        case ZkiFormat::A8:
            for (size_t i = 0; i < pixels; ++i) {
                d[4 * i] = d[4 * i + 1] = d[4 * i + 2] = 255;
                d[4 * i + 3] = s[i];
            }
            break;
        default: break;
    }
    return out;
}

}  // namespace tlm::assets
