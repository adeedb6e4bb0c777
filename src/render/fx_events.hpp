#pragma once

// The world's effect events played through the client's effect system: plain and bolted plays,
// tracers, the bolts that follow entity tags, the effect file cache and the view's side planes.

#include "game/fx/fx_system.hpp"
#include "render/frame_records.hpp"
#include "render/scene_models.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace tlm::fs {
class Vfs;
}
namespace tlm::game {
class World;
}

namespace tlm::render {

struct SceneDrawContext;

// The effect files of the run by name as asked for; null where a file could not be had.
struct EffectCache {
    const fs::Vfs* vfs = nullptr;
    std::map<std::string, tlm::game::FxEffectPtr> effects;
    std::set<std::string> hostFiles;  // "file:" names read from the host file system
};

// The cached effect of a game file, read and parsed on first use; failures are cached too.
tlm::game::FxEffectPtr loadEffect(EffectCache& cache, const std::string& name);
// For names the user gives (not the world's): "file:" + a path reads that regular file of the
// host into the same cache; other names as loadEffect.
tlm::game::FxEffectPtr loadUserEffect(EffectCache& cache, const std::string& name);

// Milliseconds bolted plays start early, from TLM_FX_MS (read once).
int32_t boltedLead();

// A bolt that follows the entity's tag: where it was drawn this pass, else where the world
// puts it (asked once per level time); false once `*currentWorld` is another world.
std::shared_ptr<tlm::game::FxBolt> entityTagBolt(tlm::game::World& world, tlm::game::World* const* currentWorld,
                                                 const DrawnTagRegistry& tags, const int64_t* passCounter,
                                                 int32_t entity, const std::string& tag);

// Plays the current world's queued effect events and tracers at the view time and leaves the
// world's queues empty. Nothing without a world or an effect system.
void pumpEffectEvents(SceneDrawContext& context, EffectCache& cache);

// The four side planes of the camera's view for a target of the aspect (width / height).
void setFxFrustum(tlm::game::FxSystem& fx, const Camera& camera, float aspect);

}  // namespace tlm::render
