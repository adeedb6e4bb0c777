#pragma once

// The hooks of the local player's weapon: definitions, offhand, binoculars and ammunition of
// the running world's player. The client binds its weapon with them; so does anything that
// steps a weapon as the client does.

#include "game/weapons/player_weapon.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace tlm::game {

class World;

// The player's ammunition for a weapon it owns (any letter case): the clip counted under the
// weapon's "clipName", the stock under its "ammoName" (an absent key names the empty text, an
// absent count is added as 0). None without a world, a player or the weapon.
std::optional<PlayerWeapon::Ammo> inventoryAmmo(World* world, std::string_view name);
// Writes both counts back the same way; nothing when inventoryAmmo would answer none.
void storeInventoryAmmo(World* world, std::string_view name, int32_t clip, int32_t stock);

// Binds every hook but animLength to whichever world `owner` holds when a hook is called;
// without one the hooks answer nothing.
void bindLocalWeapon(PlayerWeapon& weapon, const std::unique_ptr<World>& owner);

}  // namespace tlm::game
