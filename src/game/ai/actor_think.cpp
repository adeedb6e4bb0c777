/*
 * Runs one frame of an actor. thinkActor skips non-actors and corpses, then calls actorThink,
 * which applies queued requests and reruns the current AI state while it asks for another round.
 * After that come the move frame, noise, facing-node blocks, prone, delayed death and trigger
 * touches. Each later step tests isCorpse again because actorThink can turn the actor into a
 * corpse. The file also holds the goal test behind the script "goal" notify, path clearing and
 * trimming helpers, the face-mode restore, the actor field defaults, and an optional log of actors
 * hanging above the floor.
 */
#include "game/ai/actor_think.hpp"

#include "game/ai/actor_move.hpp"
#include "game/ai/ai_events.hpp"
#include "game/ai/ai_fields.hpp"
#include "game/ai/ai_states.hpp"
#include "game/ai/corpses.hpp"
#include "game/ai/following.hpp"
#include "game/ai/goals.hpp"
#include "game/ai/node_claims.hpp"
#include "game/ai/node_queries.hpp"
#include "game/ai/path_look.hpp"
#include "game/ai/perception.hpp"
#include "game/ai/prone.hpp"
#include "game/ai/sentient.hpp"
#include "game/combat/damage.hpp"
#include "game/movers/trigger_touch.hpp"
#include "game/world/world.hpp"
#include "game/ai/facing.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace tlm::game {

namespace {

constexpr int kMaxThinkRounds = 16;
constexpr int32_t kFloatHeight = 16;
constexpr float kFloatProbe = 256.0f;
constexpr int32_t kNodeHasAngles = 0x8000;
constexpr float kFaceGoalTolerance = 20.0f;

// Set on the first floatLogOn call from whether TLM_FLOAT_LOG exists at all; resetFloatLogSwitch
// clears it.
std::optional<bool> floatLogSwitch;

bool floatLogOn() {
    if (!floatLogSwitch) floatLogSwitch = std::getenv("TLM_FLOAT_LOG") != nullptr;
    return *floatLogSwitch;
}

// A coordinate as a truncated integer; what does not fit prints as its whole part.
std::string truncatedText(float value) {
    // Values beyond about 9e18 would not fit a long long, so they print through %.0f of their
    // truncated value.
    if (std::fabs(value) < 9.0e18f) return std::to_string(static_cast<long long>(value));
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", static_cast<double>(std::trunc(value)));
    return text;
}

std::string fixedText(float value) {
    char text[400];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return text;
}

bool isCoverOrTurretNode(int32_t type) { return (type >= 2 && type <= 12) || type == 18; }

// A "face goal" actor whose claimed node has its own angle is not at its goal until it
// faces within 20 degrees of that angle.
bool stillTurningToNode(const World& world, const Entity& e) {
    const ActorAi& ai = e.ai;
    // Applies only in orient mode 6 with no saved mode, to a valid claimed node of another type
    // that has the 0x8000 spawnflag.
    if (ai.orientMode != 6 || ai.savedOrientMode != 0) return false;
    if (e.claimedNode < 0 || static_cast<size_t>(e.claimedNode) >= world.pathNodes.size()) return false;
    const PathNode& node = world.pathNodes[static_cast<size_t>(e.claimedNode)];
    if (isCoverOrTurretNode(node.type) || !(node.spawnflags & kNodeHasAngles)) return false;
    // The yaw difference is wrapped into -180..180 first: node 350 and actor 10 give 340, wrapped
    // to -20, which is within tolerance.
    float d = std::fmod(vecField(*node.object, "angles")[1] - vecField(*e.object, "angles")[1], 360.0f);
    if (d > 180.0f) d -= 360.0f;
    else if (d < -180.0f) d += 360.0f;
    return std::fabs(d) > kFaceGoalTolerance;
}

void goalNotify(World& world, Entity& e) {
    const Vec3 origin = vecField(*e.object, "origin");
    // The origin and, with a path, points[0] (which dropPathGoalPoints keeps as goalPos) must both
    // be in the goal; the notify repeats on every think that finds this.
    bool atGoal = inScriptGoal(world, e, origin);
    if (atGoal && e.path.count >= 1) atGoal = inScriptGoal(world, e, e.path.points[0].pos);
    if (atGoal && stillTurningToNode(world, e)) atGoal = false;
    if (atGoal) world.vm.notify(e.object, "goal", {});
}

void floatLog(World& world, Entity& e) {
    const script::Value* origin = e.object->find("origin");
    if (!origin || !origin->is<Vec3>()) return;
    const Vec3 o = origin->asVector();
    const TraceResult down = world.collision.trace(o, {o[0], o[1], o[2] - kFloatProbe}, kAiBoxMins, kAiBoxMaxs,
                                                   kAiBoxMask, e.number, false, false);
    // Height above the floor within 256: starting in solid counts as 0, and no floor within reach
    // as 256.
    const float ground = down.startSolid ? 0.0f : down.fraction * kFloatProbe;
    ActorAi& ai = e.ai;
    // floatFrames counts consecutive thinks more than 16 above the floor outside negotiation; any
    // other frame resets it.
    if (ai.currentState() != kAiNegotiation && ground > kFloatHeight) ++ai.floatFrames;
    else ai.floatFrames = 0;
    // Logs at the 10th floating frame, then every 20th (30, 50, ...).
    if (ai.floatFrames < 10 || ai.floatFrames % 20 != 10) return;
    std::string line = "[float " + std::to_string(world.levelTime) + "] #" + std::to_string(e.number) + " " +
                       util::escapeControlBytes(e.classname) + " state " + std::to_string(ai.currentState()) +
                       " script " + util::escapeControlBytes(e.animScript) + " animmode " +
                       std::to_string(ai.animMode) + " at " + truncatedText(o[0]) + " " + truncatedText(o[1]) +
                       " " + fixedText(o[2]) + " ground " + fixedText(ground);
    if (world.motion.links.contains(e.number)) line += " linked";
    if (e.scriptedAnim && e.scriptedAnim->anim != 0) line += " animscripted";
    world.hooks.print(line);
}

}  // namespace

bool scriptedOrNegotiating(const ActorAi& ai) {
    // Scans the whole state stack up to stateTop, not only the current state.
    for (int32_t i = 0; i <= ai.stateTop; ++i) {
        const int32_t state = ai.states[static_cast<size_t>(i)];
        if (state == kAiScripted || state == kAiNegotiation) return true;
    }
    return false;
}

namespace {

// The origin differs from the one the prone frame sampled at the end of the last think.
bool movedSinceLastFrame(const Entity& e) {
    const script::Value* origin = e.object->find("origin");
    return e.ai.proneCacheValid && origin != nullptr && origin->is<Vec3>() && origin->asVector() != e.ai.proneCachedOrigin;
}

}  // namespace

void resetFloatLogSwitch() { floatLogSwitch.reset(); }

void thinkActor(World& world, Entity& e) {
    if (!e.isActor || e.object->freed || e.ai.isCorpse) return;
    ActorAi& ai = e.ai;
    if (!ai.facingInitialized) initActorFacing(world, e);
    ai.lastThinkTime = world.levelTime;
    ai.prevVelocity = e.velocity;
    e.velocity = {};
    actorThink(world, e);
    // The corpse test is repeated before each later step because actorThink can make the actor a
    // corpse.
    if (!ai.isCorpse && ai.currentState() != kAiTurret && ai.currentState() != kAiScripted) actorMoveFrame(world, e);
    if (!ai.isCorpse && movedSinceLastFrame(e)) {
        actorMoveNoise(world, e);
        actorFoliageSound(world, e);
    }
    if (floatLogOn() && !ai.isCorpse) floatLog(world, e);
    if (!ai.isCorpse) blockFacingNodes(world, e);
    if (!ai.isCorpse) actorProneFrame(world, e);
    if (!ai.isCorpse) actorDelayedDeath(world, e);
    // Trigger touches also need the actor alive, tested after delayed death has run.
    if (!ai.isCorpse && ai.alive) actorTouchTriggers(world, e);
}

void actorThink(World& world, Entity& e) {
    ActorAi& ai = e.ai;
    if (ai.isCorpse) return;
    expireDangerPlanes(world, e);
    // At most 16 rounds. A result of 1 runs another round, 2 turns the actor into a corpse and
    // ends the think, and anything else ends the loop.
    for (int round = 0; round < kMaxThinkRounds; ++round) {
        if (!ai.requests.empty()) aiApplyRequests(world, e);
        updateFollowed(world, e);
        const int32_t result = aiThink(world, e, ai.currentState());
        if (result == 1) continue;
        if (result == 2) return actorBecomeCorpse(world, e);
        break;
    }
    // A follower in anim mode 1 with no path is moved directly by one frame.
    if (ai.followed != nullptr && ai.animMode == 1 && e.path.count <= 0) moveActor(world, e, kFrameSeconds);
    goalNotify(world, e);
}

void actorPerceive(World& world, Entity& e) {
    // Perception runs at most once per level time, however many callers ask.
    if (e.ai.lastPerceptionTime == world.levelTime) return;
    e.ai.lastPerceptionTime = world.levelTime;
    updatePerception(world, e);
}

void actorDelayedDeath(World& world, Entity& e) {
    const ActorAi& ai = e.ai;
    // Skipped while any scripted or negotiation state is on the stack.
    if (!ai.delayedDeath || !world.isAlive(e) || scriptedOrNegotiating(ai)) return;
    const int64_t health = numberAsInt(e.object->get("health")).value_or(0);
    // Deals health plus one, capped at the int32 maximum: health 100 deals 101, and a missing
    // health deals 1.
    const int32_t amount = static_cast<int32_t>(std::min<int64_t>(health + 1, std::numeric_limits<int32_t>::max()));
    damage(world, e, nullptr, amount, {}, vecField(*e.object, "origin"), "MOD_UNKNOWN", "head", 0, nullptr);
}

bool inScriptGoal(const World& world, const Entity& e, const Vec3& point) {
    const script::Value* goalPos = e.object->find("$goalpos");
    Vec3 goal{};
    float radius = 0.0f;
    float height = 0.0f;
    const bool scriptGoal = goalPos && goalPos->is<Vec3>();
    if (scriptGoal) {
        goal = goalPos->asVector();
        // Goal radius is at least 4 and height at least 80, so goalradius 0 still gives radius 4.
        radius = std::max(fieldFloat(*e.object, "goalradius"), 4.0f);
        height = std::max(fieldFloat(*e.object, "goalheight"), 80.0f);
    } else if (!actorGoal(world, e, goal, radius, height)) {
        // With neither kind of goal, every point counts as in the goal.
        return true;
    }
    const float dz = point[2] - goal[2];
    // Height is tested on the absolute vertical difference and radius in 2D; the volume check of
    // the matching goal kind comes last.
    if (dz * dz > height * height || distance2dSquared(point, goal) > radius * radius) return false;
    return scriptGoal ? goalVolumeHolds(world, e, point) : workGoalVolumeHolds(world, e, point);
}

bool actorHasPath(const Entity& e) { return e.path.count > 0; }

void actorFaceDefault(ActorAi& ai) {
    // A saved mode is restored with the script face angles and ideal yaw; otherwise the current
    // ones are copied into the script fields. Either way the saved mode ends cleared.
    if (ai.savedOrientMode != 0) {
        ai.orientMode = ai.savedOrientMode;
        ai.faceAngles = ai.scriptFaceAngles;
        ai.faceIdealYaw = ai.scriptIdealYaw;
    } else {
        ai.scriptFaceAngles = ai.faceAngles;
        ai.scriptIdealYaw = ai.faceIdealYaw;
    }
    ai.savedOrientMode = 0;
}

void clearActorPath(World&, Entity& e) {
    // The look budget is cleared from the current origin before the points are dropped.
    pathClearBudget(e.path, vecField(*e.object, "origin"));
    e.path.count = 0;
    e.path.total = 0;
    e.ai.yieldUntil = 0;
    e.ai.stopTime = 0;
}

void dropPathGoalPoints(ActorPath& path, int32_t n) {
    // Removes n points from the front and moves every index down by n, clamped at 0; a look index
    // pushed below 0 also loses its offset. Count 5, total 7 and n 2 leave count 3, total 5.
    if (n <= 0) return;
    path.count -= n;
    path.total -= n;
    if (path.detourIndex >= 0) path.detourIndex = std::max(path.detourIndex - n, 0);
    path.lookIndex -= n;
    if (path.lookIndex < 0) {
        path.lookIndex = 0;
        path.lookOffset = 0.0f;
    }
    path.stopIndex = std::max(path.stopIndex - n, 0);
    // With at most one point left, the path collapses to one point at progressPoint with no node
    // (-1) and no segment left.
    if (path.count > 1) {
        for (int32_t i = 0; i < path.total && i + n < kMaxPathPoints; ++i)
            path.points[static_cast<size_t>(i)] = path.points[static_cast<size_t>(i + n)];
    } else {
        path.points[0] = PathPoint{path.progressPoint, {}, 0.0f, -1};
        path.total = 1;
        path.segmentLeft = 0.0f;
    }
    // goalPos follows the new first point, and flag bit 4 is cleared.
    path.goalPos = path.points[0].pos;
    path.flags &= ~4;
}

void applyActorFieldDefaults(script::Object& o) {
    // Sentient defaults go first so the actor values below override any field both set;
    // maxsightdistsqrd is 8192 squared.
    applySentientFieldDefaults(o);
    o.set("fovcosine", 0.01f);
    o.set("maxsightdistsqrd", 67108864.0f);
    o.set("pacifistwait", 20.0f);
    o.set("suppressionwait", 5.0f);
    o.set("followmin", int32_t{-5});
    o.set("followmax", int32_t{-1});
    o.set("walkdist", 128.0f);
    o.set("interval", 96.0f);
    o.set("grenadeawareness", 0.33f);
    o.set("badplaceawareness", 0.75f);
    o.set("goodshootposvalid", int32_t{0});
    o.set("health", int32_t{100});
    o.set("maxhealth", int32_t{100});
    o.set("accuracy", 0.2f);
    o.set("accuracystationarymod", 1.0f);
    o.set("dropweapon", int32_t{1});
    o.set("drawoncompass", int32_t{1});
    o.set("keepclaimednode", int32_t{0});
    o.set("keepclaimednodeingoal", int32_t{0});
    o.set("goalradius", 4.0f);
    o.set("goalheight", 80.0f);
    o.set("pathenemyfightdist", 0.0f);
    o.set("pathenemylookahead", 0.0f);
    o.set("pacifist", int32_t{0});
    o.set("chainfallback", int32_t{0});
    o.set("dontavoidplayer", int32_t{0});
    o.set("grenadeammo", int32_t{0});
    o.set("allowdeath", int32_t{0});
    o.set("desiredangle", 0.0f);
}

}  // namespace tlm::game
