/*
 * Answers node questions for the AI from world.pathGraph and world.pathNodes: the nearest and best
 * visible node to a point, pair visibility from a packed bit table, per-actor danger planes, a 2D
 * k-d tree for range queries and an A* search with blocked links. The tree, the search table and
 * the open heap live in world.ai.nodes and are reused across calls. The tree is rebuilt when the
 * node count changes, and a search result can be read through searchRoute only until the next
 * searchGraph call advances the generation. Danger planes from addDangerPlane feed queryNode and
 * the search, which defer or skip nodes beyond them.
 */
#include "game/ai/node_queries.hpp"

#include "game/ai/actor_think.hpp"
#include "game/ai/ai_fields.hpp"
#include "game/ai/path_graph.hpp"
#include "game/math.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace tlm::game {

namespace {

// Friendly danger planes last 300 ms; hostile ones last "suppressionwait" seconds, 5 by default.
constexpr int64_t kFriendlyPlaneLife = 300;
constexpr float kDefaultSuppressionWait = 5.0f;
// A tree cell becomes a leaf below 4 nodes or when its wider side spans at most 192 units.
constexpr int32_t kTreeLeafSize = 4;
constexpr double kTreeLeafExtent = 192.0;
constexpr int32_t kQueryMaxNodes = 64;
// A lowered query is centred 120 units below the point with a half-height of 184, so its window
// runs from 304 below to 64 above; unlowered queries have no practical height limit.
constexpr float kLoweredDrop = 120.0f;
constexpr float kLoweredHeight = 184.0f;
constexpr float kUnloweredHeight = 1.0e9f;
constexpr uint32_t kNodeSightMask = 0x820011;
// Box swept for node sight: 30 units wide, from 17 to 72 units above each end.
constexpr Vec3 kNodeSightMins{-15.0f, -15.0f, 17.0f};
constexpr Vec3 kNodeSightMaxs{15.0f, 15.0f, 72.0f};

const std::string kOriginField = "origin";

bool pairBit(const PathGraph& graph, uint64_t bit) {
    // Bit i is bit i % 8 of byte i / 8; bits past the table read as false.
    if (bit / 8 >= graph.visibility.size()) return false;
    return (static_cast<uint8_t>(graph.visibility[bit / 8]) >> (bit % 8)) & 1u;
}

// "suppressionwait" in whole milliseconds; values beyond the 64-bit range saturate, NaN
// keeps the default.
int64_t suppressionWaitMs(const script::Object& o) {
    const script::Value* v = o.find("suppressionwait");
    // Integer seconds are scaled in 64 bits, so they cannot overflow.
    if (v && v->is<int32_t>()) return int64_t{v->asInt()} * 1000;
    // A missing field or one of another type uses the default; a float 2.5 gives 2500 ms.
    const float seconds = v && v->is<float>() ? v->asFloat() : kDefaultSuppressionWait;
    const float ms = seconds * 1000.0f;
    if (std::isnan(ms)) return static_cast<int64_t>(kDefaultSuppressionWait * 1000.0f);
    if (ms >= 9.2e18f) return std::numeric_limits<int64_t>::max();
    if (ms <= -9.2e18f) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(ms);
}

}  // namespace

// Ties keep the lowest index and an empty graph gives -1; distanceSquaredHeightDoubled is the
// measure, with no sight or link checks.
int32_t nearestNode(const World& world, const Vec3& point) {
    const std::vector<Vec3>& positions = world.pathGraph.positions;
    int32_t best = -1;
    float bestDistance = 0.0f;
    for (size_t i = 0; i < positions.size(); ++i) {
        const float d = distanceSquaredHeightDoubled(positions[i], point);
        if (best < 0 || d < bestDistance) {
            best = int32_t(i);
            bestDistance = d;
        }
    }
    return best;
}

bool nodesSeeEachOther(const PathGraph& graph, int32_t a, int32_t b) {
    if (a == b) return true;
    if (a < 0 || b < 0) return false;
    // Row of the lower node, column of the higher one: with 10 nodes, nodes 3 and 7 map to bit 3 ×
    // 10 + 7 = 37.
    const uint64_t low = static_cast<uint64_t>(std::min(a, b));
    const uint64_t high = static_cast<uint64_t>(std::max(a, b));
    return pairBit(graph, low * graph.positions.size() + high);
}

bool nodesSeeEachOtherHighFirst(const PathGraph& graph, int32_t a, int32_t b) {
    if (a == b) return true;
    if (a < 0 || b < 0) return false;
    // Row of the higher node minus one, column of the lower one: with 10 nodes, nodes 3 and 7 map
    // to bit 10 × 6 + 3 = 63.
    const uint64_t low = static_cast<uint64_t>(std::min(a, b));
    const uint64_t high = static_cast<uint64_t>(std::max(a, b));
    // The highest node is at least 1 here, so the row before it exists.
    return pairBit(graph, graph.positions.size() * (high - 1) + low);
}

// Danger planes.

void addDangerPlane(World& world, Entity& actor, const Entity& shooter, const Vec3& from, const Vec3& to) {
    const int32_t actorTeam = aiTeamNumber(*actor.object);
    const int32_t shooterTeam = aiTeamNumber(*shooter.object);
    // Only the player or the actor's enemy team (kAiEnemyTeam indexed by the actor's team) adds
    // planes, so a friendly plane can only come from the player.
    if (&shooter != world.player && shooterTeam != kAiEnemyTeam[static_cast<size_t>(actorTeam)]) return;
    DangerPlaneSlot* slot = nullptr;
    // A shooter keeps one slot that is refreshed; a new shooter takes the slot with the smallest
    // time, so empty slots (time 0) go first.
    for (DangerPlaneSlot& s : actor.dangerPlanes)
        if (s.source == shooter.number) {
            slot = &s;
            break;
        }
    if (!slot) {
        slot = &actor.dangerPlanes[0];
        for (DangerPlaneSlot& s : actor.dangerPlanes)
            if (s.time < slot->time) slot = &s;
    }
    slot->time = world.levelTime;
    slot->source = shooter.number;
    // The normal is the shot direction rotated 90° in 2D, not normalised, and d puts the shot's
    // start on the plane.
    PathPlane plane{from[1] - to[1], to[0] - from[0], 0.0f};
    plane.d = plane.nx * from[0] + plane.ny * from[1];
    const Vec3 o = vecField(*actor.object, "origin");
    // The flip puts the actor on the side where n·p ≤ d, so beyondPlanes marks the far side.
    // Example: from (0,0) to (100,0) gives n = (0,100), d = 0; the actor at (50,-20) gives -2000,
    // no flip; a point at (10,10) gives 1000 > 0 and is beyond.
    if (plane.nx * o[0] + plane.ny * o[1] > plane.d) plane = {-plane.nx, -plane.ny, -plane.d};
    slot->plane = plane;
    slot->friendly = shooterTeam == actorTeam;
    if (slot->friendly) clearActorPath(world, actor);
}

void expireDangerPlanes(World& world, Entity& actor) {
    const int64_t wait = suppressionWaitMs(*actor.object);
    for (DangerPlaneSlot& s : actor.dangerPlanes) {
        if (s.time == 0) continue;
        const int64_t age = world.levelTime - s.time;
        // A slot with time 0 is empty; friendly planes lapse at 300 ms or at the wait, whichever
        // comes first.
        if ((s.friendly && age >= kFriendlyPlaneLife) || age >= wait) s.time = 0;
    }
}

bool isSuppressed(const Entity& actor) {
    // Friendly planes never count as suppression.
    return std::any_of(actor.dangerPlanes.begin(), actor.dangerPlanes.end(),
                       [](const DangerPlaneSlot& s) { return s.time != 0 && !s.friendly; });
}

bool hasFreeDangerPlane(const Entity& actor) { return isSuppressed(actor); }

void removeDangerPlanesFrom(World& world, int32_t number) {
    for (Entity* e : world.entityIndex.live) {
        if (!e->isActor) continue;
        for (DangerPlaneSlot& s : e->dangerPlanes)
            if (s.source == number) s = DangerPlaneSlot{};
    }
}

std::vector<PathPlane> dangerPlanesOf(const Entity& actor) {
    // Friendly planes are included.
    std::vector<PathPlane> planes;
    for (const DangerPlaneSlot& s : actor.dangerPlanes)
        if (s.time != 0) planes.push_back(s.plane);
    return planes;
}

bool beyondPlanes(const Vec3& p, std::span<const PathPlane> planes) {
    // A point must be strictly beyond at least one plane; an empty list never matches.
    return std::any_of(planes.begin(), planes.end(),
                       [&](const PathPlane& plane) { return plane.d < plane.nx * p[0] + plane.ny * p[1]; });
}

bool nodeBeyondPlanes(const World& world, int32_t node, std::span<const PathPlane> planes) {
    const std::vector<Vec3>& positions = world.pathGraph.positions;
    // Out-of-range nodes are never beyond.
    if (node < 0 || static_cast<size_t>(node) >= positions.size()) return false;
    return beyondPlanes(positions[static_cast<size_t>(node)], planes);
}

// The node tree.

int32_t buildNodeTree(World& world, int32_t first, int32_t count) {
    // Builds a k-d tree on x and y over the slice [first, first + count) of nodeTreeIndex,
    // reordering that slice, and returns the cell's index. Children are pushed before their
    // parent, so the root is the last cell. A leaf stores count in a and first in b; an inner cell
    // stores its left and right child cells.
    NodeTables& t = world.ai.nodes;
    const auto leaf = [&] {
        t.nodeTree.push_back({-1, 0.0f, count, first});
        return static_cast<int32_t>(t.nodeTree.size() - 1);
    };
    if (count < kTreeLeafSize) return leaf();
    std::vector<int32_t>& index = t.nodeTreeIndex;
    const auto coordOf = [&](int32_t at, int32_t axis) {
        return nodeOrigin(world, index[static_cast<size_t>(at)])[static_cast<size_t>(axis)];
    };
    double lo[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    double hi[2] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    for (int32_t i = first; i < first + count; ++i) {
        for (int32_t axis = 0; axis < 2; ++axis) {
            const double c = coordOf(i, axis);
            lo[axis] = std::min(lo[axis], c);
            hi[axis] = std::max(hi[axis], c);
        }
    }
    // The wider axis is split at its midpoint, x on a tie: x spanning 0..500 and y 0..100 give
    // axis 0 and split 250.
    const int32_t axis = hi[1] - lo[1] > hi[0] - lo[0] ? 1 : 0;
    if (hi[axis] - lo[axis] <= kTreeLeafExtent) return leaf();
    const float split = static_cast<float>((hi[axis] + lo[axis]) / 2.0);

    // Entries below split gather on the left and entries above on the right; entries equal to
    // split may land on either side.
    int32_t l = first;
    int32_t r = first + count - 1;
    for (;;) {
        while (l <= r && coordOf(l, axis) < split) ++l;
        while (r >= l && coordOf(r, axis) > split) --r;
        if (l >= r) break;
        std::swap(index[static_cast<size_t>(l)], index[static_cast<size_t>(r)]);
        ++l;
        --r;
    }
    // The boundary moves across entries equal to split toward the middle of the slice to balance
    // the halves.
    int32_t left = l - first;
    while (2 * left < count && coordOf(first + left, axis) == split) ++left;
    while (2 * left > count && coordOf(first + left - 1, axis) == split) --left;
    // A one-sided split becomes a leaf, which also ends recursion when every coordinate equals
    // split.
    if (left == 0 || left == count) return leaf();

    const int32_t leftCell = buildNodeTree(world, first, left);
    const int32_t rightCell = buildNodeTree(world, first + left, count - left);
    t.nodeTree.push_back({axis, split, leftCell, rightCell});
    return static_cast<int32_t>(t.nodeTree.size() - 1);
}

namespace {

// Collects matches into out, up to maxCount, in tree order rather than by distance.
struct RangeQuery {
    const World& world;
    Vec3 point;
    float radius;
    float height;
    size_t maxCount;
    uint32_t mask;
    std::vector<NodeInRange>& out;

    void leaf(const NodeTreeCell& cell) {
        const NodeTables& t = world.ai.nodes;
        for (int32_t i = cell.b; i < cell.b + cell.a; ++i) {
            const int32_t n = t.nodeTreeIndex[static_cast<size_t>(i)];
            const PathNode& node = world.pathNodes[static_cast<size_t>(n)];
            const Vec3 o = vecField(*node.object, kOriginField);
            const float d2 = distance2dSquared(point, o);
            if (d2 > radius * radius) continue;
            // The node's type bit must be set in the mask, and with mask bit 0 clear, nodes with
            // spawnflag 1 are skipped.
            if (!((mask >> (static_cast<uint32_t>(node.type) & 31u)) & 1u)) continue;
            if (!(mask & 1u) && (node.spawnflags & 1)) continue;
            const float dz = o[2] - point[2];
            if (dz * dz > height * height) continue;
            // Once out is full, each later leaf returns at once.
            if (out.size() >= maxCount) return;
            out.push_back({n, d2});
        }
    }

    // Left cells hold coordinates up to split, right cells from split on. Left is visited unless
    // the point is more than radius past split, right unless it is more than radius before; right
    // is taken by looping. Example with split 100 and radius 30: point 140 visits right only, 60
    // left only, 110 both.
    void visit(int32_t c) {
        for (;;) {
            const NodeTreeCell& cell = world.ai.nodes.nodeTree[static_cast<size_t>(c)];
            if (cell.axis < 0) return leaf(cell);
            const float diff = point[static_cast<size_t>(cell.axis)] - cell.split;
            if (!(diff > radius)) visit(cell.a);
            if (diff < -radius) return;
            c = cell.b;
        }
    }
};

}  // namespace

std::vector<NodeInRange> nodesInRange(World& world, const Vec3& point, float radius, float height, int32_t maxCount,
                                      uint32_t mask) {
    NodeTables& t = world.ai.nodes;
    const size_t n = world.pathNodes.size();
    // The tree is cached by node count alone, so a changed node set of equal size keeps the old
    // tree.
    if (t.nodeTreeCount != n) {
        t.nodeTreeIndex.resize(n);
        for (size_t i = 0; i < n; ++i) t.nodeTreeIndex[i] = static_cast<int32_t>(i);
        t.nodeTree.clear();
        if (n > 0) buildNodeTree(world, 0, static_cast<int32_t>(n));
        t.nodeTreeCount = n;
    }
    std::vector<NodeInRange> out;
    // maxCount of zero or less returns nothing.
    if (t.nodeTree.empty() || maxCount <= 0) return out;
    RangeQuery query{world, point, radius, height, static_cast<size_t>(maxCount), mask, out};
    query.visit(static_cast<int32_t>(t.nodeTree.size() - 1));
    return out;
}

// Node queries.

int32_t queryNode(World& world, const Vec3& point, float radius, bool lowered, uint32_t mask,
                  std::span<const PathPlane> planes, int32_t* nearest) {
    const Vec3 centre = lowered ? Vec3{point[0], point[1], point[2] - kLoweredDrop} : point;
    std::vector<NodeInRange> found =
        nodesInRange(world, centre, radius, lowered ? kLoweredHeight : kUnloweredHeight, kQueryMaxNodes, mask);
    const PathGraph& graph = world.pathGraph;
    const auto linked = [&](int32_t n) {
        return static_cast<size_t>(n) < graph.links.size() && !graph.links[static_cast<size_t>(n)].empty();
    };
    // Linked nodes come first, then nearer ones in 2D; the stable sort keeps tree order on ties.
    std::stable_sort(found.begin(), found.end(), [&](const NodeInRange& a, const NodeInRange& b) {
        const bool la = linked(a.node);
        const bool lb = linked(b.node);
        if (la != lb) return la;
        return a.dist2 < b.dist2;
    });
    // nearest is the head after sorting, whatever its sight or planes.
    if (nearest) *nearest = found.empty() ? -1 : found.front().node;

    const auto sightClear = [&](const Vec3& o) {
        // Sight is traced from the unlowered point.
        return !world.collision.sightBlocked(point, o, kNodeSightMins, kNodeSightMaxs, kNodeSightMask, -1, -1);
    };
    std::vector<int32_t> aside;
    for (const NodeInRange& c : found) {
        const Vec3 o = nodeOrigin(world, c.node);
        if (!linked(c.node)) {
            aside.push_back(c.node);
            continue;
        }
        // A linked node under the point (within 16 units in x and y, point from 1 below to 73
        // above the node) is returned without sight or plane tests.
        if (std::fabs(point[0] - o[0]) < 16.0f && std::fabs(point[1] - o[1]) < 16.0f && o[2] - 1.0f < point[2] &&
            point[2] < o[2] + 73.0f)
            return c.node;
        // Nodes beyond a plane are deferred, not dropped.
        if (beyondPlanes(o, planes)) {
            aside.push_back(c.node);
            continue;
        }
        if (sightClear(o)) return c.node;
    }
    // Deferred nodes are tried in sort order: linked nodes beyond planes first, then unlinked
    // nodes.
    for (int32_t n : aside)
        if (sightClear(nodeOrigin(world, n))) return n;
    return -1;
}

int32_t sentientNode(World& world, Entity& sentient) {
    // The cached node is kept only for the current level time.
    if (sentient.sentientNodeTime != world.levelTime) {
        sentient.sentientNodeTime = world.levelTime;
        sentient.sentientNodeValid = false;
    }
    if (sentient.sentientNodeValid) return sentient.sentientNodeIndex;
    int32_t nearest = -1;
    const int32_t found = queryNode(world, vecField(*sentient.object, "origin"), kSentientNodeRadius, true,
                                    kAllNodeTypesButZero, {}, &nearest);
    if (found != -1) {
        sentient.sentientNodeIndex = found;
        sentient.sentientNodeFallback = false;
    } else {
        // On failure the nearest candidate is used; with none at all the index from an earlier
        // query stays. sentientNodeFallback marks both cases.
        if (nearest != -1) sentient.sentientNodeIndex = nearest;
        sentient.sentientNodeFallback = true;
    }
    sentient.sentientNodeValid = true;
    return sentient.sentientNodeIndex;
}

int32_t sentientNodePlanes(World& world, Entity& sentient, std::span<const PathPlane> planes) {
    // No cache and no fallback; planes defer nodes beyond them.
    return queryNode(world, vecField(*sentient.object, "origin"), kSentientNodeRadius, true, kAllNodeTypesButZero,
                     planes);
}

Vec3 nodeOrigin(const World& world, int32_t node) {
    // The node index is not checked.
    return vecField(*world.pathNodes[static_cast<size_t>(node)].object, kOriginField);
}

// The search.

bool linkBlocked(const World& world, int32_t node, int32_t link, int32_t team) {
    // blockedLinks blocks a link for every team, badPlaceLinks only for teams 0 to 3; rows or
    // entries past the tables read as unblocked.
    const NodeTables& t = world.ai.nodes;
    const size_t n = static_cast<size_t>(node);
    const size_t l = static_cast<size_t>(link);
    if (n < t.blockedLinks.size() && l < t.blockedLinks[n].size() && t.blockedLinks[n][l] != 0) return true;
    if (team < 0 || team > 3) return false;
    return n < t.badPlaceLinks.size() && l < t.badPlaceLinks[n].size() &&
           t.badPlaceLinks[n][l][static_cast<size_t>(team)] != 0;
}

namespace {

// The open list in the order of a list sorted by g + h where a new entry goes before those
// of equal value: the least value first, the latest entry first among equals. Entries that
// leave the list stay in the heap and are skipped when they come up.
struct OpenList {
    std::vector<NodeSearch>& s;
    std::vector<NodeOpen>& heap;
    uint32_t seq = 0;

    // Comparator for the heap functions: the front has the least f, and the newest sequence number
    // among equal f.
    static bool after(const NodeOpen& a, const NodeOpen& b) { return a.f != b.f ? a.f > b.f : a.seq < b.seq; }

    NodeSearch& at(int32_t n) { return s[static_cast<size_t>(n)]; }

    // Each insert stamps a new sequence number, so an older heap entry for the node no longer
    // matches and head discards it.
    void insert(int32_t n) {
        NodeSearch& e = at(n);
        e.seq = ++seq;
        e.open = true;
        heap.push_back({e.g + e.h, e.seq, n});
        std::push_heap(heap.begin(), heap.end(), after);
    }

    // The head of the list, or -1 when it is empty.
    int32_t head() {
        while (!heap.empty()) {
            const NodeOpen& top = heap.front();
            const NodeSearch& e = at(top.node);
            if (e.open && e.seq == top.seq) return top.node;
            std::pop_heap(heap.begin(), heap.end(), after);
            heap.pop_back();
        }
        return -1;
    }

    void removeHead() {
        at(heap.front().node).open = false;
        std::pop_heap(heap.begin(), heap.end(), after);
        heap.pop_back();
    }
};

void takeGeneration(NodeTables& t) {
    // A stamp equal to searchGeneration marks a node reached in the current search; advancing it
    // invalidates every entry without clearing the table.
    if (++t.searchGeneration == 0) {
        // After a wrap every old stamp could match again.
        std::fill(t.nodeSearch.begin(), t.nodeSearch.end(), NodeSearch{});
        t.searchGeneration = 1;
    }
}

}  // namespace

bool searchNodes(World& world, int32_t team, int32_t start, int32_t goal, const Vec3& goalPoint,
                 std::span<const PathPlane> planes, std::vector<int32_t>& out, float radiusSq,
                 const NodeFilter& filter) {
    // With radiusSq < 0 the search must reach the goal node; otherwise it stops at the first node
    // taken whose 3D squared distance to goalPoint is under radiusSq and goal is ignored. The
    // heuristic is the 2D distance to goalPoint.
    const int64_t count = static_cast<int64_t>(world.pathNodes.size());
    if (start < 0 || start >= count) return false;
    if (goal < 0 && radiusSq < 0.0f) return false;
    if (radiusSq < 0.0f && goal >= count) return false;
    const PathGraph& graph = world.pathGraph;
    GraphSearch search;
    search.heuristic = [&goalPoint](const Vec3& to) { return std::sqrt(distance2dSquared(goalPoint, to)); };
    search.done = [&](int32_t n) {
        if (radiusSq < 0.0f) return n == goal;
        const Vec3 d = sub(goalPoint, graph.positions[static_cast<size_t>(n)]);
        return dot(d, d) < radiusSq;
    };
    search.filter = filter;
    const int32_t reached = searchGraph(world, team, start, planes, search);
    // On failure out is left untouched.
    if (reached == -1) return false;
    out.clear();
    // A start already within the radius gives an empty route.
    if (radiusSq >= 0.0f && reached == start) return true;
    // Otherwise the route runs from start to the node reached; in goal mode a start equal to the
    // goal gives [start].
    out = searchRoute(world, start, reached);
    return true;
}

int32_t searchGraph(World& world, int32_t team, int32_t start, std::span<const PathPlane> planes,
                    const GraphSearch& search) {
    const int64_t count = static_cast<int64_t>(world.pathNodes.size());
    const PathGraph& graph = world.pathGraph;
    // Node positions must match the node count, or the search fails at once.
    if (start < 0 || start >= count || static_cast<int64_t>(graph.positions.size()) != count) return -1;

    NodeTables& t = world.ai.nodes;
    // The table is reset only when the node count changes; otherwise the generation stamps keep
    // old entries apart.
    if (t.nodeSearch.size() != static_cast<size_t>(count)) t.nodeSearch.assign(static_cast<size_t>(count), NodeSearch{});
    takeGeneration(t);
    const uint32_t gen = t.searchGeneration;
    t.openHeap.clear();
    OpenList open{t.nodeSearch, t.openHeap};
    // The start enters with g = h = 0 and is never tested against the filter or the planes.
    open.at(start) = {gen, 0, -1, 0.0f, 0.0f, false};
    open.insert(start);

    for (int32_t current = open.head(); current != -1; current = open.head()) {
        if (search.taken) search.taken(current);
        // The goal test runs when a node is taken from the list, not when it is found; without a
        // done test every reachable node is expanded and -1 is returned.
        if (search.done && search.done(current)) return current;
        open.removeHead();
        const float g = open.at(current).g;
        const std::vector<PathLink>& links = graph.links[static_cast<size_t>(current)];
        for (size_t i = 0; i < links.size(); ++i) {
            const PathLink& link = links[i];
            // Links to nodes past the count and links with a NaN cost are skipped.
            if (link.target >= static_cast<uint32_t>(count) || std::isnan(link.cost)) continue;
            if (linkBlocked(world, current, static_cast<int32_t>(i), team)) continue;
            const int32_t target = static_cast<int32_t>(link.target);
            const Vec3& to = graph.positions[link.target];
            if ((search.filter && !search.filter(to)) || beyondPlanes(to, planes)) continue;
            // Costs come from the map: a negative one counts as 0, so no cycle lowers costs for ever.
            const float c = g + std::max(link.cost, 0.0f);
            NodeSearch& e = open.at(target);
            // A node reached earlier in this search is updated only at a strictly lower cost; that
            // includes closed nodes, which insert reopens.
            if (e.gen == gen) {
                if (e.g <= c) continue;
            } else {
                // The heuristic is computed once per node per search.
                e = {gen, 0, -1, 0.0f, search.heuristic ? search.heuristic(to) : 0.0f, false};
            }
            e.parent = current;
            e.g = c;
            open.insert(target);
        }
    }
    return -1;
}

std::vector<int32_t> searchRoute(const World& world, int32_t start, int32_t node) {
    // Walks parents back from node until start, a node not stamped by the current search, or a -1
    // parent; the size guard stops a parent cycle. Reversed so start comes first: parents 5 → 2 →
    // 0 with start 0 give [0, 2, 5]. Only meaningful before the next searchGraph call.
    const std::vector<NodeSearch>& s = world.ai.nodes.nodeSearch;
    const uint32_t gen = world.ai.nodes.searchGeneration;
    std::vector<int32_t> out;
    for (int32_t n = node; n >= 0 && static_cast<size_t>(n) < s.size() && s[static_cast<size_t>(n)].gen == gen;
         n = n == start ? -1 : s[static_cast<size_t>(n)].parent) {
        out.push_back(n);
        if (out.size() > s.size()) break;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace tlm::game
