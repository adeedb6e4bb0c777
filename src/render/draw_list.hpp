#pragma once

// The scene's draw list: once per drawn frame the world's entities become draw items, one
// world frame behind the simulation and interpolated by the frame's fraction.

#include "game/anim/animstate.hpp"
#include "game/math.hpp"
#include "platform/gpu_device.hpp"
#include "render/frame_records.hpp"
#include "render/scene.hpp"
#include "render/scene_models.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tlm::fs {
class Vfs;
}
namespace tlm::net {
class GameClient;
}
namespace tlm::game {
class World;
struct FxSystem;
}

namespace tlm::render {

struct EntityPose {
    tlm::game::Vec3 origin{};
    tlm::game::Vec3 angles{};
};

// The local player's own turret aim, computed by the client this frame.
struct TurretView {
    float pitch = 0.0f;
    float yaw = 0.0f;
    bool valid = false;
};

// The scene's model services; tests and benchmarks put stand-ins in their place.
struct SceneModelServices {
    std::function<const GpuModel*(Scene&, const tlm::platform::GpuDevice&, const fs::Vfs&, const std::string&)> model =
        sceneModel;
    std::function<const Scene::CpuModel*(Scene&, const tlm::platform::GpuDevice&, const fs::Vfs&, const std::string&)>
        cpuModel = sceneCpuModel;
    std::function<const GpuModel*(Scene&, const tlm::platform::GpuDevice&, Uploader&, int32_t, const std::string&,
                                  const Scene::CpuModel&, const assets::XPose&)>
        skin = skinModel;
};

// What the client hands the pass and keeps between frames. `scene`, `device` and `vfs` must
// be set whenever `world` is. The previous-value maps hold each entity's values before the
// latest world frame, by entity number; the pass only reads them.
struct SceneDrawContext {
    tlm::game::World* world = nullptr;
    const tlm::platform::GpuDevice* device = nullptr;
    int64_t passCounter = 0;
    Scene* scene = nullptr;
    std::map<int32_t, EntityPose> prevPoses;
    float frameAlpha = 1.0f;
    const tlm::net::GameClient* gameClient = nullptr;
    int64_t clientClock = 0;
    uint64_t frameMicros = 0;
    std::map<int32_t, int32_t> prevTreadTimes;
    const fs::Vfs* vfs = nullptr;
    std::map<int32_t, std::pair<float, float>> prevAims;  // turret (pitch, yaw); vehicle (barrel pitch, turret yaw)
    std::map<int32_t, tlm::game::AnimState> prevAnimStates;
    DrawnTagRegistry tagRecorder;
    bool killcamViewActive = false;
    TurretView playerTurretView;
    SceneModelServices models;
    std::function<void()> effectEvents;  // the effect-event pump, run once per pass
    tlm::game::FxSystem* effects = nullptr;
    tlm::game::Vec3 viewRight{1.0f, 0.0f, 0.0f};
    tlm::game::Vec3 viewUp{0.0f, 0.0f, 1.0f};
    std::optional<int64_t> spriteTime;  // effect sprites are taken at this time instead of the view time
};

// The five culling planes (a, b, c, d) of the camera: four sides of a view 3.6 times as wide
// as high, then the near plane; each with a unit normal.
std::array<std::array<float, 4>, 5> cullingPlanes(const Camera& camera);
float planeDistance(const std::array<float, 4>& plane, const tlm::game::Vec3& p);

// Model to world for an entity at the origin with (pitch, yaw, roll) in degrees.
Mat4 entityTransform(const tlm::game::Vec3& origin, const tlm::game::Vec3& angles);

// prev + fraction * (current - prev) per component; angles turn the short way.
tlm::game::Vec3 lerpOrigin(const tlm::game::Vec3& prev, const tlm::game::Vec3& current, float fraction);
tlm::game::Vec3 lerpAngles(const tlm::game::Vec3& prev, const tlm::game::Vec3& current, float fraction);
// An aim angle from prev towards current by the fraction, turning by at most half a turn;
// a value that is not finite is drawn as it is now.
float lerpAim(float prev, float current, float fraction);

// The frame's items: static models, brush submodels, characters, vehicles and turrets in the
// world's entity order, then the effect sprites. Empty without a world, and then nothing else
// happens.
std::vector<DrawItem> buildSceneDrawList(SceneDrawContext& context, const Camera& camera);

}  // namespace tlm::render
