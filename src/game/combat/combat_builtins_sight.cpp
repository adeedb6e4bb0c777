/*
 * Script built-ins for model tags, eye points, local-to-world offsets, animation move deltas,
 * bullet, sight and physics traces, and pitch-based aim blending. The trace built-ins all read
 * their arguments through combatTraceArgs, and the characters flag picks between a content mask
 * with character bodies and one without. sightTracePassed also needs the effect visibility along
 * the line to clear kMinSightVisibility, and can write one stderr line per call as
 * TLM_SIGHTTRACE_LOG selects. setAimAnims stores the six aim and shoot animations that aimAtPos
 * later weights from the pitch to the target.
 */
#include "assets/animblend.hpp"
#include "assets/xanim.hpp"
#include "game/ai/perception.hpp"
#include "game/ai/sentient.hpp"
#include "game/anim/animstate.hpp"
#include "game/anim/animtree.hpp"
#include "game/combat/combat_builtins.hpp"
#include "game/combat/combat_builtins_bodies.hpp"
#include "game/combat/damage.hpp"
#include "game/combat/impacts.hpp"
#include "game/combat/locational_trace.hpp"
#include "game/move/move_events.hpp"
#include "game/world/builtin_errors.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

namespace tlm::game {

namespace {

using script::CallContext;
using script::Value;

// Shot contents with and without the characters' bodies.
constexpr uint32_t kCombatShotMaskCharacters = 0x0280E831u;
constexpr uint32_t kCombatShotMaskNoCharacters = 0x00802831u;
// Sight contents with and without the characters' bodies.
constexpr uint32_t kCombatSightMaskCharacters = kSightMask;
constexpr uint32_t kCombatSightMaskNoCharacters = 0x00801803u;
constexpr uint32_t kCombatSolidMask = 1u;
constexpr float kCombatAimPitchRange = 45.0f;
// How recent a sighting "cansee" takes without a time of its own.
constexpr int64_t kCanSeeWindowMs = 250;
constexpr float kCombatMinAimWeight = 0.001f;
constexpr float kCombatAimBlendTime = 0.1f;
constexpr float kCombatAimAtPosAnswer = 0.2f;

// The tag is shown as the script passed it, not lowercased; the model part is empty when "model"
// is not a string.
std::string combatTagMissing(const Entity& e, const std::string& tag) {
    const Value model = e.object->get("model");
    return "tag '" + tag + "' does not exist in model '" + (model.is<std::string>() ? model.asString() : std::string()) +
           "' (or any attached submodels)";
}

// The points, characters flag and skipped entity of the trace built-ins.
struct CombatTraceArgs {
    Vec3 start{};
    Vec3 end{};
    bool characters = false;
    // -1 when argument 3 does not resolve to an entity.
    int32_t skip = -1;
    const Entity* skipEntity = nullptr;
};

// Arguments are positional: start, end, characters flag, entity to skip.
CombatTraceArgs combatTraceArgs(const World& world, const CallContext& c) {
    CombatTraceArgs a;
    a.start = c.arg(0).asVector();
    a.end = c.arg(1).asVector();
    a.characters = c.arg(2).truthy();
    a.skipEntity = world.entityOf(c.arg(3));
    a.skip = a.skipEntity ? a.skipEntity->number : -1;
    return a;
}

// The number that "TLM_SIGHTTRACE_LOG" holds, read once per run; none when it is unset.
std::optional<long> sightTraceLogSwitch() {
    // A function-local static, so the environment is read only on the first call; text that is not
    // a number parses to 0, and a negative number makes every caller log.
    static const std::optional<long> value = []() -> std::optional<long> {
        const char* text = std::getenv("TLM_SIGHTTRACE_LOG");
        if (text == nullptr) return std::nullopt;
        return std::strtol(text, nullptr, 10);
    }();
    return value;
}

// Does nothing unless the field holds an AnimRef whose name exists in the entity's animation tree;
// weights at or below 0.001 become 0, and each change blends over 0.1 seconds.
void combatAimWeight(Entity& e, const ObjectKey<Value>& key, float weight) {
    const Value v = key.get(*e.object);
    if (!v.is<script::AnimRef>()) return;
    const int node = e.animState->tree->find(v.get<script::AnimRef>().name);
    if (node < 0) return;
    AnimState::SetArgs args;
    args.goalWeight = weight > kCombatMinAimWeight ? weight : 0.0f;
    args.blendTime = kCombatAimBlendTime;
    e.animState->set(node, args);
}

}  // namespace

std::string sightTraceLogLine(const SightTraceReport& r) {
    // Coordinates print rounded to whole units; output longer than the 512-byte buffer is cut
    // short.
    char line[512];
    std::snprintf(line, sizeof line,
                  "[sighttrace %lld] self %d (%.0f %.0f %.0f) -> (%.0f %.0f %.0f) chars %d ignore %d blocked %d "
                  "fraction %.3f hit %d -> %d\n",
                  static_cast<long long>(r.levelTime), static_cast<int>(r.self), static_cast<double>(r.start[0]),
                  static_cast<double>(r.start[1]), static_cast<double>(r.start[2]), static_cast<double>(r.end[0]),
                  static_cast<double>(r.end[1]), static_cast<double>(r.end[2]), r.characters ? 1 : 0,
                  static_cast<int>(r.skipped), r.blocked ? 1 : 0, static_cast<double>(r.fraction),
                  static_cast<int>(r.hitEntity), r.result ? 1 : 0);
    return line;
}

namespace combat_builtins {

Value getTagOrigin(World& world, CallContext& c) {
    const Entity& e = world.requireEntity(c.self, onNonEntity("gettagorigin"));
    const std::string tag = c.arg(0).toString();
    const auto bones = world.entityBones(e);
    // Bones are looked up by the lowercased tag name.
    const auto it = bones.find(script::lower(tag));
    if (it == bones.end()) throw std::runtime_error(combatTagMissing(e, tag));
    return Value(it->second.position);
}

Value getTagAngles(World& world, CallContext& c) {
    const Entity& e = world.requireEntity(c.self, onNonEntity("gettagangles"));
    const std::string tag = c.arg(0).toString();
    Vec3 origin{};
    Vec3 angles{};
    // The frame yields both origin and angles; only the angles are returned.
    if (!world.scriptTagFrame(e, script::lower(tag), origin, angles)) throw std::runtime_error(combatTagMissing(e, tag));
    return Value(angles);
}

Value getEye(World& world, CallContext& c) {
    Entity& e = world.requireEntity(c.self, onNonEntity("geteye"));
    if (!e.isActor && !e.isPlayer)
        throw std::runtime_error("getEye must be called on an AI or player, not on a '" + e.classname + "'");
    // Actors use their sight eye, and players their view eye position.
    return Value(e.isActor ? sightEye(world, e) : world.eyePosition(e));
}

Value localToWorldCoords(World&, CallContext& c) {
    const script::Object& self = *c.self.asObject();
    const Vec3 origin = self.get("origin").asVector();
    const Value angles = self.get("angles");
    // Only yaw rotates the offset; pitch and roll are ignored, and without angles the offset is
    // added unrotated.
    const float yaw = angles.is<Vec3>() ? angles.asVector()[1] * kDegToRad : 0.0f;
    const Vec3 offset = c.arg(0).is<Vec3>() ? c.arg(0).asVector() : Vec3{};
    const float cy = std::cos(yaw);
    const float sy = std::sin(yaw);
    // A 2D rotation about the vertical axis: at yaw 90, offset (10, 0, 5) becomes about (0, 10, 5)
    // before the origin is added.
    return Value(add(origin, Vec3{offset[0] * cy - offset[1] * sy, offset[0] * sy + offset[1] * cy, offset[2]}));
}

Value getMoveDelta(World& world, CallContext& c) {
    // A non-animation argument, or an animation with no delta keys, yields a zero vector.
    if (!c.arg(0).is<script::AnimRef>()) return Value(Vec3{});
    const assets::XAnim* anim = world.animLibrary.anim(c.arg(0).get<script::AnimRef>().name);
    if (anim == nullptr || anim->deltaTrans.keys.empty()) return Value(Vec3{});
    const float from = c.arg(1).isNumber() ? c.arg(1).asFloat() : 0.0f;
    const float to = c.arg(2).isNumber() ? c.arg(2).asFloat() : 1.0f;
    // from and to are fractions of the animation, 0 and 1 by default; with 31 frames the span is
    // 30, so from 0.5 samples frame 15. Fewer than two frames still give a span of 1.
    const float span = static_cast<float>(std::max(anim->frameCount, 2) - 1);
    const int32_t keys = assets::keyLimit(*anim);
    const Vec3 a = assets::sampleTrans(anim->deltaTrans, from * span, keys);
    const Vec3 b = assets::sampleTrans(anim->deltaTrans, to * span, keys);
    // When from is greater than to, the result is the reversed movement.
    return Value(sub(b, a));
}

Value canSee(World& world, CallContext& c) {
    Entity* self = world.entityOf(c.self);
    Entity* other = world.entityOf(c.arg(0));
    if (self == nullptr || other == nullptr) return Value(0);
    if (self->isActor && isSentient(world, *other)) {
        // Seconds become truncated milliseconds, so 0.5 gives a window of 500; without the
        // argument the window is 250.
        const int64_t window = c.argc >= 2 ? truncatedMilliseconds(c.arg(1).asFloat()) : kCanSeeWindowMs;
        return Value(seesWithin(world, *self, *other, window) ? 1 : 0);
    }
    // Pairs other than an actor watching a sentient use the direct visibility test.
    return Value(tlm::game::canSee(world, *self, *other) ? 1 : 0);
}

Value bulletTrace(World& world, CallContext& c) {
    const CombatTraceArgs a = combatTraceArgs(world, c);
    int32_t location = 0;
    const TraceResult tr = locationalTrace(world, a.start, a.end, a.characters ? kCombatShotMaskCharacters : kCombatShotMaskNoCharacters,
                                           a.skipEntity, nullptr, location);
    script::ArrayPtr result = world.vm.newArray();
    result->set(script::ArrayKey::ofString("fraction"), tr.fraction);
    result->set(script::ArrayKey::ofString("position"), tr.endPos);
    // With no hit (fraction 1), the normal is the trace direction itself.
    result->set(script::ArrayKey::ofString("normal"),
                tr.fraction == 1.0f ? normalizedOrSelf(sub(a.end, a.start)) : tr.normal);
    result->set(script::ArrayKey::ofString("surfacetype"),
                std::string(bulletTraceSurfaceType(tr.fraction, tr.surfaceFlags)));
    // "entity" is set only when the hit number resolves to an entity.
    if (tr.entity >= 0) {
        if (const Entity* hit = world.entityByNumber(tr.entity))
            result->set(script::ArrayKey::ofString("entity"), Value(hit->object));
    }
    return Value(result);
}

Value bulletTracePassed(World& world, CallContext& c) {
    const CombatTraceArgs a = combatTraceArgs(world, c);
    // Uses the bullet content masks but only asks whether the line is blocked; 1 means it passed.
    const bool blocked = world.collision.sightBlocked(a.start, a.end, {}, {},
                                                      a.characters ? kCombatShotMaskCharacters : kCombatShotMaskNoCharacters, a.skip, -1);
    return Value(blocked ? 0 : 1);
}

Value sightTracePassed(World& world, CallContext& c) {
    const CombatTraceArgs a = combatTraceArgs(world, c);
    const uint32_t mask = a.characters ? kCombatSightMaskCharacters : kCombatSightMaskNoCharacters;
    const bool blocked = world.collision.sightBlocked(a.start, a.end, {}, {}, mask, a.skip, -1);
    // Even an unblocked line fails when effects along it dim visibility below the minimum.
    const bool passed = !blocked && fxVisibility(world, a.start, a.end) >= kMinSightVisibility;
    if (const std::optional<long> wanted = sightTraceLogSwitch()) {
        const Entity* self = world.entityOf(c.self);
        const int32_t selfNumber = self ? self->number : -1;
        // A negative switch logs every call; otherwise only calls whose self has that entity
        // number.
        if (*wanted < 0 || (self != nullptr && selfNumber == *wanted)) {
            // An extra trace with the same mask, run only for the log, supplies the fraction and
            // hit entity; it does not change the result.
            const TraceResult tr = world.collision.trace(a.start, a.end, {}, {}, mask, a.skip, false, false);
            const SightTraceReport report{world.levelTime, selfNumber, a.start,     a.end,     a.characters,
                                          a.skip,          blocked,    tr.fraction, tr.entity, passed};
            std::fputs(sightTraceLogLine(report).c_str(), stderr);
        }
    }
    return Value(passed ? 1 : 0);
}

Value physicsTrace(World& world, CallContext& c) {
    const Vec3 start = c.arg(0).asVector();
    const Vec3 end = c.arg(1).asVector();
    // Only solid contents are tested, with no entity skipped; the stopping point is returned.
    return Value(world.collision.trace(start, end, {}, {}, kCombatSolidMask, -1, false, false).endPos);
}

Value getFxVisibility(World& world, CallContext& c) {
    const Vec3 start = c.arg(0).asVector();
    const Vec3 end = c.arg(1).asVector();
    return Value(fxVisibility(world, start, end));
}

Value setAimAnims(World&, CallContext& c) {
    script::Object& self = *c.self.asObject();
    // The fields follow argument order: arguments 0 to 5 fill them in this order.
    const ObjectKey<Value>* fields[] = {&keys::kAimDown,   &keys::kAimStraight,    &keys::kAimUp,
                                       &keys::kShootDown, &keys::kShootStraight, &keys::kShootUp};
    for (size_t i = 0; i < std::size(fields); ++i) fields[i]->set(self, c.arg(i));
    return {};
}

Value aimAtPos(World& world, CallContext& c) {
    Entity* e = world.entityOf(c.self);
    // The answer is 0.2 in every case, including the early return.
    if (e == nullptr || e->animState == nullptr || !c.arg(0).is<Vec3>()) return Value(kCombatAimAtPosAnswer);
    const Vec3 d = sub(c.arg(0).asVector(), world.eyePosition(*e));
    const float pitch = std::atan2(d[2], std::sqrt(d[0] * d[0] + d[1] * d[1])) * kRadToDeg;
    // Pitch is scaled over 45 degrees and split: pitch 22.5 gives up 0.5, down 0, straight 0.5;
    // pitch -60 gives down 1 and straight 0, so the three weights always sum to 1.
    const float up = std::clamp(pitch / kCombatAimPitchRange, 0.0f, 1.0f);
    const float down = std::clamp(-pitch / kCombatAimPitchRange, 0.0f, 1.0f);
    const float straight = 1.0f - up - down;
    combatAimWeight(*e, keys::kAimUp, up);
    combatAimWeight(*e, keys::kAimStraight, straight);
    combatAimWeight(*e, keys::kAimDown, down);
    combatAimWeight(*e, keys::kShootUp, up);
    combatAimWeight(*e, keys::kShootStraight, straight);
    combatAimWeight(*e, keys::kShootDown, down);
    // Only yaw is set from the horizontal direction; pitch and roll are zeroed.
    e->object->set("angles", Vec3{0.0f, std::atan2(d[1], d[0]) * kRadToDeg, 0.0f});
    return Value(kCombatAimAtPosAnswer);
}

}  // namespace combat_builtins
}  // namespace tlm::game
