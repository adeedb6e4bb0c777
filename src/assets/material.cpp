/*
 * Parses a material file from its bytes into names, a technique set, a texture list and a constant
 * list. It also provides small helpers for vertex colour, time constants and flag waving.
 * parseMaterial reads a fixed header of string offsets, counts and table offsets, then reads each
 * table entry through readTexture and readConstant. Every read goes through one MaterialReader,
 * whose need check comes before each access and throws on a short file. Strings are stored as
 * 32-bit offsets to zero-terminated text anywhere in the file.
 */
#include "assets/material.hpp"

#include "util/le.hpp"

#include <cmath>
#include <stdexcept>

namespace tlm::assets {

namespace {

// A texture entry: name offset at 0, sampler byte at 4, semantic byte at 5, and at 8 either an
// image-name offset or a water-block offset.
constexpr size_t kTextureEntrySize = 12;
// A constant entry: name offset, then four floats.
constexpr size_t kConstantEntrySize = 20;
// A water block: a 16-bit grid size at 0, then six floats from byte 4 to byte 28.
constexpr size_t kWaterSize = 28;
constexpr float kTwoPi = 6.2831855f;

// Every offset sum is taken in 64 bits, so no file value can wrap it.
class MaterialReader {
public:
    explicit MaterialReader(std::string_view bytes) : bytes_(bytes) {}

    // Takes the end of the range about to be read. The accessors below do no bounds check of their
    // own, so each use must follow a need that covers it.
    void need(uint64_t end, const char* message = "material: truncated") const {
        if (end > bytes_.size()) throw std::runtime_error(message);
    }
    uint16_t u16(uint64_t at) const { return util::loadU16(bytes_.data() + at); }
    uint32_t u32(uint64_t at) const { return util::loadU32(bytes_.data() + at); }
    float f32(uint64_t at) const { return util::loadF32(bytes_.data() + at); }
    uint8_t u8(uint64_t at) const { return static_cast<uint8_t>(bytes_[at]); }

    // The text whose offset is stored at `at`; it ends at a zero byte or the end of file.
    std::string string(uint64_t at) const {
        uint32_t offset = u32(at);
        if (offset >= bytes_.size()) throw std::runtime_error("material: string offset out of range");
        // With no zero byte, find returns npos and the text runs to the end of the file. An offset
        // equal to the size is refused, since no text fits there.
        std::string_view rest = bytes_.substr(offset);
        return std::string(rest.substr(0, rest.find('\0')));
    }

private:
    std::string_view bytes_;
};

MaterialTexture readTexture(const MaterialReader& r, uint64_t e) {
    MaterialTexture t;
    r.need(e + 4);
    t.name = r.string(e);
    r.need(e + 6, "material: truncated texture table");
    t.samplerState = r.u8(e + 4);
    t.semantic = r.u8(e + 5);
    r.need(e + 12);
    // Semantic 5 reuses the offset at 8 for a water block, so image stays empty; every other
    // semantic reads that offset as an image name.
    if (t.semantic == kSemanticWater) {
        uint64_t w = r.u32(e + 8);
        r.need(w + kWaterSize, "material: truncated water description");
        t.water.gridSize = r.u16(w);
        for (size_t i = 0; i < 6; ++i) t.water.params[i] = r.f32(w + 4 + 4 * i);
    } else {
        t.image = r.string(e + 8);
    }
    return t;
}

MaterialConstant readConstant(const MaterialReader& r, uint64_t e) {
    MaterialConstant c;
    r.need(e + 4);
    c.name = r.string(e);
    for (size_t i = 0; i < 4; ++i) {
        // Checks the end of the float about to be read at e + 4 + 4i.
        r.need(e + 8 + 4 * i);
        c.value[i] = r.f32(e + 4 + 4 * i);
    }
    return c;
}

}  // namespace

Material parseMaterial(std::string_view bytes) {
    MaterialReader r(bytes);
    Material m;
    // By the end the header needs 68 bytes: name offset at 0, second name at 4, a byte at 13,
    // texture and constant counts at 52 and 54, technique set at 56, and table offsets at 60 and
    // 64.
    r.need(4);
    m.name = r.string(0);
    r.need(8);
    m.secondName = r.string(4);
    r.need(56);
    uint16_t textureCount = r.u16(52);
    uint16_t constantCount = r.u16(54);
    m.headerByte = r.u8(13);
    r.need(60);
    m.techniqueSet = r.string(56);
    r.need(64);
    // Entry k of a table lies at the table offset plus k times the entry size; for example,
    // texture 3 is at textureTable + 36.
    uint64_t textureTable = r.u32(60);
    // Entries are appended one by one, so a count the file cannot back allocates nothing.
    for (uint64_t k = 0; k < textureCount; ++k)
        m.textures.push_back(readTexture(r, textureTable + kTextureEntrySize * k));
    r.need(68);
    uint64_t constantTable = r.u32(64);
    for (uint64_t k = 0; k < constantCount; ++k)
        m.constants.push_back(readConstant(r, constantTable + kConstantEntrySize * k));
    return m;
}

// A texture named "colorMap" wins over an earlier texture with the colour-map semantic. The empty
// static gives a reference that stays valid when nothing matches. A reference into textures lasts
// only while that vector is unchanged.
const std::string& Material::colorImage() const {
    static const std::string kNone;
    for (const MaterialTexture& t : textures)
        if (t.name == "colorMap") return t.image;
    for (const MaterialTexture& t : textures)
        if (t.semantic == kSemanticColorMap) return t.image;
    return kNone;
}

bool isFlagTechniqueSet(std::string_view techniqueSet) {
    // Matches "_flag" anywhere in the name, not only as a suffix.
    return techniqueSet.find("_flag") != std::string_view::npos;
}

uint32_t drawnVertexColor(bool flag, const std::array<uint8_t, 4>& c) {
    // Example: flag with (10, 20, 30, 40) packs the bytes 10, 30, 20, 255, giving 0xFF141E0A. The
    // middle two bytes swap and alpha is forced to 255. Without flag the bytes stay in order.
    if (flag) return uint32_t(c[0]) | uint32_t(c[2]) << 8 | uint32_t(c[1]) << 16 | 255u << 24;
    return uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | uint32_t(c[3]) << 24;
}

std::array<float, 4> gameTimeConst(int64_t milliseconds) {
    // The remainder is moved into 0..9999 for negative times. For example, -250 ms gives 9750, so
    // f = 0.75 and s = 9.75, and the first two values are the sine and cosine of three quarters of
    // a turn.
    int64_t t = milliseconds % 10000;
    if (t < 0) t += 10000;
    float f = float(t % 1000) * 0.001f;
    float s = float(t) * 0.001f;
    return {std::sin(kTwoPi * f), std::cos(kTwoPi * f), f, s};
}

namespace {

struct FlagWaveShape {
    float du, dv, speed, amplitude, amplitudeDu, amplitudeDv;
};

// In each row, amplitudeDu and amplitudeDv equal amplitude times du and dv. That makes the cosine
// sums below proportional to how the sine sum changes with u and v.
constexpr std::array<FlagWaveShape, 3> kFlagWaves = {{
    {0.5766266f, 0.04032166f, 0.9f, 1.5f, 0.8649399f, 0.060482487f},
    {1.313077f, -0.2315309f, 1.5f, 0.6f, 0.7878462f, -0.13891855f},
    {3.1158898f, 0.83490014f, 1.2f, 0.34f, 1.0594026f, 0.28386605f},
}};

}  // namespace

std::array<float, 3> flagWave(float u, float v, float weight, float seconds) {
    float sum = 0.0f, slopeU = 0.0f, slopeV = 0.0f;
    for (const FlagWaveShape& w : kFlagWaves) {
        // u and v enter as 1 - u and 1 - v, and speed times seconds moves each wave over time.
        float phase = kTwoPi * (w.du * (1.0f - u) + w.dv * (1.0f - v) + w.speed * seconds);
        sum += w.amplitude * std::sin(phase);
        slopeU += w.amplitudeDu * std::cos(phase);
        slopeV += w.amplitudeDv * std::cos(phase);
    }
    // The offset is five times the weighted sum. A weight of 0 gives zero for all three values,
    // and atan keeps each tilt within a quarter turn times the weight on either side.
    return {5.0f * weight * sum, weight * std::atan(slopeU), weight * std::atan(slopeV)};
}

}  // namespace tlm::assets
