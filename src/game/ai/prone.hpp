#pragma once

// Actors lying prone and corpses lying on the ground: the body fit, the prone transitions and
// their per-frame refit, the tilt the draw list reads, the corpse fit and the prone built-ins.

#include "game/math.hpp"

#include <cstdint>

namespace tlm::game {

class World;
struct Entity;
struct ActorAi;

// The blend fraction of the prone transition at level time t.
float proneBlendFraction(const ActorAi& ai, int64_t t);

void actorFit(World& world, Entity& e, bool skipClearance);
void proneEnter(World& world, Entity& e, int32_t ms);
void proneExit(World& world, Entity& e, int32_t ms);
void proneRefit(World& world, Entity& e, bool refit);
void actorProneFrame(World& world, Entity& e);
bool actorProneTilt(const World& world, const Entity& e, int64_t time, float& pitch, float& roll, float& lift);
void proneCorpseStart(World& world, Entity& e, bool asCorpse);
void corpseProneFit(World& world, Entity& e, bool smooth);
void corpseGroundFit(const World& world, int32_t skip, const Vec3& origin, float& pitch, float& roll, float& lift,
                     float yaw);
float corpseGroundProbe(const World& world, int32_t skip, const Vec3& origin, const Vec3& direction, float& pitch);

void registerProneBuiltins(World& world);

// Milliseconds of a prone built-in's seconds: clamped to 32 bits, NaN as 0.
int32_t proneMilliseconds(float seconds);

// TLM_PRONE_LOG is read at the first prone line; tests read it again after this.
void resetProneLogSwitch();

}  // namespace tlm::game
