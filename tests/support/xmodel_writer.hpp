#pragma once

// Writers of model, skeleton and surface files for test fixtures. Fields are written as
// given, so a fixture can also describe a malformed file.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tlm::test {

using ModelVec3 = std::array<float, 3>;

struct XModelFileSlot {
    float distance = 0.0f;
    std::string name;
};

struct XModelFileCollSurf {
    std::vector<std::array<float, 12>> tris;
    ModelVec3 mins{};
    ModelVec3 maxs{};
    int32_t bone = -1;
    uint32_t contents = 0;
    uint32_t surfaceFlags = 0;
};

// One material list for each slot with a name, in slot order.
struct XModelFileMaterials {
    int16_t count = 0;
    std::vector<std::string> names;
};

struct XModelFile {
    int16_t version = 20;
    uint8_t flags = 0;
    ModelVec3 mins{};
    ModelVec3 maxs{};
    std::array<XModelFileSlot, 4> slots;
    std::vector<XModelFileCollSurf> collSurfs;
    std::vector<XModelFileMaterials> materialLists;
    std::vector<std::pair<ModelVec3, ModelVec3>> boneBoxes;
    std::string tail;  // raw bytes after the boxes
};

struct XModelPartsFileChild {
    uint8_t parent = 0;
    ModelVec3 offset{};
    std::array<int16_t, 3> rotation{};  // packed x, y, z
};

struct XModelPartsFile {
    int16_t version = 20;
    int16_t rootCount = 1;
    std::vector<XModelPartsFileChild> children;
    std::vector<std::string> names;  // every bone, roots first
    std::vector<uint8_t> hitClasses;
};

struct XSurfsFileInfluence {
    int16_t bone = 0;
    ModelVec3 offset{};
    uint16_t weight = 0;  // in 1/65535
};

struct XSurfsFileVertex {
    ModelVec3 normal{};
    std::array<uint8_t, 4> color{};
    std::array<float, 2> texCoord{};
    ModelVec3 binormal{};
    ModelVec3 tangent{};
    int16_t bone = 0;  // primary bone, written on weighted surfaces only
    ModelVec3 offset{};
    std::vector<XSurfsFileInfluence> influences;  // weighted surfaces only
};

struct XSurfsFileSurface {
    uint16_t bone = 0;  // 0xFFFF: weighted
    std::vector<XSurfsFileVertex> vertices;
    std::vector<uint16_t> indices;  // three per triangle
};

struct XModelSurfsFile {
    int16_t version = 20;
    std::vector<XSurfsFileSurface> surfaces;
    std::string tail;
};

std::string writeXModel(const XModelFile& file);
std::string writeXModelParts(const XModelPartsFile& file);
std::string writeXModelSurfs(const XModelSurfsFile& file);

}  // namespace tlm::test
