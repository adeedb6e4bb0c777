#pragma once

// Models of the scene: static models built once from their bind pose, models kept on the CPU
// and skinned into a GPU model of their own each time they are drawn, the bone maps with
// which the draw lists pose attached models, and the registry of drawn tags that effects
// bolted to an entity follow.
//
// The CPU half (loading through a material source, building vertices, indices and batches)
// touches no GPU; sceneModel, sceneCpuModel and skinModel add the caches and the uploads.

#include "assets/quat.hpp"
#include "assets/xpose.hpp"
#include "game/math.hpp"
#include "platform/gpu_device.hpp"
#include "render/renderer.hpp"
#include "render/scene.hpp"
#include "render/scene_batches.hpp"
#include "render/uploader.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tlm::fs {
class Vfs;
}

namespace tlm::render {

// Reads the model file, its first level's skeleton and surfaces, and resolves every material
// name of that level through `material`. Throws with the reason ("missing", "missing parts or
// surfs", a parser's error).
Scene::CpuModel loadCpuModel(const fs::Vfs& vfs, const std::string& path, const MaterialSource& material);

// Vertices, 32-bit indices and one batch per drawn surface.
struct ModelGeometry {
    std::vector<GpuVertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<Batch> batches;
};

// The geometry of the surfaces: bind-pose values with full vertex light without a pose,
// skinned by the pose (and unlit) with one. Sky surfaces and those not drawn as world
// geometry are left out; surfaces past the materials get the white opaque default.
ModelGeometry modelGeometry(const std::vector<assets::XSurface>& surfaces, const std::vector<MatInfo>& materials,
                            const assets::XPose* pose);
// Only the skinned vertices of modelGeometry with the pose, into `out` (resized).
void skinnedVertices(const std::vector<assets::XSurface>& surfaces, const std::vector<MatInfo>& materials,
                     const assets::XPose& pose, std::vector<GpuVertex>& out);

// The cached static model of the path, loaded on first use; null when it cannot be drawn (a
// warning is printed once per scene).
const GpuModel* sceneModel(Scene& scene, const tlm::platform::GpuDevice& device, const fs::Vfs& vfs,
                           const std::string& path);
// sceneModel's cache lookup and warning around `load`, which builds the model or throws.
const GpuModel* cachedModel(Scene& scene, const std::string& path, const std::function<GpuModel()>& load);
// The cached CPU model of the path, loaded on first use; null when it cannot be loaded.
const Scene::CpuModel* sceneCpuModel(Scene& scene, const tlm::platform::GpuDevice& device, const fs::Vfs& vfs,
                                     const std::string& path);
// sceneCpuModel with materials from `material` instead of the GPU scene.
const Scene::CpuModel* cachedCpuModel(Scene& scene, const fs::Vfs& vfs, const std::string& path,
                                      const MaterialSource& material);
// Empty vertex and index buffers for that many vertices and 32-bit indices; nothing is kept
// when the second cannot be made.
GpuModel createModelBuffers(std::size_t vertexCount, std::size_t indexCount);
// The GPU model of (slot, key) with the CPU model's vertices skinned by the pose; null when
// it has no drawable vertex. Uploads go through the caller's uploader.
const GpuModel* skinModel(Scene& scene, const tlm::platform::GpuDevice& device, Uploader& uploader, int32_t slot,
                          const std::string& key, const Scene::CpuModel& model, const assets::XPose& pose);

// A posed bone in the space of the pose it came from.
struct BoneTransform {
    std::array<float, 3> position{};
    assets::Quat rotation;
};
// Lower-cased bone or tag names to their transforms.
using BoneMap = std::unordered_map<std::string, BoneTransform>;

// Adds every bone of the parts under its lower-cased name; a name already there keeps its value.
void addBones(BoneMap& bones, const assets::XModelParts& parts, const assets::XPose& pose);
// The pose of the parts hung on the tag of another model whose bones are in the map (with an
// empty tag, each bone found by name takes that bone's place). With `own` the model keeps
// its own animation relative to its root.
assets::XPose attachmentPose(const BoneMap& bones, const assets::XModelParts& parts, const std::string& tag,
                             const assets::XPose* own);

// Where a tag of an entity was last drawn.
struct DrawnTag {
    int64_t frame = 0;  // the draw list's pass counter of that draw
    std::array<float, 3> origin{};
    std::array<std::array<float, 3>, 3> axis{{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
    bool valid = false;
};

// What the client keeps for the run: the drawn tags by (entity number, tag name as
// registered), and the names of the tags effects are bolted to, by entity number.
struct DrawnTagRegistry {
    std::map<std::pair<int32_t, std::string>, DrawnTag> drawn;
    std::map<int32_t, std::set<std::string>> bolted;
};

// Writes the drawn tags of an entity ("tag_flash", "tag_brass" and those bolted to it) found
// in its bone map, placed by the entity's origin and angles (degrees), stamped with `frame`.
void recordDrawnTags(DrawnTagRegistry& registry, int64_t frame, int32_t entity, const BoneMap& bones,
                     const tlm::game::Vec3& origin, const tlm::game::Vec3& angles);

}  // namespace tlm::render
