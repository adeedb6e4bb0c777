/*
 * Aims and turns turrets that code drives. Targets are validated, aim points and barrel angles
 * relative to the base are worked out, and the barrel is stepped towards them a frame at a time.
 * An engage call writes aimPoint and goalAngles through turretUpdateState, then turretTurn moves
 * pitch and yaw towards goalAngles. targetSince is set whenever the aim target changes; it times
 * the idle, converging and firing states and the shrinking side offset, and each fireState change
 * notifies scripts. Positions come from model tags read through a one-entry cache in
 * world.turrets.
 */
#include "game/turrets/turret_aim.hpp"

#include "game/ai/perception.hpp"
#include "game/combat/impacts.hpp"
#include "game/movers/trajectory.hpp"
#include "game/turrets/turret_numbers.hpp"
#include "game/vehicles/vehicle_pose.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game {

namespace {

constexpr uint32_t kDropPitchTraceMask = 0x800811;
// Least fxVisibility between muzzle and aim point that still counts as a clear shot.
constexpr float kTurretMinVisibility = 0.2f;

Vec3 turretBaseAngles(const Entity& e) { return vectorOr0(e.object->get("angles")); }

bool withinPitchArcs(const TurretState& t, float p) { return t.topArc <= p && p <= t.bottomArc; }

// Makes the target the aim target when it is another one.
void takeAimTarget(World& world, TurretState& t, const Entity& target) {
    if (t.aimTarget == target.object) return;
    t.aimTarget = target.object;
    // A new target restarts the convergence clock and makes turretEngageSentient pick a fresh side
    // offset.
    t.targetSince = world.levelTime;
    t.flags &= ~kTurretOffsetChosen;
}

// Degrees a second of a converging turn: |delta| per frame, faster when the time left is
// short, held to the weapon's turn speeds.
float convergeTurnSpeed(World& world, const TurretState& t, float delta, float seconds, const WeaponDef* def,
                    const char* minKey, const char* maxKey) {
    // This is the speed that covers delta in one 50 ms frame; while more than 50 ms of the
    // convergence time remain, it is scaled to spread the turn over that time. Example: delta 20,
    // 500 ms left: 400 deg/s times 0.1 gives 40 deg/s, 2 degrees a frame.
    float speed = std::fabs(delta) * 1000.0f / 50.0f;
    const int64_t left = t.targetSince - world.levelTime + truncatedMilliseconds(seconds);
    if (left > 50) speed *= 50.0f / static_cast<float>(left);
    const float lo = weaponNumber(def, minKey);
    const float hi = std::max(lo, weaponNumber(def, maxKey));
    return std::clamp(speed, lo, hi);
}

}  // namespace

float turretWrap(float degrees) { return angleSubtract(degrees, 0.0f); }

// Tags come from the world's bones and are cached for one entity at a time. The key is entity,
// frame, model name and a nine-value pose (pitch, yaw, drop offset, origin, base angles). An
// animated turret always rebuilds, and so does alternating between turrets. Names are looked up
// lower-cased.
bool turretTag(World& world, Entity& turret, const std::string& name, Vec3& out) {
    TurretTagCache& cache = world.turrets.tagCache;
    const script::Value model = turret.object->get("model");
    const Vec3 origin = vectorOr0(turret.object->get("origin"));
    const Vec3 angles = turretBaseAngles(turret);
    std::array<float, 9> pose{};
    if (turret.turret) {
        pose[0] = turret.turret->pitch;
        pose[1] = turret.turret->yaw;
        pose[2] = turret.turret->dropOffset;
    }
    std::copy(origin.begin(), origin.end(), pose.begin() + 3);
    std::copy(angles.begin(), angles.end(), pose.begin() + 6);
    const std::string modelName = model.is<std::string>() ? model.asString() : std::string();
    if (cache.entity != turret.number || cache.frame != world.frameState.frameCount || cache.pose != pose ||
        cache.model != modelName || turret.animState != nullptr) {
        cache.tags.clear();
        for (auto& [bone, xform] : world.entityBones(turret)) cache.tags.emplace(bone, xform.position);
        cache.entity = turret.number;
        cache.frame = world.frameState.frameCount;
        cache.pose = pose;
        cache.model = modelName;
    }
    const auto it = cache.tags.find(script::lower(name));
    if (it == cache.tags.end()) return false;
    out = it->second;
    return true;
}

// Angles run from the muzzle tag to the point, relative to the base; they are written even when
// the point lies outside the arcs and false is returned.
bool turretAnglesTo(World& world, Entity& turret, const Vec3& point, Vec3& angles) {
    const TurretState& t = *turret.turret;
    Vec3 muzzle{};
    if (!turretTag(world, turret, "tag_flash", muzzle)) return false;
    const Vec3 dir = vectorToAngles(sub(point, muzzle));
    const Vec3 base = turretBaseAngles(turret);
    angles = {turretWrap(dir[0] - base[0]), turretWrap(dir[1] - base[1]), 0.0f};
    return withinPitchArcs(t, angles[0]) && t.rightArc <= angles[1] && angles[1] <= t.leftArc;
}

// Yaw aims at the target's eye and must fit the yaw arc. For pitch, the eye and a point 2 units
// above the origin are tried, the eye first only while firing. The first inside the pitch arcs
// wins; if neither fits, the point is the eye's x and y at muzzle height with pitch 0.
bool turretAimSentient(World& world, Entity& turret, Entity& target, Vec3& point, Vec3& angles) {
    const TurretState& t = *turret.turret;
    const Vec3 eye = sightEye(world, target);
    Vec3 muzzle{};
    if (!turretTag(world, turret, "tag_flash", muzzle)) return false;
    const Vec3 base = turretBaseAngles(turret);
    const Vec3 eyeDir = vectorToAngles(sub(eye, muzzle));
    const float yaw = turretWrap(eyeDir[1] - base[1]);
    angles[1] = yaw;
    angles[2] = 0.0f;
    if (yaw > t.leftArc || yaw < t.rightArc) return false;
    const float eyePitch = turretWrap(eyeDir[0] - base[0]);
    Vec3 foot = vectorOr0(target.object->get("origin"));
    foot[2] += 2.0f;
    const float footPitch = turretWrap(vectorToAngles(sub(foot, muzzle))[0] - base[0]);
    const bool eyeFirst = t.fireState == kTurretFiring;
    const std::array<std::pair<Vec3, float>, 2> order =
        eyeFirst ? std::array<std::pair<Vec3, float>, 2>{{{eye, eyePitch}, {foot, footPitch}}}
                 : std::array<std::pair<Vec3, float>, 2>{{{foot, footPitch}, {eye, eyePitch}}};
    for (const auto& [p, pitch] : order) {
        if (withinPitchArcs(t, pitch)) {
            point = p;
            angles[0] = pitch;
            return true;
        }
    }
    point = {eye[0], eye[1], muzzle[2]};
    angles[0] = 0.0f;
    return true;
}

bool turretTargetValid(World& world, Entity& turret, Entity& target, float* distanceSq) {
    const TurretState& t = *turret.turret;
    const Vec3 d = sub(vectorOr0(target.object->get("origin")), vectorOr0(turret.object->get("origin")));
    const float d2 = dot(d, d);
    // Range uses the 3D origin-to-origin squared distance; a target exactly at maxRange is out.
    if (t.maxRangeSq <= d2) return false;
    Vec3 point{}, angles{};
    if (!turretAimSentient(world, turret, target, point, angles)) return false;
    Vec3 muzzle{};
    if (!turretTag(world, turret, "tag_flash", muzzle)) return false;
    // The sight test ignores both turret and target; then the visibility must reach
    // kTurretMinVisibility.
    if (world.collision.sightBlocked(muzzle, point, Vec3{}, Vec3{}, kTurretSightMask, turret.number, target.number))
        return false;
    if (fxVisibility(world, muzzle, point) < kTurretMinVisibility) return false;
    if (distanceSq != nullptr) *distanceSq = d2;
    return true;
}

void turretSetState(World& world, Entity& turret, int32_t state) {
    TurretState& t = *turret.turret;
    if (t.fireState == state) return;
    t.fireState = state;
    world.vm.notify(turret.object, "turretstatechange", {});
}

void turretUpdateState(World& world, Entity& turret, bool fire, const Vec3& point, const Vec3& angles) {
    TurretState& t = *turret.turret;
    if (!fire) {
        turretSetState(world, turret, kTurretIdle);
    } else {
        // Idle turns to converging after 250 ms on the target, or at once within 5 degrees on both
        // axes. Converging turns to firing once yawConvergenceTime has passed, and both steps can
        // happen in one call. Example: target at 1000 ms, convergence 0.5 s: firing after 1500 ms.
        if (t.fireState == kTurretIdle) {
            const bool close = std::fabs(turretWrap(t.pitch - angles[0])) < 5.0f &&
                               std::fabs(turretWrap(t.yaw - angles[1])) < 5.0f;
            if (world.levelTime >= t.targetSince + 250 || close) turretSetState(world, turret, kTurretConverging);
        }
        if (t.fireState == kTurretConverging && t.targetSince + truncatedMilliseconds(t.yawConvergenceTime) < world.levelTime)
            turretSetState(world, turret, kTurretFiring);
    }
    // The notify may have run scripts that took the record away.
    if (!turret.turret) return;
    turret.turret->flags |= kTurretHasAim;
    turret.turret->aimPoint = point;
    turret.turret->goalAngles = angles;
}

bool turretEngagePoint(World& world, Entity& turret, Entity* target, const Vec3& point, bool fire) {
    if (target != nullptr) takeAimTarget(world, *turret.turret, *target);
    Vec3 angles{};
    if (turretAnglesTo(world, turret, point, angles)) {
        turretUpdateState(world, turret, fire, point, angles);
        return true;
    }
    // A point outside the arcs leaves the fire state alone but drops the aim flag.
    turret.turret->flags &= ~kTurretHasAim;
    return false;
}

bool turretEngageSentient(World& world, Entity& turret, Entity& target, bool fire, int32_t burstMs) {
    TurretState& t = *turret.turret;
    takeAimTarget(world, t, target);
    Vec3 aim{}, angles{};
    if (!turretAimSentient(world, turret, target, aim, angles)) return false;
    const int64_t convergeMs = truncatedMilliseconds(t.yawConvergenceTime);
    if (burstMs < 0) burstMs = static_cast<int32_t>(convergeMs);
    // Once the convergence time is over, the turret aims straight at the target.
    if (t.targetSince + convergeMs - world.levelTime < 1) {
        turretUpdateState(world, turret, fire, aim, angles);
        return true;
    }
    Vec3 muzzle{};
    if (!turretTag(world, turret, "tag_flash", muzzle)) return false;
    Vec3 offsetAngles{};
    if (!(t.flags & kTurretOffsetChosen)) {
        t.flags |= kTurretOffsetChosen;
        // The flat muzzle-to-aim direction is turned a right angle and sized 63 units, then
        // flipped to the side the target faces. The point is tried at the target's origin height,
        // then at the aim height.
        Vec3 side = scale(normalizedOrSelf(Vec3{aim[1] - muzzle[1], -(aim[0] - muzzle[0]), 0.0f}), 63.0f);
        const float facing = turretBaseAngles(target)[1] * kDegToRad;
        if (dot(side, Vec3{std::cos(facing), std::sin(facing), 0.0f}) < 0.0f) side = scale(side, -1.0f);
        Vec3 p{aim[0] + side[0], aim[1] + side[1], vectorOr0(target.object->get("origin"))[2]};
        if (!turretAnglesTo(world, turret, p, offsetAngles)) {
            p[2] = aim[2];
            if (!turretAnglesTo(world, turret, p, offsetAngles)) {
                t.convergenceOffset = {};
                turretUpdateState(world, turret, fire, aim, angles);
                return true;
            }
        }
        turretUpdateState(world, turret, fire, p, offsetAngles);
        // Keeps the unit direction from aim to the chosen point, height difference included; the
        // record is checked again because the notify may have taken it away.
        if (turret.turret) turret.turret->convergenceOffset = normalized(sub(p, aim));
        return true;
    }
    if (burstMs < 1) {
        turretUpdateState(world, turret, fire, aim, angles);
        return true;
    }
    // Walks the shots in: f runs from 30 at targetSince to 0 at burst end, so the point starts 63
    // units off and ends 33 off. Example: burst 600 ms, 300 ms in: f is 15, giving 48 units.
    const float f = static_cast<float>(t.targetSince + burstMs - world.levelTime) / static_cast<float>(burstMs) * 30.0f;
    const Vec3 p = add(aim, scale(t.convergenceOffset, 33.0f + f));
    if (turretAnglesTo(world, turret, p, offsetAngles)) turretUpdateState(world, turret, fire, p, offsetAngles);
    else turretUpdateState(world, turret, fire, aim, angles);
    return true;
}

// Forgetting the target makes the next engage start a fresh convergence.
void turretIdle(World& world, Entity& turret) {
    TurretState& t = *turret.turret;
    t.aimTarget.reset();
    t.flags &= ~(kTurretOffsetChosen | kTurretHasAim);
    turretSetState(world, turret, kTurretIdle);
}

bool turretTurn(World& world, Entity& turret, bool converge) {
    TurretState& t = *turret.turret;
    const float dp = turretWrap(t.goalAngles[0] - t.pitch);
    const float dy = turretWrap(t.goalAngles[1] - t.yaw);
    // Without convergence the barrel moves a fixed 10 degrees a call (18 for pitch in a settling
    // drop). With convergence the degrees-a-second speeds are taken per 50 ms frame.
    float pitchStep = 10.0f, yawStep = 10.0f;
    if (converge) {
        const WeaponDef* def = weapon(world, t.weaponName).get();
        pitchStep = convergeTurnSpeed(world, t, dp, t.pitchConvergenceTime, def, "minvertturnspeed", "maxvertturnspeed") *
                    0.05f;
        yawStep = convergeTurnSpeed(world, t, dy, t.yawConvergenceTime, def, "minhorturnspeed", "maxhorturnspeed") * 0.05f;
    }
    if ((t.flags & kTurretDropSettle) && (t.flags & kTurretDropActive)) pitchStep = 18.0f;
    // A negative turn speed in a weapon file moves nothing rather than inverting the limits.
    pitchStep = std::max(pitchStep, 0.0f);
    yawStep = std::max(yawStep, 0.0f);
    t.pitch += std::clamp(dp, -pitchStep, pitchStep);
    t.yaw += std::clamp(dy, -yawStep, yawStep);
    // While a drop is active, pitch past dropPitch in the drop's direction is kept as dropOffset;
    // back on the other side, the settle flag clears and dropOffset keeps its last value.
    if (t.flags & kTurretDropActive) {
        const bool beyond = (t.flags & kTurretDropUpward) ? t.pitch < t.dropPitch : t.pitch > t.dropPitch;
        if (beyond) t.dropOffset = t.pitch - t.dropPitch;
        else t.flags &= ~kTurretDropSettle;
    }
    turret.object->set("$turretangles", Vec3{t.pitch, t.yaw, 0.0f});
    // True when both remaining differences fitted in this call's step, so the goal is reached now.
    return std::fabs(dp) <= pitchStep && std::fabs(dy) <= yawStep;
}

// tag_butt is swung about tag_aim in 3-degree steps up to 90, keeping tag_butt's sideways
// coordinate, and each swing is traced from the pivot. The first hit sets defaultDropPitch to the
// current pitch less the swept angle; a hit at step 5 gives pitch minus 15. Missing tags, a
// non-vector origin or no hit leave it unchanged.
void restoreDefaultDropPitch(World& world, Entity& turret) {
    TurretState& t = *turret.turret;
    const auto bones = world.entityBones(turret);
    const auto pivot = bones.find("tag_aim");
    const auto butt = bones.find("tag_butt");
    if (pivot == bones.end() || butt == bones.end()) return;
    const script::Value originValue = turret.object->get("origin");
    if (!originValue.is<Vec3>()) return;
    const Vec3 origin = originValue.asVector();
    const Vec3 angles = turretBaseAngles(turret);
    const float cy = std::cos(angles[1] * kDegToRad), sy = std::sin(angles[1] * kDegToRad);
    // Tags go into the base's yaw-only frame about the origin and come back through the full base
    // axis.
    const auto local = [&](const Vec3& p) {
        const Vec3 d = sub(p, origin);
        return Vec3{d[0] * cy + d[1] * sy, -d[0] * sy + d[1] * cy, d[2]};
    };
    const Axis axis = anglesAxis(angles);
    const auto toWorld = [&](const Vec3& l) {
        return add(origin, add(add(scale(axis[0], l[0]), scale(axis[1], l[1])), scale(axis[2], l[2])));
    };
    const Vec3 a = local(pivot->second.position), b = local(butt->second.position);
    const Vec3 start = toWorld(a);
    const float df = b[0] - a[0], du = b[2] - a[2];
    for (int i = 0; i <= 30; ++i) {
        const float r = -3.0f * static_cast<float>(i) * kDegToRad;
        const Vec3 end = toWorld({a[0] + df * std::cos(r) + du * std::sin(r), b[1], a[2] + du * std::cos(r) - df * std::sin(r)});
        const TraceResult tr = world.collision.trace(start, end, Vec3{}, Vec3{}, kDropPitchTraceMask, turret.number, false, false);
        if (tr.fraction < 1.0f) {
            t.defaultDropPitch = t.pitch - 3.0f * static_cast<float>(i);
            return;
        }
    }
}

bool turretHoldDrop(World& world, Entity& turret) {
    turretSetState(world, turret, kTurretIdle);
    turret.turret->goalAngles = {turret.turret->defaultDropPitch, 0.0f, 0.0f};
    return turretTurn(world, turret, false);
}

bool turretLevel(World& world, Entity& turret) {
    turretSetState(world, turret, kTurretIdle);
    turret.turret->goalAngles = {};
    return turretTurn(world, turret, true);
}

bool turretAimAndTurn(World& world, Entity& turret, Entity& target, bool fire, int32_t burstMs) {
    if (!turretEngageSentient(world, turret, target, fire, burstMs)) return false;
    // The turn's reached-goal result is dropped; true only says the target could be aimed at.
    turretTurn(world, turret, true);
    return true;
}

bool turretAimEntityAndTurn(World& world, Entity& turret, Entity& target, bool fire) {
    // Aims at the target's origin as it is, without the eye or foot choice and side offset of
    // turretEngageSentient.
    const Vec3 point = vectorOr0(target.object->get("origin"));
    takeAimTarget(world, *turret.turret, target);
    Vec3 angles{};
    if (!turretAnglesTo(world, turret, point, angles)) {
        turret.turret->flags &= ~kTurretHasAim;
        return false;
    }
    turretUpdateState(world, turret, fire, point, angles);
    turretTurn(world, turret, true);
    return true;
}

}  // namespace tlm::game
