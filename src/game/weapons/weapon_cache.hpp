#pragma once

// The world's weapon definitions, read from the weapon files once per world, and the
// lookups of single weapon values.

#include "game/weapons/weapon_def.hpp"

#include <memory>

namespace tlm::game {

class World;

// The definition of the weapon named in any letter case, read from "weapons/mp/" in a
// multiplayer world, else "weapons/sp/", on first use. Null for a weapon whose file is
// missing, unreadable or not a weapon file, and for a name that is no plain file name; that
// answer is kept too. The reference stays valid for the world's life.
const std::shared_ptr<const WeaponDef>& weapon(World& world, std::string_view name);

// The value of the key (any letter case) in the weapon's definition; empty when the weapon
// has no definition or the key is absent.
std::string weaponField(World& world, std::string_view name, std::string_view key);
// weaponField read by weaponValueInt and weaponValueFloat: 0 for an empty value.
int32_t weaponInt(World& world, std::string_view name, std::string_view key);
float weaponFloat(World& world, std::string_view name, std::string_view key);

}  // namespace tlm::game
