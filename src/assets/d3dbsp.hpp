#pragma once

// Checked view over the bytes of a BSP map: header, lump directory, and the lumps that
// several users share (surface materials, triangle soups, vertices, indices, submodels,
// entity text). Every other lump is handed out as raw bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tlm::assets {

inline constexpr int kBspLumpCount = 39;
inline constexpr size_t kBspHeaderSize = 8 + kBspLumpCount * 8;  // 320
inline constexpr size_t kLightmapBlockSize = 4194304;
inline constexpr size_t kLightmapImageSize = 1048576;

// Lumps with a meaning outside their size check.
enum BspLumpId : int {
    kLumpMaterials = 0,
    kLumpLightmaps = 1,
    kLumpLightGridPoints = 2,
    kLumpLightGridCoeffs = 3,
    kLumpTriangleSoups = 7,
    kLumpVertices = 8,
    kLumpIndices = 9,
    kLumpSubmodels = 35,
    kLumpEntities = 37,
    kLumpPaths = 38,
};

// Record size of every lump; 0 means the length is not checked.
inline constexpr std::array<uint32_t, kBspLumpCount> kBspLumpRecordSizes = {
    72, 4194304, 8, 24, 16, 8, 4, 16, 68, 2,  // 0-9
    32, 4, 0, 0, 0, 0, 0, 12, 20, 4,          // 10-19
    0, 2, 12, 52, 16, 36, 36, 4, 4, 16,       // 20-29
    56, 72, 28, 12, 32, 48, 0, 0, 0,          // 30-38
};

inline constexpr size_t kBspMaterialSize = 72;
inline constexpr size_t kBspSoupSize = 16;
inline constexpr size_t kBspVertexSize = 68;
inline constexpr size_t kBspSubmodelSize = 48;

struct BspLump {
    uint32_t length = 0;
    uint32_t offset = 0;
};

struct BspMaterial {
    std::string name;
    uint32_t surfaceFlags = 0;
    uint32_t contentFlags = 0;
};

struct BspVertex {
    std::array<float, 3> position{};
    std::array<float, 3> normal{};
    std::array<uint8_t, 4> color{};
    std::array<float, 2> uv{};
    std::array<float, 2> lmUv{};
    std::array<float, 3> tangent{};
    std::array<float, 3> binormal{};
};

struct BspTriangleSoup {
    uint16_t material = 0;
    uint16_t lightmap = 0;
    uint32_t firstVertex = 0;
    uint16_t vertexCount = 0;
    uint16_t indexCount = 0;
    uint32_t firstIndex = 0;
};

struct BspEntity {
    std::vector<std::pair<std::string, std::string>> pairs;

    // Value of the first pair whose key equals `key` exactly, or null.
    const std::string* get(std::string_view key) const;
};

// The bytes are not copied: the caller keeps them alive while it uses the map or any
// view obtained from it.
struct D3dBsp {
    explicit D3dBsp(std::string_view bytes);

    std::string_view data;
    std::array<BspLump, kBspLumpCount> lumps{};
    std::vector<BspMaterial> materials;
    std::vector<BspTriangleSoup> soups;
    std::vector<BspVertex> vertices;
    std::vector<uint16_t> indices;

    // Bytes of lump i; i outside 0..38 throws std::out_of_range.
    std::string_view lump(int i) const;
    // A submodel's soups as (first soup, count), or (0, 0).
    std::pair<int32_t, int32_t> modelSoups(int model) const;
    // Lump 37 up to its first zero byte.
    std::string entityString() const;
    std::vector<BspEntity> entities() const;
};

std::vector<BspEntity> parseEntities(std::string_view text);

// The four images of one 4 MiB lightmap block: three of 512x512 texels of 4 bytes and one
// of 1024x1024 texels of 1 byte.
std::array<std::string_view, 4> splitLightmap(std::string_view block);

}  // namespace tlm::assets
