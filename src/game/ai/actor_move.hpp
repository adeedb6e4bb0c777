#pragma once

// One frame of an actor's movement: the path move along its look-ahead with the stop at the
// end of the path and the jump onto a negotiation point, the plain move of animation-driven
// motion, and the stuck recovery of a move that starts inside solid.

#include "game/ai/actor_slide.hpp"
#include "game/math.hpp"

#include <cstdint>

namespace tlm::game {

class CollisionWorld;
class World;
struct Entity;

// Content masks of actor moves, without and with the player's body.
inline constexpr uint32_t kActorMoveMask = 0x00820011;
inline constexpr uint32_t kActorMoveMaskPlayer = 0x02820011;

// The AI box swept through the collision world with the record's content mask (read at each
// call), passing through the entity `pass` (-1 none); entity hits below 0 are the world.
SlideTraceFn slideTraceOver(const CollisionWorld& collision, const ActorSlide& slide, int32_t pass);
// The trace of a move: passes through the actor itself.
SlideTraceFn actorSlideTrace(const World& world, const Entity& actor, const ActorSlide& slide);

void moveActor(World& world, Entity& actor, float frameTime);
void moveActorKind(World& world, Entity& actor, int32_t kind, const Vec3& delta, float frameTime);
bool negotiationTrigger(World& world, Entity& actor, const Vec3& origin, bool enabled);
void stuckRecovery(World& world, Entity& actor, ActorSlide& slide, const Vec3& start);
void linkBumpedActor(World& world, Entity& actor, int32_t entityNum);

// TLM_SLIDE_LOG is read at the first move; tests read it again after this.
void resetSlideLogSwitch();

}  // namespace tlm::game
