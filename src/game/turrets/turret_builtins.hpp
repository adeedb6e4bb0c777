#pragma once

// The turret built-ins: turret modes, targets, arcs and firing, the AI gunner's turret
// calls, and the use hints of triggers and actors.

namespace tlm::game {

class World;

// Registers the family.
void registerTurretBuiltins(World& world);
// Refills the hint text table from the level object's copy, as a loaded save needs.
void hintStringsFromLevel(World& world);

}  // namespace tlm::game
