/*
 * Builds and replaces an actor's path over the path-node graph and tests whether an AI box can
 * walk between two points. Each request finds a start node from the actor's sentient node, steered
 * by its danger planes when it has them, picks a goal node, runs searchNodes, and hands the node
 * list to buildActorPath. buildActorPath stores the list in reverse as ActorPath points with
 * segment lengths, directions and a negotiation stop index, then refreshes the look state. The
 * point requests clear the path first; the replans keep the stored goal position. aiReach walks a
 * box toward a target in stepped passes with a drop after each, and aiReachPast first tests listed
 * entities' clip boxes.
 */
#include "game/ai/actor_paths.hpp"

#include "game/ai/actor_think.hpp"
#include "game/ai/ai_fields.hpp"
#include "game/ai/goals.hpp"
#include "game/ai/node_queries.hpp"
#include "game/ai/path_look.hpp"
#include "game/ai/sentient.hpp"
#include "game/world/world.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tlm::game {

namespace {

constexpr float kQueryRadius = kSentientNodeRadius;
// The deepest drop a walk pass traces, and the largest height gap allowed between the reached end
// and the target.
constexpr float kDropDepth = 72.0f;
// A pass blocked by anything but a sentient must have moved at least this far in 2D, or the walk
// ends.
constexpr float kMinProgress = 15.0f;
constexpr int kReachPasses = 16;
// Two points are the same path point within 2 units horizontally (squared 4) and 80 vertically.
constexpr float kSamePointDist2 = 4.0f;
constexpr float kSamePointHeight = 80.0f;

// resetReachLogSwitch sets this back to -1 so the next check rereads TLM_REACH_LOG.
int reachLog = -1;  // -1 not read yet

bool reachLogOn() {
    if (reachLog < 0) reachLog = std::getenv("TLM_REACH_LOG") != nullptr ? 1 : 0;
    return reachLog == 1;
}

size_t pathSlot(int32_t i) { return static_cast<size_t>(i); }


int32_t queryAt(World& world, const Vec3& p, std::span<const PathPlane> planes) {
    return queryNode(world, p, kQueryRadius, true, kAllNodeTypesButZero, planes);
}

// False for negative or out-of-range indices, so a free point (-1) never counts as a negotiation
// node.
bool isNodeClass(const World& world, int32_t n, const char* classname) {
    return n >= 0 && pathSlot(n) < world.pathNodes.size() && world.pathNodes[pathSlot(n)].classname == classname;
}

// A begin node followed in travel order by the end node it targets.
bool negotiationPair(const World& world, int32_t begin, int32_t end) {
    if (!isNodeClass(world, begin, "node_negotiation_begin") || !isNodeClass(world, end, "node_negotiation_end"))
        return false;
    // The pair matches when the begin node's target string equals the end node's targetname;
    // non-string values never match.
    const script::Value target = world.pathNodes[pathSlot(begin)].object->get("target");
    const script::Value name = world.pathNodes[pathSlot(end)].object->get("targetname");
    return target.is<std::string>() && name.is<std::string>() && target.asString() == name.asString();
}

// nodes is in travel order, start first, so each adjacent pair is tested as begin then end.
bool holdsNegotiationPair(const World& world, std::span<const int32_t> nodes) {
    for (size_t k = 0; k + 1 < nodes.size(); ++k)
        if (negotiationPair(world, nodes[k], nodes[k + 1])) return true;
    return false;
}

// Measures the segment from `from` to p; a zero-length segment gets a zero direction instead of a
// division by zero.
void setSegment(PathPoint& p, const PathPoint& from) {
    const float dx = p.pos[0] - from.pos[0];
    const float dy = p.pos[1] - from.pos[1];
    p.len = std::sqrt(dx * dx + dy * dy);
    p.dir = p.len > 0.0f ? std::array<float, 2>{dx / p.len, dy / p.len} : std::array<float, 2>{0.0f, 0.0f};
}

// The passed stretch charged to the look budget before a path is replaced.
void chargePassed(ActorPath& path, const Entity& actor) {
    // Skipped when stopIndex is at or past count - 1, e.g. with no path (count 0, stopIndex 0).
    if (path.stopIndex < path.count - 1) pathClearBudget(path, vecField(*actor.object, "origin"));
}

// Where a request starts: the danger planes and the start node.
struct RequestStart {
    std::vector<PathPlane> planes;
    int32_t node = -1;
};

// The cached sentient node is invalidated so it is recomputed for this request. A non-empty plane
// list selects the plane-aware start node; usePlanes false or an actor without planes uses the
// plain one.
RequestStart requestStart(World& world, Entity& actor, bool usePlanes) {
    RequestStart s;
    if (usePlanes) s.planes = dangerPlanesOf(actor);
    actor.sentientNodeValid = false;
    if (!s.planes.empty()) s.node = sentientNodePlanes(world, actor, s.planes);
    else s.node = sentientNode(world, actor);
    return s;
}

// Only with planes: the request is refused when nodeBeyondPlanes reports the start or the goal
// node.
bool beyond(const World& world, const RequestStart& s, int32_t goal) {
    return !s.planes.empty() && (nodeBeyondPlanes(world, s.node, s.planes) || nodeBeyondPlanes(world, goal, s.planes));
}

bool search(World& world, Entity& actor, const RequestStart& s, int32_t goal, const Vec3& goalPoint,
            std::vector<int32_t>& out) {
    // Passes -1 where pathToPointNear passes its squared radius.
    return searchNodes(world, aiTeamNumber(*actor.object), s.node, goal, goalPoint, s.planes, out, -1.0f);
}

// The drop below a walk pass; false when it lands on a slope too steep at the walk's height.
bool dropClear(World& world, const Vec3& from, float z, const Vec3& mins, uint32_t mask, int32_t pass, Vec3& out) {
    const Vec3 start{from[0], from[1], z};
    const TraceResult down =
        world.collision.trace(start, {start[0], start[1], z - kDropDepth}, mins, kAiBoxMaxs, mask, pass, false, false);
    out = down.endPos;
    // Fails only when the trace hit, ended no lower than the walk height, and the hit normal's z
    // is under 0.7 (steeper than about 45 degrees); out gets the end position either way.
    return !(down.endPos[2] >= z && down.fraction < 1.0f && down.normal[2] < 0.7f);
}

// A sentient hit by a walk pass lets it through when it moves or waits behind the asker.
bool passableSentient(const Entity& hit, int32_t ignore) {
    if (!hit.isActor) return false;
    const ActorAi& ai = hit.ai;
    // Lets through an actor that is moving (anim mode 1 with a move mode) or one whose wait root
    // is the ignored entity.
    return (ai.animMode == 1 && ai.moveMode != 0) || (ai.waitRoot != nullptr && ai.waitRoot->number == ignore);
}

}  // namespace

bool samePathPoint(const Vec3& a, const Vec3& b) {
    return distance2dSquared(a, b) <= kSamePointDist2 && std::fabs(a[2] - b[2]) <= kSamePointHeight;
}

// The step is the bottom of aiReach's box, so a prone actor's lower step passes under less.
float actorStepHeight(const Entity& actor) { return actor.ai.isProne ? 10.0f : 18.0f; }

void resetReachLogSwitch() { reachLog = -1; }

// The last node, or point when usePoint is set and its x or y differs from that node, becomes
// points[0]. At most 32 points are kept; a longer list sets kPathCut and makes the 32nd node the
// destination. E.g. 40 nodes: nodes[0..30] fill points[31..1] and nodes[31] is points[0]. An empty
// list leaves the path untouched.
bool buildActorPath(World& world, Entity& actor, std::span<const int32_t> nodes, const Vec3& point, bool usePoint,
                    bool allowNegotiation) {
    ActorPath& path = actor.path;
    if (nodes.empty()) return false;
    chargePassed(path, actor);
    // Refusing a negotiation also wipes the current path's counts, flags and stop index.
    if (!allowNegotiation && holdsNegotiationPair(world, nodes)) {
        path.flags = path.count = path.total = path.detourIndex = path.stopIndex = 0;
        return false;
    }
    const int32_t last = nodes.back();
    const Vec3 lastOrigin = nodeOrigin(world, last);
    const bool extra = usePoint && (point[0] != lastOrigin[0] || point[1] != lastOrigin[1]);
    path.points[0] = PathPoint{extra ? point : lastOrigin, {}, 0.0f, extra ? -1 : last};
    // The old flags are kept for the kPathFromSentient check after the rebuild, since flags are
    // reset here.
    const int32_t oldFlags = path.flags;
    path.flags = 0;
    path.goalPos = path.points[0].pos;
    path.detourIndex = path.count = path.total = 0;

    const int32_t n = static_cast<int32_t>(nodes.size()) + (extra ? 1 : 0);
    const int32_t kept = std::min(n, kMaxPathPoints);
    int32_t stored = n - 1;
    if (n > kMaxPathPoints) {
        path.flags |= kPathCut;
        stored = kMaxPathPoints - 1;
        path.points[0] = PathPoint{nodeOrigin(world, nodes[pathSlot(stored)]), {}, 0.0f, nodes[pathSlot(stored)]};
    }
    for (int32_t k = 0; k < stored; ++k)
        path.points[pathSlot(kept - 1 - k)] = PathPoint{nodeOrigin(world, nodes[pathSlot(k)]), {}, 0.0f, nodes[pathSlot(k)]};
    path.goalPos = path.points[0].pos;

    if (allowNegotiation) path.flags |= kPathNegotiate;
    path.stopIndex = 0;
    // stopIndex ends at the highest-index begin point followed by its end point, the one nearest
    // the start; 0 when there is none.
    for (int32_t i = 0; i + 1 < kept; ++i)
        if (negotiationPair(world, path.points[pathSlot(i + 1)].node, path.points[pathSlot(i)].node)) path.stopIndex = i + 1;
    // Each point's segment is measured from the next higher point; the start point gets zero
    // length and direction, and segmentLeft starts as the first segment's length.
    for (int32_t i = 0; i + 1 < kept; ++i) setSegment(path.points[pathSlot(i)], path.points[pathSlot(i + 1)]);
    path.points[pathSlot(kept - 1)].dir = {0.0f, 0.0f};
    path.points[pathSlot(kept - 1)].len = 0.0f;
    path.progressPoint = path.points[pathSlot(kept - 1)].pos;
    path.segmentLeft = kept >= 2 ? path.points[pathSlot(kept - 2)].len : 0.0f;
    path.count = path.total = kept;
    path.buildTime = world.levelTime;

    // With a non-zero look budget the look is refreshed: after a path flagged kPathFromSentient
    // the budget and look direction restart and the look is updated, otherwise pathLookNew runs.
    if (path.lookBudget != 0.0f) {
        const Vec3 origin = vecField(*actor.object, "origin");
        if (oldFlags & kPathFromSentient) {
            path.lookBudget = kFreshLookBudget;
            path.lookDir = {0.0f, 0.0f};
            path.lookSlope = 0.0f;
            updatePathLook(world, actor, origin, false, false);
        } else {
            pathLookNew(world, actor, origin);
        }
    }
    return true;
}

bool pathToPoint(World& world, Entity& actor, const Vec3& point, bool allowNegotiation) {
    // The path is cleared first, so every failure leaves the actor without one.
    clearActorPath(world, actor);
    const RequestStart s = requestStart(world, actor, true);
    if (s.node == -1) return false;
    const int32_t goal = queryAt(world, point, s.planes);
    if (goal == -1 || beyond(world, s, goal)) return false;
    std::vector<int32_t> nodes;
    if (!search(world, actor, s, goal, point, nodes)) return false;
    return buildActorPath(world, actor, nodes, point, true, allowNegotiation);
}

bool pathToSentient(World& world, Entity& actor, const Vec3& point) {
    const ActorPath& path = actor.path;
    // Keeps the current path when it aims at the same point and is uncut or still has more than a
    // quarter of its stored points ahead; e.g. a cut path of total 32 is kept while count is 9 or
    // more.
    if (actorHasPath(actor) && (!(path.flags & kPathCut) || path.total < 4 * path.count) &&
        samePathPoint(path.goalPos, point))
        return true;
    return pathToPoint(world, actor, point, true);
}

bool pathToPointNear(World& world, Entity& actor, const Vec3& point, float radiusSq) {
    clearActorPath(world, actor);
    RequestStart s;
    s.planes = dangerPlanesOf(actor);
    actor.sentientNodeValid = false;
    s.node = sentientNodePlanes(world, actor, s.planes);
    if (s.node == -1) return false;
    std::vector<int32_t> nodes;
    const NodeFilter inGoal = [&world, &actor](const Vec3& p) { return inActorGoal(world, actor, p); };
    // Searches with no goal node (-1), passing point, radiusSq and the inActorGoal filter; the
    // path ends exactly on the last node's origin because usePoint is false.
    if (!searchNodes(world, aiTeamNumber(*actor.object), s.node, -1, point, s.planes, nodes, radiusSq, inGoal) ||
        nodes.empty())
        return false;
    return buildActorPath(world, actor, nodes, nodeOrigin(world, nodes.back()), false, true);
}

bool pathToNodeDirect(World& world, Entity& actor, int32_t node, bool honourPlanes) {
    clearActorPath(world, actor);
    const RequestStart s = requestStart(world, actor, honourPlanes);
    if (s.node == -1 || node < 0 || pathSlot(node) >= world.pathNodes.size()) return false;
    int32_t target = node;
    // A node with spawnflags bit 1 is swapped for the node queryAt finds at its origin.
    if (world.pathNodes[pathSlot(node)].spawnflags & 1) target = queryAt(world, nodeOrigin(world, node), s.planes);
    if (target == -1 || beyond(world, s, target)) return false;
    const Vec3 goalPoint = nodeOrigin(world, target);
    std::vector<int32_t> nodes;
    if (!search(world, actor, s, target, goalPoint, nodes)) return false;
    buildActorPath(world, actor, nodes, goalPoint, true, true);
    return true;
}

bool pathToSideGoal(World& world, Entity& actor, float side) {
    const RequestStart s = requestStart(world, actor, true);
    if (s.node == -1) return false;
    Vec3 goal{};
    float radius = 0.0f;
    float height = 0.0f;
    if (!actorGoal(world, actor, goal, radius, height)) return false;
    int32_t goalNode = queryAt(world, goal, s.planes);
    if (goalNode == -1) return false;
    const auto& look = actor.path.lookDir;
    // The side point is goal offset by side along the look direction rotated clockwise; e.g. look
    // (1,0) with side 50 gives goal + (0,-50).
    const Vec3 sidePoint{goal[0] + side * look[1], goal[1] - side * look[0], goal[2]};
    const int32_t team = aiTeamNumber(*actor.object);
    const int32_t candidate = nearestReachableNode(
        world.pathGraph, goalNode, sidePoint,
        [&world, team](int32_t n, int32_t link) { return linkBlocked(world, n, link, team); });
    Vec3 dest = goal;
    // Uses the point a walk from the candidate reaches, else the candidate itself, when it lies in
    // the actor's goal; otherwise the plain goal stays.
    if (candidate >= 0) {
        const Vec3 from = nodeOrigin(world, candidate);
        Vec3 reached{};
        aiReach(world, from, sidePoint, kNoEntityNumber, kAiBoxMask, reached, actorStepHeight(actor));
        if (inActorGoal(world, actor, reached)) {
            dest = reached;
            goalNode = candidate;
        } else if (inActorGoal(world, actor, from)) {
            dest = from;
            goalNode = candidate;
        }
    }
    if (beyond(world, s, goalNode)) return false;
    std::vector<int32_t> nodes;
    if (search(world, actor, s, goalNode, dest, nodes)) buildActorPath(world, actor, nodes, dest, true, true);
    // The path is not cleared first, so a failed search still reports any earlier path.
    return actorHasPath(actor);
}

// Replans from an arbitrary point to the stored goal without planes, keeping the current
// negotiation permission; on failure the existing path is left as it was.
bool replanActorPath(World& world, Entity& actor, const Vec3& from) {
    const Vec3 goalPos = actor.path.goalPos;
    const int32_t goal = queryAt(world, goalPos, {});
    RequestStart s;
    s.node = queryAt(world, from, {});
    if (goal == -1 || s.node == -1) return false;
    std::vector<int32_t> nodes;
    if (!search(world, actor, s, goal, goalPos, nodes)) return false;
    return buildActorPath(world, actor, nodes, goalPos, true, (actor.path.flags & kPathNegotiate) != 0);
}

// Empties the path before searching, so any failure leaves none; kPathFromSentient is set before
// the search and again after a rebuild, since buildActorPath resets the flags.
void replanFromSentient(World& world, Entity& actor) {
    ActorPath& path = actor.path;
    if (path.count <= 0) return;
    chargePassed(path, actor);
    path.count = path.total = 0;
    actor.ai.yieldUntil = 0;
    path.flags |= kPathFromSentient;
    // This frame's cached node holds: a finished traverse leaves its end node there.
    RequestStart s;
    s.node = sentientNode(world, actor);
    if (s.node == -1) return;
    const Vec3 goalPos = path.goalPos;
    const int32_t goal = queryAt(world, goalPos, {});
    if (goal == -1) return;
    std::vector<int32_t> nodes;
    if (!search(world, actor, s, goal, goalPos, nodes)) return;
    if (buildActorPath(world, actor, nodes, goalPos, true, (path.flags & kPathNegotiate) != 0))
        path.flags |= kPathFromSentient;
}

// The box's bottom is stepHeight above the feet, and each pass sweeps it level toward `to`, up to
// 16 passes. A blocked pass stops at a sentient that is not passable, or at under 15 units of
// progress against anything else; otherwise it drops and climbs stepHeight to retry. Passing a
// sentient removes kActorClipContents from later passes. end holds the last reached point even on
// failure.
bool aiReach(World& world, const Vec3& from, const Vec3& to, int32_t ignore, uint32_t mask, Vec3& end,
             float stepHeight) {
    const Vec3 mins{-15.0f, -15.0f, stepHeight};
    const int32_t pass = ignore == kNoEntityNumber ? -1 : ignore;
    Vec3 cur = from;
    bool free = false;
    for (int pass_ = 0; pass_ < kReachPasses && !free; ++pass_) {
        const TraceResult tr =
            world.collision.trace(cur, {to[0], to[1], cur[2]}, mins, kAiBoxMaxs, mask, pass, false, false);
        end = tr.endPos;
        if (!tr.startSolid && tr.fraction >= 1.0f) {
            free = true;
            break;
        }
        if (reachLogOn())
            std::fprintf(stderr,
                         "[reach %lld] from %.0f %.0f %.0f to %.0f %.0f frac %.2f startsolid %d entity %d normal %.2f "
                         "%.2f %.2f contents %x\n",
                         static_cast<long long>(world.levelTime), double(cur[0]), double(cur[1]), double(cur[2]),
                         double(to[0]), double(to[1]), double(tr.fraction), tr.startSolid ? 1 : 0, tr.entity,
                         double(tr.normal[0]), double(tr.normal[1]), double(tr.normal[2]), tr.contents);
        const Entity* hit = tr.entity >= 0 ? world.entityByNumber(tr.entity) : nullptr;
        if (hit && isSentient(world, *hit)) {
            if (!passableSentient(*hit, ignore)) return false;
            mask &= ~kActorClipContents;
        } else if (distance2dSquared(end, cur) < kMinProgress * kMinProgress) {
            return false;
        }
        if (!dropClear(world, end, cur[2], mins, mask, pass, end)) return false;
        // The next pass starts stepHeight above the landing point.
        cur = {end[0], end[1], end[2] + stepHeight};
    }
    if (!free) return false;
    Vec3 down{};
    if (!dropClear(world, end, cur[2], mins, mask, pass, down)) return false;
    // Success also needs the final landing within 72 of the target's height; end keeps the landing
    // plus stepHeight, the same convention as cur.
    end = {end[0], end[1], down[2] + stepHeight};
    return std::fabs(end[2] - to[2]) < kDropDepth;
}

// Each listed entity's clip boxes with model 0 are swept against the box at from's height, using
// that entity's step when it is an actor; any contact fails with end set to from, and otherwise a
// plain aiReach with step 18 decides.
bool aiReachPast(World& world, const Vec3& from, const Vec3& to, std::span<const int32_t> entities, int32_t ignore,
                 uint32_t mask, Vec3& end) {
    const Vec3 level{to[0], to[1], from[2]};
    for (const int32_t number : entities) {
        const Entity* e = world.entityByNumber(number);
        const float step = e && e->isActor ? actorStepHeight(*e) : 18.0f;
        for (const EntityClip& clip : world.collision.entityClips()) {
            if (clip.entity != number || clip.model != 0) continue;
            const TraceResult tr = world.collision.traceBox(clip.origin, clip.mins, clip.maxs, clip.contents, from,
                                                            level, {-15.0f, -15.0f, step}, kAiBoxMaxs, 0xFFFFFFFFu);
            if (tr.startSolid || tr.fraction < 1.0f) {
                end = from;
                return false;
            }
        }
    }
    return aiReach(world, from, to, ignore, mask, end, 18.0f);
}

}  // namespace tlm::game
