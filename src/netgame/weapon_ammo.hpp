#pragma once

// Ammunition names and slots of weapons, as the player state's ammunition words number them.

#include <string>
#include <vector>

namespace tlm::game {
class World;
}

namespace tlm::netgame {

// The weapon's "clipname" (clip) or "ammoname" (not clip) when its definition has a
// non-empty one; otherwise the weapon's own name.
std::string weaponAmmoName(game::World& world, const std::string& weapon, bool clip);

// The position of the weapon's ammunition (or clip) name among the distinct names of the
// weapons of the list, in order of first appearance; -1 when none matches.
int weaponAmmoSlot(game::World& world, const std::vector<std::string>& weapons, const std::string& weapon,
                   bool clip);

}  // namespace tlm::netgame
