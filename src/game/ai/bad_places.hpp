#pragma once

// Bad places and path blocking: the world's bad place table and the link counts it keeps,
// the per-frame expiry and awareness roll, the flight of actors out of a bad place, the
// entities that block the path links under them, and the built-ins over all of it.

#include "game/ai/bad_place.hpp"

#include <cstdint>
#include <string>

namespace tlm::game {

class World;
struct Entity;

// Fills the first free slot; throws the script's error texts. `durationMs` below 1 lasts
// until deleted.
void addBadPlace(World& world, const std::string& name, int64_t durationMs, int32_t teamMask, const BadPlace& shape);
void removeBadPlace(World& world, size_t slot);
bool insideBadPlace(const BadPlace& place, const Vec3& point);
// Inside any active bad place, whatever its teams.
bool inBadPlace(const World& world, const Vec3& point);
void markBadPlaceLinks(World& world, const BadPlace& place, int32_t delta);
// Once per world frame: expiry and the awareness roll.
void runBadPlaces(World& world);
void recheckBadPlaceActors(World& world);
bool badPlaceFlee(World& world, Entity& actor);
bool fleePathToNode(World& world, Entity& actor, int32_t node, bool honourPlanes);
// The think of the flight state; true when the actor went back to the exposed state.
bool badPlaceThink(World& world, Entity& actor);
void connectEntityPaths(World& world, Entity& e);
void disconnectEntityPaths(World& world, Entity& e);
// Level start: the script brush models with spawn flag 1 block their paths.
void disconnectDynamicPaths(World& world);

void registerBadPlaceBuiltins(World& world);

}  // namespace tlm::game
