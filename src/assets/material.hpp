#pragma once

// Material files: names, technique set, sampled textures (with an optional water
// description) and named shader constants; plus small helpers shared with the shaders.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::assets {

inline constexpr uint8_t kSemanticColorMap = 2;
inline constexpr uint8_t kSemanticWater = 5;

struct MaterialWater {
    uint32_t gridSize = 0;
    std::array<float, 6> params{};
};

struct MaterialTexture {
    std::string name;
    uint8_t samplerState = 0;
    uint8_t semantic = 0;
    std::string image;    // empty for water
    MaterialWater water;  // zero unless the semantic is water
};

struct MaterialConstant {
    std::string name;
    std::array<float, 4> value{};
};

struct Material {
    std::string name;
    std::string secondName;
    std::string techniqueSet;
    uint8_t headerByte = 0;
    std::vector<MaterialTexture> textures;
    std::vector<MaterialConstant> constants;

    // The image of the "colorMap" texture, else of the first colour-map texture, else "".
    const std::string& colorImage() const;
};

Material parseMaterial(std::string_view bytes);

bool isFlagTechniqueSet(std::string_view techniqueSet);
// The colour a vertex is drawn with, least significant byte first in memory.
uint32_t drawnVertexColor(bool flag, const std::array<uint8_t, 4>& rgba);
// sin and cos of the second's fraction, the fraction, and the seconds within 10 s.
std::array<float, 4> gameTimeConst(int64_t milliseconds);
// Offset of a flag vertex along its normal and the two tilts of the normal.
std::array<float, 3> flagWave(float u, float v, float weight, float seconds);

}  // namespace tlm::assets
