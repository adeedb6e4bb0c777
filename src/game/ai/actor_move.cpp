/*
 * Moves an actor for one frame and writes its new origin, velocity and ground type back to its
 * script object. moveActor advances the path look and the heading trail, then places a target
 * along the look direction, offset by the animation's horizontal motion. With sliding off it drops
 * that target onto the ground with one trace. With sliding on it fills an ActorSlide record, lets
 * stopSoon replace its delta, runs the yield, path-mover or moveBlock route, and copies the
 * record's results into the actor's AI fields. moveActorKind runs the same slide for a given
 * delta, stuckRecovery adjusts a blocked slide's height toward a nearby node, and
 * ActorTrail::advance keeps a ten-slot ring of decaying headings.
 */
#include "game/ai/actor_move.hpp"

#include "game/ai/following.hpp"

#include "game/ai/ai_fields.hpp"
#include "game/ai/ai_states.hpp"
#include "game/ai/node_queries.hpp"
#include "game/ai/path_look.hpp"
#include "game/ai/path_step.hpp"
#include "game/anim/rootmotion.hpp"
#include "game/combat/grenade_motion.hpp"
#include "game/move/move_events.hpp"
#include "game/world/world.hpp"
#include "script/value.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace tlm::game {

namespace {

// The slide box is 30 by 30 around the origin and 72 high; the glide box, used only by the ground
// drop when sliding is off, is 2 units lower.
const Vec3 kSlideBoxMins = {-15.0f, -15.0f, 0.0f};
const Vec3 kSlideBoxMaxs = {15.0f, 15.0f, 72.0f};
const Vec3 kGlideBoxMaxs = {15.0f, 15.0f, 70.0f};

std::optional<int> slideLogSwitch;  // selected entity number, negative for all; empty when off

// Reads TLM_SLIDE_LOG once, at the first call. A value that atoi cannot parse gives 0, which
// selects entity number 0.
const std::optional<int>& slideLog() {
    static bool read = false;
    if (!read) {
        read = true;
        const char* v = std::getenv("TLM_SLIDE_LOG");
        if (v != nullptr) slideLogSwitch = std::atoi(v);
    }
    return slideLogSwitch;
}

// True when logging is on and the value is negative or equals this entity's number; e.g.
// TLM_SLIDE_LOG=-1 logs every actor, =5 only entity 5.
bool slideLogSelects(int number) {
    const std::optional<int>& n = slideLog();
    return n && (*n < 0 || *n == number);
}

float horizontalLength(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1]); }
float horizontalLengthSquared(const Vec3& v) { return v[0] * v[0] + v[1] * v[1]; }

// Clamps the index into 0..kMaxPathPoints-1, so an out-of-range stopIndex reads the first or last
// slot instead of leaving the array.
PathPoint& pointAt(ActorPath& path, int32_t index) {
    return path.points[static_cast<size_t>(std::clamp(index, 0, kMaxPathPoints - 1))];
}

// Seeds a slide from the actor's persistent AI state (velocity, ground entity, block push) plus
// this frame's start, delta and kind; writeBack copies the results back afterwards. The player's
// body is in the mask only when stopAtPlayer is set.
ActorSlide slideFor(const World& world, const Entity& e, const Vec3& start, const Vec3& delta, int32_t kind,
                    float frameTime) {
    const ActorAi& ai = e.ai;
    ActorSlide s;
    s.origin = start;
    s.velocity = ai.slideVelocity;
    s.gravity = gravity(world);
    s.frameTime = frameTime;
    s.frameMsec = slideFrameMsec(frameTime);
    s.kind = kind;
    s.contentMask = ai.stopAtPlayer ? kActorMoveMaskPlayer : kActorMoveMask;
    s.groundEntityNum = static_cast<uint16_t>(ai.groundEntityNum);
    s.blockPush = ai.blockPush;
    s.delta = delta;
    return s;
}

// Ends the path: the look budget is cleared at origin before count and total are zeroed, and the
// yield wait is reset.
void dropPath(Entity& e, const Vec3& origin) {
    pathClearBudget(e.path, origin);
    e.path.count = 0;
    e.path.total = 0;
    e.ai.yieldUntil = 0;
}

// Stores the slide outputs that carry into the next frame and records the entity the slide hit as
// the bumped actor; blockPush and hitSomething are copied by the callers instead.
void writeBack(World& world, Entity& e, const ActorSlide& s) {
    ActorAi& ai = e.ai;
    ai.slideVelocity = s.velocity;
    ai.groundEntityNum = s.groundEntityNum;
    ai.supported = s.supported;
    ai.supportNormalZ = s.supportNormalZ;
    linkBumpedActor(world, e, s.blockerNum);
}

// Slide log dump: the move summary, then two extra traces, a zero-length one at the final origin
// showing whether it sits in solid, and one along the delta from there.
void printSlide(const World& world, const Entity& e, const ActorSlide& s, const SlideTraceFn& trace,
                const Vec3& start, bool yieldDue, bool direct) {
    std::fprintf(stderr,
                 "[slide %lld] #%d delta (%.1f %.1f %.1f) from (%.1f %.1f %.1f) to (%.1f %.1f %.1f) hitEnt %d blocked %d "
                 "groundEnt %d hitN (%.2f %.2f) yield %d direct %d\n",
                 static_cast<long long>(world.levelTime), e.number, s.delta[0], s.delta[1], s.delta[2], start[0], start[1],
                 start[2], s.origin[0], s.origin[1], s.origin[2], s.blockerNum, s.hitSomething ? 1 : 0,
                 s.groundEntityNum, s.blockPush[0], s.blockPush[1], yieldDue ? 1 : 0, direct ? 1 : 0);
    const SlideTrace at = trace(s.origin.data(), s.origin.data());
    const Vec3 end = add(s.origin, s.delta);
    const SlideTrace along = trace(s.origin.data(), end.data());
    std::fprintf(stderr,
                 "[slide probe] at origin: startSolid %d allSolid %d ent %d contents %x; along delta: frac %.3f ent %d "
                 "startSolid %d n (%.2f %.2f %.2f)\n",
                 at.startSolid ? 1 : 0, at.allSolid ? 1 : 0, at.entityNum, at.contents, along.fraction, along.entityNum,
                 along.startSolid ? 1 : 0, along.normal[0], along.normal[1], along.normal[2]);
}

// Step 7's stop at the end of the path and the jump onto a negotiation point.
void stopSoon(World& world, Entity& e, ActorSlide& s, const Vec3& start) {
    ActorAi& ai = e.ai;
    ActorPath& path = e.path;
    const int64_t now = world.levelTime;
    // Without support the slope term given to stopSoonScale is 0.
    const float normalZ = ai.supported ? ai.supportNormalZ : 0.0f;
    // A stop under way aims the delta straight at the stop point, scaled by the time left; once
    // the stop time has passed the path is dropped and the full offset is used (factor 1).
    if (ai.stopTime != 0) {
        const Vec3 p = pointAt(path, path.stopIndex).pos;
        float factor = 1.0f;
        if (ai.stopTime > now) factor = stopSoonScale(ai.stopTime - now, normalZ);
        else dropPath(e, start);
        s.delta = scale(sub(p, start), factor);
        return;
    }
    // An actor with no support and no ground entity starts neither a stop nor a jump.
    if (!ai.supported && ai.groundEntityNum == kNoEntityNumber) return;
    // Both the jump and the end-of-path stop below need path flag 0x40.
    if ((path.flags & 0x40) == 0) return;
    // A negotiation point lies ahead: when negotiationTrigger succeeds the delta is set to reach
    // that point exactly.
    if (path.stopIndex >= 1) {
        if (negotiationTrigger(world, e, start, true)) s.delta = sub(pointAt(path, path.stopIndex).pos, start);
        return;
    }
    // With stopIndex 0 the target is points[0]. A stop starts when the actor is on it (l == 0) or
    // flag 0x1 is set, and the squared 2D distance is at most a sixteenth of the squared
    // horizontal speed, i.e. within a quarter of the speed; e.g. speed 200 allows up to 50 units.
    // The stop ends 500 later in levelTime.
    const Vec3 d = sub(path.points[0].pos, start);
    const float l = horizontalLengthSquared(d);
    if ((l == 0.0f || (path.flags & 0x1) != 0) && l <= horizontalLengthSquared(ai.slideVelocity) / 16.0f) {
        ai.stopTime = now + 500;
        s.delta = scale(d, stopSoonScale(500, normalZ));
    }
}

}  // namespace

// Rereads TLM_SLIDE_LOG into the cached switch, clearing it when the variable is unset; slideLog's
// read flag stays set, so this is the only later way the selection changes.
void resetSlideLogSwitch() {
    slideLogSwitch.reset();
    const char* v = std::getenv("TLM_SLIDE_LOG");
    if (v != nullptr) slideLogSwitch = std::atoi(v);
}

// The closure holds references to collision and slide, so both must outlive it, and the slide's
// content mask is read at each call. Entity numbers below 0 or at or above kWorldEntityNumber
// become kSlideWorld; entityNum is set only when the trace hit something or started solid.
SlideTraceFn slideTraceOver(const CollisionWorld& collision, const ActorSlide& slide, int32_t pass) {
    return [&collision, &slide, pass](const float* start, const float* end) {
        const TraceResult tr = collision.trace({start[0], start[1], start[2]}, {end[0], end[1], end[2]}, kSlideBoxMins,
                                               kSlideBoxMaxs, slide.contentMask, pass, false, false);
        SlideTrace out;
        out.fraction = tr.fraction;
        out.normal = tr.normal;
        out.contents = tr.contents;
        out.surfaceFlags = tr.surfaceFlags;
        out.allSolid = tr.allSolid;
        out.startSolid = tr.startSolid;
        if (tr.fraction < 1.0f || tr.startSolid) {
            out.entityNum = tr.entity < 0 || tr.entity >= kWorldEntityNumber ? kSlideWorld : static_cast<uint16_t>(tr.entity);
        }
        return out;
    };
}

SlideTraceFn actorSlideTrace(const World& world, const Entity& actor, const ActorSlide& slide) {
    return slideTraceOver(world.collision, slide, actor.number);
}

void moveActor(World& world, Entity& e, float frameTime) {
    ActorAi& ai = e.ai;
    ActorPath& path = e.path;
    const int64_t now = world.levelTime;
    const bool following = ai.followed != nullptr;
    const bool slideOn = actorSlideEnabled();
    // A yield is due only for a followed actor in anim mode 1 with sliding on, at most once per
    // levelTime value because yieldTime records the last one.
    const bool yieldDue = following && ai.animMode == 1 && slideOn && ai.yieldTime != now;
    if (path.count <= 0 && !yieldDue) return;

    const Vec3 start = vecField(*e.object, "origin");
    Vec3 target = start;
    float k = 0.0f;
    // k is the horizontal length of this frame's animation motion; it stays 0 for a followed
    // actor, which therefore gets no look-ahead offset.
    if (!following && e.animState) k = horizontalLength(e.animState->delta(ai.scriptedMotion).translation);

    if (path.count > 0) {
        // updatePathLook can end the path, so the count is tested again below before any use.
        updatePathLook(world, e, start, following && followShrink(world, e, ai.bumpedEntityNum), false);
        if (path.count > 0 && following) {
            // A followed actor opens a new trail sample on each frame whose levelTime/100 is a
            // multiple of 10 (e.g. every frame from 1000 to 1099) and otherwise adds a tenth of
            // the look direction to the current sample.
            if ((now / 100) % 10 == 0) {
                ai.trail.advance();
                ai.trail.samples[static_cast<size_t>(ai.trail.current)] = {0.1f * path.lookDir[0], 0.1f * path.lookDir[1]};
            } else {
                auto& sample = ai.trail.samples[static_cast<size_t>(ai.trail.current)];
                sample[0] += 0.1f * path.lookDir[0];
                sample[1] += 0.1f * path.lookDir[1];
            }
        }
    }
    if (path.count <= 0 && !yieldDue) return;
    if (path.count > 0) {
        const Vec2& look = path.lookDir;
        const Vec2& far = path.farDir;
        // c is the cube root of the cosine between the look and far directions, floored at 1e-6 so
        // turns of 90 degrees or more stay positive; o keeps at least 60% of k, and u caps it at
        // the look distance. E.g. k 10 with directions 60 degrees apart: cosine 0.5, c about 0.79,
        // o about 7.9.
        const float c = std::pow(std::max(far[0] * look[0] + far[1] * look[1], 0.000001f), 0.333f);
        const float o = following ? 0.0f : k * std::max(c, 0.6f);
        const float u = std::min(o, path.lookDist);
        target[0] += look[0] * u;
        target[1] += look[1] * u;
        target[2] += path.lookSlope * u;
        if (!following) {
            // s blends the sampled heading from look toward far as k grows: k up to 4.75 keeps
            // look, k 9.5 or more uses far, and between them the mix is renormalised; e.g. k 7.125
            // gives s 0.5.
            const float s = (20.0f * k - 95.0f) / 95.0f;
            Vec2 sample = look;
            if (s >= 1.0f) {
                sample = far;
            } else if (s > 0.0f) {
                const Vec3 mix = {(1.0f - s) * look[0] + s * far[0], (1.0f - s) * look[1] + s * far[1], 0.0f};
                const float len = horizontalLength(mix);
                sample = len == 0.0f ? Vec2{} : Vec2{mix[0] / len, mix[1] / len};
            }
            ai.trail.samples[static_cast<size_t>(ai.trail.current)] = sample;
            ai.trail.advance();
            ai.pathMoveTime = now;
        }
        // The motion yaw, in degrees from the look direction, is set only when the actor moves
        // forward this frame.
        if (u > 0.0f) e.object->set("$motionyaw", std::atan2(look[1], look[0]) * kRadToDeg);
    }

    // Sliding off: a box trace from 18 above to 64 below the target snaps it onto ground it finds;
    // no hit or a start in solid leaves the height unchanged. frameTime must be nonzero for the
    // velocity below.
    if (!slideOn) {
        const TraceResult tr = world.collision.trace({target[0], target[1], target[2] + 18.0f},
                                                     {target[0], target[1], target[2] - 64.0f}, kSlideBoxMins,
                                                     kGlideBoxMaxs, kActorMoveMaskPlayer, -1, false, false);
        const bool ground = tr.fraction < 1.0f && !tr.startSolid;
        if (ground) target[2] = tr.endPos[2];
        e.object->set("origin", target);
        e.velocity = scale(sub(target, start), 1.0f / frameTime);
        if (following) return;
        // Same stop rule as stopSoon, tested against the velocity just set; stopIndex is at most 0
        // here, so the point read is points[0].
        if (ai.stopTime != 0) {
            if (now >= ai.stopTime) dropPath(e, start);
        } else if (ground && (path.flags & 0x40) != 0 && path.stopIndex <= 0) {
            const Vec3 d = sub(pointAt(path, path.stopIndex).pos, target);
            const float l = horizontalLengthSquared(d);
            if ((l == 0.0f || (path.flags & 0x1) != 0) && horizontalLengthSquared(e.velocity) / 16.0f >= l) {
                ai.stopTime = now + 500;
            }
        }
        return;
    }

    // Path moves use slide kind 1; stopSoon runs before any trace so it can replace the delta.
    ActorSlide s = slideFor(world, e, start, sub(target, start), 1, frameTime);
    const SlideTraceFn trace = actorSlideTrace(world, e, s);
    if (!following && path.count > 0) stopSoon(world, e, s, start);

    bool direct = false;
    // A yield overrides the path; when yieldFollowed fails the actor stays at start.
    if (yieldDue) {
        ai.yieldTime = now;
        if (!yieldFollowed(world, e, s, [&trace](ActorSlide& slide) { return moveBlock(slide, trace); }, start))
            s.origin = start;
    } else if (!following && ai.animMode == 1 && ai.moveMode != 0) {
        // A failed path mover or a steep unlifted step switches to direct placement; after a
        // success with the sentient node fallback set, the node is recomputed and its fallback
        // flag decides.
        direct = !pathMover(world, e, s, trace, start) ||
                 pathSteepUnlifted(path.lookSlope, s.delta[2], s.origin[2], start[2]);
        if (!direct && e.sentientNodeFallback) {
            e.sentientNodeValid = false;
            e.sentientNodeTime = now;
            sentientNode(world, e);
            direct = e.sentientNodeFallback;
        }
        // Direct placement ignores collision: origin becomes start plus delta, vertical speed is
        // zeroed, the detour entity is dropped and the look budget is adjusted.
        if (direct) {
            s.origin = add(start, s.delta);
            s.velocity[2] = 0.0f;
            path.detourEntity = kNoEntityNumber;
            path.lookBudget = pathDirectBudget(path.lookBudget);
        }
    } else if (!moveBlock(s, trace)) {
        stuckRecovery(world, e, s, start);
    }

    target = s.origin;
    writeBack(world, e, s);
    if (slideLogSelects(e.number)) printSlide(world, e, s, trace, start, yieldDue, direct);
    ai.blockPush = s.blockPush;
    ai.hitSomething = s.hitSomething;
    // Surface types above 22 use alias 0; type 0 sets groundtype to an empty script value.
    if (s.groundSurfaceType != 0) {
        e.object->set("groundtype", std::string(surfaceAliasName(s.groundSurfaceType > 22 ? 0 : s.groundSurfaceType)));
    } else {
        e.object->set("groundtype", script::Value());
    }
    e.object->set("origin", target);
    e.velocity = scale(sub(target, start), 1.0f / frameTime);
}

// A slide of a given delta and kind with no path, stop or yield handling; the write-back matches
// moveActor's except that groundtype is left alone.
void moveActorKind(World& world, Entity& e, int32_t kind, const Vec3& delta, float frameTime) {
    const Vec3 start = vecField(*e.object, "origin");
    ActorSlide s = slideFor(world, e, start, delta, kind, frameTime);
    const SlideTraceFn trace = actorSlideTrace(world, e, s);
    if (!moveBlock(s, trace)) stuckRecovery(world, e, s, start);
    e.object->set("origin", s.origin);
    writeBack(world, e, s);
    e.velocity = scale(sub(s.origin, start), 1.0f / frameTime);
    e.ai.blockPush = s.blockPush;
    e.ai.hitSomething = s.hitSomething;
}

// Starts only when the stop point is in range for the current slide speed and the negotiation
// state can be pushed. traverseScript is read from a valid node's string animscript, empty
// otherwise; a free point (node -1) leaves it as it was.
bool negotiationTrigger(World& world, Entity& e, const Vec3& origin, bool enabled) {
    if (!enabled) return false;
    const PathPoint& p = pointAt(e.path, e.path.stopIndex);
    if (!negotiationInRange(distance2dSquared(p.pos, origin), dot(e.ai.slideVelocity, e.ai.slideVelocity))) return false;
    if (!aiPushState(world, e, kAiNegotiation)) return false;
    if (p.node >= 0 && static_cast<size_t>(p.node) < world.pathNodes.size()) {
        const script::Value* script = world.pathNodes[static_cast<size_t>(p.node)].object->find("animscript");
        e.ai.traverseScript = script != nullptr && script->is<std::string>() ? script->asString() : std::string();
    }
    return true;
}

// Of the nodes nodesInRange returns around start, picks the one with the smallest squared 2D
// distance plus squared height gap, with nearestReplaces deciding each replacement. Only the
// height changes: origin resets to start and moves by stuckNudge of the gap. With no node the
// record stays as moveBlock left it, except for the zeroed vertical speed.
void stuckRecovery(World& world, Entity& e, ActorSlide& s, const Vec3& start) {
    s.velocity[2] = 0.0f;
    const std::vector<NodeInRange> nodes = nodesInRange(world, start, 384.0f, 128.0f, 64, 0xFFFFFFFFu);
    int32_t best = -1;
    float bestScore = std::numeric_limits<float>::infinity();
    Vec3 bestOrigin{};
    for (const NodeInRange& n : nodes) {
        const Vec3 o = nodeOrigin(world, n.node);
        const float dz = o[2] - start[2];
        const float score = n.dist2 + dz * dz;
        if (nearestReplaces(bestScore, score)) {
            bestScore = score;
            best = n.node;
            bestOrigin = o;
        }
    }
    // This log checks only that TLM_SLIDE_LOG is set, not which entity it selects; TLM_SLIDE_NODES
    // adds a line per candidate.
    if (std::getenv("TLM_SLIDE_LOG") != nullptr) {
        std::fprintf(stderr, "[stuck] #%d near %zu best %d", e.number, nodes.size(), best);
        if (best >= 0) std::fprintf(stderr, " at (%.1f %.1f %.1f)", bestOrigin[0], bestOrigin[1], bestOrigin[2]);
        std::fprintf(stderr, "\n");
        if (std::getenv("TLM_SLIDE_NODES") != nullptr) {
            for (const NodeInRange& n : nodes) {
                const Vec3 o = nodeOrigin(world, n.node);
                std::fprintf(stderr, "   node %d type %d at (%.1f %.1f %.1f) d2D %.0f\n", n.node,
                             world.pathNodes[static_cast<size_t>(n.node)].type, o[0], o[1], o[2], n.dist2);
            }
        }
    }
    if (best < 0) return;
    s.origin = start;
    s.origin[2] += stuckNudge(bestOrigin[2] - start[2]);
}

void linkBumpedActor(World& world, Entity& e, int32_t entityNum) {
    static_cast<void>(world);
    e.ai.bumpedEntityNum = entityNum;
}

// current is the slot just written. When the current sample and the one two back lie on opposite
// sides of the previous one (cross products of opposite sign or zero) and neither is over 90
// degrees from it, the older one is overwritten with the current. Each other slot is then scaled
// by k/(k+1) by age; the factors telescope, so a sample m advances old keeps (10-m)/10 of its
// value, e.g. 0.6 after four.
void ActorTrail::advance() {
    const auto cross2 = [](const std::array<float, 2>& a, const std::array<float, 2>& b) {
        return a[0] * b[1] - a[1] * b[0];
    };
    const auto dot2 = [](const std::array<float, 2>& a, const std::array<float, 2>& b) {
        return a[0] * b[0] + a[1] * b[1];
    };
    const size_t c = static_cast<size_t>(current);
    const size_t p1 = (c + 9) % 10;
    const size_t p2 = (c + 8) % 10;
    const auto& sc = samples[c];
    const auto& s1 = samples[p1];
    const auto& s2 = samples[p2];
    if (cross2(s1, sc) * cross2(s1, s2) <= 0.0f && !(dot2(s1, sc) < 0.0f) && !(dot2(s1, s2) < 0.0f)) samples[p2] = sc;
    for (size_t k = 1; k < 10; ++k) {
        auto& slot = samples[(c + k) % 10];
        const double f = static_cast<double>(k) / static_cast<double>(k + 1);
        slot[0] = static_cast<float>(slot[0] * f);
        slot[1] = static_cast<float>(slot[1] * f);
    }
    current = static_cast<int32_t>((c + 1) % 10);
}

}  // namespace tlm::game
