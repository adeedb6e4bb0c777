#pragma once

// The grenade built-ins: script explosions, sparing the player from them, grenades thrown
// along given or solved arcs, planning a throw and carrying it out, and picking up a live
// grenade to throw it back.

namespace tlm::game {

class World;

// "radiusdamage", "setplayerignoreradiusdamage", "magicgrenademanual", "magicgrenade",
// "checkgrenadethrowpos", "checkgrenadethrow", "throwgrenade" and "pickupgrenade".
void registerGrenadeBuiltins(World& world);

}  // namespace tlm::game
