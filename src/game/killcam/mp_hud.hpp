#pragma once

// The multiplayer HUD's objectives and built-ins: obituaries, sounds for one player,
// objectives for one team, waypoints.

namespace tlm::game {

class World;
struct Objective;

// Whether the local player may see the objective; always without multiplayer state.
bool mpObjectiveVisible(const World& world, const Objective& objective);

// Moves each objective that follows an entity to the entity's origin; one whose entity is
// gone follows nothing, one whose entity's origin is no vector keeps its position.
void mpHudFrame(World& world);

void registerMpHudBuiltins(World& world);

}  // namespace tlm::game
