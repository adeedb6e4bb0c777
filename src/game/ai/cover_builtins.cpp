// The cover family of built-ins: one table in registration order.

#include "game/ai/cover_builtins.hpp"

#include "game/ai/actor_paths.hpp"
#include "game/ai/actor_think.hpp"
#include "game/ai/ai_fields.hpp"
#include "game/ai/ai_states.hpp"
#include "game/ai/cover.hpp"
#include "game/ai/goals.hpp"
#include "game/ai/node_claims.hpp"
#include "game/ai/node_queries.hpp"
#include "game/ai/path_decisions.hpp"
#include "game/ai/perception.hpp"
#include "game/ai/sentient_info.hpp"
#include "game/world/builtin_rows.hpp"
#include "game/world/require_actor.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace tlm::game {

using script::CallContext;
using script::Value;

namespace {

// Sub-state values written by these built-ins; they equal kExposedNoncombat and
// kExposedPathFollow, so exposedSubstate reads them as those states.
constexpr int32_t kSubStateNoncombat = 101;
constexpr int32_t kSubStatePathFollow = 102;
// Caps passed as `k` to findCoverNodes: the cover list keeps up to 1000 nodes, the reacquire list
// up to 10.
constexpr int32_t kFindCoverMax = 1000;
constexpr int32_t kFindReacquireMax = 10;
// The only node type that setturretnode and unsetturretnode accept.
constexpr int32_t kTurretNodeType = 18;
// Node types allowed a priority, tested against the node's type by inNodeMask in setnodepriority.
constexpr uint32_t kPriorityNodeMask = 0x41CEC;
// Added to a node's or path point's height before a sight test, so the test starts 64 units above
// the stored point.
constexpr float kSightPointHeight = 64.0f;

// Default-constructed, so it starts from seed 1; one engine serves every actor, so the side an
// actor tries first depends on every earlier draw.
std::minstd_rand reacquireEngine;

// The environment is read on the first call only; setting TLM_COVER_LOG later has no effect.
bool coverLogOn() {
    static const bool on = std::getenv("TLM_COVER_LOG") != nullptr;
    return on;
}

Entity& actorSelf(World& world, const CallContext& c) { return requireActor(world, c.self, "not an actor"); }

// Maps a script object to its index in world.pathNodes by a linear scan comparing object identity;
// a non-object, or an object that is no path node, throws.
int32_t nodeArg(const World& world, const Value& v) {
    if (v.is<script::ObjectPtr>()) {
        const script::ObjectPtr& o = v.asObject();
        for (size_t i = 0; i < world.pathNodes.size(); ++i)
            if (world.pathNodes[i].object == o) return static_cast<int32_t>(i);
    }
    throw std::runtime_error("not a pathnode");
}

// Index -1 or any out-of-range index becomes an empty Value, which is how "no node" reaches
// scripts.
Value nodeValue(const World& world, int32_t n) {
    if (n < 0 || static_cast<size_t>(n) >= world.pathNodes.size()) return Value();
    return Value(world.pathNodes[static_cast<size_t>(n)].object);
}

// The enemy comes from the script-visible "enemy" field, read afresh on every call.
Entity* builtinEnemy(const World& world, const Entity& e) { return world.entityOf(e.object->get("enemy")); }
bool exposedNow(const Entity& e) { return e.ai.currentState() == kAiExposed; }

// Fills the actor's cover list for getcovernode. The old list is always discarded, and without an
// enemy or outside the exposed state the list stays empty.
Value findCoverNode(World& world, CallContext& c) {
    Entity& actor = actorSelf(world, c);
    std::vector<int32_t>& nodes = actor.ai.coverNodes;
    nodes.clear();
    const bool hasEnemy = builtinEnemy(world, actor) != nullptr;
    // -1 for current, excluded and preferred means no node to beat, skip or favour; the list comes
    // back best last.
    if (hasEnemy && exposedNow(actor)) nodes = findCoverNodes(world, actor, -1, -1, -1, kFindCoverMax);
    if (coverLogOn())
        std::fprintf(stderr, "[cover %lld] #%d findcovernode enemy %d exposed %d -> %zu nodes\n",
                     static_cast<long long>(world.levelTime), actor.number, hasEnemy ? 1 : 0, exposedNow(actor) ? 1 : 0,
                     nodes.size());
    return Value();
}

// Takes no arguments or one option pair. For example, findbestcovernode("ignore", n) passes n as
// the excluded node, and "better" makes n the node the answer must beat.
Value findBestCoverNode(World& world, CallContext& c) {
    Entity& actor = actorSelf(world, c);
    int32_t prefer = -1;
    int32_t ignore = -1;
    int32_t better = -1;
    if (c.argc == 2) {
        const std::string option = c.arg(0).toString();
        int32_t* slot = option == "prefer" ? &prefer : option == "ignore" ? &ignore : option == "better" ? &better : nullptr;
        if (!slot) throw std::runtime_error("findbestcovernode: unknown option " + option);
        *slot = nodeArg(world, c.arg(1));
    } else if (c.argc != 0) {
        throw std::runtime_error("findbestcovernode: wrong number of parameters");
    }
    // With k = 1 the result holds at most the single best node, so back() is that node.
    const std::vector<int32_t> best = findCoverNodes(world, actor, better, ignore, prefer, 1);
    const int32_t node = best.empty() ? -1 : best.back();
    if (coverLogOn())
        std::fprintf(stderr, "[cover %lld] #%d findbestcovernode(prefer %d ignore %d better %d) -> %d\n",
                     static_cast<long long>(world.levelTime), actor.number, prefer, ignore, better, node < 0 ? -1 : node);
    return nodeValue(world, node);
}

// Takes the best node off the list while the actor may still use it; else empties it.
Value takeListNode(World& world, Entity& actor, std::vector<int32_t>& nodes) {
    // A node is served only while the actor has an enemy, is exposed, and either has a path or has
    // passed keepNodeUntil. Any failed test empties the whole list, so later calls return nothing
    // until it is refilled.
    if (builtinEnemy(world, actor) && exposedNow(actor) && !nodes.empty() &&
        (actorHasPath(actor) || world.levelTime >= actor.ai.keepNodeUntil)) {
        // The list is best last, so popping the back hands out nodes best first.
        const int32_t n = nodes.back();
        nodes.pop_back();
        return nodeValue(world, n);
    }
    nodes.clear();
    return Value();
}

Value getCoverNode(World& world, CallContext& c) {
    Entity& actor = actorSelf(world, c);
    return takeListNode(world, actor, actor.ai.coverNodes);
}

Value useCoverNode(World& world, CallContext& c) {
    Entity& actor = actorSelf(world, c);
    if (actor.object->get("keepclaimednode").truthy())
        throw std::runtime_error("cannot change node when keepclaimednode is set");
    // With "keepclaimednode" clear, this holds only for a claimed node in the goal.
    if (keepClaimedNode(world, actor))
        throw std::runtime_error("cannot change node when keepclaimednodeingoal is set and the node is in the goal");
    // The node argument is read after both keepclaimednode checks, so a bad argument is not
    // reported when either check throws.
    const int32_t n = nodeArg(world, c.arg(0));
    const int32_t state = actor.ai.currentState();
    const bool usable = nodeUsable(world, actor, n);
    const bool faces = nodeFacesEnemy(world, actor, n);
    if (coverLogOn())
        std::fprintf(stderr, "[cover %lld] #%d usecovernode(%d) state %d usable %d facesEnemy %d\n",
                     static_cast<long long>(world.levelTime), actor.number, n, state, usable ? 1 : 0, faces ? 1 : 0);
    // Only an exposed or turret actor may switch, and only to a usable node that faces its enemy;
    // otherwise the call returns 0 and nothing changes.
    if ((state != kAiExposed && state != kAiTurret) || !usable || !faces) return int32_t{0};
    claimNode(world, actor, n, false);
    // The other candidates are dropped once one is claimed, so getcovernode returns nothing until
    // findcovernode runs again.
    actor.ai.coverNodes.clear();
    // A turret actor is moved to the exposed state before its sub-state is set.
    if (state != kAiExposed) aiSetState(world, actor, kAiExposed);
    actor.ai.subState = kSubStateCombat;
    return int32_t{1};
}

// Unlike findcovernode, a failed enemy or exposed test leaves the previous reacquire list in
// place.
Value findReacquireNode(World& world, CallContext& c) {
    Entity& actor = actorSelf(world, c);
    if (builtinEnemy(world, actor) && exposedNow(actor))
        actor.ai.reacquireNodes = findCoverNodes(world, actor, -1, -1, -1, kFindReacquireMax);
    return Value();
}

Value getReacquireNode(World& world, CallContext& c) {
    Entity& actor = actorSelf(world, c);
    return takeListNode(world, actor, actor.ai.reacquireNodes);
}

Value useReacquireNode(World& world, CallContext& c) {
    Entity& actor = actorSelf(world, c);
    if (actor.object->get("keepclaimednode").truthy())
        throw std::runtime_error("cannot change node when keepclaimednode is set");
    const int32_t n = nodeArg(world, c.arg(0));
    Entity* x = builtinEnemy(world, actor);
    if (!x || !exposedNow(actor) || !nodeUsable(world, actor, n)) return int32_t{0};
    Vec3 from = vecField(*world.pathNodes[static_cast<size_t>(n)].object, "origin");
    const Vec3 nodeAt = from;
    // The sight test runs from 64 units above the node to the enemy's sight eye; a blocked line
    // returns 0 without claiming.
    from[2] += kSightPointHeight;
    if (!actorSightClear(world, actor, *x, from, sightEye(world, *x), 0.0f)) return int32_t{0};
    const Vec3 a = vecField(*actor.object, "origin");
    // Standing on the node with no path counts as reached; otherwise the current path must already
    // lead to the node, or a direct path must be built.
    const bool onNode = !actorHasPath(actor) && samePathPoint(a, nodeAt);
    if (!onNode && !pathLeadsToNode(world, actor, n) && !pathToNodeDirect(world, actor, n, true)) return int32_t{0};
    claimNode(world, actor, n, false);
    actor.ai.reacquireNodes.clear();
    // Path follow, so exposedSubstate keeps the actor moving until the path ends or it sees its
    // enemy.
    actor.ai.subState = kSubStatePathFollow;
    return int32_t{1};
}

// Tries to sidestep by `d` units to one side of the line to the enemy, then to the other side, and
// builds a path to the first side point from which the enemy is visible.
Value reacquireStep(World& world, CallContext& c) {
    Entity& actor = actorSelf(world, c);
    const float d = c.arg(0).asFloat();
    Entity* x = builtinEnemy(world, actor);
    if (!x || !exposedNow(actor)) return int32_t{0};
    const Vec3 a = vecField(*actor.object, "origin");
    const Vec3 q = vecField(*x->object, "origin");
    // A horizontal distance of 1 unit or less returns 0 before the direction is divided by it; a
    // NaN distance also fails this test.
    if (!(distance2dSquared(a, q) > 1.0f)) return int32_t{0};
    const float len = std::sqrt(distance2dSquared(a, q));
    // Worked example: an enemy due +x gives direction (1, 0); with d = 50 the offset is (0, -50),
    // the right-hand side.
    const std::array<float, 2> offset = reacquireOffset({(q[0] - a[0]) / len, (q[1] - a[1]) / len}, d);
    const int32_t first = reacquireFirstSide();
    const Vec3 enemyEye = sightEye(world, *x);
    const float range = floatField(*actor.object, "maxsightdistsqrd", 0.0f);
    // The drawn side is tried first, then its opposite; with first = -1 the left side is tried
    // before the right.
    for (const int32_t side : {first, -first}) {
        Vec3 eye = sightEye(world, actor);
        eye[0] += float(side) * offset[0];
        eye[1] += float(side) * offset[1];
        // The eye is shifted by the same offset as the feet, so the sight test models the actor
        // standing at the side point.
        if (!actorSightClear(world, actor, *x, eye, enemyEye, range)) continue;
        const Vec3 target{a[0] + float(side) * offset[0], a[1] + float(side) * offset[1], a[2]};
        Vec3 end{};
        // The side point must pass a move check, lie in the actor's goal and yield a built path; a
        // side that fails any of these moves on to the other.
        if (aiMoveCheck(world, actor, target, actorStepHeight(actor), end) && inActorGoal(world, actor, end) &&
            pathToPoint(world, actor, end, false) && actorHasPath(actor)) {
            actor.ai.subState = kSubStatePathFollow;
            // Orient mode 3 makes actorFacing face the enemy while the actor steps aside.
            actor.ai.orientMode = 3;
            return int32_t{1};
        }
    }
    return int32_t{0};
}

// The enemy to reacquire; without one, or when not exposed, the path is dropped.
Entity* reacquireEnemy(World& world, Entity& actor) {
    Entity* x = builtinEnemy(world, actor);
    if (x && exposedNow(actor)) return x;
    // A failed call therefore also drops whatever path the actor had.
    clearActorPath(world, actor);
    return nullptr;
}

Value findReacquireDirectPath(World& world, CallContext& c) {
    Entity& actor = actorSelf(world, c);
    Entity* x = reacquireEnemy(world, actor);
    if (!x) return Value();
    const Vec3 q = vecField(*x->object, "origin");
    pathToSentient(world, actor, q);
    ActorPath& path = actor.path;
    // Path points run from the destination at index 0 to the actor's end at count - 1. When the
    // enemy is outside the goal, the path is cut at the last point, walking from the actor, that
    // is still inside the goal. It is dropped whole when even the actor's end is outside.
    if (actorHasPath(actor) && !inActorGoal(world, actor, q)) {
        const Vec3 start = path.points[static_cast<size_t>(path.count - 1)].pos;
        if (inActorGoal(world, actor, start)) {
            int32_t j = path.count - 2;
            while (j >= 0 && inActorGoal(world, actor, path.points[static_cast<size_t>(j)].pos)) --j;
            dropPathGoalPoints(path, j + 1);
        } else {
            clearActorPath(world, actor);
        }
    }
    // Arms trimpathtoattack: p = count + 1 with step -2 makes its first tested point b = count -
    // 1, the actor's end; e.g. count 5 gives {6, -2} and b = 4.
    if (actorHasPath(actor)) actor.ai.reacquirePath = {path.count + 1, -2};
    return Value();
}

Value findReacquireProximatePath(World& world, CallContext& c) {
    Entity& actor = actorSelf(world, c);
    Entity* x = reacquireEnemy(world, actor);
    if (!x) return Value();
    const Vec3 q = vecField(*x->object, "origin");
    const Vec3 d = sub(q, vecField(*actor.object, "origin"));
    const float range = floatField(*actor.object, "maxsightdistsqrd", 0.0f);
    // Both bounds are squared: 0.25·|d|² is half the distance, and 0.0625·maxsightdistsqrd is a
    // quarter of the sight range. E.g. at 800 units with maxsightdistsqrd 4000000, the bounds are
    // 160000 and 250000, so 160000 (400 units) is passed.
    pathToPointNear(world, actor, q, std::min(0.25f * dot(d, d), 0.0625f * range));
    if (actorHasPath(actor)) actor.ai.reacquirePath = {actor.path.count + 1, -2};
    return Value();
}

// One point of the path per call, from the actor towards the destination, until one sees the
// enemy; the path is cut to end there.
Value trimPathToAttack(World& world, CallContext& c) {
    Entity& actor = actorSelf(world, c);
    Entity* x = builtinEnemy(world, actor);
    ActorPath& path = actor.path;
    if (!x || !actorHasPath(actor)) return int32_t{0};
    // p is the last point tested and s the step; the next point tested is b = p + s.
    auto& [p, s] = actor.ai.reacquirePath;
    const int32_t b = p + s;
    // A cursor outside the path, as after the path was rebuilt shorter, ends the search.
    if (b >= path.count || b < 0) return int32_t{0};
    // At the actor's own end, the path's progress point is tested instead of the stored point.
    Vec3 point = b == path.count - 1 ? path.progressPoint : path.points[static_cast<size_t>(b)].pos;
    point[2] += kSightPointHeight;
    const bool visible = actorSightClear(world, actor, *x, point, sightEye(world, *x),
                                         floatField(*actor.object, "maxsightdistsqrd", 0.0f));
    if (visible) {
        // Points are first tested two apart. When one of them is visible, the skipped point one
        // nearer the actor is tried next, with step 1.
        if (b != path.count - 1 && s == -2) {
            actor.ai.reacquirePath = {b, 1};
            return int32_t{1};
        }
        // The path is cut so that it ends at the visible point.
        dropPathGoalPoints(path, b);
        return int32_t{0};
    }
    if (s == 1) {
        // The skipped point is hidden, so the path ends at p, the visible point found before it.
        dropPathGoalPoints(path, p);
        return int32_t{0};
    }
    if (b != 0) {
        // The search steps two points nearer the destination, and from b = 1 the step becomes -1
        // so that index 0 is tested last. E.g. with count 6, b runs 5, 3, 1, 0 while every point
        // is hidden. If point 3 is visible, point 4 is tested and the path is cut at 4 if visible,
        // else at 3.
        actor.ai.reacquirePath = {b, b == 1 ? -1 : s};
        return int32_t{1};
    }
    // No point sees the enemy, so the whole path is dropped.
    clearActorPath(world, actor);
    return int32_t{0};
}

Value reacquireMove(World& world, CallContext& c) {
    Entity& actor = actorSelf(world, c);
    if (!builtinEnemy(world, actor) || !exposedNow(actor) || !actorHasPath(actor)) return int32_t{0};
    actor.ai.subState = kSubStatePathFollow;
    return int32_t{1};
}

Value flagEnemyUnattackable(World& world, CallContext& c) {
    Entity& actor = actorSelf(world, c);
    Entity* x = builtinEnemy(world, actor);
    if (!x || !exposedNow(actor)) return Value();
    // An ignoreUntil of the largest int64 time never expires by clock; the sub-state then drops to
    // noncombat.
    sentientRecord(actor, *x).ignoreUntil = std::numeric_limits<int64_t>::max();
    actor.ai.subState = kSubStateNoncombat;
    return Value();
}

// Returns 1 when the remaining path is shorter than `d`, and also when there is no path. Partial
// lengths are summed from the look point back toward stopIndex, returning 0 as soon as the sum
// reaches d.
Value withinApproxPathDist(World& world, CallContext& c) {
    const Entity& actor = actorSelf(world, c);
    const float d = c.arg(0).asFloat();
    if (!actorHasPath(actor)) return int32_t{1};
    const ActorPath& path = actor.path;
    float sum = path.lookOffset + path.lookDist;
    if (path.lookIndex == path.stopIndex) return int32_t{sum < d ? 1 : 0};
    int32_t k = path.lookIndex - 1;
    // When the look point is the actor's end point, the rest of the current segment is added and
    // summing resumes at lookIndex - 2.
    if (path.lookIndex == path.count - 1) {
        sum += path.segmentLeft;
        k = path.lookIndex - 2;
    }
    if (sum >= d) return int32_t{0};
    for (int32_t j = k; j >= path.stopIndex && j >= 0; --j) {
        // Indices at or above kMaxPathPoints have no stored point and add nothing.
        if (j >= kMaxPathPoints) continue;
        sum += path.points[static_cast<size_t>(j)].len;
        if (sum >= d) return int32_t{0};
    }
    return int32_t{1};
}

Value nearNode(World& world, CallContext& c) {
    const Entity& actor = actorSelf(world, c);
    const int32_t n = nodeArg(world, c.arg(0));
    return int32_t{atNodePosition(vecField(*actor.object, "origin"),
                                  vecField(*world.pathNodes[static_cast<size_t>(n)].object, "origin"))
                       ? 1
                       : 0};
}

Value canAttackEnemyNode(World& world, CallContext& c) {
    Entity& actor = actorSelf(world, c);
    Entity* x = builtinEnemy(world, actor);
    if (!x) return int32_t{0};
    const int32_t a = sentientNode(world, actor);
    const int32_t b = sentientNode(world, *x);
    // Either actor without a node gives 0; otherwise the result is whether the path graph marks
    // the two nodes as seeing each other.
    if (a == -1 || b == -1) return int32_t{0};
    return int32_t{nodesSeeEachOther(world.pathGraph, a, b) ? 1 : 0};
}

Value isNodeOccupied(World& world, CallContext& c) {
    const int32_t n = nodeArg(world, c.arg(0));
    // A claim whose expiry equals the current level time still counts as occupied.
    return int32_t{world.pathNodes[static_cast<size_t>(n)].claimExpiry >= world.levelTime ? 1 : 0};
}

Value setTurretNode(World& world, CallContext& c) {
    // Exactly two arguments: the node_turret node and the turret entity, which is stored by entity
    // number.
    if (c.argc != 2) throw std::runtime_error("Wrong number of arguments to setturretnode");
    const int32_t n = nodeArg(world, c.arg(0));
    if (world.pathNodes[static_cast<size_t>(n)].type != kTurretNodeType)
        throw std::runtime_error("Can only set arc angle for node_turret");
    const Entity* turret = world.entityOf(c.arg(1));
    if (!turret || !turret->turret) throw std::runtime_error("Entity is not a turret");
    world.pathNodes[static_cast<size_t>(n)].turretEntity = turret->number;
    return Value();
}

Value unsetTurretNode(World& world, CallContext& c) {
    if (c.argc != 1) throw std::runtime_error("USAGE : Must have a node_turret as a parameter.");
    const int32_t n = nodeArg(world, c.arg(0));
    PathNode& node = world.pathNodes[static_cast<size_t>(n)];
    if (node.type != kTurretNodeType) throw std::runtime_error("Can only do this call for node_turret");
    // -1 marks the node as having no turret entity.
    node.turretEntity = -1;
    return Value();
}

Value setNodePriority(World& world, CallContext& c) {
    const int32_t n = nodeArg(world, c.arg(0));
    PathNode& node = world.pathNodes[static_cast<size_t>(n)];
    if (!inNodeMask(kPriorityNodeMask, node.type))
        throw std::runtime_error("setnodepriority: node type " + node.object->get("type").toString() +
                                 " cannot have a priority");
    // Any truthy argument sets kNodePriority; anything else clears it.
    if (c.arg(1).truthy()) node.spawnflags |= kNodePriority;
    else node.spawnflags &= ~kNodePriority;
    return Value();
}

// Script-visible names mapped to their handlers, registered in this order.
constexpr BuiltinRow kCoverRows[] = {
    {"findcovernode", findCoverNode},
    {"findbestcovernode", findBestCoverNode},
    {"getcovernode", getCoverNode},
    {"usecovernode", useCoverNode},
    {"findreacquirenode", findReacquireNode},
    {"getreacquirenode", getReacquireNode},
    {"usereacquirenode", useReacquireNode},
    {"reacquirestep", reacquireStep},
    {"findreacquiredirectpath", findReacquireDirectPath},
    {"findreacquireproximatepath", findReacquireProximatePath},
    {"trimpathtoattack", trimPathToAttack},
    {"reacquiremove", reacquireMove},
    {"flagenemyunattackable", flagEnemyUnattackable},
    {"withinapproxpathdist", withinApproxPathDist},
    {"nearnode", nearNode},
    {"canattackenemynode", canAttackEnemyNode},
    {"isnodeoccupied", isNodeOccupied},
    {"setturretnode", setTurretNode},
    {"unsetturretnode", unsetTurretNode},
    {"setnodepriority", setNodePriority},
};

}  // namespace

void registerCoverBuiltins(World& world) { registerRows(world, kCoverRows); }

// minstd_rand values stay below 2^31, so the cast loses nothing.
uint32_t reacquireDraw() { return static_cast<uint32_t>(reacquireEngine()); }

// Seed 1 is the default start, so the draws after a reset repeat the sequence of a fresh engine.
void resetReacquireDraws() { reacquireEngine.seed(1); }

int32_t reacquireFirstSide() { return (reacquireDraw() & 1u) ? 1 : -1; }

// Rotates the direction a quarter turn clockwise and scales it: (x, y) becomes (d·y, -d·x); e.g.
// (0, 1) with d = 32 gives (32, 0).
std::array<float, 2> reacquireOffset(const std::array<float, 2>& towardsEnemy, float distance) {
    return {distance * towardsEnemy[1], -distance * towardsEnemy[0]};
}

}  // namespace tlm::game
