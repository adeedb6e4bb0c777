#pragma once

// The weapon pieces of the HUD: the crosshair target's name, the ammunition counter, the
// weapon name, the offhand counts and the fire-mode icon.

#include "hud/hud_context.hpp"
#include "hud/hud_frame.hpp"

#include <memory>
#include <string>
#include <string_view>

#include "game/weapons/weapon_def.hpp"

namespace tlm::hud {

// The weapon the HUD reports this frame.
struct HudWeapon {
    std::shared_ptr<const game::WeaponDef> def;  // null: read the player weapon
    const game::PlayerWeapon* player = nullptr;
    std::string counterName;
    bool known = false;
    int32_t clip = 0;
    int32_t stock = 0;
};

// Resolves the frame's weapon; changes nothing in the World.
HudWeapon currentHudWeapon(const HudContext& ctx);
// A key's text of the frame's weapon (key in any letter case).
std::string hudWeaponValue(const HudWeapon& weapon, std::string_view key);
// A key's number of the frame's weapon.
float hudWeaponNumber(const HudWeapon& weapon, std::string_view key);
// A key's text in the named weapon's file; empty without the file or the key.
std::string weaponFileValue(game::World& world, std::string_view weapon, std::string_view key);

// The pieces in their drawing order.
void drawWeaponStatus(HudContext& ctx, HudFrame& frame);

}  // namespace tlm::hud
