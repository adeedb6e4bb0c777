/*
 * Poses an AI gunner's body on its turret once per frame. It reads the turret's tag_weapon bone
 * and the gunner's height above the turret. It probes the height levels under the gunner's turret
 * anim node from the last child toward the first, each blended across its rotation children by the
 * gun's yaw. The level whose root motion first reaches that height, or the pair around it, gets
 * the final weights. The root motion then gives the seat, into which the gunner is eased from its
 * standing place, and the drop pitch state of the TurretState is updated alongside.
 */
#include "game/turrets/gunner_pose.hpp"

#include "assets/quat.hpp"
#include "assets/xmodel.hpp"
#include "game/ai/actor_move.hpp"
#include "game/ai/ai_fields.hpp"
#include "game/ai/ai_states.hpp"
#include "game/anim/animtree.hpp"
#include "game/movers/axis.hpp"
#include "game/movers/scripted_anim.hpp"
#include "game/movers/trajectory.hpp"
#include "game/turrets/turret_numbers.hpp"
#include "game/turrets/turret_release.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/world.hpp"
#include "game/ai/facing.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace tlm::game {

namespace {

constexpr float kSeatEaseStep = 15.0f;
constexpr float kSeatTurnRate = 540.0f;
constexpr float kDropPitchStep = 0.1f;
constexpr int64_t kDebugIntervalMs = 1000;

bool poseDebugOn() {
    // The environment is read once, on the first call, and cached for the process.
    static const bool on = std::getenv("TLM_TURRET_POSE_DEBUG") != nullptr;
    return on;
}

struct Bone {
    Vec3 position{};
    assets::Quat rotation;
};

// The bone of the turret's first model, by lower-cased name.
bool turretBone(World& world, const Entity& turret, std::string_view name, Bone& out) {
    const std::vector<HitBoxModel> models = world.entityModels(turret);
    if (models.empty() || models[0].parts == nullptr) return false;
    const HitBoxModel& m = models[0];
    // The loop is bounded by all three arrays, so a bone without a position or rotation entry is
    // never matched.
    for (size_t i = 0; i < m.parts->bones.size() && i < m.positions.size() && i < m.rotations.size(); ++i) {
        // Only the bone name is lower-cased, so callers must pass name in lower case.
        if (util::asciiLower(m.parts->bones[i].name) != name) continue;
        out = {m.positions[i], m.rotations[i]};
        return true;
    }
    return false;
}

// Prints the warning and ends the gunner's turret state.
bool abortPose(World& world, Entity& gunner, const char* message) {
    world.hooks.print(message);
    leaveTurret(world, gunner);
    return true;
}

const std::vector<int32_t>& childrenOf(const AnimTree& tree, int32_t node) {
    const AnimNode& n = tree.nodes[static_cast<size_t>(node)];
    // Every anim passed here must have children; throwing keeps the callers' count - 1 and back()
    // uses from running on an empty list.
    if (n.children.empty()) throw std::runtime_error("anim '" + n.name + "' has no children");
    return n.children;
}

// Where between the rotation animations of a level the tag yaw falls.
struct RotationBlend {
    size_t index = 0;  // the integer part of the position
    float fraction = 0.0f;
};

// Example: count 5, step 10 and tagYaw 15 give r = 2.5 - 1.5 = 1.0, so index 1 with fraction 0. A
// tagYaw of -7 gives r = 3.2, so index 3 with fraction 0.2. A step of 0 with yaw 0 gives NaN and
// falls back to the middle. Results are clamped to the last position, where the fraction is always
// 0.
RotationBlend rotationBlend(size_t count, float tagYaw, float step) {
    const float half = static_cast<float>(count) * 0.5f;
    float r = half - tagYaw / step;
    if (std::isnan(r)) r = half;
    r = std::clamp(r, 0.0f, static_cast<float>(count - 1));
    const float whole = std::floor(r);
    return {static_cast<size_t>(whole), r - whole};
}

void setAnimWeight(AnimState& state, int32_t node, float goal, float blendTime) {
    AnimState::SetArgs args;
    args.goalWeight = goal;
    args.blendTime = blendTime;
    state.set(node, args);
}

// The final weight, blended over the time it takes at 20 per second.
void setFinalWeight(AnimState& state, int32_t node, float goal) {
    const float now = state.nodes[static_cast<size_t>(node)].weight;
    const float gap = std::fabs(now - goal);
    // Example: a weight of 0.2 going to 0.7 has a gap of 0.5, so it blends over 1 / (20 * 0.5) =
    // 0.1 seconds. An equal weight is set at once.
    setAnimWeight(state, node, goal, gap == 0.0f ? 0.0f : 1.0f / (20.0f * gap));
}

void setRotationWeights(AnimState& state, const std::vector<int32_t>& rotations, const RotationBlend& b, bool final) {
    const size_t n = rotations.size();
    const auto put = [&](size_t position, float weight) {
        const int32_t node = rotations[position];
        if (final) setFinalWeight(state, node, weight);
        else setAnimWeight(state, node, weight, 1.0f);
    };
    // Positions count from the end of the list: index 0 weights the last child. The fraction goes
    // to the next child toward the front. Since a clamped last position has fraction 0, n - 2 -
    // index never underflows.
    put(n - 1 - b.index, 1.0f - b.fraction);
    if (b.fraction != 0.0f) put(n - 2 - b.index, b.fraction);
}

float deltaHeight(const AnimState& state, int32_t node) {
    float rz = 0.0f, rw = 1.0f;
    Vec3 translation{};
    state.nodeDelta(node, rz, rw, translation);
    return translation[2];
}

// The angle in degrees between two 2D directions; a zero one gives 0.
float directionAngle(float ax, float ay, float bx, float by) {
    const float la = std::sqrt(ax * ax + ay * ay);
    const float lb = std::sqrt(bx * bx + by * by);
    if (la == 0.0f || lb == 0.0f) return 0.0f;
    const float d = (ax * bx + ay * by) / (la * lb);
    // Directions more than 90 degrees apart report exactly 90. The clamp to 1 guards acos against
    // rounding just above 1.
    if (d < 0.0f) return 90.0f;
    return std::acos(std::min(d, 1.0f)) * kRadToDeg;
}

bool isZero(const Vec3& v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

struct Probe {
    int32_t level = 0;
    RotationBlend blend;
    float height = 0.0f;
};

// Moves the drop pitch between two height levels.
void easeDropPitch(TurretState& t, bool seated) {
    if (!seated) {
        // Unless seated, the drop stops at once. Otherwise it moves by kDropPitchStep per call
        // until it passes topArc going up or bottomArc going down.
        t.flags &= ~kTurretDropActive;
        return;
    }
    if (!(t.flags & kTurretDropActive)) return;
    if (t.flags & kTurretDropUpward) {
        t.dropPitch -= kDropPitchStep;
        if (!(t.dropPitch > t.topArc)) t.flags &= ~kTurretDropActive;
    } else {
        t.dropPitch += kDropPitchStep;
        if (!(t.dropPitch < t.bottomArc)) t.flags &= ~(kTurretDropActive | kTurretDropUpward);
    }
}

std::string fixed6(float v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6f", static_cast<double>(v));
    return buffer;
}

}  // namespace

bool turretPoseStep(World& world, Entity& gunner, Entity& turret) {
    // Without an anim state the step does nothing and the gunner stays on the turret.
    if (gunner.animState == nullptr) return false;
    TurretState& t = *turret.turret;
    Bone gun;
    if (!turretBone(world, turret, "tag_weapon", gun)) {
        world.hooks.print("WARNING: aborting turret behavior since 'tag_weapon' does not exist\n");
        // The turret is released only if this gunner owns it; the gunner then leaves through the
        // exposed state rather than leaveTurret.
        if (t.owner == gunner.object) releaseTurret(world, turret);
        gunner.usedTurret.reset();
        aiSetState(world, gunner, kAiExposed);
        return true;
    }
    if (!gunner.turretAnimSet)
        return abortPose(world, gunner, "WARNING: aborting turret behavior since no turret animation specified\n");

    const float step = weaponNumber(weapon(world, t.weaponName).get(), "animhorrotateinc");
    const Vec3 xAxis = assets::rotate(gun.rotation, {1.0f, 0.0f, 0.0f});
    // The gun's yaw in the turret's model comes from its tag x axis; an axis pointing straight up
    // or down gives 0.
    const float tagYaw = xAxis[0] == 0.0f && xAxis[1] == 0.0f ? 0.0f : std::atan2(xAxis[1], xAxis[0]) * kRadToDeg;

    const Vec3 origin = vectorOr0(turret.object->get("origin"));
    const Axis axis = anglesAxis(vectorOr0(turret.object->get("angles")));
    const Vec3 at = vectorOr0(gunner.object->get("origin"));
    const float above = dot(sub(at, origin), axis[2]);
    // The gunner's height above the turret origin along the turret's up axis, less the gun tag's
    // own height.
    const float h = above - gun.position[2];

    AnimState& anim = *gunner.animState;
    const AnimTree& tree = *anim.tree;
    const int32_t node = gunner.turretAnimNode;
    const std::vector<int32_t>& levels = childrenOf(tree, node);
    anim.clearChildren(node, 0.0f);
    std::vector<Probe> probes;
    // The probe walks from the last level toward the first and stops at the first whose root
    // height reaches h. The levels should therefore be ordered so their heights rise toward the
    // front.
    for (size_t j = levels.size(); j-- > 0;) {
        Probe p;
        p.level = levels[j];
        setAnimWeight(anim, p.level, 1.0f, 1.0f);
        const std::vector<int32_t>& rotations = childrenOf(tree, p.level);
        p.blend = rotationBlend(rotations.size(), tagYaw, step);
        setRotationWeights(anim, rotations, p.blend, false);
        p.height = deltaHeight(anim, p.level);
        probes.push_back(p);
        if (p.height >= h) break;
    }
    const size_t levelCount = levels.size();
    const bool reached = probes.back().height >= h;
    // Example: with 3 levels of heights 10 and 20 and h 15, the probes stop at the second, so k is
    // 1 and the pose falls between two levels. If no level reaches h, k is levelCount and the last
    // one probed takes full weight.
    const size_t k = reached ? probes.size() - 1 : levelCount;
    const Probe& kept = probes.back();

    // The rotations first: setting a child raises an idle level to full weight.
    anim.clearChildren(node, 0.0f);
    setRotationWeights(anim, tree.nodes[static_cast<size_t>(kept.level)].children, kept.blend, true);
    const bool between = k > 0 && k < levelCount;
    if (between) {
        const Probe& before = probes[probes.size() - 2];
        setRotationWeights(anim, tree.nodes[static_cast<size_t>(before.level)].children, before.blend, true);
        // The level weights split linearly by height: with heights 10 and 20 and h 15, a is 0.5.
        const float a = (h - before.height) / (kept.height - before.height);
        setFinalWeight(anim, kept.level, a);
        setFinalWeight(anim, before.level, 1.0f - a);
    } else {
        setFinalWeight(anim, kept.level, 1.0f);
    }

    // Seated means the seat offsets were taken and the position offset has eased all the way to
    // zero.
    const bool seated = (t.flags & kTurretSeatOffsetsTaken) && isZero(t.seatPosOffset);
    if (between) {
        easeDropPitch(t, seated);
    } else {
        Bone aim;
        if (!turretBone(world, turret, "tag_aim", aim))
            return abortPose(world, gunner, "WARNING: aborting turret behavior since 'tag_aim' does not exist\n");
        if (seated) {
            const Vec3& w = gun.position;
            const float d = std::sqrt((aim.position[0] - w[0]) * (aim.position[0] - w[0]) +
                                      (aim.position[1] - w[1]) * (aim.position[1] - w[1]));
            // The angle between the line from the aim tag to the gun tag and the line from the aim
            // tag to the level's height at the gunner. It sets the drop pitch above or below the
            // current pitch, depending on whether a level reached h.
            const float angle =
                directionAngle(d, w[2] - aim.position[2], d, above - kept.height - aim.position[2]);
            if (!reached) {
                t.dropPitch = t.pitch + angle;
                t.flags |= kTurretDropActive | kTurretDropUpward;
            } else {
                t.dropPitch = t.pitch - angle;
                t.flags = (t.flags & ~kTurretDropUpward) | kTurretDropActive;
            }
        } else {
            t.flags &= ~kTurretDropActive;
        }
    }

    // The seat from the root motion of the turret animation, turned by the tag yaw.
    float rz = 0.0f, rw = 1.0f;
    Vec3 delta{};
    // The root motion of the whole blend is rotated by the tag yaw and added to the gun tag, then
    // placed in the world by the turret's origin and axes.
    anim.nodeDelta(node, rz, rw, delta);
    const float c = std::cos(tagYaw * kDegToRad), s = std::sin(tagYaw * kDegToRad);
    const Vec3 local = {gun.position[0] + c * delta[0] - s * delta[1],
                        gun.position[1] + s * delta[0] + c * delta[1], gun.position[2] + delta[2]};
    const Vec3 seat = axisApply(origin, axis, local);
    const float psi = (tagYaw + pose::deltaYaw(rz, rw)) * kDegToRad;
    const Vec3 forward = add(scale(axis[0], std::cos(psi)), scale(axis[1], std::sin(psi)));
    const Vec3 left = sub(scale(axis[1], std::cos(psi)), scale(axis[0], std::sin(psi)));
    const Vec3 seatAngles = axisAngles({forward, left, axis[2]});

    // On the first step after a mount, the gap between where the gunner stands and the seat is
    // kept as an offset, so the gunner starts where it is and eases in.
    if (!(t.flags & kTurretSeatOffsetsTaken)) {
        const Vec3 angles = vectorOr0(gunner.object->get("angles"));
        t.seatPosOffset = sub(at, seat);
        for (size_t i = 0; i < 3; ++i) t.seatAngleOffset[i] = angleSubtract(angles[i], seatAngles[i]);
        t.flags |= kTurretSeatOffsetsTaken;
    }
    if (!isZero(t.seatPosOffset)) {
        // The offset shrinks by kSeatEaseStep units of length each step. For example, 45 becomes
        // 30, then 15, and then zero when rest is no longer positive.
        const float rest = 1.0f - kSeatEaseStep * (1.0f / std::sqrt(dot(t.seatPosOffset, t.seatPosOffset)));
        t.seatPosOffset = rest > 0.0f ? scale(t.seatPosOffset, rest) : Vec3{};
    }
    const Vec3 shown = add(seat, t.seatPosOffset);
    Vec3 shownAngles = seatAngles;
    pose::slideAngles(t.seatAngleOffset, shownAngles, kFrameSeconds, kSeatTurnRate);
    for (float& a : shownAngles) a = wrap360(a);

    gunner.object->set("angles", shownAngles);
    faceBlockToAngles(world, gunner, true);
    // A gunner linked to the turret has its origin set directly. Otherwise it is moved
    // horizontally by the actor mover, and an obstruction ends the step early.
    if (world.motion.links.count(turret.number) != 0) {
        gunner.object->set("origin", shown);
    } else {
        const Vec3 g = vectorOr0(gunner.object->get("origin"));
        moveActorKind(world, gunner, 1, {shown[0] - g[0], shown[1] - g[1], 0.0f}, kFrameSeconds);
        if (turretObstruction(world, gunner, turret)) return true;
    }
    gunner.velocity = {};

    // The dump prints only on frames where levelTime is an exact multiple of kDebugIntervalMs.
    if (poseDebugOn() && world.levelTime % kDebugIntervalMs == 0) {
        const Vec3 now = vectorOr0(gunner.object->get("origin"));
        world.hooks.print("DBG turretpose " + std::to_string(gunner.number) + " turret " +
                          std::to_string(turret.number) + " node " +
                          util::escapeControlBytes(tree.nodes[static_cast<size_t>(node)].name) + " probe " +
                          std::to_string(k) + "/" + std::to_string(levelCount) + " h " + fixed6(h) + " tagYaw " +
                          fixed6(tagYaw) + " at " + fixed6(now[0]) + "," + fixed6(now[1]) + "," + fixed6(now[2]) +
                          " pose " + fixed6(shown[0]) + "," + fixed6(shown[1]) + "," + fixed6(shown[2]) + " yaw " +
                          fixed6(shownAngles[1]) + " gun pitch " + fixed6(t.pitch) + " want " + fixed6(t.goalAngles[0]) +
                          " dropPitch " + fixed6(t.defaultDropPitch) + " engaged " + (t.aimTarget ? "1" : "0") + "\n" +
                          anim.debugString());
    }
    return false;
}

}  // namespace tlm::game
