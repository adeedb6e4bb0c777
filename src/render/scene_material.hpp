#pragma once

// What the drawing code needs of a game material, and the scene's record of a water
// material. Both start at the defaults below until the scene fills them.

#include "platform/gpu_resources.hpp"
#include "render/gpu_mesh.hpp"

#include <array>
#include <cstdint>
#include <memory>

namespace tlm::game {
class WaterSim;
}

namespace tlm::render {

struct MatInfo {
    int kind = kKindOpaque;
    int colorMap = 0;  // texture index (0 white); for water the index into the scene's waterMats
    bool isFlag = false;
    int polygonOffset = 0;
    int cull = 0;
    bool scroll = false;
    uint8_t specNormalSampler = 0;
    uint8_t specMapSampler = 0;
    int normalMap = -1;
    uint8_t normalSampler = 0;
    uint8_t colorSampler = 0;
    uint8_t alphaTest = 0;
    int detail = -1;
    int screenEffect = 0;
    std::array<float, 2> effectParam{0.0f, 0.0f};
    int specNormalMap = -1;
    int specularMap = -1;
    bool blendEnabled = false;
    bool alphaOne = false;
    int sort = 0;
    int materialId = 0;
    bool isEffect = false;
    bool isEffectMultiply = false;
    bool pointLightNoFog = false;
    bool pointLightBlend = false;
};

// Copies share the simulation.
struct WaterMat {
    tlm::platform::GpuTexture envCube;  // none when the material has no cube image
    std::array<float, 3> waterColor{0.0f, 0.0f, 0.0f};
    tlm::platform::GpuTexture heightMap;  // R8, N x N with its full mip chain; none without a simulation
    std::shared_ptr<tlm::game::WaterSim> sim;
    bool blendEnabled = false;
};

}  // namespace tlm::render
