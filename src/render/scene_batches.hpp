#pragma once

// The CPU half of a map's scene: world vertices, the grouping of triangle soups into
// batches, brush submodels, static models baked into the world, the sun, the start view
// and the two lookup tables. Nothing here touches the GPU.

#include "assets/d3dbsp.hpp"
#include "assets/xsurface.hpp"
#include "render/renderer.hpp"
#include "render/scene.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tlm::fs {
class Vfs;
}

namespace tlm::render {

// Two surfaces share a batch exactly when their keys are equal; batches follow key order.
using BatchKey = std::array<int32_t, 21>;

BatchKey worldBatchKey(const MatInfo& m, int lightmap, bool specular);
BatchKey staticModelBatchKey(const MatInfo& m);
Batch batchFromKey(const BatchKey& key, uint32_t firstIndex, uint32_t indexCount);

using KeyedIndices = std::map<BatchKey, std::vector<uint32_t>>;

struct BatchGroups {
    KeyedIndices world;
    std::map<int, KeyedIndices> submodels;  // by brush submodel number
};

// What the scene's three buffers receive; tangent row i belongs to vertex i.
struct SceneGeometry {
    std::vector<GpuVertex> vertices;
    std::vector<GpuTangentFrame> tangents;
    std::vector<uint32_t> indices;
};

// A material name to its record; loadScene passes sceneMaterial, tests a GPU-free one.
using MaterialSource = std::function<MatInfo(const std::string& name)>;

// Whole 4 MiB lightmap blocks in a lump of that length.
std::size_t lightmapBlockCount(std::size_t lumpLength);

// The map's vertices field for field, light and wave zero, with their tangent rows.
void addWorldVertices(const assets::D3dBsp& map, SceneGeometry& geometry);

// The submodel number of every soup: 0, or N for the soups of a "script_brushmodel" of
// model "*N" when the map is shown with a game world.
std::vector<int> soupSubmodels(const assets::D3dBsp& map, const std::vector<assets::BspEntity>& entities,
                               bool noWorld);

// TLM_NO_SPEC, read once per run: set means no batch is specular.
bool noSpecularSwitch();

void groupSoups(const assets::D3dBsp& map, const std::vector<MatInfo>& materials, const std::vector<int>& submodels,
                int lightmapCount, bool noSpecular, BatchGroups& groups,
                std::unordered_map<int, std::array<tlm::game::Vec3, 2>>& brushBounds);

// One static model: the surfaces of its first level of detail and one record per material.
struct ModelData {
    std::vector<assets::XSurface> surfaces;
    std::vector<MatInfo> materials;
};

// Reads and parses a model and its first level's files; throws with the reason.
ModelData loadModelData(const fs::Vfs& vfs, const std::string& model, const MaterialSource& material);

struct StaticModelCount {
    int placed = 0;
    int unique = 0;  // distinct model names tried, failed ones included
};

// Bakes every "misc_model" (and "script_model" without a world) into the vertex list and
// the world groups, lit once per vertex from the light grid and the sun. Failed models warn
// once on standard error.
StaticModelCount placeStaticModels(const std::vector<assets::BspEntity>& entities, bool noWorld, const fs::Vfs& vfs,
                                   const MaterialSource& material, const Scene& scene, SceneGeometry& geometry,
                                   BatchGroups& groups);

// Appends the groups' indices in key order: world batches, then each submodel's.
void emitBatches(const BatchGroups& groups, std::vector<uint32_t>& indices, std::vector<Batch>& batches,
                 std::unordered_map<int, std::vector<Batch>>& brushBatches);

// Sun colour and direction from the "worldspawn" entity.
void applySun(const std::vector<assets::BspEntity>& entities, tlm::game::Vec3& direction, tlm::game::Vec3& color);
// The view at the first usable "info_player_start".
Camera startViewOf(const std::vector<assets::BspEntity>& entities);

// Three numbers separated by white space; numbers that cannot be read are 0.
tlm::game::Vec3 parseVec3(const std::string& text);

// TLM_COS_SHIFT clamped to -1..1, 0 when unset; read once per run.
float cosinePowerShiftDvar();
// 32 wide, 256 high, one byte per texel, row by row.
std::vector<uint8_t> specularityTable(float shift);
// 32 x 32 RGBA texels, row by row.
std::vector<uint8_t> lightmapWeightsTable();

// Everything of a map's scene that needs no GPU: the materials of the soups and of the map
// (through `material`, in the order that fixes texture numbers), the batches, brush bounds,
// sun, light grid, static models and start view go into `scene`; the buffers' contents are
// returned. Prints the static-model line.
SceneGeometry buildSceneGeometry(Scene& scene, const fs::Vfs& vfs, const assets::D3dBsp& map, bool noWorld,
                                 const MaterialSource& material);

}  // namespace tlm::render
