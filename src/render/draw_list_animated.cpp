// The animated items of the draw list: characters with their attachments and weapon,
// vehicles and turrets, each posed, skinned and recorded for the effects bolted to it.

#include "game/ai/prone.hpp"
#include "game/mp/body_anim.hpp"
#include "game/mp/mp_state.hpp"
#include "game/vehicles/vehicle_pose.hpp"
#include "game/world/world.hpp"
#include "log/trace.hpp"
#include "render/draw_list_pass.hpp"
#include "util/ascii.hpp"

namespace tlm::render {

using tlm::game::AnimState;
using tlm::game::Entity;

namespace {

// Loads a model's CPU copy through the context's services; the scene, device and vfs pointers are
// dereferenced, so they must be set, as they are whenever the context has a world.
const Scene::CpuModel* cpuModelOf(DrawPass& pass, const std::string& name) {
    SceneDrawContext& c = pass.context;
    return c.models.cpuModel(*c.scene, *c.device, *c.vfs, name);
}

// Records every bone in the map under this pass's counter and the entity's number, at the entity's
// drawn origin and angles, for the effects bolted to its tags.
void recordTags(DrawPass& pass, const EntityDraw& e, const BoneMap& bones) {
    recordDrawnTags(pass.context.tagRecorder, pass.context.passCounter, e.entity.number, bones, e.origin, e.angles);
}

// Whether a sphere of radius 256 around the point 36 units above the origin reaches into the view.
bool characterVisible(const DrawPass& pass, const tlm::game::Vec3& origin) {
    // The planes have unit normals, so a distance below -256 puts the whole sphere behind that
    // plane: a centre 300 units behind one is culled, one 200 behind is kept.
    const tlm::game::Vec3 q{origin[0], origin[1], origin[2] + 36.0f};
    for (const auto& plane : pass.planes)
        if (planeDistance(plane, q) < -256.0f)
            return false;
    return true;
}

// Logs only for a player while the multiplayer state has its killcam applied, or, while the
// killcam view is active, for an entity whose object has "$deathanim" defined.
void killcamTrace(const DrawPass& pass, const EntityDraw& e, bool visible, bool body) {
    const Entity& entity = e.entity;
    const bool replayed = entity.isPlayer && pass.world.mpState && pass.world.mpState->killcamApplied;
    if (!replayed && !(pass.context.killcamViewActive && !entity.object->get("$deathanim").isUndefined()))
        return;
    tlm::log::tracef("killcam", "kctrace draw t=%lld ent=%d org=%.1f,%.1f,%.1f vis=%d body=%d anim=%d model=%s\n",
                     static_cast<long long>(pass.world.levelTime), entity.number, double(e.origin[0]),
                     double(e.origin[1]), double(e.origin[2]), visible ? 1 : 0, body ? 1 : 0,
                     entity.animState ? 1 : 0, util::escapeControlBytes(e.model).c_str());
}

}  // namespace

assets::XPose interpolatedPose(const DrawPass& pass, const Entity& entity, const assets::XModelParts& parts,
                               bool vehicle, std::optional<AnimState>& scratch, const AnimState** source) {
    const SceneDrawContext& c = pass.context;
    const auto prev = c.prevAnimStates.find(entity.number);
    // With frameAlpha 0.25 the pose is a quarter of a world frame past the stored state; at 1 or
    // above, or without a stored or current state, the current state is used as it is.
    if (prev != c.prevAnimStates.end() && entity.animState && c.frameAlpha < 1.0f) {
        // Vehicles advance a copy of the stored state by that share of kFrameSeconds with a
        // callback that does nothing; other entities go through clientAnimState.
        if (vehicle) {
            scratch.emplace(prev->second);
            scratch->update(c.frameAlpha * tlm::game::kFrameSeconds, [](const std::string&, const std::string&) {}, true);
        } else {
            scratch.emplace(tlm::game::clientAnimState(prev->second, c.frameAlpha));
        }
        *source = &*scratch;
        return scratch->pose(parts);
    }
    *source = entity.animState.get();
    return entity.animState ? entity.animState->pose(parts) : assets::bindPose(parts);
}

void addSkinnedItem(DrawPass& pass, const EntityDraw& e, const std::string& key, const Scene::CpuModel& model,
                    const assets::XPose& pose) {
    SceneDrawContext& c = pass.context;
    const GpuModel* skinned = c.models.skin(*c.scene, *c.device, pass.uploader, e.entity.number, key, model, pose);
    if (!skinned)
        return;
    // A copy of the entity's shared item with only the model swapped, so body, attachments and
    // weapon share one transform and lighting.
    DrawItem item = e.item;
    item.model = skinned;
    pass.items.push_back(item);
}

assets::XPose proneTiltPose(const assets::XModelParts& parts, const assets::XPose& pose, float pitch, float roll,
                            float lift) {
    // Only the first bone named tag_origin, in any letter case, gets the control: a turn by pitch
    // and roll and a lift along z.
    for (size_t i = 0; i < parts.bones.size(); ++i) {
        if (util::asciiLower(parts.bones[i].name) != "tag_origin")
            continue;
        const assets::BoneControl tilt{int32_t(i), assets::anglesQuat(pitch, 0.0f, roll), {0.0f, 0.0f, lift}};
        return assets::applyControls(parts, pose, std::vector<assets::BoneControl>{tilt});
    }
    return pose;
}

void drawCharacter(DrawPass& pass, const EntityDraw& e) {
    // The model is loaded only for a visible character, and the killcam trace runs before the
    // early return, so culled entities are logged too.
    const bool visible = noCullSwitch() || characterVisible(pass, e.origin);
    const Scene::CpuModel* body = visible ? cpuModelOf(pass, e.model) : nullptr;
    if (killcamTraceSwitch())
        killcamTrace(pass, e, visible, body != nullptr);
    if (!body)
        return;

    std::optional<AnimState> scratch;
    const AnimState* source = nullptr;
    assets::XPose pose = interpolatedPose(pass, e.entity, body->parts, false, scratch, &source);
    float pitch = 0.0f;
    float roll = 0.0f;
    float lift = 0.0f;
    // The tilt goes on top of the interpolated pose, unless the switch turns it off or
    // actorProneTilt reports none.
    if (!noProneTiltSwitch() && tlm::game::actorProneTilt(pass.world, e.entity, pass.viewTime, pitch, roll, lift))
        pose = proneTiltPose(body->parts, pose, pitch, roll, lift);
    addSkinnedItem(pass, e, e.model, *body, pose);
    BoneMap bones;
    // bones gathers the body's bones and then each attachment's, so a later attachment or the
    // weapon can sit on a tag an earlier one brought, and recordTags sees them all.
    addBones(bones, body->parts, pose);

    for (const auto& [model, tag] : e.entity.attachments) {
        const Scene::CpuModel* attached = cpuModelOf(pass, model);
        if (!attached)
            continue;
        std::optional<assets::XPose> own;
        // An attachment animates from the body's state when there is one; otherwise attachmentPose
        // gets no pose of its own.
        if (source)
            own = source->pose(attached->parts);
        const assets::XPose placed = attachmentPose(bones, attached->parts, tag, own ? &*own : nullptr);
        addBones(bones, attached->parts, placed);
        addSkinnedItem(pass, e, model + "@" + tag, *attached, placed);
    }

    const std::string weapon = tlm::game::mpPlayerWeaponModel(pass.world, e.entity);
    if (!weapon.empty()) {
        if (const Scene::CpuModel* gun = cpuModelOf(pass, weapon)) {
            const assets::XPose placed = attachmentPose(bones, gun->parts, "tag_weapon_right", nullptr);
            addBones(bones, gun->parts, placed);
            addSkinnedItem(pass, e, weapon + "@tag_weapon_right", *gun, placed);
        }
    }
    recordTags(pass, e, bones);
}

std::vector<assets::BoneControl> vehiclePartControls(const assets::XModelParts& parts, const VehicleParts& v) {
    std::vector<assets::BoneControl> controls;
    for (size_t i = 0; i < parts.bones.size(); ++i) {
        // Every bone with one of the three names, in any letter case, gets a control, not only the
        // first.
        const std::string name = util::asciiLower(parts.bones[i].name);
        const auto bone = int32_t(i);
        if (name == "tag_body")
            controls.push_back({bone, assets::anglesQuat(v.bodyPitch, 0.0f, v.bodyRoll), {}});
        else if (name == "tag_turret")
            controls.push_back({bone, assets::anglesQuat(0.0f, v.turretYaw, 0.0f), {}});
        else if (name == "tag_barrel")
            controls.push_back({bone, assets::anglesQuat(v.barrelPitch, 0.0f, 0.0f), {}});
    }
    return controls;
}

void drawVehicle(DrawPass& pass, const EntityDraw& e, VehicleParts parts) {
    const Scene::CpuModel* model = cpuModelOf(pass, e.model);
    if (!model)
        return;
    // Only barrel pitch and turret yaw are drawn between their values before the world frame and
    // now; body pitch, roll, steer and travel are used as given.
    std::tie(parts.barrelPitch, parts.turretYaw) = drawnAim(pass.context, e.entity.number, parts.barrelPitch, parts.turretYaw);
    std::vector<assets::BoneControl> controls = vehiclePartControls(model->parts, parts);
    std::optional<AnimState> scratch;
    const AnimState* source = nullptr;
    // Part and wheel controls go into one applyControls call on the animated pose, part controls
    // first.
    assets::XPose pose = interpolatedPose(pass, e.entity, model->parts, true, scratch, &source);
    const std::vector<assets::BoneControl> wheels = tlm::game::vehicleWheelControls(
        pass.world.collision, model->parts, pose, e.origin, e.angles, parts.travel, parts.steer, e.entity.number);
    controls.insert(controls.end(), wheels.begin(), wheels.end());
    pose = assets::applyControls(model->parts, pose, controls);
    addSkinnedItem(pass, e, e.model, *model, pose);
    BoneMap bones;
    addBones(bones, model->parts, pose);
    recordTags(pass, e, bones);
}

void drawTurret(DrawPass& pass, const EntityDraw& e, const TurretInput& turret) {
    const Scene::CpuModel* model = cpuModelOf(pass, e.model);
    if (!model)
        return;
    auto [pitch, yaw] = drawnAim(pass.context, e.entity.number, turret.pitch, turret.yaw);
    const TurretView& own = pass.context.playerTurretView;
    // The local player's aim, computed this frame, replaces the interpolated one, so the turret
    // does not trail the view by a world frame.
    if (turret.usedByLocalPlayer && own.valid) {
        pitch = own.pitch;
        yaw = own.yaw;
    }
    std::vector<assets::BoneRotation> controls;
    // Without a controls callback the turret is drawn in the pose of no controls; no animation
    // state is used.
    if (turret.controls)
        controls = turret.controls(model->parts, pitch, yaw, turret.pitchOffset);
    const assets::XPose pose = assets::controlledPose(model->parts, controls);
    addSkinnedItem(pass, e, e.model, *model, pose);
    BoneMap bones;
    addBones(bones, model->parts, pose);
    recordTags(pass, e, bones);
}

}  // namespace tlm::render
