#pragma once

// The bots' navigation graph: standing places on a grid with the links between them, its
// spatial index and the queries on it, and the input that carries a player along a link.

#include "game/collision/collision_world.hpp"
#include "game/move/player_move.hpp"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tlm::game {

struct PathGraph;

// Bits of NavLink::kind. A walk link has only climb, drop and crouch; 0 is a level walk.
inline constexpr uint8_t kNavClimb = 1;   // rises more than a step somewhere: needs a jump
inline constexpr uint8_t kNavDrop = 2;    // drops more than a step somewhere
inline constexpr uint8_t kNavLadder = 4;  // up or down
inline constexpr uint8_t kNavMantle = 8;  // on a jump link: the jump ended in a mantle
inline constexpr uint8_t kNavJump = 16;
inline constexpr uint8_t kNavCrouch = 32;  // the walk only fits a crouching player

// The standing player box and the player clip mask of the navigation code.
inline constexpr Vec3 kBoxMins{-15.0f, -15.0f, 0.0f};
inline constexpr Vec3 kBoxMaxs{15.0f, 15.0f, 70.0f};
inline constexpr uint32_t kNavClipMask = 0x818011;

struct NavLink {
    uint32_t target = 0;
    float cost = 0.0f;  // straight-line distance between the two nodes
    uint8_t kind = 0;
    float yaw = 0.0f;  // view yaw of a ladder, mantle or jump; 0 for walks
};

// The key of grid column x and row y: x in the high 32 bits, y's low 32 bits below.
int64_t navCellKey(int64_t column, int64_t row);

struct NavGraph {
    std::vector<Vec3> nodes;  // where a standing player's feet rest
    std::vector<std::vector<NavLink>> links;
    float step = 0.0f;  // grid spacing
    float originX = 0.0f;
    float originY = 0.0f;
    uint64_t primaryCount = 0;  // leading nodes of the main area; the rest only lead into it
    std::unordered_map<int64_t, std::vector<int32_t>> cells;

    // The cell key of a position: its column and row rounded half away from zero, each held
    // within 32 bits.
    int64_t cellKey(const Vec3& position) const;
    // Rebuilds `cells` from the nodes; each cell lists its nodes in ascending order.
    void buildIndex();

    // Queries measure dx² + dy² + (2·dz)² against radius² over the cells within
    // max(1, ceil(radius / step)) columns and rows of the position; a range wider than the
    // index walks the index's cells instead, so a tiny step cannot make a query endless.
    // Every node strictly within the radius, nearest first, ties by index.
    std::vector<int32_t> within(const Vec3& position, float radius) const;
    // The nearest node strictly within the radius, the first met on ties; -1 for none.
    int32_t nearest(const Vec3& position, float radius, bool primaryOnly) const;

    // The bots' search graph: the same nodes in order, one path link per link with its
    // target and cost. Node numbers are 32-bit, so no graph size wraps them.
    PathGraph toPathGraph() const;
};

// The floor point under a position (a standing box dropped up to 256 units), or the
// position itself when no floor is found.
Vec3 navDropToFloor(const CollisionWorld& collision, const Vec3& position);

// The node that a spawn point stands on or next to: the first node within 160 units of its
// floor point, at most 40 units above or below it, that a low box reaches unblocked; else the
// nearest node within 160; -1 for none.
int32_t seedNode(const CollisionWorld& collision, const NavGraph& graph, const Vec3& position);

// The input that carries a player along a ladder, mantle or jump link from a node at fromZ
// to one at toZ; `starting` on the traversal's first frame.
PlayerInput navTraverseInput(const NavLink& link, float fromZ, float toZ, const PlayerState& state, bool starting);

}  // namespace tlm::game
