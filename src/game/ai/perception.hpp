#pragma once

// What an actor sees and remembers of other sentients: eyes, the sight test and check, the
// per-frame perception update and learning where a sentient is.

#include "game/math.hpp"

#include <cstdint>
#include <string>

namespace tlm::script {
struct Object;
}

namespace tlm::game {

class World;
struct Entity;
struct SentientInfo;

// The eye point, cached per level time; `direction` (when given) gets the horizontal unit
// view direction. An actor looks from "tag_eye" of its models, else from origin + 64 up.
Vec3 sightEye(World& world, Entity& e, Vec3* direction = nullptr);
// Range and field of view of a point from an eye, without a trace. A range of 0 applies no
// limit (not even the fog's); a cosine of 0 looks all round.
bool sightTest(const World& world, const Vec3& eye, const Vec3& direction, const Vec3& point, float fovCosine,
               float range);
// In range (as sightTest) and clear of brushes, models, the two entities skipped, and smoke.
bool actorSightClear(const World& world, const Entity& viewer, const Entity& target, const Vec3& from,
                     const Vec3& to, float range);
// True when the target was in range and view so that a sight trace was made. Updates the
// viewer's record of the target and, when it saw an actor, that actor's record of the viewer.
bool sightCheck(World& world, Entity& viewer, Entity& target);
// The record's answer when it was checked within the window, else a fresh sightCheck's.
bool seesWithin(World& world, Entity& viewer, Entity& target, int64_t windowMs);
// The entity of the actor's "enemy" field, or null.
Entity* actorEnemy(const World& world, const Entity& actor);
// seesWithin of the actor's "enemy"; false without one.
bool seesEnemyRecently(World& world, Entity& actor, int64_t windowMs);
// One perception update: drops a dead enemy, makes at most one traced check of the enemy
// team's sentients and chooses the enemy.
void updatePerception(World& world, Entity& actor);
// The owner knows where `other` is now.
void actorLearns(World& world, Entity& owner, const Entity& other);
// The owner learnt where `other` is less than `windowMs` ago.
bool actorKnowsRecently(const World& world, const Entity& owner, const Entity& other, int64_t windowMs);
// The path node nearest to the point within the radius (3D, the later one on ties); -1 none.
int32_t nearestNodeWithin(const World& world, const Vec3& point, float radius);

// The field holds the entity's script object.
bool fieldHoldsEntity(const script::Object& o, const std::string& field, const Entity& e);
// The owner's record of `other`, made all zero when absent.
SentientInfo& sentientRecord(Entity& owner, const Entity& other);
// The owner's record of `other`, or null; makes nothing.
const SentientInfo* findSentientRecord(const Entity& owner, const Entity& other);

}  // namespace tlm::game
