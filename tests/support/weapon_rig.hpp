#pragma once

// A player weapon with its hooks answered from tables, and a one-line trace of each step.

#include "game/weapons/player_weapon.hpp"
#include "support/weapon_writer.hpp"

#include <map>
#include <string>

namespace tlm::test {

// The definition a weapon file of these keys parses to.
game::PlayerWeapon::Definition weaponDef(const WeaponKeys& keys);

class WeaponRig {
public:
    // Installs every hook but the ammunition ones (see useInventory).
    WeaponRig();
    WeaponRig(const WeaponRig&) = delete;
    WeaponRig& operator=(const WeaponRig&) = delete;

    void add(const std::string& name, const WeaponKeys& keys) { defs[name] = weaponDef(keys); }
    // The ammunition hooks read and write `inventory`, for the weapons it holds.
    void useInventory();
    // Equips the weapon and drops the outputs of the raise.
    void equip(const std::string& name);
    // One update, then "<state> <stateTime> <shots> [sounds] {events}"; drains the outputs.
    std::string step(float dt, const game::PlayerWeapon::Input& input);
    // The same trace of the weapon as it stands, for the given shots; drains the outputs.
    std::string drain(int32_t shots);

    std::map<std::string, game::PlayerWeapon::Definition, std::less<>> defs;
    std::map<std::string, std::string, std::less<>> offhands;  // class -> weapon
    std::map<std::string, float, std::less<>> animLengths;     // animation -> seconds
    std::map<std::string, game::PlayerWeapon::Ammo, std::less<>> inventory;
    std::string binoculars;  // the binoculars' weapon name; empty for none
    game::PlayerWeapon weapon;
};

// "<kind>[ weapon][ alt][ #code]".
std::string eventText(const game::PlayerWeapon::Event& event);
// Every member but the hooks, one line each.
std::string weaponDump(const game::PlayerWeapon& weapon);

}  // namespace tlm::test
