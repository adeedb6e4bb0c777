#pragma once

// Weather in the draw list: the scene's outdoor map, built once from the world's collision
// when outdoor effects need it, and the effect clouds as flake quads of the "cloud" model.

#include "game/fx/fx_system.hpp"
#include "render/fx_geometry.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tlm::fs {
class Vfs;
}
namespace tlm::game {
class CollisionWorld;
class OutdoorMap;
}

namespace tlm::render {

struct SceneDrawContext;

inline constexpr int kCloudMaxClouds = 64;
inline constexpr uint32_t kCloudFlakes = 1024;
inline constexpr uint32_t kCloudMaxQuads = kCloudMaxClouds * kCloudFlakes;
inline constexpr int32_t kCloudModelSlot = -4;
inline constexpr const char* kCloudModelName = "cloud";

// One point in each cell of an 8 x 8 x 16 grid over [-1, 1]^3; point (cx * 8 + cy) * 16 + cz
// lies in cell (cx, cy, cz).
extern const std::array<tlm::game::Vec3, kCloudFlakes> kFlakeOffsets;

struct CloudGeometry {
    std::vector<GpuVertex> vertices;  // four per flake
    std::vector<Batch> batches;
    int clouds = 0;   // clouds expanded
    int covered = 0;  // flakes left out under cover
};

// Whether a cloud material's flakes are left out under cover.
using CloudOutdoorTest = std::function<bool(const std::string& material)>;

// The flakes of at most kCloudMaxClouds clouds, grouped by material name.
CloudGeometry cloudGeometry(const std::vector<tlm::game::FxCloud>& clouds, const tlm::game::Vec3& viewRight,
                            const tlm::game::Vec3& viewUp, const FxMaterialLookup& material,
                            const CloudOutdoorTest& outdoor, const tlm::game::OutdoorMap& map);

// The material file parses with the technique set "particle_cloud_outdoor", and TLM_NO_OUTDOOR
// is not set.
bool outdoorCloudMaterial(const fs::Vfs& vfs, const std::string& name);

// The height where a point traced down from (x, y, z0) to (x, y, z1) stops.
float traceHeight(const tlm::game::CollisionWorld& world, float x, float y, float z0, float z1);

// The grid as a binary PGM image.
std::string outdoorMapPgm(const tlm::game::OutdoorMap& map);

// Builds the map from the collision when `wanted` and the grid is still empty; right after a
// build writes TLM_OUTDOOR_DUMP and the TLM_FX_DEBUG bounds. True when it built.
bool prepareOutdoorMap(tlm::game::OutdoorMap& map, const tlm::game::CollisionWorld& world, bool wanted);

// The outdoor map, the cloud item and the cloud trace of one pass.
void addWeatherItems(SceneDrawContext& context, Uploader& uploader, const std::vector<tlm::game::FxSprite>& sprites,
                     std::vector<DrawItem>& items);

}  // namespace tlm::render
