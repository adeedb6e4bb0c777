/*
 * Maps weapons to ammunition slots. A weapon's ammo or clip name comes from its definition,
 * falling back to the weapon's own name. A slot is that name's position among the distinct names
 * of a weapon list.
 */
#include "netgame/weapon_ammo.hpp"

#include "game/weapons/weapon_cache.hpp"

#include <algorithm>

namespace tlm::netgame {

std::string weaponAmmoName(game::World& world, const std::string& weapon, bool clip) {
    std::string name = game::weaponField(world, weapon, clip ? "clipname" : "ammoname");
    return name.empty() ? weapon : name;
}

int weaponAmmoSlot(game::World& world, const std::vector<std::string>& weapons, const std::string& weapon,
                   bool clip) {
    const std::string target = weaponAmmoName(world, weapon, clip);
    std::vector<std::string> names;
    for (const std::string& entry : weapons) {
        std::string name = weaponAmmoName(world, entry, clip);
        auto it = std::find(names.begin(), names.end(), name);
        if (it == names.end()) it = names.insert(names.end(), std::move(name));
        // The match is tested while the distinct list is built, so it returns early. For example,
        // weapons A, B and C with ammo names x, x and y give C slot 1.
        if (*it == target) return static_cast<int>(it - names.begin());
    }
    return -1;
}

}  // namespace tlm::netgame
