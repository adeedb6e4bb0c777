#pragma once

// GPU geometry records: a batch is one run of indices drawn with one material state; a
// model is a vertex and an index buffer cut into batches.

#include "platform/gpu_resources.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace tlm::render {

// Technique classes of a material, as `Batch::kind` and `MatInfo::kind` hold them.
enum MaterialKind : int {
    kKindOpaque = 0,
    kKindAlphaTested = 1,
    kKindBlended = 2,
    kKindAdditive = 3,
    kKindMultiplicative = 4,
    kKindSky = 5,
    kKindNotDrawn = 6,  // tools, distortion
    kKindWater = 7,
    kKindObjective = 8,
};

// `Batch::lightmap` values that name no lightmap.
inline constexpr int kNoLightmap = -1;
inline constexpr int kVertexLit = -2;   // a vertex-lit static model
inline constexpr int kItemLit = -3;     // lit through its draw item (models, marks, effect models)

struct Batch {
    int kind = kKindOpaque;
    int colorMap = 0;  // texture index; for water the index into the scene's waterMats
    int lightmap = kNoLightmap;
    bool noDlight = false;
    int polygonOffset = 0;  // class 0 to 3
    int cull = 0;           // 0 none, 1 back faces, 2 front faces
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
    bool scroll = false;
    int specNormalMap = -1;
    int specularMap = -1;
    uint8_t specNormalSampler = 0;
    uint8_t specMapSampler = 0;
    int normalMap = -1;
    uint8_t normalSampler = 0;
    uint8_t colorSampler = 0;
    uint8_t alphaTest = 0;  // 0 none, 1 alpha >= 128, 2 alpha > 0, 3 alpha < 128
    int detail = -1;
    bool alphaOne = false;
    int screenEffect = 0;  // 0 none, 1 z-feather, 2 distortion, 3 outdoor z-feather
    std::array<float, 2> effectParam{0.0f, 0.0f};
    int sort = 0;
    int materialId = 0;  // technique-set number * 65536 + material serial
    bool isEffect = false;
    bool isEffectMultiply = false;
    bool pointLightNoFog = false;
    bool pointLightBlend = false;
};

// A model's buffers (GpuVertex records, 32-bit indices) belong to the scene that caches it.
struct GpuModel {
    tlm::platform::GpuBuffer vertexBuffer;
    tlm::platform::GpuBuffer indexBuffer;
    std::vector<Batch> batches;  // index ranges in the model's own index buffer
};

}  // namespace tlm::render
