/*
 * Runs a vehicle turret in two stages that share VehicleState. vehiclePlayerAim, only while the
 * local player drives, resets the target, counts down or triggers fire, and turns the player's
 * view into a target point. updateVehicleTurret then turns turretPitch and turretYaw towards that
 * point, or towards a target entity plus offset, within the info's arcs. Calling the aim first
 * lets the update use this frame's aim point rather than the last one.
 */
#include "game/vehicles/vehicle_turret.hpp"

#include "game/move/buttons.hpp"
#include "game/movers/trajectory.hpp"
#include "game/vehicles/vehicle_nodes.hpp"
#include "game/vehicles/vehicle_pose.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game {

namespace {

// fireTime counts down by this much per vehiclePlayerAim call. fireTime is in milliseconds, so 200
// reaches 0 after four calls and the fifth call may fire.
constexpr int32_t kFireFrameMs = 50;
constexpr float kAimRange = 10240.0f;
constexpr uint32_t kAimMask = 0x280E891;
constexpr uint32_t kMuzzleMask = 0x810211;
constexpr uint32_t kVisTargetMask = 0x801;

TraceResult pointTrace(World& world, const Vec3& from, const Vec3& to, uint32_t mask, int32_t pass) {
    return world.collision.trace(from, to, {}, {}, mask, pass, false, false);
}

Vec3 requireTag(World& world, const Entity& vehicle, const char* tag) {
    bool found = false;
    const Vec3 position = vehicleTagPosition(world, vehicle, tag, found);
    if (!found) throw MissingVehicleTag(tag);
    return position;
}

// v held in [lo, hi], lo winning when the two cross.
float heldWithin(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

// One frame's turn from `current` towards `wanted` by at most `step` degrees, quantized.
float turnTurret(float current, float wanted, float step) {
    // nearest is wanted moved to within angleSubtract's range of current. The turn moves one step
    // towards it and snaps to it once the gap is within a step: current 10, wanted 30 and step 4
    // give 14, while wanted 12 gives 12. A step of 0 leaves the angle unchanged unless the gap is
    // at most 0.001.
    const float nearest = current + angleSubtract(wanted, current);
    const float delta = nearest - current;
    float turned = nearest;
    if (std::fabs(step) <= std::fabs(delta) && std::fabs(delta) > 0.001f)
        turned = delta <= 0.0f ? current - step : current + step;
    return quantizeAngle(turned);
}

bool drivenByLocalPlayer(const World& world, const VehicleState& s) {
    return s.owner >= 0 && world.player != nullptr && world.player->number == s.owner;
}

// Pitch and yaw of the turret, relative to the body, that point along d.
Vec3 wantedTurretAngles(const World& world, const VehicleState& s, const Vec3& bodyAngles, const Vec3& d) {
    Vec3 body = bodyAngles;
    // For the local driver, the turret yaw comes from the view, not from d. Outside driving mode
    // the body's yaw is also replaced by the view yaw, and the aim axis is expressed in the body
    // frame before it is turned back into angles.
    if (drivenByLocalPlayer(world, s)) {
        const float viewYaw = world.localInput.inputAngles[1];
        if ((world.localInput.playerMoveFlags & kMoveFlagDriving) == 0) body[1] = viewYaw;
        const Axis frame = anglesAxis(body);
        const Axis aim = anglesAxis({vectorToAngles(d)[0], viewYaw, 0.0f});
        auto local = [&frame](const Vec3& v) { return Vec3{dot(v, frame[0]), dot(v, frame[1]), dot(v, frame[2])}; };
        return axisToAngles(local(aim[0]), local(aim[1]));
    }
    // Otherwise d itself is expressed in the body's axes, which gives its angles relative to the
    // body.
    const Axis frame = anglesAxis(body);
    return vectorToAngles({dot(d, frame[0]), dot(d, frame[1]), dot(d, frame[2])});
}

}  // namespace

void vehiclePlayerAim(World& world, Entity& vehicle) {
    VehicleState& s = *vehicle.vehicleState;
    // Cleared first, so every early return below leaves the turret with no target.
    s.turretTargetActive = false;
    s.turretTargetEntity = nullptr;
    s.turretTargetOffset = {};
    if (s.owner < 0) return;
    Entity* driver = world.entityByNumber(s.owner);
    if (driver == nullptr || driver != world.player) return;
    const LocalInput& input = world.localInput;
    if ((input.playerMoveFlags & kMoveFlagVehicleHeld) != 0) return;

    // While fireTime is positive it only counts down. Frozen controls or an absolute player link
    // also hold fire.
    if (s.fireTime > 0) {
        s.fireTime -= kFireFrameMs;
    } else if ((input.heldButtons & kButtonAttack) != 0 && !world.ui.controlsFrozen &&
               !(world.motion.playerLink && world.motion.playerLink->absolute)) {
        world.vm.notify(vehicle.object, "turret_fire", {});
    }
    // Set before the tag lookups, so a MissingVehicleTag throw leaves the target active with its
    // previous point.
    s.turretTargetActive = true;

    const Vec3 flash = requireTag(world, vehicle, "tag_flash");
    const Vec3 barrel = requireTag(world, vehicle, "tag_barrel");

    const Vec3 eye = add(vectorOr0(driver->object->get("origin")), {0.0f, 0.0f, kVehicleEyeHeight});
    const float p = input.inputAngles[0] * kDegToRad;
    const float y = input.inputAngles[1] * kDegToRad;
    const Vec3 end = add(eye, scale({std::cos(y) * std::cos(p), std::sin(y) * std::cos(p), -std::sin(p)}, kAimRange));
    s.aimPoint = end;
    // The sight trace skips the driver. A hit cuts the aim point at the hit fraction: 0.25 puts it
    // 2560 units out.
    const TraceResult sight = pointTrace(world, eye, end, kAimMask, driver->number);
    if (sight.fraction < 1.0f) s.aimPoint = add(eye, scale(sub(end, eye), sight.fraction));
    s.turretTargetPoint = s.aimPoint;

    // A barrel-to-flash trace that hits or starts in solid marks the muzzle blocked.
    // fireVehicleTurret reads this flag.
    const TraceResult muzzle = pointTrace(world, barrel, flash, kMuzzleMask, vehicle.number);
    if (muzzle.fraction < 1.0f || muzzle.startSolid) s.muzzleBlocked = true;
}

void updateVehicleTurret(World& world, Entity& vehicle) {
    VehicleState& s = *vehicle.vehicleState;
    const std::optional<int32_t> health = numberAsInt(vehicle.object->get("health"));
    // Nothing turns without an active target, health of at least 1 and an info. A target entity
    // that is gone or freed also stops the turn for this frame.
    if (!s.turretTargetActive || !health || *health < 1 || s.info == nullptr) return;
    const Entity* target = nullptr;
    if (s.turretTargetEntity) {
        target = world.entityOf(script::Value(s.turretTargetEntity));
        if (target == nullptr || target->object->freed) return;
    }
    bool found = false;
    const Vec3 barrel = vehicleTagPosition(world, vehicle, "tag_barrel", found);
    if (!found) return;

    const Vec3 aimAt =
        target != nullptr ? add(vectorOr0(target->object->get("origin")), s.turretTargetOffset) : s.turretTargetPoint;
    const Vec3 d = normalized(sub(aimAt, barrel));
    const Vec3 wanted = wantedTurretAngles(world, s, vectorOr0(vehicle.object->get("angles")), d);

    // Errors are taken before the turn, so the on-target notifies below judge the pose the turret
    // had before this frame's step.
    const float pitchError = angleSubtract(wanted[0], s.turretPitch);
    const float yawError = angleSubtract(wanted[1], s.turretYaw);
    // The step is turretRotRate scaled by 0.05 per call: a rate of 40 gives 2.
    const float step = s.info->turretRotRate * 0.05f;
    const float pitch = turnTurret(s.turretPitch, wanted[0], step);
    const float yaw = turnTurret(s.turretYaw, wanted[1], step);
    // heldWithin lets the lower bound win if an info's spans cross.
    s.turretPitch = heldWithin(pitch, -s.info->turretVertSpanUp, s.info->turretVertSpanDown);
    s.turretYaw = heldWithin(yaw, -s.info->turretHorizSpanRight, s.info->turretHorizSpanLeft);
    keys::kTurretAngles.set(*vehicle.object, {s.turretPitch, s.turretYaw, 0.0f});

    // The turret counts as turning only on an axis with 2 degrees or more of error whose turn the
    // arc did not cut, so a turret pressed against its limit reads as still.
    s.turretTurning = (std::fabs(pitchError) >= 2.0f && s.turretPitch == pitch) ||
                      (std::fabs(yawError) >= 2.0f && s.turretYaw == yaw);
    if (!(std::fabs(pitchError) < 1.0f && std::fabs(yawError) < 1.0f)) return;
    world.vm.notify(vehicle.object, "turret_on_target", {});
    // The visibility trace passes no entity and needs a clear line from the barrel to the aimed
    // point. Only entity targets get this notify.
    if (target != nullptr && pointTrace(world, barrel, aimAt, kVisTargetMask, -1).fraction >= 1.0f)
        world.vm.notify(vehicle.object, "turret_on_vistarget", {});
}

}  // namespace tlm::game
