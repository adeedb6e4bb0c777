#pragma once

// The effect sprites of a frame as quads of the scene's "fx" model: camera-facing and
// oriented squares, beams and tubes, one batch per material, drawn as the last scene item.

#include "game/fx/fx_system.hpp"
#include "render/frame_records.hpp"
#include "render/renderer.hpp"
#include "render/scene_material.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tlm::fs {
class Vfs;
}

namespace tlm::render {

struct Scene;
class Uploader;

inline constexpr uint32_t kFxMaxQuads = 16384;
inline constexpr uint32_t kFxMaxVertices = 4 * kFxMaxQuads;
inline constexpr uint32_t kFxMaxIndices = 6 * kFxMaxQuads;
// The fx model's key in the scene's skinned table.
inline constexpr int32_t kFxModelSlot = -2;
inline constexpr const char* kFxModelName = "fx";

struct FxGeometry {
    std::vector<GpuVertex> vertices;  // four per quad, in edge order
    std::vector<Batch> batches;       // ranges of the fixed quad index pattern
};

using FxMaterialLookup = std::function<MatInfo(const std::string& name)>;

// The batch of a material's sprites: blended unless additive or multiplicative, lit by the
// item, no lightmap, dynamic light, offset, culling, alpha test, detail or specular maps.
Batch fxBatch(const MatInfo& m, uint32_t firstIndex);

// The quads of the sprites, grouped by material name; at most kFxMaxVertices vertices.
FxGeometry fxSpriteGeometry(const std::vector<tlm::game::FxSprite>& sprites, const tlm::game::Vec3& viewRight,
                            const tlm::game::Vec3& viewUp, const FxMaterialLookup& material);

// The lines of the sprite trace: about a dozen sprites spread over the list.
std::string fxSpriteTrace(const std::vector<tlm::game::FxSprite>& sprites);

// Indices of the quads: 4q, 4q + 1, 4q + 2, 4q, 4q + 2, 4q + 3 for each quad q.
std::vector<uint32_t> fxQuadIndices();

// An item of a scene-owned model drawn as effects are: no light grid, full ambient.
DrawItem effectItem(const GpuModel* model, const Mat4& transform, uint8_t flags);
// Uploads the vertices and batches into the scene's dynamic model under `key` and appends its
// item (world space, full light, drawn in the effects pass); nothing without a vertex. The
// model is made on first use with room for `vertexCount` vertices and the fixed `indices`,
// which are uploaded then.
void addDynamicFxItem(Scene& scene, Uploader& uploader, const std::pair<int, std::string>& key,
                      std::size_t vertexCount, const std::function<std::vector<uint32_t>()>& indices,
                      const std::vector<GpuVertex>& vertices, const std::vector<Batch>& batches,
                      std::vector<DrawItem>& items);

// Uploads the geometry into the scene's fx model (made on first use) and appends its item.
// Nothing without a vertex.
void addFxSpriteItem(Scene& scene, Uploader& uploader, const FxGeometry& geometry, std::vector<DrawItem>& items);

}  // namespace tlm::render
