#pragma once

// The world's friendly chains: built at map spawn, set by script and triggers, followed by
// actors whose goal entity is a sentient.

#include <cstdint>

namespace tlm::game {

class World;
struct Entity;

// Builds the chains over the world's path nodes and prints the build's error lines. Throws
// what the build throws.
void buildFriendlyChains(World& world);
// Puts the sentient on the node; throws when the node is on no chain.
void setFriendlyChain(World& world, Entity& sentient, int32_t node);
// A sentient touched a "trigger_friendlychain": it takes the node the trigger targets.
void touchFriendlyChain(World& world, Entity& trigger, Entity& toucher);
// Chooses and claims the actor's chain goal near the chain node of its goal entity.
void followFriendlyChain(World& world, Entity& actor);

}  // namespace tlm::game
