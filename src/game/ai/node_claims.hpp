#pragma once

// Path node claims: a sentient claims the node it stands at or moves to, which keeps every
// other sentient off that node and the nodes overlapping it. Released nodes can stay reserved
// for a while and nodes can be blocked for a team.

#include "game/math.hpp"

#include <cstdint>
#include <limits>

namespace tlm::game {

class World;
struct Entity;
struct TurretState;

inline constexpr int64_t kNodeClaimed = std::numeric_limits<int64_t>::max();
inline constexpr int64_t kNodeHoldMs = 5000;
inline constexpr int32_t kNodePriority = 0x40;
inline constexpr int32_t kNodeOwnAngle = 0x8000;
// Node types 2 to 12 (cover and concealment) and 18 (turret).
inline constexpr uint32_t kCoverNodeMask = 0x41FFC;

bool inNodeMask(uint32_t mask, int32_t type);
// Within 80 units vertically and 30 horizontally (squared bounds, strict).
bool atNodePosition(const Vec3& p, const Vec3& node);

// Links every pair of nodes closer than 31 units in 2D and 73 in height, once per world.
void linkOverlappingNodes(World& world);
// Claims the node (-1: only releases). `force` releases the old node with a timed hold and
// makes other actors holding the node or its overlaps give them up.
void claimNode(World& world, Entity& e, int32_t node, bool force);
void releaseNode(World& world, Entity& e);
// Releases the claim but keeps the node reserved for the entity for 5000 ms.
void releaseNodeTimed(World& world, Entity& e);
// Blocks the node for the entity's team for 5000 ms and takes it from a teammate.
void blockNodeForTeam(World& world, int32_t node, Entity& e);
// Leaves the claimed node for good: the team may not use it for 5000 ms.
void giveUpClaimedNode(World& world, Entity& e);
bool nodeUsable(World& world, Entity& e, int32_t node);
// The local player's claim on its nearest node, once per frame.
void playerNodeClaim(World& world);
// Every 4950 ms: blocks the nodes in front of the actor's node that face back at it.
void blockFacingNodes(World& world, Entity& e);
void updateClaimedNodeCore(World& world, Entity& e);
// The core upkeep, then leaves the node to a followed sentient standing at it.
void updateClaimedNode(World& world, Entity& e);
// "keepclaimednode", or "keepclaimednodeingoal" with the node in the goal (the field is
// cleared to 0 otherwise).
bool keepClaimedNode(World& world, Entity& e);
// The caller makes sure the entity holds a node.
bool atClaimedNode(World& world, Entity& e);
bool holdsPosition(World& world, Entity& e);
// As atNodePosition with inclusive bounds; the entity must hold a node.
bool nearClaimedNodeOf(const World& world, const Entity& e, const Vec3& point);
bool claimedNodeSeesEnemyNode(World& world, Entity& e, Entity& other);
// The turret record of the live entity that a turret node serves; null otherwise.
TurretState* nodeTurret(World& world, int32_t node);

}  // namespace tlm::game
