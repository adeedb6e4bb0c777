#pragma once

// Reading the animation arguments of built-ins.

#include "script/value.hpp"

namespace tlm::game {

struct Entity;

// The node of the entity's tree that an animation argument names. Throws "expected an
// animation, got <type>" or "animation <name> is not in animtree <tree>". The entity must
// have an animation state.
int animNode(const Entity& e, const script::Value& v);

}  // namespace tlm::game
