#pragma once

// Value lookups and safe number conversions shared by the player weapon's files.

#include "game/weapons/player_weapon.hpp"
#include "game/weapons/weapon_def.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tlm::game::weapon_values {

// The key's value (key in any letter case); a shared empty text when absent.
const std::string& lookup(const WeaponDef& def, std::string_view key);
// The definition behind a handle; an empty one for null.
const WeaponDef& defOf(const std::shared_ptr<const WeaponDef>& def);

inline float number(const WeaponDef& def, std::string_view key) { return weaponValueFloat(lookup(def, key)); }
inline int32_t integer(const WeaponDef& def, std::string_view key) { return weaponValueInt(lookup(def, key)); }

// Truncated toward zero, or rounded halves away from zero, into the 32-bit range; NaN gives 0.
int32_t truncInt(double value);
int32_t roundInt(double value);

inline bool isOffhandState(PlayerWeapon::State s) {
    return s >= PlayerWeapon::State::OffhandDrop && s <= PlayerWeapon::State::OffhandRaise;
}

}  // namespace tlm::game::weapon_values
