#pragma once

// Impact marks and effect models in the scene's draw list: every live mark in one "marks"
// model with a batch per (material, lightmap), and one item per effect model.

#include "game/fx/fx_system.hpp"
#include "game/fx/marks.hpp"
#include "render/draw_list.hpp"
#include "render/fx_geometry.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tlm::render {

class Uploader;

// The marks model's key in the scene's skinned table.
inline constexpr int32_t kMarksModelSlot = -3;
inline constexpr const char* kMarksModelName = "marks";
inline constexpr uint32_t kMarkMaxVertices = 9216;
// Fans of kMarkMaxVertices points in all need at most this many indices.
inline constexpr uint32_t kMarkMaxIndices = 3 * (kMarkMaxVertices - 2);

struct MarkGeometry {
    std::vector<GpuVertex> vertices;
    std::vector<uint32_t> indices;  // triangle fans of the marks
    std::vector<Batch> batches;
};

// The marks grouped by (material, lightmap) in key order; a mark that would pass
// kMarkMaxVertices is left out. Sky and undrawn materials leave their groups out.
MarkGeometry markGeometry(const std::deque<tlm::game::Mark>& marks, size_t lightmapCount,
                          const FxMaterialLookup& material);

// Uploads the geometry into the scene's marks model (made on first use) and appends its
// item; false, and nothing done, without a vertex or an index.
bool addMarkItem(Scene& scene, Uploader& uploader, const MarkGeometry& geometry, std::vector<DrawItem>& items);

// Feeds the effect system's due decals to the scene's marks, then draws every mark and
// stamps them drawn at the view time.
void addImpactMarks(SceneDrawContext& context, Uploader& uploader, int64_t viewTime, std::vector<DrawItem>& items);

// Model to world of an effect model: its axes, or the entity transform of its angles, scaled.
Mat4 fxModelTransform(const tlm::game::FxModelInst& inst);

using FxModelLookup = std::function<const GpuModel*(const std::string& name)>;
// One unlit, unculled item per instance whose model loads.
void addFxModelItems(const std::vector<tlm::game::FxModelInst>& insts, const FxModelLookup& model,
                     std::vector<DrawItem>& items);

}  // namespace tlm::render
