#pragma once

// Actor paths: building a path from a node list, the path requests of the AI states and
// built-ins, the two replans, and the walk tests that decide whether an actor gets from one
// point to another.

#include "game/math.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace tlm::game {

class World;
struct Entity;

// Path flag bits.
inline constexpr int32_t kPathLookAtEnd = 0x1;
inline constexpr int32_t kPathLookClear = 0x2;
inline constexpr int32_t kPathCut = 0x4;
inline constexpr int32_t kPathNegotiate = 0x10;
inline constexpr int32_t kPathBackedUpFar = 0x20;
inline constexpr int32_t kPathLookAtEndToo = 0x40;
inline constexpr int32_t kPathFromSentient = 0x80;
inline constexpr int32_t kPathLookClearTwice = 0x100;

// The look budget of a look started afresh: a new actor's, and after a replan.
inline constexpr float kFreshLookBudget = 32768.0f;

// Walk test masks.
inline constexpr uint32_t kAiWalkMask = 0x820015;
inline constexpr uint32_t kAiWalkMaskPlayer = 0x2820015;
inline constexpr uint32_t kActorClipContents = 0x4000;

// The path from a node list in travel order; false (and no path) only when the list holds a
// negotiation pair that may not be passed. With `usePoint` the destination is the point
// unless it stands over the last node.
bool buildActorPath(World& world, Entity& actor, std::span<const int32_t> nodes, const Vec3& point, bool usePoint,
                    bool allowNegotiation);
bool pathToPoint(World& world, Entity& actor, const Vec3& point, bool allowNegotiation);
// Keeps a path that already ends within 2 units of the point.
bool pathToSentient(World& world, Entity& actor, const Vec3& point);
// To the first node within the radius of the point that lies in the actor's goal.
bool pathToPointNear(World& world, Entity& actor, const Vec3& point, float radiusSq);
bool pathToNodeDirect(World& world, Entity& actor, int32_t node, bool honourPlanes);
// To a point `side` units beside the goal, across the look direction.
bool pathToSideGoal(World& world, Entity& actor, float side);
// A new path from the point to the path's goal; the old one stays when this fails.
bool replanActorPath(World& world, Entity& actor, const Vec3& from);
// A new path from the actor's node to the path's goal; the old one is dropped first.
void replanFromSentient(World& world, Entity& actor);

// Whether a box can walk from `from` to `to`, stepping up `stepHeight` and dropping at most
// 72 units; `end` gets where the walk ends. kNoEntityNumber ignores no entity.
bool aiReach(World& world, const Vec3& from, const Vec3& to, int32_t ignore, uint32_t mask, Vec3& end,
             float stepHeight);
// aiReach after a sweep past the box clips of the listed entities.
bool aiReachPast(World& world, const Vec3& from, const Vec3& to, std::span<const int32_t> entities, int32_t ignore,
                 uint32_t mask, Vec3& end);

// Within 2 units in 2D and 80 in height: where a path that ends at b already leads.
bool samePathPoint(const Vec3& a, const Vec3& b);

// The step height of the actor's walk tests: 10 lying prone, else 18.
float actorStepHeight(const Entity& actor);

// TLM_REACH_LOG is read at the first walk test; tests read it again after this.
void resetReachLogSwitch();

}  // namespace tlm::game
