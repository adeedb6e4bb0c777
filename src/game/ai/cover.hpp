#pragma once

// Cover node choice: which cover anim script an actor runs at a node and whether the node
// still shields it, whether a node faces the enemy, a node's score and the best nodes in the
// actor's goal area.

#include "game/math.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::game {

class World;
struct Entity;

// The cover parameters of a node type.
struct CoverType {
    std::string_view script;  // empty: no cover anim script
    bool arcTest = false;     // else the half-plane test
    float arcMin = 0.0f;
    float arcMax = 0.0f;
    float tooClose = 0.0f;
};

const CoverType& coverType(int32_t type);
// The relative angle of `target` from a node at `origin` facing `yaw`, in [0, 360).
float relativeAngle(float yaw, const Vec3& origin, const Vec3& target);
bool angleInArc(float rel, float arcMin, float arcMax);

// True with the cover script name (cover) or an empty name (exposed: the node does not shield
// the actor); false (plain) otherwise. `judgeUnseen` uses what the actor knows of an enemy it
// does not see and, without an enemy, the grenade it reacts to.
bool coverScriptAt(World& world, Entity& e, int32_t node, bool judgeUnseen, std::string& script);
bool nodeFacesEnemy(World& world, Entity& e, int32_t node);
// Usable, facing the enemy and not exposed.
bool claimedNodeGood(World& world, Entity& e, int32_t node);
float coverScore(World& world, Entity& e, int32_t node);
// Good cover nodes of the goal area that beat `current`, best last, at most `k`.
std::vector<int32_t> findCoverNodes(World& world, Entity& e, int32_t current, int32_t excluded, int32_t preferred,
                                    int32_t k);

}  // namespace tlm::game
