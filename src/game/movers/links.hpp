#pragma once

// Entity links: where a link's parent frame is, placing a child on it, and removing a link.

#include "game/math.hpp"

#include <cstdint>

namespace tlm::game {

class World;
struct Entity;
struct Link;

// The parent's origin and axis, or its tag's when the parent's models have the tag; false
// (outputs untouched) when the parent is missing or freed.
bool linkParentFrame(World& world, const Link& link, Vec3& position, Axis& axis);
// Places a linked entity on its parent's frame with the link's offsets.
void followLink(World& world, Entity& e);
// Erases the entity's link; a removed link also stops the entity's mover channels, without
// a notify. Returns the number of links removed.
int32_t unlinkEntity(World& world, const Entity& e);

}  // namespace tlm::game
