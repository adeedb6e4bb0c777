/*
 * Decides each frame where an actor's path should lead and whether it may move. updateActorPath
 * picks a target node, which is the claimed node when that node is in the goal and good and
 * otherwise the best cover node found. It paths to that node or to the goal, and drops the path
 * when the enemy is close enough along it to fight. Failures set keepNodeUntil 500 ms ahead, and
 * later updates without a path return early until then. Each time stopForEnemy or startPathToEnemy
 * sets pathingToEnemy, updateWorkingGoal follows so the goal tracks it. mayMoveToPoint checks one
 * point in a fixed order and can log the result; the remaining functions pick anim scripts and
 * drive movement.
 */
#include "game/ai/path_decisions.hpp"

#include "game/ai/actor_paths.hpp"
#include "game/ai/actor_move.hpp"
#include "game/ai/actor_think.hpp"
#include "game/ai/ai_fields.hpp"
#include "game/ai/anim_scripts.hpp"
#include "game/ai/chains_world.hpp"
#include "game/ai/cover.hpp"
#include "game/ai/following.hpp"
#include "game/ai/goals.hpp"
#include "game/ai/node_claims.hpp"
#include "game/ai/node_queries.hpp"
#include "game/ai/path_step.hpp"
#include "game/ai/perception.hpp"
#include "game/ai/sentient.hpp"
#include "game/ai/sentient_info.hpp"
#include "game/ai/working_goal.hpp"
#include "game/world/world.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tlm::game {

namespace {

constexpr int64_t kRetryMs = 500;
constexpr int64_t kKnownWindowMs = 4999;
constexpr int64_t kEngagedWindowMs = 5000;
constexpr int64_t kSeesEnemyMs = 250;
constexpr float kNoPathReach = 256.0f;
constexpr float kStopSlack = 128.0f;
constexpr float kGoalEdge = 30.0f;
constexpr uint32_t kMoveDropMask = 0x826011;
constexpr uint32_t kMoveDropMaskPlayer = 0x2826011;
constexpr uint32_t kMoveWalkMask = 0x824015;
constexpr uint32_t kMoveWalkMaskPlayer = 0x2824015;
constexpr int32_t kCoverRightFirst = 6;
constexpr int32_t kCoverLeftLast = 9;

// Read lazily from TLM_MAYMOVE_LOG: -1 logs every entity, 0 or more logs only that entity number.
int mayMoveLog = -2;  // -2 not read yet, -3 off

size_t decisionSlot(int32_t i) { return static_cast<size_t>(i); }

Vec3 originOf(const Entity& e) { return vecField(*e.object, "origin"); }
Entity* enemyOf(const World& world, const Entity& e) { return world.entityOf(e.object->get("enemy")); }

// Failed or stopped paths go through here: the 500 ms delay is what updateActorPath's early return
// waits for.
void dropPath(World& world, Entity& e) {
    clearActorPath(world, e);
    e.ai.keepNodeUntil = world.levelTime + kRetryMs;
}

// The enemy stands at the actor's claimed node or at one that node sees.
bool claimedNodeMeetsEnemy(World& world, Entity& e, Entity& enemy) {
    const int32_t c = e.claimedNode;
    if (c == -1) return false;
    const int32_t m = sentientNode(world, enemy);
    // Visibility is read with the enemy's node first, the order claims use.
    return m != -1 && (m == c || nodesSeeEachOtherHighFirst(world.pathGraph, m, c));
}

// A zero stamp means never. With a 4999 window, a stamp of 1000 passes at 5999 and fails at 6000.
bool within(int64_t stamp, int64_t nowMs, int64_t windowMs) { return stamp != 0 && nowMs - stamp <= windowMs; }

Vec3 lookPoint(const Entity& e) {
    const Vec3 a = originOf(e);
    const ActorPath& p = e.path;
    // Keeps the actor's own height; only x and y move along the look direction.
    return {a[0] + p.lookDist * p.lookDir[0], a[1] + p.lookDist * p.lookDir[1], a[2]};
}

bool nodeInGoal(World& world, Entity& e, int32_t n) { return n != -1 && inActorGoal(world, e, nodeOrigin(world, n)); }

// The segment ending at `end` along `dir` passes within reach of q.
bool segmentNear(const Vec3& end, const std::array<float, 2>& dir, float length, const Vec3& q, float reach2) {
    const float cx = end[0] - q[0];
    const float cy = end[1] - q[1];
    const float t = cx * dir[0] + cy * dir[1];
    // t is how far q lies back from `end` along the segment, and q at or behind the start never
    // counts. For t > 0 the perpendicular distance is used, otherwise the distance to `end`.
    // Example: end (10,0), dir (1,0), length 10, q (5,3) gives t = 5 and c = -3, so 9 is compared
    // with reach².
    if (!(length > t)) return false;
    const float c = cy * dir[0] - cx * dir[1];
    return (t > 0.0f ? c * c : cx * cx + cy * cy) < reach2;
}

bool mayMoveLogFor(int32_t number) {
    if (mayMoveLog == -2) {
        const char* v = std::getenv("TLM_MAYMOVE_LOG");
        // Values below -1 clamp to -1; text atoi can't read gives 0, which logs entity 0 only.
        mayMoveLog = v ? std::max(std::atoi(v), -1) : -3;
    }
    return mayMoveLog == -1 || (mayMoveLog >= 0 && mayMoveLog == number);
}

bool linked(const World& world, const Entity& e) { return world.motion.links.count(e.number) != 0; }

// The segments o–p and w–z cross strictly in x and y.
bool crossesStrictly(const Vec3& o, const Vec3& p, const Vec3& w, const Vec3& z) {
    const auto orient = [](const Vec3& a, const Vec3& b, const Vec3& c) {
        return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    };
    // Each segment's ends must lie strictly on opposite sides of the other's line, so touching or
    // collinear segments never count.
    return orient(w, z, o) * orient(w, z, p) < 0.0f && orient(o, p, w) * orient(o, p, z) < 0.0f;
}

// The teammate whose line of fire the move crosses, or -1.
int32_t fireLineCrossed(const World& world, const Entity& e, const Vec3& point) {
    // A text team is compared where it stands; only another kind is written out.
    const script::Value* own = e.object->find("team");
    const std::string* text = own ? own->getIf<std::string>() : nullptr;
    const std::string written = text ? std::string() : own ? own->toString() : script::Value().toString();
    const std::string_view team = text ? std::string_view(*text) : std::string_view(written);
    const Vec3 o = originOf(e);
    // Every sentient is live: the walk skips the entities the frame has released.
    for (const Entity* w : world.entityIndex.live) {
        // Only same-team sentients that have an enemy entity are tested; the first one crossed, in
        // live order, is returned.
        if (w == &e || !isSentient(world, *w) || !teamIs(*w, team)) continue;
        const script::Value* enemy = w->object->find("enemy");
        const Entity* z = enemy ? world.entityOf(*enemy) : nullptr;
        if (z && crossesStrictly(o, point, originOf(*w), originOf(*z))) return w->number;
    }
    return -1;
}

// The move check without its log: the reason it fails and the other entity, or null.
const char* moveCheckFault(World& world, Entity& e, const Vec3& point, int32_t& other) {
    other = -1;
    // Checks run in this order and the first failure is reported; `other` stays -1 for every fault
    // but the fire line.
    if (linked(world, e)) return "linked";
    other = fireLineCrossed(world, e, point);
    if (other != -1) return "crosses the fire line of";
    const bool player = e.ai.stopAtPlayer;
    // Traces straight down through the point, from 128 above to 128 below; only an all-solid
    // result fails.
    const TraceResult down = world.collision.trace({point[0], point[1], point[2] + 128.0f},
                                                   {point[0], point[1], point[2] - 128.0f}, {}, {},
                                                   player ? kMoveDropMaskPlayer : kMoveDropMask, e.number, false, false);
    if (down.allSolid) return "all solid";
    Vec3 end{};
    if (!aiReach(world, originOf(e), point, e.number, player ? kMoveWalkMaskPlayer : kMoveWalkMask, end,
                 e.ai.isProne ? 10.0f : 18.0f))
        return "move check";
    if (inActorGoal(world, e, point)) return nullptr;
    // startPathToEnemy may set pathingToEnemy and move the working goal even when the point still
    // ends up outside it.
    if (startPathToEnemy(world, e) && inActorGoal(world, e, point)) return nullptr;
    return "outside the goal";
}

}  // namespace

// The next logging check reads the environment again.
void resetMayMoveLogSwitch() { mayMoveLog = -2; }

bool pathLeadsToNode(const World& world, const Entity& e, int32_t node) {
    const ActorPath& p = e.path;
    // A cut path whose total has reached four times its point count leads nowhere; points[0] is
    // the path's end.
    if (!actorHasPath(e) || ((p.flags & kPathCut) && p.total >= 4 * p.count)) return false;
    return samePathPoint(p.points[0].pos, nodeOrigin(world, node));
}

bool pathAheadLongerThan(const ActorPath& path, float x) {
    // Sums the length still ahead and stops as soon as it exceeds x. It adds the look offset and
    // distance, 128 for a set stop index, then point lengths from the look index down to 0.
    // Example: offset 20, distance 30, no stop index, x 100, look index 3 not last, lengths 40 and
    // 20 at points 2 and 1: 50, 90, 110, so true.
    float s = path.lookOffset + path.lookDist + (path.stopIndex != 0 ? kStopSlack : 0.0f);
    if (s > x) return true;
    const int32_t i = path.lookIndex;
    if (i <= 0 || i >= kMaxPathPoints) return false;
    int32_t k = i - 1;
    // At the last point, the remaining segment length is added and the walk starts one point
    // lower.
    if (i == path.count - 1) {
        s += path.segmentLeft;
        if (s > x) return true;
        k = i - 2;
    }
    for (int32_t j = k; j >= 0; --j) {
        s += path.points[decisionSlot(j)].len;
        if (s > x) return true;
    }
    return false;
}

bool pathToNode(World& world, Entity& e, int32_t n) {
    if (pathLeadsToNode(world, e, n)) return true;
    const Vec3 a = originOf(e);
    const Vec3 o = nodeOrigin(world, n);
    const bool hadPath = actorHasPath(e);
    // Standing at the node without a path needs no path.
    if (!hadPath && samePathPoint(a, o)) return true;
    if (!pathToPoint(world, e, o, true)) {
        dropPath(world, e);
        return false;
    }
    // Only a path made by this call may be dropped below; an existing path, or none, is left as it
    // is.
    if (hadPath || !actorHasPath(e)) return true;
    const int32_t type = world.pathNodes[decisionSlot(n)].type;
    // Cover nodes of types 6 through 9 keep the new path even when the actor already stands at the
    // node.
    if (type >= kCoverRightFirst && type <= kCoverLeftLast) return true;
    if (atNodePosition(a, o) && inActorGoal(world, e, a)) clearActorPath(world, e);
    return true;
}

bool pathToGoal(World& world, Entity& e) {
    bool result = true;
    bool request = false;
    const ActorPath& p = e.path;
    if (actorHasPath(e)) {
        // An existing path is rebuilt when it is a long cut path or its end has left the goal.
        if (((p.flags & kPathCut) && p.total >= 4 * p.count) || !inActorGoal(world, e, p.points[0].pos)) {
            clearActorPath(world, e);
            request = true;
        }
    } else {
        // Without a path, one is requested only when the actor is outside its goal.
        request = !actorInGoal(world, e, 0.0f);
    }
    if (request) {
        Vec3 goal{};
        float radius = 0.0f;
        float height = 0.0f;
        // When nothing is requested the result stays true, with or without a path.
        result = actorGoal(world, e, goal, radius, height) && pathToPoint(world, e, goal, true);
    }
    if (!actorHasPath(e)) {
        e.ai.waitRoot = nullptr;
        e.ai.waitFor = nullptr;
    }
    if (!result) dropPath(world, e);
    return result;
}

bool enemyNearPathAhead(World&, Entity& e, const Vec3& q, const Vec3& l, bool hadPath) {
    // An actor that had no path gets 256 more reach.
    const float reach = fieldFloat(*e.object, "pathenemylookahead") + (hadPath ? 0.0f : kNoPathReach);
    const float reach2 = reach * reach;
    if (distance2dSquared(originOf(e), q) < reach2) return true;
    const ActorPath& p = e.path;
    if (p.lookIndex < 0 || p.lookIndex >= kMaxPathPoints) return false;
    const PathPoint& lookEnd = p.points[decisionSlot(p.lookIndex)];
    // First the stretch from the actor to its look point, then the look offset that ends at the
    // look index point.
    if (segmentNear(l, p.lookDir, p.lookDist, q, reach2) || segmentNear(lookEnd.pos, lookEnd.dir, p.lookOffset, q, reach2))
        return true;
    const float fight = fieldFloat(*e.object, "pathenemyfightdist");
    float u = p.lookDist + p.lookOffset;
    // Further points are walked only when the fight distance goes past the look stretch. Each
    // segment is tested before its length is added, so the one crossing the fight distance is
    // still tested.
    if (!(fight > u) || p.lookIndex <= 0) return false;
    for (int32_t j = p.lookIndex - 1; j >= 0; --j) {
        const PathPoint& pj = p.points[decisionSlot(j)];
        if (segmentNear(pj.pos, pj.dir, pj.len, q, reach2)) return true;
        u += pj.len;
        if (u >= fight) break;
    }
    return false;
}

bool stopForEnemy(World& world, Entity& e, bool engaged, int32_t n, bool hadPath) {
    Entity* x = enemyOf(world, e);
    if (!x || !actorHasPath(e)) return false;
    ActorAi& ai = e.ai;
    const float fight = fieldFloat(*e.object, "pathenemyfightdist");
    const Vec3 a = originOf(e);
    const Vec3 q = originOf(*x);
    if (fight * fight <= distance2dSquared(a, q)) return false;
    if (n != -1 && atNodePosition(a, nodeOrigin(world, n))) return false;
    // A sighting within 4999 ms is needed, unless the actor had no path and its claimed node meets
    // the enemy.
    if (!(!hadPath && claimedNodeMeetsEnemy(world, e, *x))) {
        const SentientInfo* r = findSentientRecord(e, *x);
        if (!r || !within(r->lastSeenTime, world.levelTime, kKnownWindowMs)) return false;
    }
    const ActorPath& p = e.path;
    const Vec3 l = lookPoint(e);
    const float lx = l[0] - q[0];
    const float ly = l[1] - q[1];
    // True when the enemy lies within lookDist of the look point, on the actor's side of it along
    // the look direction.
    if (lx * p.lookDir[0] + ly * p.lookDir[1] > 0.0f && p.lookDist * p.lookDist > lx * lx + ly * ly) {
        if (engaged && !ai.pathingToEnemy) {
            ai.pathingToEnemy = true;
            updateWorkingGoal(world, e);
        }
        return true;
    }
    const bool inGoal = inActorGoal(world, e, a);
    // In the goal and having seen the enemy within 250 ms: stop when there is no target node, or
    // when more path lies ahead than the node's distance from the enemy.
    if (inGoal && seesEnemyRecently(world, e, kSeesEnemyMs)) {
        if (n == -1) return true;
        if (pathAheadLongerThan(p, std::sqrt(distance2dSquared(nodeOrigin(world, n), q)))) return true;
    }
    // Past here only an engaged actor outside its goal that is not yet pathing to the enemy can
    // start doing so.
    if (!engaged || ai.pathingToEnemy || inGoal) return false;
    if (!enemyNearPathAhead(world, e, q, l, hadPath)) return false;
    ai.pathingToEnemy = true;
    updateWorkingGoal(world, e);
    // With the goal moved, stop unless the target is the claimed node inside the new goal, or,
    // when the claimed node is outside it, unless the target is inside it.
    if (nodeInGoal(world, e, e.claimedNode)) return n != e.claimedNode;
    return n == -1 || !nodeInGoal(world, e, n);
}

bool startPathToEnemy(World& world, Entity& e) {
    Entity* x = enemyOf(world, e);
    ActorAi& ai = e.ai;
    // Never restarted while already pathing; true only when this call sets the flag.
    if (!x || ai.pathingToEnemy) return false;
    const float fight = fieldFloat(*e.object, "pathenemyfightdist");
    if (!(fight * fight > distance2dSquared(originOf(e), originOf(*x)))) return false;
    const SentientInfo* r = findSentientRecord(e, *x);
    if (!r || !within(r->lastKnownTime, world.levelTime, kKnownWindowMs)) return false;
    // Needs a known time within 4999 ms, and also a seen time within it unless the claimed node
    // meets the enemy.
    if (!claimedNodeMeetsEnemy(world, e, *x) && !within(r->lastSeenTime, world.levelTime, kKnownWindowMs)) return false;
    ai.pathingToEnemy = true;
    updateWorkingGoal(world, e);
    return true;
}

void updateActorPath(World& world, Entity& e) {
    ActorAi& ai = e.ai;
    const bool hadPath = actorHasPath(e);
    // The retry delay from dropPath or a failed node holds off actors without a path.
    if (!hadPath && world.levelTime < ai.keepNodeUntil) return;
    if (keepClaimedNode(world, e)) {
        dropPath(world, e);
        return;
    }
    followFriendlyChain(world, e);
    Entity* x = enemyOf(world, e);
    bool engaged = false;
    if (x) {
        // Engaged when there was no path and the claimed node meets the enemy, or when the enemy
        // was last known under 5000 ms ago.
        if (!hadPath && claimedNodeMeetsEnemy(world, e, *x)) {
            engaged = true;
        } else {
            const SentientInfo* r = findSentientRecord(e, *x);
            engaged = r && r->lastKnownTime != 0 && world.levelTime - r->lastKnownTime < kEngagedWindowMs;
        }
    }
    if (!engaged) ai.pathingToEnemy = false;
    updateWorkingGoal(world, e);
    const int32_t c = e.claimedNode;
    int32_t target = -1;
    // The claimed node is kept when it is in the goal and good; otherwise it is only a fallback,
    // replaced by the last cover node found.
    if (nodeInGoal(world, e, c) && claimedNodeGood(world, e, c)) {
        target = c;
    } else {
        target = nodeInGoal(world, e, c) ? c : -1;
        const std::vector<int32_t> best = findCoverNodes(world, e, -1, -1, -1, 1);
        if (!best.empty()) target = best.back();
    }
    if (target == -1) {
        // With no target, an actor pathing to the enemy gives that up and drops its path; any
        // other actor paths to its goal.
        if (ai.pathingToEnemy) {
            ai.pathingToEnemy = false;
            dropPath(world, e);
        } else {
            pathToGoal(world, e);
        }
    } else if (!pathToNode(world, e, target)) {
        // An unreachable node is blocked for the team and never claimed; the enemy check still
        // runs, with no node.
        blockNodeForTeam(world, target, e);
        ai.keepNodeUntil = world.levelTime + kRetryMs;
        if (stopForEnemy(world, e, engaged, -1, hadPath)) dropPath(world, e);
        return;
    } else if (!actorHasPath(e) && ai.pathingToEnemy) {
        ai.pathingToEnemy = false;
        ai.keepNodeUntil = world.levelTime + kRetryMs;
    }
    // The target is claimed only when the actor does not stop for the enemy.
    if (stopForEnemy(world, e, engaged, target, hadPath)) dropPath(world, e);
    else if (target != -1) claimNode(world, e, target, false);
}

bool aiMoveCheck(World& world, Entity& e, const Vec3& point, float radius, Vec3& end) {
    return aiReach(world, originOf(e), point, e.number, e.ai.stopAtPlayer ? kAiWalkMaskPlayer : kAiWalkMask, end, radius);
}

bool mayMoveToPoint(World& world, Entity& e, const Vec3& point) {
    int32_t other = -1;
    const char* fault = moveCheckFault(world, e, point, other);
    if (mayMoveLogFor(e.number)) {
        const long long t = static_cast<long long>(world.levelTime);
        if (fault)
            std::fprintf(stderr, "[maymove %lld] #%d point %.0f,%.0f,%.0f fails: %s %d\n", t, e.number, double(point[0]),
                         double(point[1]), double(point[2]), fault, other);
        else
            std::fprintf(stderr, "[maymove %lld] #%d point %.0f,%.0f,%.0f passes\n", t, e.number, double(point[0]),
                         double(point[1]), double(point[2]));
    }
    if (fault) return false;
    // Only a passing check stamps the time; stopNearGoalEdge waits 1000 ms after it.
    e.ai.lastMoveCheckTime = world.levelTime;
    return true;
}

void followActorPath(World& world, Entity& e, bool run, bool second) {
    ActorAi& ai = e.ai;
    // Moving means anim mode 1 with a non-zero move mode.
    const bool moving = ai.animMode == 1 && ai.moveMode != 0;
    if (!moving) {
        ai.animMode = 1;
        ai.moveMode = 0;
    }
    const int32_t step = stepActorPath(world, e, second, run);
    ai.scriptedMotion = false;
    if (step == 1) {
        standOrFollow(world, e, "stop");
        // Step 1 ends the move here unless the actor follows someone.
        if (ai.followed == nullptr) return;
    } else {
        const bool fast = step == 0 && run;
        const int64_t left = ai.stopTime - world.levelTime;
        // The stop script starts within 200 ms of stopTime for a fast step and 199 otherwise; the
        // move script gets 3 when fast, 2 otherwise.
        if (ai.stopTime != 0 && left <= (fast ? 200 : 199)) setActorAnimScript(world, e, stopScript(world, e), 1, 1);
        else setActorAnimScript(world, e, "move", fast ? 3 : 2, 1);
    }
    // Only when movement starts during this call are the trail, the 0x18 sidestep bits and
    // stopTime reset.
    if (!moving && ai.animMode == 1 && ai.moveMode != 0) {
        ai.trail = ActorTrail{};
        ai.sidestepFlags &= ~0x18;
        ai.stopTime = 0;
    }
    moveActor(world, e, kFrameSeconds);
}

void stopNearGoalEdge(World& world, Entity& e) {
    ActorAi& ai = e.ai;
    // Skipped while pathing to the enemy, in anim mode 1, within 1000 ms of a passing move check,
    // or while keeping the claimed node.
    if (ai.pathingToEnemy || ai.animMode == 1 || world.levelTime < ai.lastMoveCheckTime + 1000 || keepClaimedNode(world, e))
        return;
    Vec3 goal{};
    float radius = 0.0f;
    float height = 0.0f;
    if (!actorGoal(world, e, goal, radius, height)) return;
    const float inner = radius - kGoalEdge;
    // Example: radius 100 gives inner 70; at 2D distance 50 the actor keeps moving, at 80 it
    // stops. A radius of 30 or less always stops it.
    if (inner > 0.0f && inner * inner > distance2dSquared(originOf(e), goal)) return;
    ai.moveMode = 0;
    e.object->set("movemode", "stop");
    ai.animMode = 1;
}

void combatScript(World& world, Entity& e) {
    scanFollowed(world, e);
    e.ai.waitRoot = nullptr;
    e.ai.waitFor = nullptr;
    if (e.claimedNode != -1 && atClaimedNode(world, e)) {
        std::string name;
        if (coverScriptAt(world, e, e.claimedNode, false, name)) {
            // A found cover script with an empty name gives up the claim, and the combat script
            // plays instead.
            if (!name.empty()) {
                setActorAnimScript(world, e, name, 0, 1);
                return;
            }
            giveUpClaimedNode(world, e);
        }
    }
    setActorAnimScript(world, e, "combat", 0, e.ai.followed ? 1 : 4);
}

std::string stopScript(World& world, Entity& e) {
    if (e.claimedNode != -1 && atClaimedNode(world, e)) {
        std::string name;
        if (coverScriptAt(world, e, e.claimedNode, false, name)) {
            // As in combatScript: a named cover script replaces "stop", and an empty name gives up
            // the claim.
            if (!name.empty()) return name;
            giveUpClaimedNode(world, e);
        }
    }
    return "stop";
}

}  // namespace tlm::game
