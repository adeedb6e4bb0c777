// A zki image (plain, DXT or wavelet coded), parsed and every level and face decoded.
#include "fuzz.hpp"

#include "assets/zki.hpp"
#include "support/zki_wavelet_encoder.hpp"
#include "support/zki_writer.hpp"

#include <stdexcept>

namespace {

// Header flag bits: a single level only, and six cube faces.
constexpr uint8_t kSingleLevel = 2;
constexpr uint8_t kCube = 4;

// Levels of a w x h image with `faces` faces; a level below one with even sides is its
// average, as the coding expects.
std::vector<std::string> gradientLevels(uint8_t format, int width, int height, int levelCount, int faces) {
    const size_t bpp = tlm::test::waveletPixelBytes(format);
    std::vector<std::string> levels;
    for (int k = 0; k < levelCount; ++k) {
        // Sides halve per level with a floor of 1: a 6 × 6 image gives 6 × 6, 3 × 3, 1 × 1.
        const size_t w = static_cast<size_t>(std::max(1, width >> k)), h = static_cast<size_t>(std::max(1, height >> k));
        const size_t pw = w * 2, ph = h * 2;  // the level above, when it halves evenly
        std::string level(w * h * bpp * static_cast<size_t>(faces), '\0');
        // A level is averaged only when the level above is exactly twice its size on both sides.
        // For 6 × 6, the 3 × 3 level is averaged, but the 1 × 1 level is not, because the level
        // above is 3 wide, not 2, so it gets the pattern.
        if (k > 0 && static_cast<size_t>(std::max(1, width >> (k - 1))) == pw &&
            static_cast<size_t>(std::max(1, height >> (k - 1))) == ph) {
            level = tlm::test::averagedLevel(levels.back(), pw, ph, static_cast<size_t>(faces), bpp);
        } else {
            // Otherwise a repeating byte pattern, (i × 37) & 0xFF.
            for (size_t i = 0; i < level.size(); ++i) level[i] = static_cast<char>((i * 37) & 0xFF);
        }
        if (format == tlm::test::kWavRgb24)
            for (size_t i = 3; i < level.size(); i += 4) level[i] = '\xFF';
        levels.push_back(level);
    }
    return levels;
}

std::string waveletFile(uint8_t format, uint8_t flags, int16_t width, int16_t height) {
    const int faces = (flags & kCube) ? 6 : 1;
    // Without the single-level flag, the file carries the full level chain for its size.
    const int levelCount = (flags & kSingleLevel) ? 1 : tlm::assets::zkiFullLevelCount(width, height);
    auto levels = gradientLevels(format, width, height, levelCount, faces);
    auto payload = tlm::test::encodeWaveletPayload(format, width, height, faces, levels);
    return tlm::test::zkiFile(format, flags, width, height, payload.bytes);
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    using tlm::assets::ZkiFormat;
    auto plain = [](ZkiFormat format, uint8_t flags, int16_t w, int16_t h, size_t bytes) {
        std::string payload(bytes, '\0');
        // Plain payloads are just the byte pattern i × 13, sized to what each format needs.
        for (size_t i = 0; i < bytes; ++i) payload[i] = static_cast<char>(i * 13);
        return tlm::test::zkiFile(static_cast<uint8_t>(format), flags, w, h, payload);
    };
    return {
        {"argb32 mips", plain(ZkiFormat::ARGB32, 0, 4, 4, (16 + 4 + 1) * 4)},
        {"l8 single", plain(ZkiFormat::L8, kSingleLevel, 8, 8, 64)},
        {"rgb24 cube", plain(ZkiFormat::RGB24, kCube | kSingleLevel, 2, 2, 6 * 4 * 3)},
        {"dxt1", plain(ZkiFormat::DXT1, kSingleLevel, 8, 8, 4 * 8)},
        {"dxt3 mips", plain(ZkiFormat::DXT3, 0, 8, 4, (2 + 1 + 1 + 1) * 16)},
        {"dxt5", plain(ZkiFormat::DXT5, kSingleLevel, 4, 4, 16)},
        {"wavelet l8", waveletFile(tlm::test::kWavL8, 0, 8, 8)},
        {"wavelet la8", waveletFile(tlm::test::kWavLa8, 0, 8, 4)},
        {"wavelet argb32 cube", waveletFile(tlm::test::kWavArgb32, kCube | kSingleLevel, 4, 4)},
        {"wavelet rgb24", waveletFile(tlm::test::kWavRgb24, kSingleLevel, 6, 6)},
        {"wavelet a8", waveletFile(tlm::test::kWavA8, 0, 16, 16)},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const tlm::assets::ZkiImage image = tlm::assets::parseZki({data, size});
        // Each level is decoded face by face, by index, so every stored face of every level is
        // reached.
        for (size_t level = 0; level < image.levels.size(); ++level)
            for (size_t face = 0; face < image.levels[level].faces.size(); ++face)
                tlm::assets::decodeToRgba(image, static_cast<int32_t>(level), static_cast<int32_t>(face));
    } catch (const std::runtime_error&) {
    }
    return 0;
}
