/*
 * Connects a PlayerWeapon's hooks to whatever World a unique_ptr holds: definitions, offhand
 * choice and binoculars come from that world's weapon lookups, ammunition from the local player's
 * inventory. Ammo reads and writes both go through owningInventory, which needs a world, a player
 * and ownership of the lower-cased weapon name.
 */
#include "game/combat/local_weapon_hooks.hpp"

#include "game/combat/offhand.hpp"
#include "game/weapons/inventory.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <string>

namespace tlm::game {

namespace {

// The player's inventory when it owns the weapon (a lower-case name); null otherwise.
Inventory* owningInventory(World* world, const std::string& weapon) {
    if (!world || !world->player) return nullptr;
    Inventory& inventory = world->inventory(*world->player);
    // Ownership is looked up by the lower-cased name the callers pass.
    return inventory.owned.count(weapon) ? &inventory : nullptr;
}

}  // namespace

std::optional<PlayerWeapon::Ammo> inventoryAmmo(World* world, std::string_view name) {
    const std::string weapon = util::asciiLower(name);
    Inventory* inventory = owningInventory(world, weapon);
    if (!inventory) return std::nullopt;
    // operator[] adds a missing count as 0; weapons sharing a clipName or ammoName share one
    // count.
    const int32_t clip = inventory->clip[weaponField(*world, weapon, "clipName")];
    const int32_t stock = inventory->stock[weaponField(*world, weapon, "ammoName")];
    return PlayerWeapon::Ammo{clip, stock};
}

void storeInventoryAmmo(World* world, std::string_view name, int32_t clip, int32_t stock) {
    const std::string weapon = util::asciiLower(name);
    Inventory* inventory = owningInventory(world, weapon);
    if (!inventory) return;
    inventory->clip[weaponField(*world, weapon, "clipName")] = clip;
    inventory->stock[weaponField(*world, weapon, "ammoName")] = stock;
}

void bindLocalWeapon(PlayerWeapon& weapon, const std::unique_ptr<World>& owner) {
    // Each hook holds a reference to the pointer itself, so it sees a world created or replaced
    // later, and `owner` must outlive `weapon`.
    weapon.definitionOf = [&owner](std::string_view name) -> PlayerWeapon::Definition {
        return owner ? game::weapon(*owner, name) : nullptr;
    };
    weapon.offhandFor = [&owner](std::string_view offhandClass) {
        return owner ? playerOffhandFor(*owner, offhandClass) : std::string();
    };
    weapon.binocularDefinition = [&owner]() -> PlayerWeapon::Definition {
        return owner ? binocularWeapon(*owner) : nullptr;
    };
    weapon.ammoOf = [&owner](std::string_view name) { return inventoryAmmo(owner.get(), name); };
    weapon.storeAmmo = [&owner](std::string_view name, int32_t clip, int32_t stock) {
        storeInventoryAmmo(owner.get(), name, clip, stock);
    };
}

}  // namespace tlm::game
