/*
 * Turns actors each frame. actorMoveFrame takes the animation's root motion in anim modes 2 to 7,
 * turns the actor by the root yaw and then calls actorFacing. actorFacing picks a target yaw from
 * the orient mode; a script's saved mode overrides the AI's and writes a separate script angle
 * set. It then turns the body toward that target by at most 20 degrees a call, or 1.8 while prone.
 * actorLookTurn moves the look angles toward the same target by at most 40 degrees per axis,
 * keeping "lookforward" in step. faceEnemy, faceThreat and enemyPositionNode choose what to look
 * at.
 */
#include "game/ai/facing.hpp"

#include "game/ai/actor_ai.hpp"
#include "game/ai/actor_move.hpp"
#include "game/ai/ai_fields.hpp"
#include "game/ai/node_claims.hpp"
#include "game/ai/node_queries.hpp"
#include "game/ai/path_decisions.hpp"
#include "game/ai/perception.hpp"
#include "game/ai/sentient.hpp"
#include "game/ai/sentient_info.hpp"
#include "game/anim/animstate.hpp"
#include "game/anim/rootmotion.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tlm::game {

namespace {

constexpr float kTurnRate = 0.4f;
constexpr float kProneTurnRate = 0.036f;
constexpr float kTurnScale = 50.0f;
// Largest look-angle change per axis per actorLookTurn call.
constexpr float kLookStep = 40.0f;
constexpr int64_t kThreatFaceMs = 3000;
// 256 units, squared.
constexpr float kEnemyNearSq = 65536.0f;

ActorLogSwitch facingLog("TLM_FACING_LOG");

// Converts radians to degrees in [0, 360) for atan2 results; e.g. -π/2 gives 270.
float facingDegrees(float radians) {
    const float degrees = radians * kRadToDeg;
    return degrees < 0.0f ? degrees + 360.0f : degrees;
}

bool nodeHasOwnAngle(const World& world, int32_t node) {
    return node >= 0 && static_cast<size_t>(node) < world.pathNodes.size() &&
           (world.pathNodes[static_cast<size_t>(node)].spawnflags & kNodeOwnAngle) != 0;
}

float nodeYaw(const World& world, int32_t node) {
    // No bounds check; both callers test nodeHasOwnAngle first.
    return vecField(*world.pathNodes[static_cast<size_t>(node)].object, "angles")[1];
}

// Faces the claimed node's angle when the actor stands at it.
void faceClaimedNodeAngle(World& world, Entity& actor, bool script) {
    const int32_t node = actor.claimedNode;
    if (!nodeHasOwnAngle(world, node)) return;
    if (!atNodePosition(vecField(*actor.object, "origin"), nodeOrigin(world, node))) return;
    setFacing(actor.ai, script, 0.0f, nodeYaw(world, node));
}

void faceTowardPoint(Entity& actor, bool script, const Vec3& point) {
    const Vec3 d = sub(point, vecField(*actor.object, "origin"));
    // Less than 1 unit of horizontal offset leaves the facing unchanged, since it gives no usable
    // direction.
    if (d[0] * d[0] + d[1] * d[1] >= 1.0f) setFacingDir(actor.ai, script, d);
}

// Picks a target from what the actor knows. A seen enemy is faced directly; a never-seen enemy
// leads to the nearest threat or the node angle. After sight is lost, the choice depends on
// whether the actor has a path and how recently the enemy was seen.
void faceEnemy(World& world, Entity& actor, bool script) {
    Entity* enemy = actorEnemy(world, actor);
    if (enemy == nullptr) {
        if (!faceThreat(world, actor, script)) faceClaimedNodeAngle(world, actor, script);
        return;
    }
    SentientInfo& record = sentientRecord(actor, *enemy);
    const Vec3 point = vecField(*enemy->object, "origin");
    const int64_t now = world.levelTime;
    if (record.sees) return faceTowardPoint(actor, script, point);
    if (record.lastSeenTime == 0) {
        if (!faceThreat(world, actor, script)) faceClaimedNodeAngle(world, actor, script);
        return;
    }
    if (actor.path.count < 1) {
        // Without a path and with sight lost less than 5 s ago, the last facing is kept.
        if (now - record.lastSeenTime < 5000) return;
        if (!faceThreat(world, actor, script)) faceClaimedNodeAngle(world, actor, script);
        return;
    }
    // On a path under 300 ms old, or with a sighting under 501 ms old, the enemy's origin is still
    // faced; after that, the actor faces the node that enemyPositionNode picks.
    if (now - actor.path.buildTime <= 300 || now - record.lastSeenTime < 501) return faceTowardPoint(actor, script, point);
    const int32_t n = enemyPositionNode(world, actor, *enemy, &record);
    if (n >= 0) faceTowardPoint(actor, script, nodeOrigin(world, n));
}

Vec3 directionTo(const Vec3& from, const Vec3& to) { return normalized(sub(to, from)); }

// Mode 4 or 5 while the actor moves.
void faceEnemyOrMotion(World& world, Entity& actor, bool script, bool onlyNear) {
    Entity* enemy = actorEnemy(world, actor);
    if (enemy == nullptr) return faceMotion(world, actor, script);
    const Vec3 origin = vecField(*actor.object, "origin");
    const Vec3 target = vecField(*enemy->object, "origin");
    if (onlyNear) {
        const Vec3 d = sub(target, origin);
        // Mode 4 faces the enemy only when it was seen in the last 250 ms and is within 256 units;
        // otherwise the actor faces its motion.
        if (!seesEnemyRecently(world, actor, 250) || dot(d, d) > kEnemyNearSq) return faceMotion(world, actor, script);
    }
    if (mayFaceEnemyMoving(world, actor, directionTo(origin, target))) faceEnemy(world, actor, script);
    else faceMotion(world, actor, script);
}

// The turn rate, keeping the prone blend's bookkeeping.
float turnRate(World& world, ActorAi& ai) {
    if (!ai.proneActive || ai.corpseBlend) return kTurnRate;
    const int64_t now = world.levelTime;
    // A non-negative duration keeps the prone rate while the blend is active; once a nonzero
    // duration has run out it is set to 0, and the blend does not end.
    if (ai.proneDuration >= 0) {
        if (ai.proneDuration != 0 && ai.proneStart + ai.proneDuration < now) ai.proneDuration = 0;
        return kProneTurnRate;
    }
    // A negative duration times the blend: proneActive is cleared once proneStart + |duration| has
    // passed. E.g. start 1000 and duration -500 end the blend after level time 1500.
    if (ai.proneStart - ai.proneDuration < now) {
        ai.proneActive = false;
        return kTurnRate;
    }
    return kProneTurnRate;
}

void facingLogLine(World& world, const Entity& actor, int32_t mode, bool script, float yaw, float target) {
    const ActorAi& ai = actor.ai;
    const script::Value* team = actor.object->find("team");
    const std::string teamText = team != nullptr && team->is<std::string>() ? team->asString() : "?";
    const Vec3 sv = ai.slideVelocity;
    float motion = 0.0f;
    // The motion yaw is relative to the body, and stays 0 when the horizontal slide speed is under
    // 1.
    if (sv[0] * sv[0] + sv[1] * sv[1] >= 1.0f)
        motion = angleDelta180(std::atan2(sv[1], sv[0]) * kRadToDeg - yaw);
    float tx = 0.0f, ty = 0.0f;
    for (const auto& s : ai.trail.samples) {
        tx += s[0];
        ty += s[1];
    }
    const Vec3 origin = vecField(*actor.object, "origin");
    const Vec3& goal = actor.path.goalPos;
    std::fprintf(stderr,
                 "[facing %lld] #%d %s enemy %d mode %d%s path %d movemode %d yaw %.1f target %.1f motion %.1f "
                 "trail (%.2f %.2f) org (%.0f %.0f %.0f) goal (%.0f %.0f %.0f) planned %d\n",
                 static_cast<long long>(world.levelTime), actor.number, teamText.c_str(),
                 world.entityOf(actor.object->get("enemy")) != nullptr ? 1 : 0, mode, script ? " (override)" : "",
                 actor.path.count, ai.moveMode, static_cast<double>(yaw), static_cast<double>(target),
                 static_cast<double>(motion), static_cast<double>(tx), static_cast<double>(ty),
                 static_cast<double>(origin[0]), static_cast<double>(origin[1]), static_cast<double>(origin[2]),
                 static_cast<double>(goal[0]), static_cast<double>(goal[1]), static_cast<double>(goal[2]),
                 actor.path.total);
    // TLM_FACING_PATH is read through getenv on every log line.
    if (std::getenv("TLM_FACING_PATH") == nullptr || actor.path.count < 1) return;
    std::fprintf(stderr, "[facing path]");
    for (int32_t i = 0; i < actor.path.total && i < kMaxPathPoints; ++i) {
        const PathPoint& p = actor.path.points[static_cast<size_t>(i)];
        std::fprintf(stderr, " (%.0f %.0f %.0f n%d)", static_cast<double>(p.pos[0]), static_cast<double>(p.pos[1]),
                     static_cast<double>(p.pos[2]), p.node);
    }
    std::fprintf(stderr, " look %d flags %x detour %d trav %d\n", actor.path.lookIndex,
                 static_cast<unsigned>(actor.path.flags), actor.path.detourIndex, actor.path.stopIndex);
}

// The yaw of a root rotation about the vertical axis, in degrees.
float rootYaw(float qz, float qw) {
    // The yaw of a rotation about z with components (qz, qw), normalised by n; e.g. qz = qw =
    // 0.7071 gives atan2(1, 0) = 90 degrees. A zero rotation returns 0.
    const float n = qz * qz + qw * qw;
    if (n == 0.0f) return 0.0f;
    return std::atan2(2.0f * qz * qw / n, 1.0f - 2.0f * qz * qz / n) * kRadToDeg;
}

// Anim modes that turn the body by the animation's yaw (2 moves without turning).
bool animModeTurns(int32_t mode) { return mode >= 3 && mode <= 7; }

// The move kind of the animation's root motion in anim modes 2 to 7.
int32_t rootMoveKind(int32_t mode) {
    // Modes 2 and 4 share kind 2. In actorMoveFrame, kinds 2 and 5 drop vertical motion and kind 1
    // moves without the anim offset.
    switch (mode) {
    case 2: return 2;
    case 3: return 1;
    case 4: return 2;
    case 5: return 3;
    case 6: return 4;
    case 7: return 5;
    default: return 0;
    }
}

}  // namespace

void resetFacingLogSwitch() { facingLog.reset(); }

float angleDelta180(float degrees) {
    // fmod keeps the sign, so the result lands in [-180, 180]: 350 gives -10 and -190 gives 170.
    float d = std::fmod(degrees, 360.0f);
    if (d > 180.0f) d -= 360.0f;
    else if (d < -180.0f) d += 360.0f;
    return d;
}

void setFacing(ActorAi& ai, bool script, float pitch, float yaw) {
    // Script requests write their own pair, which actorFacing and actorLookTurn use only while
    // savedOrientMode is nonzero.
    std::array<float, 2>& angles = script ? ai.scriptFaceAngles : ai.faceAngles;
    angles = {q(pitch), q(yaw)};
    (script ? ai.scriptIdealYaw : ai.faceIdealYaw) = angles[1];
}

void setFacingDir(ActorAi& ai, bool script, const Vec3& d) {
    if (d[0] == 0.0f && d[1] == 0.0f) {
        // A vertical direction has no yaw: straight up gives pitch 270, straight down gives 90,
        // and yaw is 0.
        setFacing(ai, script, d[2] > 0.0f ? 270.0f : 90.0f, 0.0f);
        return;
    }
    const float yaw = facingDegrees(std::atan2(d[1], d[0]));
    // Pitch is negated, so a rising direction gets a pitch above 180, as in the straight-up case;
    // e.g. 45 degrees up gives 315.
    const float pitch = facingDegrees(-std::atan2(d[2], std::hypot(d[0], d[1])));
    setFacing(ai, script, pitch, yaw);
}

void actorMoveFrame(World& world, Entity& actor) {
    ActorAi& ai = actor.ai;
    // Anim mode 8 skips both root motion and facing.
    if (ai.animMode == 8) return;
    float yawDelta = 0.0f;
    int32_t kind = 0;
    Vec3 move{};
    // Root motion is taken only when the path mover has not already moved the actor this level
    // time.
    if (ai.animMode >= 2 && ai.animMode <= 7 && ai.pathMoveTime != world.levelTime && actor.animState) {
        const AnimDelta delta = actor.animState->delta(ai.scriptedMotion);
        if (delta.weight != 0.0f) {
            kind = rootMoveKind(ai.animMode);
            move = delta.translation;
            // Kinds 2 and 5 are planar: the animation's vertical motion is dropped.
            if (kind == 2 || kind == 5) move[2] = 0.0f;
            if (animModeTurns(ai.animMode)) yawDelta = rootYaw(delta.rotZ, delta.rotW);
        }
    }
    if (!ai.facingInitialized) initActorFacing(world, actor);
    // The animation's turn is applied before actorFacing, so this frame's turn limit starts from
    // the turned yaw.
    if (yawDelta != 0.0f) turnActorByDelta(world, actor, yawDelta);
    actorFacing(world, actor);
    if (kind == 0) return;
    if (kind == 1) {
        moveActorKind(world, actor, 1, Vec3{}, kFrameSeconds);
        return;
    }
    // actorFacing has just written desiredangle, so the local move is rotated into the world by
    // this frame's target yaw; e.g. 90 degrees turns (10, 0) into (0, 10).
    const script::Value desired = actor.object->get("desiredangle");
    const float yaw = desired.isNumber() ? desired.asFloat() * kDegToRad : 0.0f;
    const float c = std::cos(yaw);
    const float s = std::sin(yaw);
    moveActorKind(world, actor, kind, Vec3{move[0] * c - move[1] * s, move[0] * s + move[1] * c, move[2]},
                  kFrameSeconds);
}

void actorFacing(World& world, Entity& actor) {
    ActorAi& ai = actor.ai;
    // A nonzero saved orient mode is a script override: its mode and the script angle set are
    // used.
    const bool script = ai.savedOrientMode != 0;
    const int32_t mode = script ? ai.savedOrientMode : ai.orientMode;
    // Moving requires both a path and a nonzero horizontal last velocity.
    const bool moving = actor.path.count > 0 && (ai.prevVelocity[0] != 0.0f || ai.prevVelocity[1] != 0.0f);
    switch (mode) {
    case 2:
        faceMotion(world, actor, script);
        break;
    case 3:
        faceEnemy(world, actor, script);
        break;
    case 4:
    case 5:
        if (moving) faceEnemyOrMotion(world, actor, script, mode == 4);
        else faceEnemy(world, actor, script);
        break;
    case 6:
        if (nodeHasOwnAngle(world, actor.claimedNode)) setFacing(ai, script, 0.0f, nodeYaw(world, actor.claimedNode));
        break;
    // Other modes, and mode 6 without an own-angle node, keep the last target.
    default:
        break;
    }

    const float target = script ? ai.scriptIdealYaw : ai.faceIdealYaw;
    const float limit = kTurnScale * turnRate(world, ai);
    const float yaw = vecField(*actor.object, "angles")[1];
    // Example: with target 350 and yaw 10, the delta is -20, within the 20-degree limit, so the
    // body reaches the target this call. From yaw 300 toward 30 the delta is 90, clamped to 20,
    // giving 320.
    const float d = std::clamp(angleDelta180(target - yaw), -limit, limit);
    const float newYaw = q(yaw + d);
    // Pitch and roll are zeroed; only yaw is kept on the body.
    actor.object->set("angles", Vec3{0.0f, newYaw, 0.0f});
    // The target, not the new yaw, goes to desiredangle for actorMoveFrame's rotation.
    actor.object->set("desiredangle", target);
    actorLookTurn(world, actor);
    if (facingLog.on(actor.number)) facingLogLine(world, actor, mode, script, newYaw, target);
}

void faceMotion(World&, Entity& actor, bool script) {
    ActorAi& ai = actor.ai;
    const ActorPath& path = actor.path;
    // Acts only on a path and in anim mode 1; otherwise the targets stay.
    if (path.count < 1 || ai.animMode != 1) return;
    const Vec3 angles = vecField(*actor.object, "angles");
    const auto fallback = [&] { setFacing(ai, script, angles[0], angles[1]); };
    // In a nonzero move mode, with path flag 0x1 set and the look point under 60 units away, a
    // lookforward pointing against the path's look direction makes the target the body's current
    // angles.
    if (ai.moveMode != 0 && (path.flags & 0x1) != 0 && path.lookDist < 60.0f) {
        const Vec3 look = vecField(*actor.object, "lookforward");
        if (look[0] * path.lookDir[0] + look[1] * path.lookDir[1] < 0.0f) return fallback();
    }
    float tx = 0.0f, ty = 0.0f;
    for (const auto& s : ai.trail.samples) {
        tx += s[0];
        ty += s[1];
    }
    // An empty or cancelling trail has no direction, so the target becomes the body's current
    // angles.
    if (tx == 0.0f && ty == 0.0f) return fallback();
    if (ai.moveMode == 0) {
        const Vec3 t = normalized(Vec3{tx, ty, 0.0f});
        const float ideal = (script ? ai.scriptIdealYaw : ai.faceIdealYaw) * kDegToRad;
        // In move mode 0, a trail within about 26 degrees of the current ideal yaw (cosine 0.9 or
        // more) makes the target the body's current angles.
        if (t[0] * std::cos(ideal) + t[1] * std::sin(ideal) >= 0.9f) return fallback();
    }
    setFacing(ai, script, 0.0f, facingDegrees(std::atan2(ty, tx)));
}

bool faceThreat(World& world, Entity& actor, bool script) {
    const int32_t team = aiTeamNumber(*actor.object);
    // Only teams 1 and 2 are looked up in kAiEnemyTeam; any other team returns false.
    if (team != 1 && team != 2) return false;
    const int64_t now = world.levelTime;
    // Inside the 3 s window the function reports success without retargeting.
    if (actor.ai.threatFaceUntil > now) return true;
    const int32_t enemyTeam = kAiEnemyTeam[static_cast<size_t>(team)];
    const Vec3 origin = vecField(*actor.object, "origin");
    Entity* best = nullptr;
    float bestD = std::numeric_limits<float>::infinity();
    for (const auto& owned : world.entities) {
        Entity& other = *owned;
        if (&other == &actor || !isSentient(world, other) || aiTeamNumber(*other.object) != enemyTeam) continue;
        const Vec3 d = sub(vecField(*other.object, "origin"), origin);
        float d2 = dot(d, d);
        // Players count at half distance: a player 300 units away (22500) beats an AI 200 units
        // away (40000).
        if (other.isPlayer) d2 *= 0.25f;
        if (d2 < bestD) {
            bestD = d2;
            best = &other;
        }
    }
    if (best == nullptr) return false;
    // The window starts even when no node is found below, so the next search waits 3 s.
    actor.ai.threatFaceUntil = now + kThreatFaceMs;
    const int32_t n = enemyPositionNode(world, actor, *best, nullptr);
    if (n == -1) return false;
    const Vec3 d = sub(nodeOrigin(world, n), origin);
    // If the actor is already at that node horizontally, the function succeeds without setting a
    // new target.
    if (d[0] * d[0] + d[1] * d[1] < 1.0f) return true;
    setFacingDir(actor.ai, script, d);
    return true;
}

bool mayFaceEnemyMoving(World& world, Entity& actor, const Vec3& direction) {
    const ActorPath& path = actor.path;
    const int64_t age = world.levelTime - path.buildTime;
    if (age < 300 || !pathAheadLongerThan(path, 128.0f)) return true;
    // x is 1 when the enemy lies along the path's look direction and 0 when it is directly behind.
    const float x = (direction[0] * path.lookDir[0] + direction[1] * path.lookDir[1] + 1.0f) / 2.0f;
    // With the enemy ahead (x = 1), it may be faced until the path is 5000 ms old and while
    // lookDist is at least 24; behind (x = 0), only until 1500 ms and 72 units. Paths under 300 ms
    // old, or with 128 units or less ahead, always allow it.
    return static_cast<float>(age) < 1500.0f + 3500.0f * x && path.lookDist >= 72.0f - 48.0f * x;
}

int32_t enemyPositionNode(World& world, Entity& actor, Entity& enemy, const SentientInfo* record) {
    const int32_t a = sentientNode(world, actor);
    if (a == -1) return -1;
    // A recorded known node takes precedence over the enemy's current node.
    const int32_t t = record != nullptr && record->knownNode >= 0 ? record->knownNode : sentientNode(world, enemy);
    if (t == -1) return -1;
    // The enemy's node is returned directly when it is the actor's node or the two nodes see each
    // other.
    if (t == a || nodesSeeEachOther(world.pathGraph, a, t)) return t;
    GraphSearch search;
    search.done = [&world, a](int32_t n) { return n == a || nodesSeeEachOther(world.pathGraph, n, a); };
    // Otherwise the graph is searched from the enemy's node, using the enemy's team, for a node
    // that is the actor's node or sees it; callers treat negative results as none.
    return searchGraph(world, aiTeamNumber(*enemy.object), t, {}, search);
}

void setLookAngles(World&, Entity& actor, float pitch, float yaw) {
    ActorAi& ai = actor.ai;
    ai.lookAngles = {q(pitch), q(yaw)};
    const float p = ai.lookAngles[0] * kDegToRad, y = ai.lookAngles[1] * kDegToRad;
    // Positive pitch points down: pitch 0 and yaw 90 give (0, 1, 0), and pitch 90 gives about (0,
    // 0, -1).
    actor.object->set("lookforward", Vec3{std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), -std::sin(p)});
}

void actorLookTurn(World& world, Entity& actor) {
    ActorAi& ai = actor.ai;
    if (!ai.facingInitialized) initActorFacing(world, actor);
    const std::array<float, 2>& target = ai.savedOrientMode != 0 ? ai.scriptFaceAngles : ai.faceAngles;
    // Each axis moves by at most 40 degrees, the shorter way round.
    const float pitch = ai.lookAngles[0] + std::clamp(angleDelta180(target[0] - ai.lookAngles[0]), -kLookStep, kLookStep);
    const float yaw = ai.lookAngles[1] + std::clamp(angleDelta180(target[1] - ai.lookAngles[1]), -kLookStep, kLookStep);
    setLookAngles(world, actor, pitch, yaw);
}

void initActorFacing(World& world, Entity& actor) {
    const Vec3 angles = vecField(*actor.object, "angles");
    setLookAngles(world, actor, angles[0], angles[1]);
    actor.ai.facingInitialized = true;
}

void faceBlockToAngles(World& world, Entity& actor, bool alsoLook) {
    ActorAi& ai = actor.ai;
    if (!ai.facingInitialized) initActorFacing(world, actor);
    const Vec3 angles = vecField(*actor.object, "angles");
    // Sets the AI target to the body's current angles, so the next turn step finds no difference
    // unless a mode sets a new target; the script targets are untouched.
    ai.faceAngles = {q(angles[0]), q(angles[1])};
    ai.faceIdealYaw = ai.faceAngles[1];
    if (alsoLook) setLookAngles(world, actor, angles[0], angles[1]);
}

void turnActorByDelta(World& world, Entity& actor, float delta) {
    ActorAi& ai = actor.ai;
    // Both target sets, the body yaw and the look yaw shift by the same delta, so the differences
    // between them, and any turn in progress, are unchanged; the body's pitch and roll are zeroed.
    ai.faceIdealYaw = q(ai.faceIdealYaw + delta);
    ai.faceAngles = {q(ai.faceAngles[0]), ai.faceIdealYaw};
    ai.scriptIdealYaw = q(ai.scriptIdealYaw + delta);
    ai.scriptFaceAngles = {q(ai.scriptFaceAngles[0]), ai.scriptIdealYaw};
    const float yaw = vecField(*actor.object, "angles")[1];
    actor.object->set("angles", Vec3{0.0f, q(yaw + delta), 0.0f});
    setLookAngles(world, actor, ai.lookAngles[0], ai.lookAngles[1] + delta);
}

}  // namespace tlm::game
