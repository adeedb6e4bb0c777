#pragma once

// The steps of one draw-list pass that the entity files share: the pass's frame values, the
// entity being drawn, and the animated items (characters, vehicles, turrets).

#include "assets/xpose.hpp"
#include "game/world/fog_state.hpp"
#include "render/draw_list.hpp"
#include "render/uploader.hpp"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tlm::game {
struct Entity;
}

namespace tlm::render {

// Switches read once per run: set when the variable exists, whatever its value.
bool noCullSwitch();
bool noProneTiltSwitch();
bool netTraceSwitch();
bool killcamTraceSwitch();

// False while TLM_NO_PROBE is set; read once per list, not per item.
bool probeSwitch();

// The light grid at the point: ambient (w the sun's visibility) and the probe, drawn with the
// probe when `useProbe`; a mid grey without a grid or a sample.
void sampleLight(const Scene& scene, const tlm::game::Vec3& point, bool useProbe, DrawItem& item);

struct DrawPass {
    SceneDrawContext& context;
    tlm::game::World& world;
    std::array<std::array<float, 4>, 5> planes;
    tlm::game::FogSetting fog;
    int64_t viewTime = 0;
    Uploader& uploader;
    std::vector<DrawItem>& items;
    bool useProbe = true;
};

// An entity that passed selection, placed and lit: `item` holds its transform, lighting and
// scroll, the values every item of the entity shares.
struct EntityDraw {
    const tlm::game::Entity& entity;
    const std::string& model;
    tlm::game::Vec3 origin{};
    tlm::game::Vec3 angles{};
    DrawItem item;
};

// The pose of the entity's animation: the stored copy of the state before the world frame
// advanced by the frame fraction when there is one and the fraction is below 1, else the
// current state, else the bind pose. `source` gets the state the pose came from (null for
// the bind pose); `scratch` holds an advanced copy.
assets::XPose interpolatedPose(const DrawPass& pass, const tlm::game::Entity& entity, const assets::XModelParts& parts,
                               bool vehicle, std::optional<tlm::game::AnimState>& scratch,
                               const tlm::game::AnimState** source);

// Appends an item of the skinned model when skinModel gives one.
void addSkinnedItem(DrawPass& pass, const EntityDraw& e, const std::string& key, const Scene::CpuModel& model,
                    const assets::XPose& pose);

// The pose turned by a prone actor's tilt at its "tag_origin" bone (unchanged without one).
assets::XPose proneTiltPose(const assets::XModelParts& parts, const assets::XPose& pose, float pitch, float roll,
                            float lift);

// Actors and entities with an animation state or attached models.
void drawCharacter(DrawPass& pass, const EntityDraw& e);

// The parts of a vehicle the bone controls turn.
struct VehicleParts {
    float barrelPitch = 0.0f;
    float turretYaw = 0.0f;
    float bodyPitch = 0.0f;
    float bodyRoll = 0.0f;
    float steer = 0.0f;
    float travel = 0.0f;  // suspension travel of the wheels
};
// "tag_body", "tag_turret" and "tag_barrel" turned by the parts, every bone of those names.
std::vector<assets::BoneControl> vehiclePartControls(const assets::XModelParts& parts, const VehicleParts& v);
void drawVehicle(DrawPass& pass, const EntityDraw& e, VehicleParts parts);

// A turret's aim and its bone controls (aim bones and flash) for an aim.
struct TurretInput {
    float pitch = 0.0f;
    float yaw = 0.0f;
    float pitchOffset = 0.0f;
    bool usedByLocalPlayer = false;  // the world's player uses it through its own view
    std::function<std::vector<assets::BoneRotation>(const assets::XModelParts&, float pitch, float yaw,
                                                    float pitchOffset)>
        controls;
};
void drawTurret(DrawPass& pass, const EntityDraw& e, const TurretInput& turret);

// (pitch, yaw) of an aim drawn between its value before the world frame and now.
std::pair<float, float> drawnAim(const SceneDrawContext& context, int32_t entity, float pitch, float yaw);

}  // namespace tlm::render
