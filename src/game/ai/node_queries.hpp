#pragma once

// The world's queries over its path nodes: danger planes, the 2D node tree, the node a point
// stands at, and the search over the path graph.

#include "game/ai/actor_path.hpp"
#include "game/collision/collision_world.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tlm::game {

class World;
struct Entity;
struct PathGraph;

// The node whose graph position minimises dx² + dy² + 4·dz², the first on ties; -1 when the
// world has no nodes.
int32_t nearestNode(const World& world, const Vec3& point);
// True for one node; otherwise the visibility bit of the pair (lower node first), false
// beyond the table.
bool nodesSeeEachOther(const PathGraph& graph, int32_t a, int32_t b);
// The bit of the pair with the higher node first, as claims and cover read it; false beyond
// the table.
bool nodesSeeEachOtherHighFirst(const PathGraph& graph, int32_t a, int32_t b);

// The node's "origin" field.
Vec3 nodeOrigin(const World& world, int32_t node);

inline constexpr uint32_t kAllNodeTypesButZero = 0xFFFFFFFEu;
inline constexpr float kSentientNodeRadius = 192.0f;

// Danger planes.
// The plane along a line of fire from `shooter`, kept in one of the actor's four slots.
void addDangerPlane(World& world, Entity& actor, const Entity& shooter, const Vec3& from, const Vec3& to);
void expireDangerPlanes(World& world, Entity& actor);
// Some set plane is not friendly.
bool isSuppressed(const Entity& actor);
bool hasFreeDangerPlane(const Entity& actor);
// Clears every actor's slots set by that entity number.
void removeDangerPlanesFrom(World& world, int32_t number);
std::vector<PathPlane> dangerPlanesOf(const Entity& actor);
bool beyondPlanes(const Vec3& p, std::span<const PathPlane> planes);
// The node's graph position lies beyond some plane.
bool nodeBeyondPlanes(const World& world, int32_t node, std::span<const PathPlane> planes);

// The node tree.
struct NodeInRange {
    int32_t node = -1;
    float dist2 = 0.0f;  // squared 2D distance
};
// Builds the tree over `count` entries of the index list from `first`; returns the cell.
int32_t buildNodeTree(World& world, int32_t first, int32_t count);
// Nodes within the radius in 2D and the height range in z whose type is in the mask, in
// tree order, at most `maxCount`. Without mask bit 0, nodes with spawn flag 1 are left out.
std::vector<NodeInRange> nodesInRange(World& world, const Vec3& point, float radius, float height, int32_t maxCount,
                                      uint32_t mask);

// The node the point stands at, or -1; `nearest` gets the first candidate or -1.
int32_t queryNode(World& world, const Vec3& point, float radius, bool lowered, uint32_t mask,
                  std::span<const PathPlane> planes, int32_t* nearest = nullptr);
// The sentient's node, cached per level time.
int32_t sentientNode(World& world, Entity& sentient);
int32_t sentientNodePlanes(World& world, Entity& sentient, std::span<const PathPlane> planes);

// A predicate over a node's graph position; false keeps the search out of the node.
using NodeFilter = std::function<bool(const Vec3&)>;
// Best-first search from `start`: to `goal` with a negative radius², else to the first node
// taken whose squared distance to `goalPoint` is below it. `out` gets the nodes in travel
// order (empty when the start itself is within the radius).
bool searchNodes(World& world, int32_t team, int32_t start, int32_t goal, const Vec3& goalPoint,
                 std::span<const PathPlane> planes, std::vector<int32_t>& out, float radiusSq,
                 const NodeFilter& filter = {});
// A best-first search from `start` with callbacks: `heuristic` gives a newly reached node's
// h from its graph position (0 without), `done` ends the search at a node taken from the
// list, `taken` sees every node taken (before `done`). Links are skipped when blocked for the
// team, when `filter` refuses their target or when it lies beyond the planes. Returns the
// node the search ended at, or -1.
struct GraphSearch {
    std::function<float(const Vec3&)> heuristic;
    std::function<bool(int32_t)> done;
    std::function<void(int32_t)> taken;
    NodeFilter filter;
};
int32_t searchGraph(World& world, int32_t team, int32_t start, std::span<const PathPlane> planes,
                    const GraphSearch& search);
// The nodes from the last search's start to `node` in travel order, by the parents it left.
std::vector<int32_t> searchRoute(const World& world, int32_t start, int32_t node);
// An entity blocks the link, or a bad place does for a team number 0..3.
bool linkBlocked(const World& world, int32_t node, int32_t link, int32_t team);

}  // namespace tlm::game
