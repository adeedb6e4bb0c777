#pragma once

// Drawable surfaces of one level of detail ("xmodelsurfs/"), read against the model's
// skeleton: vertices in model space in the skeleton's own pose, with their bone-space
// values and bone weights kept for skinning.

#include "assets/xmodel.hpp"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tlm::assets {

struct XWeight {
    int16_t bone = 0;
    float weight = 0.0f;
    std::array<float, 3> offset{};  // in that bone's space
};

struct XVertex {
    std::array<float, 3> position{};  // model space, skeleton's own pose
    std::array<float, 3> normal{};
    std::array<float, 3> tangent{};
    std::array<float, 3> binormal{};
    std::array<uint8_t, 4> color{};
    std::array<float, 2> texCoord{};
    std::vector<XWeight> weights;  // primary (or rigid) bone first
    std::array<float, 3> localNormal{};  // in the primary bone's space
    std::array<float, 3> localTangent{};
    std::array<float, 3> localBinormal{};
};

struct XSurface {
    std::vector<XVertex> vertices;
    std::vector<uint16_t> indices;  // three per triangle
    bool weighted = false;
};

std::vector<XSurface> parseXModelSurfs(std::string_view bytes, const XModelParts& parts);

}  // namespace tlm::assets
