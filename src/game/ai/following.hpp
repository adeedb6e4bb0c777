#pragma once

// Following and yielding: an actor that follows (yields to) a sentient stops walking its path
// and steps a little out of that sentient's way each frame.

#include "game/ai/actor_slide.hpp"
#include "game/math.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace tlm::game {

class World;
struct Entity;

// Drops a followed sentient that went away or waits for the actor, and starts yielding to
// the local player when he is about to walk into the actor.
void updateFollowed(World& world, Entity& actor);
void retargetFollowed(World& world, Entity& actor, Entity& player);
// The actor holds a node and stands within 80 units vertically and 30 horizontally of it.
bool nearClaimedNode(const World& world, const Entity& actor);
// A standing actor picks a neighbour to yield to.
void scanFollowed(World& world, Entity& actor);
// The anim script of an actor that should stop: `name`, or a walk while it yields.
void standOrFollow(World& world, Entity& actor, const std::string& name);

// Moves the slide by its delta through the collision world; false when stuck.
using YieldMove = std::function<bool(ActorSlide&)>;

// One step away from the followed sentient; false makes the caller put the slide origin back
// to start.
bool yieldFollowed(World& world, Entity& actor, ActorSlide& slide, const YieldMove& moveBlock, const Vec3& start);
// Whether the spot is free of actors other than the followed one; the actors there start
// yielding to this one.
bool followClear(World& world, Entity& actor, const Vec3& spot);

// The switches TLM_FOLLOW_SCAN and TLM_ACTOR_FOLLOW are read once; tests read them again.
void resetFollowSwitches();

}  // namespace tlm::game
