#pragma once

// The crowd logic between an actor's path and its move: going on, walking behind somebody,
// detouring round a sentient in the way, queueing in wait chains, and the path mover that
// sidesteps what it bumps into.

#include "game/ai/actor_slide.hpp"
#include "game/math.hpp"

#include <cstdint>
#include <span>

namespace tlm::game {

class World;
struct Entity;

// 0 go on, 1 stand this frame, 2 go on at walking pace.
int32_t stepActorPath(World& world, Entity& actor, bool useInterval, bool checkHold);
bool pathDetour(World& world, Entity& actor, const Vec3& start, const Vec3& sideA, const Vec3& sideB,
                int32_t rejoinIndex, std::span<const int32_t> nearList, uint32_t mask, bool allowLook);
bool joinWaitChain(World& world, Entity& actor, Entity* blocker);
void resolveBlocker(World& world, Entity& actor);
// False makes the caller move the actor straight to its target.
bool pathMover(World& world, Entity& actor, ActorSlide& slide, const SlideTraceFn& trace, const Vec3& start);
// Whether a bump into that entity counts: the forced-look argument of the look-ahead.
bool followShrink(World& world, Entity& actor, int32_t entityNum);

}  // namespace tlm::game
