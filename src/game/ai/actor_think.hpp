#pragma once

// The per-frame think of an actor and the helpers the AI shares: perception once per level
// time, the script goal test, the deferred death and the default script fields.

#include "game/math.hpp"

#include <cstdint>

namespace tlm::script {
struct Object;
}

namespace tlm::game {

class World;
struct ActorAi;
struct ActorPath;
struct Entity;

// One frame of an actor; run last in the entity's think.
void thinkActor(World& world, Entity& e);
// The state machine rounds (at most 16) and the "goal" notify.
void actorThink(World& world, Entity& e);
// Perception at most once per level time.
void actorPerceive(World& world, Entity& e);
// Applies lethal damage deferred while the actor was scripted or negotiating.
void actorDelayedDeath(World& world, Entity& e);
// The live stack holds the scripted or the negotiation state: lethal damage is held back.
bool scriptedOrNegotiating(const ActorAi& ai);
bool inScriptGoal(const World& world, const Entity& e, const Vec3& point);
bool actorHasPath(const Entity& e);
// Ends a script facing override, carrying its angles into the AI set.
void actorFaceDefault(ActorAi& ai);
void clearActorPath(World& world, Entity& e);
// Removes n points from the destination end; a path left with one point ends at its
// progress point.
void dropPathGoalPoints(ActorPath& path, int32_t n);
// The actor's default script fields (the sentient ones first), replacing what is there.
void applyActorFieldDefaults(script::Object& object);

// TLM_FLOAT_LOG is read at the first actor think; tests read it again after this.
void resetFloatLogSwitch();

}  // namespace tlm::game
