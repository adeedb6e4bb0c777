/*
 * Plays one scripted animation on an entity from a given origin and angles, and moves the entity
 * each frame by that animation's root motion. The script builtins check their arguments and then
 * take one of two paths. An actor is pushed into the AI's scripted state and an animation-script
 * thread is started for it. Any other entity goes straight to startScriptedAnim, which fills the
 * entity's ScriptedAnim record and records how far the current pose is from the animation's first
 * pose. updateScriptedPose blends that error out frame by frame, updateScriptedAnim is the
 * per-frame step, scriptedThink wraps it for actors, and stopScriptedAnim fades the animation and
 * drops the record.
 */
#include "game/movers/scripted_anim.hpp"

#include "game/ai/actor_think.hpp"
#include "game/ai/ai_states.hpp"
#include "game/ai/anim_scripts.hpp"
#include "game/ai/node_claims.hpp"
#include "game/anim/animtree.hpp"
#include "game/movers/axis.hpp"
#include "game/movers/links.hpp"
#include "game/movers/trajectory.hpp"
#include "game/world/anim_args.hpp"
#include "game/world/builtin_errors.hpp"
#include "game/world/builtin_rows.hpp"
#include "game/world/require_actor.hpp"
#include "game/world/world.hpp"
#include "game/ai/facing.hpp"
#include "util/ascii.hpp"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace tlm::game {

namespace {

using script::CallContext;
using script::Value;

// The blend time used by every animation set and child clear in this file.
constexpr float kBlendTime = 0.2f;
constexpr float kSlideSpeed = 300.0f;       // units per second of position error blended out
constexpr float kAngleSlideSpeed = 540.0f;  // degrees per second
constexpr float kPlantUp = 36.0f;           // the start's ground probe, above and below
constexpr float kPlantDown = 18.0f;
constexpr float kPlantStep = 18.0f;  // each frame's ground probe, above and below
// The debug line is printed only on frames whose levelTime is an exact multiple of this period:
// 4000 prints, 4050 does not.
constexpr int64_t kDebugPeriodMs = 2000;

// 1/sqrt(x) by the bit-level estimate and one Newton step; the blend steps depend on its
// exact rounding.
float inverseSqrtEstimate(float x) {
    const float half = 0.5f * x;
    const uint32_t bits = 1597463007u - (std::bit_cast<uint32_t>(x) >> 1);
    const float y = std::bit_cast<float>(bits);
    return y * (1.5f - half * y * y);
}

// Where the ground is below a box dropped from `from` to `to`; false when it starts in solid
// or meets nothing.
bool groundHeight(const World& world, const Entity& e, const Vec3& from, const Vec3& to, float& z) {
    // Sweeps the AI box along the probe, ignoring the entity itself.
    const TraceResult r = world.collision.trace(from, to, kAiBoxMins, kAiBoxMaxs, kAiBoxMask, e.number, false, false);
    // A fraction of 1 means the probe hit nothing; in that case, or when it starts in solid, `z`
    // is left untouched.
    if (r.startSolid || !(r.fraction < 1.0f)) return false;
    // Interpolates between the probe's ends by the hit fraction: from z 136 to 82 at fraction 0.5
    // gives 109.
    z = from[2] + (to[2] - from[2]) * r.fraction;
    return true;
}

// Every set uses the fixed blend time and rate 1. A goal weight of 1 plays the animation and 0
// fades it out, which is what stopScriptedAnim uses.
AnimState::SetArgs setArgs(float goalWeight, bool restart, std::string notify) {
    AnimState::SetArgs args;
    args.goalWeight = goalWeight;
    args.blendTime = kBlendTime;
    args.rate = 1.0f;
    args.restart = restart;
    args.notify = std::move(notify);
    return args;
}

// The arguments of "animscripted" and "startscriptedanim", checked in the order their errors
// are reported.
struct ScriptedArgs {
    Entity* self = nullptr;
    std::string notify;
    Vec3 origin{};
    Vec3 angles{};
    int32_t anim = 0;
    int32_t root = 0;
    bool deathPlant = false;
};

// An undefined mode or "normal" gives false and "deathplant" gives true. Anything else throws, and
// a non-string value shows as empty text in the error.
bool plantMode(const Value& mode) {
    if (mode.isUndefined()) return false;
    if (mode.is<std::string>()) {
        if (mode.asString() == "normal") return false;
        if (mode.asString() == "deathplant") return true;
    }
    const std::string text = mode.is<std::string>() ? mode.asString() : std::string();
    throw std::runtime_error("Illegal mode " + text + " for animScripted. Valid modes are normal and deathplant");
}

// The slots are notify (0), origin (1), angles (2), anim (3), mode (4) and root (5). A call with a
// bad mode on an entity without an animtree reports the mode error, because the mode is checked
// first.
ScriptedArgs readScriptedArgs(World& world, const CallContext& c) {
    ScriptedArgs a;
    a.self = world.entityOf(c.self);
    if (a.self == nullptr) throw std::runtime_error(kNotAnEntity);
    if (c.argc > 6) throw std::runtime_error("too many parameters");
    if (c.argc < 4) throw std::runtime_error("Incorrect number of parameters for animscripted command");
    a.deathPlant = plantMode(c.arg(4));
    Entity& e = *a.self;
    if (e.animState == nullptr) throw std::runtime_error("entity has no animtree");
    // Root stays 0 when slot 5 is omitted.
    if (!c.arg(5).isUndefined()) a.root = animNode(e, c.arg(5));
    a.anim = animNode(e, c.arg(3));
    a.angles = vectorOr0(c.arg(2));
    a.origin = vectorOr0(c.arg(1));
    a.notify = c.arg(0).toString();
    if (e.isActor && !world.isAlive(e)) {
        throw std::runtime_error("tried to play a scripted animation on a dead AI; entity " + std::to_string(e.number) +
                                 " classname " + e.classname);
    }
    return a;
}

// Remembers the parent frame the animation plays in, when the entity is linked.
void captureParentFrame(World& world, const Entity& e) {
    // With no link entry, or no resolvable parent frame, nothing is captured; placeLinked then
    // captures the frame at its first smooth update.
    auto it = world.motion.links.find(e.number);
    if (it == world.motion.links.end()) return;
    Vec3 origin;
    Axis axis;
    if (!linkParentFrame(world, it->second, origin, axis)) return;
    it->second.animFrameCaptured = true;
    it->second.animParentOrigin = origin;
    it->second.animParentAxis = axis;
}

// For an actor, startScriptedAnim is not called here. The animation script thread receives the
// arguments instead.
Value animScripted(World& world, CallContext& c) {
    const ScriptedArgs a = readScriptedArgs(world, c);
    Entity& e = *a.self;
    if (e.isActor) {
        aiPushState(world, e, kAiScripted);
        killActorAnimScript(world, e);
        // A record left from an earlier scripted animation keeps its animation at full weight,
        // without restarting it, while the new script starts.
        if (e.scriptedAnim && e.scriptedAnim->anim != 0)
            e.animState->set(e.scriptedAnim->anim, setArgs(1.0f, false, {}));
        std::vector<Value> args;
        // All six argument slots are forwarded, so the script sees each argument at the same
        // position as the builtin did.
        for (uint64_t i = 0; i < 6; ++i) args.push_back(c.arg(i));
        world.vm.start("animscripts/scripted.gsc", "init", std::move(args), Value(e.object));
    } else {
        startScriptedAnim(world, e, a.origin, a.angles, a.anim, a.root, a.notify, a.deathPlant);
    }
    captureParentFrame(world, e);
    return {};
}

Value startScripted(World& world, CallContext& c) {
    // Unlike "animscripted", this builtin starts the animation directly and pushes no AI state.
    requireActor(world, c.self, "not an actor");
    const ScriptedArgs a = readScriptedArgs(world, c);
    startScriptedAnim(world, *a.self, a.origin, a.angles, a.anim, a.root, a.notify, a.deathPlant);
    return {};
}

Value stopScripted(World& world, CallContext& c) {
    Entity* e = world.entityOf(c.self);
    if (e == nullptr) throw std::runtime_error(kNotAnEntity);
    stopScriptedAnim(world, *e);
    return {};
}

constexpr BuiltinRow kScriptedAnimRows[] = {
    {"animscripted", animScripted},
    {"startscriptedanim", startScripted},
    {"stopanimscripted", stopScripted},
};

// The pose written through the entity's link: offsets in the frame the animation started in,
// placed on the parent's current frame.
void placeLinked(World& world, Entity& e, Link& link, const Vec3& position, const Vec3& angles) {
    Vec3 parentOrigin;
    Axis parentAxis;
    if (!linkParentFrame(world, link, parentOrigin, parentAxis)) return;
    // Nothing captured yet: the parent's current frame becomes the animation's frame.
    if (!link.animFrameCaptured) {
        link.animParentOrigin = parentOrigin;
        link.animParentAxis = parentAxis;
        link.animFrameCaptured = true;
    }
    const Axis& m = link.animParentAxis;
    const Vec3 d = sub(position, link.animParentOrigin);
    // The world position becomes its components along each row of the captured axis, measured from
    // the captured origin.
    link.originOffset = {dot(d, m[0]), dot(d, m[1]), dot(d, m[2])};
    link.fullFrame = true;
    const Axis g = anglesAxis(angles);
    // Only the forward and left rows of the pose are re-expressed in the captured frame.
    const Vec3 forward{dot(g[0], m[0]), dot(g[0], m[1]), dot(g[0], m[2])};
    const Vec3 left{dot(g[1], m[0]), dot(g[1], m[1]), dot(g[1], m[2])};
    link.anglesOffset = axisAngles(Axis{forward, left, Vec3{}});
    // The offsets are applied to the parent's current frame, so the entity follows any parent
    // motion since the animation started.
    e.object->set("origin", axisApply(parentOrigin, parentAxis, link.originOffset));
    e.object->set("angles", axisAngles(axisMul(anglesAxis(link.anglesOffset), parentAxis)));
}

std::string fixed(float v) {
    char text[64];
    // "%f" gives six decimals: 12.5 prints as "12.500000".
    std::snprintf(text, sizeof text, "%f", static_cast<double>(v));
    return text;
}

void debugLine(World& world, const Entity& e) {
    const Vec3 origin = vectorOr0(e.object->get("origin"));
    const Vec3 angles = vectorOr0(e.object->get("angles"));
    std::string anim = "-";
    if (e.scriptedAnim && e.scriptedAnim->anim != 0 && e.animState != nullptr)
        anim = util::escapeControlBytes(e.animState->tree->nodes[static_cast<size_t>(e.scriptedAnim->anim)].name);
    std::string line = "DBG scripted " + std::to_string(e.number) + " at " + fixed(origin[0]) + "," + fixed(origin[1]) +
                       "," + fixed(origin[2]) + " yaw " + fixed(angles[1]) + " anim " + anim;
    if (world.motion.links.contains(e.number)) line += " linked";
    world.hooks.print(line);
}

// The actor's requested state is the scripted one.
bool requestedScripted(const Entity& e) {
    // Reads the top of the actor's requested-state stack, which is assumed to hold at least one
    // valid entry.
    return e.ai.requestedStates[static_cast<size_t>(e.ai.requestedTop)] == kAiScripted;
}

}  // namespace

void registerScriptedAnimBuiltins(World& world) { registerRows(world, kScriptedAnimRows); }

void startScriptedAnim(World& world, Entity& e, const Vec3& origin, const Vec3& angles, int32_t anim, int32_t root,
                       const std::string& notify, bool deathPlant) {
    if (e.animState == nullptr) {
        throw std::runtime_error("entity (classname: '" + e.classname + "') does not currently support animscripted");
    }
    if (!e.scriptedAnim) e.scriptedAnim = std::make_unique<ScriptedAnim>();
    ScriptedAnim& s = *e.scriptedAnim;
    // Cleared so that the first updateScriptedAnim only places the pose and does not yet test
    // whether the animation played through.
    s.started = false;
    s.anim = anim;
    s.root = root;
    s.deathPlant = deathPlant;
    s.groundOffset = 0.0f;
    s.startOrigin = origin;
    float pitch = angles[0];
    // A death plant drops the start onto the ground found between 36 above and 18 below the
    // origin: origin z 100 over ground at 90 starts at 90. The pitch is zeroed as well.
    if (deathPlant) {
        float z = 0.0f;
        const Vec3 from{origin[0], origin[1], origin[2] + kPlantUp};
        const Vec3 to{origin[0], origin[1], origin[2] - kPlantDown};
        if (groundHeight(world, e, from, to, z)) s.startOrigin[2] = z;
        pitch = 0.0f;
    }
    s.baseAxis = anglesAxis({pitch, angles[1], angles[2]});
    // Clears the root's children so the new animation is the only one blending in under it.
    e.animState->clearChildren(root, kBlendTime);
    // Only non-looping animations are restarted.
    e.animState->set(anim, setArgs(1.0f, !e.animState->looping(anim), notify));
    world.postSetAnimUpdate(e);
    // The non-smooth call records the error between where the entity stands and the animation's
    // first pose, without moving the entity.
    updateScriptedPose(world, e, false);
}

void updateScriptedPose(World& world, Entity& e, bool smooth) {
    if (!e.scriptedAnim || e.animState == nullptr) return;
    ScriptedAnim& s = *e.scriptedAnim;
    float rz = 0.0f;
    float rw = 1.0f;
    Vec3 t{};
    // Gets the root motion so far: a rotation's z and w parts and a translation `t`.
    e.animState->nodeDelta(s.anim, rz, rw, t);
    const float turn = pose::deltaYaw(rz, rw) * kDegToRad;
    const float c = std::cos(turn);
    const float sn = std::sin(turn);
    const Axis& b = s.baseAxis;
    // Position: the start origin plus `t`, taken in the base axis.
    Vec3 position = axisApply(s.startOrigin, b, t);
    // Turns the base forward and left rows about the base up row. At a 90° turn, forward becomes
    // b[1] and left becomes -b[0].
    const Vec3 forward = add(scale(b[0], c), scale(b[1], sn));
    const Vec3 left = sub(scale(b[1], c), scale(b[0], sn));
    Vec3 angles = axisAngles(Axis{forward, left, b[2]});

    if (s.deathPlant) {
        float z = 0.0f;
        // Each frame probes 18 units above and below the last ground height, not the animated
        // height. At z 100 with groundOffset -10, the probe runs from 108 to 72.
        const Vec3 from{position[0], position[1], position[2] + s.groundOffset + kPlantStep};
        const Vec3 to{position[0], position[1], position[2] + s.groundOffset - kPlantStep};
        if (groundHeight(world, e, from, to, z)) {
            // Keeps the ground height as an offset for the next frame's probe. With ground at 88
            // and position z 100, the offset becomes -12.
            s.groundOffset = z - position[2];
            position[2] = z;
        }
    }

    if (!smooth) {
        const Vec3 o = vectorOr0(e.object->get("origin"));
        const Vec3 a = vectorOr0(e.object->get("angles"));
        // Stores the error as current minus animated pose; the smooth calls then add it back and
        // shrink it.
        s.slideOffset = sub(o, position);
        for (size_t k = 0; k < 3; ++k) s.angleSlide[k] = angleSubtract(a[k], angles[k]);
        return;
    }

    if (s.slideOffset != Vec3{}) {
        // The factor shortens the error by one frame's step. If the step comes to 15 units and the
        // error is 60 long, the factor is 0.75 and 45 units remain.
        const float factor = 1.0f - kFrameSeconds * kSlideSpeed * inverseSqrtEstimate(dot(s.slideOffset, s.slideOffset));
        if (factor > 0.0f) {
            s.slideOffset = scale(s.slideOffset, factor);
            position = add(position, s.slideOffset);
        } else {
            s.slideOffset = {};
        }
    }
    pose::slideAngles(s.angleSlide, angles, kFrameSeconds, kAngleSlideSpeed);

    auto link = world.motion.links.find(e.number);
    // A linked entity is posed through its link offsets instead of having its origin and angles
    // written directly.
    if (link != world.motion.links.end()) return placeLinked(world, e, link->second, position, angles);
    e.object->set("origin", position);
    e.object->set("angles", angles);
}

float pose::deltaYaw(float rz, float rw) {
    // Dividing by `n` normalises the two parts, so their scale does not matter.
    const float n = rz * rz + rw * rw;
    if (n == 0.0f) return 0.0f;
    // The quaternion's yaw as atan2 of its sine and cosine: z = w = 0.7071 gives atan2(1, 0),
    // which is 90°.
    return std::atan2(2.0f * rz * rw / n, 1.0f - 2.0f * rz * rz / n) * kRadToDeg;
}

void pose::slideAngles(Vec3& offset, Vec3& angles, float seconds, float rate) {
    const float step = seconds * rate;
    for (size_t k = 0; k < 3; ++k) {
        if (offset[k] == 0.0f) continue;
        if (offset[k] > step) {
            // Shrinks the offset by one step and adds what is left. With a 27° step, an offset of
            // 30 becomes 3 and the angle moves by 3; the next call zeroes the 3 and leaves the
            // angle alone.
            offset[k] -= step;
        } else if (offset[k] < -step) {
            offset[k] += step;
        } else {
            offset[k] = 0.0f;
            continue;
        }
        angles[k] = wrap360(angles[k] + offset[k]);
    }
}

void updateScriptedAnim(World& world, Entity& e) {
    if (!e.scriptedAnim) return;
    // `anim` 0 is set after the animation played through, so the record is dropped on the call
    // after that. A missing animation state drops it as well.
    if (e.animState == nullptr || e.scriptedAnim->anim == 0) {
        e.scriptedAnim.reset();
        return;
    }
    updateScriptedPose(world, e, true);
    ScriptedAnim& s = *e.scriptedAnim;
    if (!s.started) {
        s.started = true;
        return;
    }
    // Once the animation has played through, it is held at full weight without restarting, and
    // `anim` is cleared so the next call ends the record.
    if (e.animState->playedThrough(s.anim)) {
        e.animState->set(s.anim, setArgs(1.0f, false, {}));
        s.anim = 0;
    }
}

void stopScriptedAnim(World& world, Entity& e) {
    // The AI state is popped even when no record exists.
    if (e.isActor && requestedScripted(e)) aiPopState(world, e);
    if (!e.scriptedAnim) return;
    if (e.scriptedAnim->anim != 0 && e.animState != nullptr)
        e.animState->set(e.scriptedAnim->anim, setArgs(0.0f, false, {}));
    e.scriptedAnim.reset();
}

bool scriptedThink(World& world, Entity& e) {
    // Every think clears the node-keeping keys, releases any claimed node, clears the path and
    // reasserts the "scripted" animation script.
    e.object->set("keepclaimednode", int32_t{0});
    e.object->set("keepclaimednodeingoal", int32_t{0});
    releaseNode(world, e);
    clearActorPath(world, e);
    setActorAnimScript(world, e, "scripted", 0, 4);
    // The state ends when the animation script is done, or when this frame's update dropped the
    // record.
    bool ended = actorAnimScriptDone(world, e);
    if (!ended) {
        updateScriptedAnim(world, e);
        ended = !e.scriptedAnim;
    }
    if (ended) {
        if (requestedScripted(e)) aiPopState(world, e);
        return true;
    }
    // The debug line needs both the period and the environment variable to be set.
    if (world.levelTime % kDebugPeriodMs == 0 && std::getenv("TLM_SCRIPTED_DEBUG") != nullptr) debugLine(world, e);
    actorPerceive(world, e);
    faceBlockToAngles(world, e, false);
    e.velocity = {};
    return false;
}

}  // namespace tlm::game
