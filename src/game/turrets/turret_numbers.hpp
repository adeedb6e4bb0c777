#pragma once

// The numbers the turret code shares: its random source and the readers of turret values
// from weapon files and spawn keys.

#include "game/weapons/weapon_def.hpp"

#include <cstdint>
#include <string_view>

namespace tlm::script {
struct Object;
}

namespace tlm::game {

class World;

// Contents that block a turret's and a gunner's sight.
inline constexpr uint32_t kTurretSightMask = 0x801803;

// The next draw of the world's turret generator, uniform in [-1, 1).
float rand11(World& world);

// The key's value as a decimal number (leading number, 0 when none or not finite); 0 for a
// missing definition or key. The key is matched exactly.
float weaponNumber(const WeaponDef* def, std::string_view key);

// The spawn key of the object when it is a number or text, else the weapon key of the
// definition, read as weaponNumber reads it.
float spawnOrWeapon(const script::Object& object, std::string_view spawnKey, const WeaponDef* def,
                    std::string_view weaponKey);

}  // namespace tlm::game
