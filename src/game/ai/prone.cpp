/*
 * Makes actors lie prone and makes corpses settle onto uneven ground. fitAt runs proneFit with
 * collision traces that skip the entity itself. A transition is held as proneStart plus a signed
 * proneDuration (positive while entering, negative while leaving, 0 once settled), from which
 * proneBlendFraction derives the blend. actorProneFrame retires finished transitions each frame
 * and refits when the actor moved or turned, and actorProneTilt turns the fraction and stored
 * pitches into the pitch, roll and lift that are drawn. Corpses reuse the same timing under
 * corpseBlend, with ground probes instead of the body fit, and enterprone needs setproneanimnodes
 * to have run first.
 */
#include "game/ai/prone.hpp"

#include "game/ai/ai_fields.hpp"
#include "game/move/prone_fit.hpp"
#include "game/world/anim_args.hpp"
#include "game/world/builtin_rows.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>

namespace tlm::game {

using script::CallContext;
using script::Value;

namespace {

// The collision mask shared by every prone fit, corpse probe and corpse support test.
constexpr uint32_t kProneFitMask = 0x820011;
// Corpse blends run as a positive, entering-style duration of this many milliseconds.
constexpr int32_t kCorpseBlendMs = 500;

// Stays empty until the first proneLog call, which reads the environment once; resetProneLogSwitch
// empties it again.
std::optional<bool> proneLogSwitch;

bool proneLog() {
    if (!proneLogSwitch) proneLogSwitch = std::getenv("TLM_PRONE_LOG") != nullptr;
    return *proneLogSwitch;
}

Vec3 anglesOf(const Entity& e) { return vecField(*e.object, "angles"); }

// Sign convention of proneDuration: above 0 is entering, below 0 is leaving, and 0 is settled.
bool entering(const ActorAi& ai) { return ai.proneDuration > 0; }
bool leaving(const ActorAi& ai) { return ai.proneDuration < 0; }
// Finished once the elapsed time reaches the duration's magnitude, e.g. start 1000 and duration
// -300 are finished at 1300. A settled duration of 0 is never finished.
bool finished(const ActorAi& ai, int64_t now) {
    return ai.proneDuration != 0 && now - ai.proneStart >= std::abs(static_cast<int64_t>(ai.proneDuration));
}

// Fits a prone body at any point and yaw, skipping entity `skip` in the traces; skipClearance is
// forwarded to proneFit unchanged.
ProneFitResult fitAt(const World& world, int32_t skip, const Vec3& point, float yaw, bool skipClearance) {
    ProneFitArgs args;
    args.origin = point;
    args.yaw = yaw;
    args.skipClearance = skipClearance;
    return proneFit(args, [&](const Vec3& start, const Vec3& end, const Vec3& mins, const Vec3& maxs) {
        return world.collision.trace(start, end, mins, maxs, kProneFitMask, skip, false, false);
    });
}

// Restarts the timing as an entering blend at the current time and zeroes only the body pitch; the
// roll slot and lift are left for corpseProneFit to set.
void startCorpseBlend(World& world, ActorAi& ai) {
    ai.proneStart = world.levelTime;
    ai.corpseBlend = true;
    ai.proneActive = true;
    ai.proneDuration = kCorpseBlendMs;
    ai.pronePitch[0] = 0.0f;
}

// Node 0, negative or out-of-range nodes, and a missing anim state are ignored. Weights under
// 0.001 snap to 0, and each change blends over 0.05 at rate 1.
void setNodeWeight(Entity& e, int32_t node, float weight) {
    if (node <= 0 || !e.animState || static_cast<size_t>(node) >= e.animState->nodes.size()) return;
    AnimState::SetArgs args;
    args.goalWeight = weight < 0.001f ? 0.0f : weight;
    args.blendTime = 0.05f;
    args.rate = 1.0f;
    e.animState->set(node, args);
}

}  // namespace

void resetProneLogSwitch() { proneLogSwitch.reset(); }

// Converts by truncation toward zero, e.g. 1.5 gives 1500 and -0.0004 gives 0. Values past 32 bits
// clamp, so 3e6 seconds gives INT32_MAX.
int32_t proneMilliseconds(float seconds) {
    const double ms = static_cast<double>(seconds) * 1000.0;
    if (std::isnan(ms)) return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(ms), static_cast<double>(std::numeric_limits<int32_t>::min()),
                                           static_cast<double>(std::numeric_limits<int32_t>::max())));
}

// A settled duration reads 1, i.e. fully prone. For example, with start 1000 and t 1100, entering
// over 400 reads 0.25 and leaving over 400 (duration -400) reads 0.75. Finished transitions are
// pinned to 1 when entering and 0 when leaving.
float proneBlendFraction(const ActorAi& ai, int64_t t) {
    if (ai.proneDuration == 0) return 1.0f;
    const float elapsed = static_cast<float>(t - ai.proneStart);
    if (ai.proneDuration > 0) {
        return finished(ai, t) ? 1.0f : elapsed / static_cast<float>(ai.proneDuration);
    }
    return finished(ai, t) ? 0.0f : 1.0f - elapsed / static_cast<float>(-ai.proneDuration);
}

// Fits at the entity's current origin and yaw (angles[1]), clears the lift, stores the body and
// legs pitch, and mirrors the fit into the script field "proneok" as 1 or 0.
void actorFit(World& world, Entity& e, bool skipClearance) {
    const ProneFitResult fit = fitAt(world, e.number, vecField(*e.object, "origin"), anglesOf(e)[1], skipClearance);
    e.ai.proneLift = 0.0f;
    e.ai.pronePitch = {fit.bodyPitch, fit.legsPitch};
    e.ai.proneFits = fit.fits;
    e.object->set("proneok", fit.fits ? 1 : 0);
}

// When the actor is already prone and not a corpse: a settled actor is left alone, and a finished
// entry is settled. A transition still running keeps its current fraction under the new length,
// e.g. leaving at 0.75 then entering over 200 sets the start 150 back, which reads 150/200 = 0.75.
// Only a finished exit falls through to a fresh start. A fresh start with ms 0 is settled at once,
// since a duration of 0 reads 1.
void proneEnter(World& world, Entity& e, int32_t ms) {
    ActorAi& ai = e.ai;
    const int64_t now = world.levelTime;
    if (ai.proneActive && !ai.corpseBlend) {
        if (ai.proneDuration == 0) return;
        if (entering(ai) && finished(ai, now)) {
            ai.proneDuration = 0;
            return;
        }
        if (!(leaving(ai) && finished(ai, now))) {
            if (ai.proneDuration != ms) {
                const float f = proneBlendFraction(ai, now);
                ai.proneStart = now - static_cast<int64_t>(f * static_cast<float>(ms));
                ai.proneDuration = ms;
            }
            return;
        }
        ai.proneActive = false;
    }
    ai.corpseBlend = false;
    ai.proneActive = true;
    ai.isProne = true;
    ai.proneStart = now;
    ai.proneDuration = ms;
    // A fresh entry fits with the clearance check, unlike the per-frame refits.
    actorFit(world, e, false);
    if (proneLog()) {
        const Vec3 o = vecField(*e.object, "origin");
        std::fprintf(stderr, "[prone %lld] #%d enterprone %d ms at (%.0f %.0f %.0f) yaw %.0f -> fits %d (body %.1f legs %.1f)\n",
                     static_cast<long long>(now), e.number, ms, o[0], o[1], o[2], anglesOf(e)[1], ai.proneFits ? 1 : 0,
                     ai.pronePitch[0], ai.pronePitch[1]);
    }
}

// Does nothing unless a non-corpse prone state is active, and a finished exit just deactivates.
// Otherwise the duration becomes -ms, and the start decides the fraction the exit begins from.
void proneExit(World& world, Entity& e, int32_t ms) {
    ActorAi& ai = e.ai;
    const int64_t now = world.levelTime;
    if (!ai.proneActive || ai.corpseBlend) return;
    if (leaving(ai) && finished(ai, now)) {
        ai.proneActive = false;
        return;
    }
    if (ai.proneDuration == 0 || (entering(ai) && finished(ai, now)) || ai.proneDuration == ms) {
        // Settled, fully entered, or the same length: the exit starts from fraction 1 at this
        // moment.
        ai.proneStart = now;
    } else {
        // Continues from the current fraction x: the exit reads 1 - elapsed / ms = x now.
        const float x = proneBlendFraction(ai, now);
        // For example, entering over 400 at 0.25 (start 1000, now 1100) with an exit over 200
        // gives a start of 1100 - 0.75*200 = 950, so 1 - 150/200 = 0.25.
        ai.proneStart = now - static_cast<int64_t>((1.0f - x) * static_cast<float>(ms));
    }
    ai.proneDuration = -ms;
    if (proneLog()) {
        std::fprintf(stderr, "[prone %lld] #%d exitprone %d ms\n", static_cast<long long>(now), e.number, ms);
    }
}

// With refit it fits again, skipping clearance. Without it, the 360 value only forces the weights
// below to be reapplied, since the stored delta can then never match. The scales are reciprocals
// of the negative down angle and the positive up angle, so either side gives a positive weight.
// For example, with down -20 (scale -0.05), a delta of -10 gives down 0.5, level 0.5 and up 0.
// Each side is capped at 0.99, so level never drops below 0.01.
void proneRefit(World& world, Entity& e, bool refit) {
    ActorAi& ai = e.ai;
    if (refit) actorFit(world, e, true);
    else ai.proneLastDelta = 360.0f;
    const float delta = proneAngleDelta(ai.pronePitch[1], ai.pronePitch[0]);
    if (delta == ai.proneLastDelta) return;
    float down = 0.0f;
    float up = 0.0f;
    if (delta < 0.0f) down = std::min(delta * ai.proneDownScale, 0.99f);
    else up = std::min(delta * ai.proneUpScale, 0.99f);
    const float level = 1.0f - (delta < 0.0f ? down : up);
    setNodeWeight(e, ai.proneDownNode, down);
    setNodeWeight(e, ai.proneLevelNode, level);
    setNodeWeight(e, ai.proneUpNode, up);
    ai.proneLastDelta = delta;
}

// The cache is refreshed even when not prone, so a later prone state compares against the latest
// pose. The first call after the cache is invalid always counts as a change. A finished entry
// settles here, and a refit runs only when the origin or angles changed since the last frame.
void actorProneFrame(World& world, Entity& e) {
    ActorAi& ai = e.ai;
    const Vec3 origin = vecField(*e.object, "origin");
    const Vec3 angles = anglesOf(e);
    const bool changed = !(ai.proneCacheValid && origin == ai.proneCachedOrigin && angles == ai.proneCachedAngles);
    ai.proneCachedOrigin = origin;
    ai.proneCachedAngles = angles;
    ai.proneCacheValid = true;
    if (!ai.proneActive || ai.corpseBlend) {
        ai.isProne = false;
        return;
    }
    if (leaving(ai) && finished(ai, world.levelTime)) {
        ai.proneActive = false;
        ai.isProne = false;
        return;
    }
    if (entering(ai) && finished(ai, world.levelTime)) ai.proneDuration = 0;
    if (changed) proneRefit(world, e, true);
}

// Reads state at any given time and changes nothing; world is unused. It returns false for
// non-actors, and for actors that are neither prone nor corpse-blending, including ones whose exit
// has finished. A prone actor only pitches, while a corpse also rolls by pronePitch[1]. A corpse
// whose blend is no longer active draws flat at fraction 0.
bool actorProneTilt(const World& world, const Entity& e, int64_t time, float& pitch, float& roll, float& lift) {
    static_cast<void>(world);
    if (!e.isActor) return false;
    const ActorAi& ai = e.ai;
    const bool corpse = ai.corpseBlend;
    const bool prone = ai.proneActive && !corpse && !(leaving(ai) && finished(ai, time));
    if (!prone && !corpse) return false;
    const float f = corpse && !ai.proneActive ? 0.0f : proneBlendFraction(ai, time);
    pitch = f * ai.pronePitch[0];
    roll = corpse ? f * ai.pronePitch[1] : 0.0f;
    lift = f * ai.proneLift;
    return true;
}

// Skipped in the custom AI state or while linked. An actor that is entering or settled stays prone
// (a finished entry is settled), and one still leaving is left alone. Only a finished exit, no
// prone state, or an existing corpse blend leads to the snap fit below. A call with asCorpse while
// already blending keeps the running blend but still refits.
void proneCorpseStart(World& world, Entity& e, bool asCorpse) {
    ActorAi& ai = e.ai;
    const int64_t now = world.levelTime;
    if (ai.currentState() == kAiCustom || world.motion.links.contains(e.number)) return;
    if (!ai.proneActive || ai.corpseBlend) {
        if (!(asCorpse && ai.corpseBlend && ai.proneActive)) startCorpseBlend(world, ai);
    } else if (entering(ai) || ai.proneDuration == 0) {
        if (entering(ai) && finished(ai, now)) ai.proneDuration = 0;
        return;
    } else if (!finished(ai, now)) {
        return;
    } else {
        ai.proneActive = false;
        startCorpseBlend(world, ai);
    }
    corpseProneFit(world, e, false);
    if (proneLog()) {
        const Vec3 o = vecField(*e.object, "origin");
        std::fprintf(stderr,
                     "[prone %lld] #%d corpse blend (%s) at (%.0f %.0f %.0f) yaw %.0f pitch %.1f roll %.1f lift %.1f\n",
                     static_cast<long long>(now), e.number, asCorpse ? "corpse" : "death", o[0], o[1], o[2],
                     anglesOf(e)[1], ai.pronePitch[0], ai.pronePitch[1], ai.proneLift);
    }
}

// Only acts while corpseBlend is set. Without smoothing it snaps to the ground fit. With smoothing
// each call moves pitch and roll at most 6 and lift at most 0.6 toward the target, e.g. a pitch of
// 5 with a target of 20 becomes 11.
void corpseProneFit(World& world, Entity& e, bool smooth) {
    ActorAi& ai = e.ai;
    if (!ai.corpseBlend) return;
    float pitch = 0.0f;
    float roll = 0.0f;
    float lift = 0.0f;
    corpseGroundFit(world, e.number, vecField(*e.object, "origin"), pitch, roll, lift, anglesOf(e)[1]);
    if (!smooth) {
        ai.pronePitch = {pitch, roll};
        ai.proneLift = lift;
        return;
    }
    ai.pronePitch[0] += std::clamp(proneAngleDelta(pitch, ai.pronePitch[0]), -6.0f, 6.0f);
    ai.pronePitch[1] += std::clamp(proneAngleDelta(roll, ai.pronePitch[1]), -6.0f, 6.0f);
    ai.proneLift += std::clamp(lift - ai.proneLift, -0.6f, 0.6f);
}

// The forward probe along the yaw gives the pitch and a height. At 30 or more degrees of pitch the
// side probe is skipped and roll is 0; otherwise the probe along the perpendicular (sin, -cos)
// gives the roll, and the two heights are averaged.
void corpseGroundFit(const World& world, int32_t skip, const Vec3& origin, float& pitch, float& roll, float& lift,
                     float yaw) {
    const float r = yaw * kDegToRad;
    float h = corpseGroundProbe(world, skip, origin, {std::cos(r), std::sin(r), 0.0f}, pitch);
    if (std::fabs(pitch) >= 30.0f) {
        roll = 0.0f;
    } else {
        const float side = corpseGroundProbe(world, skip, origin, {std::sin(r), -std::cos(r), 0.0f}, roll);
        h = (h + side) / 2.0f;
    }
    // A negative lift means the ground lies below the origin. When the sightBlocked test of the AI
    // box one unit straight down reports it blocked, the lift is kept at 0 instead.
    lift = h - origin[2];
    if (lift < 0.0f) {
        const Vec3 below = {origin[0], origin[1], origin[2] - 1.0f};
        if (world.collision.sightBlocked(origin, below, kAiBoxMins, kAiBoxMaxs, kProneFitMask, skip, kNoEntityNumber)) {
            lift = 0.0f;
        }
    }
}

// Probes 10.9 units either way along the direction with an 8-unit box, starting 30 above the
// origin and then tracing down to 30 below it. If either outward trace cannot move at all, the
// whole probe returns pitch 0 and the origin height.
float corpseGroundProbe(const World& world, int32_t skip, const Vec3& origin, const Vec3& direction, float& pitch) {
    const Vec3 mins = {-4.0f, -4.0f, 0.0f};
    const Vec3 maxs = {4.0f, 4.0f, 8.0f};
    std::array<Vec3, 2> ground{};
    for (size_t i = 0; i < 2; ++i) {
        const float s = i == 0 ? 10.9f : -10.9f;
        const Vec3 top = {origin[0], origin[1], origin[2] + 30.0f};
        const Vec3 out = add(top, scale(direction, s));
        const TraceResult across = world.collision.trace(top, out, mins, maxs, kProneFitMask, skip, false, false);
        if (across.fraction == 0.0f) {
            pitch = 0.0f;
            return origin[2];
        }
        const Vec3 reached = across.endPos;
        const Vec3 low = {reached[0], reached[1], origin[2] - 30.0f};
        const TraceResult down = world.collision.trace(reached, low, mins, maxs, kProneFitMask, skip, false, false);
        // A down trace that starts in solid or hits nothing counts as ground at the origin itself.
        ground[i] = down.startSolid || down.fraction == 1.0f ? origin : down.endPos;
    }
    // The pitch is taken from the front ground point minus the back one, and is 0 when both are
    // equal. The height averages both ground heights with the origin's, e.g. grounds at 10 and 4
    // with an origin at 4 give 6.
    pitch = ground[0] == ground[1] ? 0.0f : proneAngleNormalize180(pronePitchOf(sub(ground[0], ground[1])));
    return (ground[0][2] + ground[1][2] + origin[2]) * 0.33333334f;
}

namespace {

Entity& proneActor(World& world, const CallContext& c) {
    Entity* e = world.entityOf(c.self);
    if (e == nullptr || !e->isActor) throw std::runtime_error("not an actor");
    return *e;
}

// Throws before resolving the node when the actor has no animtree.
int32_t animArgNode(const Entity& e, const Value& v) {
    if (!e.animState) throw std::runtime_error("entity has no animtree");
    return animNode(e, v);
}

// Tests a fit at any point without changing the actor. A non-vector point becomes the zero vector
// and a non-number yaw becomes 0; a non-zero third argument skips the clearance check. Returns 1
// or 0.
Value checkProne(World& world, CallContext& c) {
    Entity& e = proneActor(world, c);
    const Value point = c.arg(0);
    const Vec3 at = point.is<Vec3>() ? point.asVector() : Vec3{};
    const float yaw = c.arg(1).isNumber() ? c.arg(1).asFloat() : 0.0f;
    const bool already = c.arg(2).isNumber() && c.arg(2).asInt() != 0;
    const ProneFitResult fit = fitAt(world, e.number, at, yaw, already);
    if (proneLog()) {
        std::fprintf(stderr, "[prone %lld] #%d checkprone (%.0f %.0f %.0f) yaw %.0f already %d -> %d (body %.1f legs %.1f)\n",
                     static_cast<long long>(world.levelTime), e.number, at[0], at[1], at[2], yaw, already ? 1 : 0,
                     fit.fits ? 1 : 0, fit.bodyPitch, fit.legsPitch);
    }
    return fit.fits ? 1 : 0;
}

// The arguments are read before the actor is checked. The comparisons are negated so that a NaN
// angle also fails. The angles are stored as reciprocals so that proneRefit can multiply, e.g.
// down -20 is stored as -0.05.
Value setProneAnimNodes(World& world, CallContext& c) {
    const float down = c.arg(0).isNumber() ? c.arg(0).asFloat() : 0.0f;
    const float up = c.arg(1).isNumber() ? c.arg(1).asFloat() : 0.0f;
    Entity& e = proneActor(world, c);
    if (!(down < 0.0f)) throw std::runtime_error("Down angle (parameter 1) must be set to be less than 0.");
    if (!(up > 0.0f)) throw std::runtime_error("Up angle (parameter 2) must be set to be greater than 0.");
    const int32_t downNode = animArgNode(e, c.arg(2));
    const int32_t levelNode = animArgNode(e, c.arg(3));
    const int32_t upNode = animArgNode(e, c.arg(4));
    e.ai.proneDownScale = 1.0f / down;
    e.ai.proneUpScale = 1.0f / up;
    e.ai.proneDownNode = downNode;
    e.ai.proneLevelNode = levelNode;
    e.ai.proneUpNode = upNode;
    return Value();
}

// Since setproneanimnodes only stores non-zero scales, the scale test together with the three
// positive nodes shows that it ran. A non-number duration gives 0 ms, which is settled at once.
Value enterProne(World& world, CallContext& c) {
    Entity& e = proneActor(world, c);
    const ActorAi& ai = e.ai;
    const bool scaled = ai.proneDownScale != 0.0f || ai.proneUpScale != 0.0f;
    if (!scaled || ai.proneDownNode <= 0 || ai.proneLevelNode <= 0 || ai.proneUpNode <= 0) {
        throw std::runtime_error("Must call SetProneAnimNodes before calling EnterProne");
    }
    proneEnter(world, e, proneMilliseconds(c.arg(0).isNumber() ? c.arg(0).asFloat() : 0.0f));
    return Value();
}

Value exitProne(World& world, CallContext& c) {
    Entity& e = proneActor(world, c);
    proneExit(world, e, proneMilliseconds(c.arg(0).isNumber() ? c.arg(0).asFloat() : 0.0f));
    return Value();
}

// Retires finished transitions just as actorProneFrame does, then gives both named nodes the same
// weight, blend time and rate (each 0 when not a number). It then reapplies the tilt weights from
// the stored pitches without refitting.
Value updateProne(World& world, CallContext& c) {
    Entity& e = proneActor(world, c);
    ActorAi& ai = e.ai;
    if (!ai.proneActive || ai.corpseBlend) return Value();
    if (leaving(ai) && finished(ai, world.levelTime)) {
        ai.proneActive = false;
        return Value();
    }
    if (entering(ai) && finished(ai, world.levelTime)) ai.proneDuration = 0;
    const int32_t a = animArgNode(e, c.arg(0));
    const int32_t b = animArgNode(e, c.arg(1));
    AnimState::SetArgs args;
    args.goalWeight = c.arg(2).isNumber() ? c.arg(2).asFloat() : 0.0f;
    args.blendTime = c.arg(3).isNumber() ? c.arg(3).asFloat() : 0.0f;
    args.rate = c.arg(4).isNumber() ? c.arg(4).asFloat() : 0.0f;
    e.animState->set(a, args);
    e.animState->set(b, args);
    proneRefit(world, e, false);
    return Value();
}

// Script names bound to the prone handlers by registerProneBuiltins.
constexpr BuiltinRow kProneRows[] = {
    {"checkprone", checkProne},         {"setproneanimnodes", setProneAnimNodes}, {"enterprone", enterProne},
    {"exitprone", exitProne},           {"updateprone", updateProne},
};

}  // namespace

void registerProneBuiltins(World& world) { registerRows(world, kProneRows); }

}  // namespace tlm::game
