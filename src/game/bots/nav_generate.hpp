#pragma once

// Building a navigation graph from a map's collision: standing places on a grid, walk links
// between neighbours, ladder, mantle and jump links found by simulating the player's
// movement, and the main area that the spawn points belong to.

#include "game/bots/nav_graph.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace tlm::game {

struct MantleAnims;

// The crouching player box and the point box of the navigation code.
inline constexpr Vec3 kCrouchMaxs{15.0f, 15.0f, 50.0f};
inline constexpr Vec3 kZero{0.0f, 0.0f, 0.0f};

struct NavParams {
    float step = 16.0f;           // grid spacing
    float stepHeight = 18.0f;     // rise a walk takes without a climb
    float maxRise = 36.0f;        // highest rise between linked nodes
    float maxDrop = 190.0f;       // deepest drop between linked nodes
    float minFloorNormal = 0.7f;  // lowest normal z that is floor
    float walkSample = 12.0f;     // longest distance between walk-test samples
    int32_t maxLayers = 8;        // most floors of one grid column
    bool traversals = true;       // ladder, mantle and jump links
    bool jumps = true;            // jump links, with traversals only
    const MantleAnims* mantle = nullptr;
};

// The walk test between two floor points with the standing box, else with the crouching
// box when the walk needs no climb (then kind gains kNavCrouch). kind receives the walk's
// climb, drop and crouch bits.
bool navWalkTest(const CollisionWorld& collision, const Vec3& from, const Vec3& to, const NavParams& params,
                 uint8_t& kind);

// Simulates a player starting a ladder (kNavLadder), mantle (kNavMantle) or jump (kNavJump)
// traversal at `start` with the view yaw; where it lands once it has stood still on the
// ground, or nothing. `mantled` receives whether the player mantled on the way.
std::optional<Vec3> navSimulateTraverse(const CollisionWorld& collision, const Vec3& start, uint8_t kind, float yaw,
                                        bool downward, const MantleAnims* mantleAnims, float seconds,
                                        bool* mantled = nullptr);

// The graph of the volume between mins and maxs; with seeds (spawn points), only the area
// most of them stand in and the nodes that lead into it.
NavGraph generateNavGraph(const CollisionWorld& collision, const Vec3& mins, const Vec3& maxs,
                          const std::vector<Vec3>& seeds, const NavParams& params);

// The main-area step on its own: with no seed nodes every node is kept as primary; else the
// strongly connected component holding most seed nodes (-1: none; ties to the larger, then
// the first found) is primary and the nodes that lead into it from the seeds secondary.
// Seeds cut off from it get links back over links that run the other way. Other nodes are
// dropped, links renumbered and the index built. No recursion: any graph size is safe.
NavGraph navKeepMainArea(NavGraph graph, const std::vector<int32_t>& seedNodes);

}  // namespace tlm::game
