/*
 * Registers the script built-ins that move a player and manage his weapons and ammunition. Each
 * call resolves its self entity and that entity's Inventory through world.inventory, checks the
 * weapon name against its definition, then edits the owned set, the two slots, the offhand or the
 * count maps. giveWeapon, takeWeapon and addAmmo do the shared work. Stock is counted by the
 * weapon's "ammoName" and clip by its "clipName", so weapons sharing those names share counts. The
 * move built-ins also store pending origin and angles on world.weapons.
 */
#include "game/weapons/inventory_builtins.hpp"

#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/weapons/inventory_ops.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/builtin_errors.hpp"
#include "game/world/builtin_rows.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <stdexcept>

namespace tlm::game {

namespace {

using script::CallContext;
using script::Value;

// Index 0 names no slot and is used only in the wrong-slot error. slotOf maps the other two names
// to 1 and 2.
constexpr const char* kSlotNames[] = {"none", "primary", "primaryb"};

// Self as an entity with the player flag, for the built-ins that move the player.
Entity& movedPlayer(World& world, const CallContext& c) {
    Entity* e = world.entityOf(c.self);
    // Unlike playerSelf, this also requires the player flag. A value that is no entity reports
    // number -1.
    if (e == nullptr || !e->isPlayer) throw std::runtime_error(entityNotAPlayer(e ? e->number : -1));
    return *e;
}

struct PlayerSelf {
    Entity& entity;
    Inventory& inventory;
};

PlayerSelf playerSelf(World& world, const CallContext& c) {
    Entity* e = world.entityOf(c.self);
    if (e == nullptr) throw std::runtime_error(kNotAnEntity);
    return {*e, world.inventory(*e)};
}

// The argument's text lower-cased; a weapon with a definition unless "none".
std::string checkedWeapon(World& world, const Value& v) {
    const std::string text = v.toString();
    std::string name = script::lower(text);
    if (name != "none" && !weapon(world, name)) throw std::runtime_error("Unknown weapon " + text + ".");
    return name;
}

// 1 for "primary", 2 for "primaryb", in any letter case.
int slotOf(const Value& v) {
    const std::string text = v.toString();
    const std::string name = script::lower(text);
    if (name == kSlotNames[1]) return 1;
    if (name == kSlotNames[2]) return 2;
    throw std::runtime_error("Unknown weaponslot name " + text + ". Valid weaponslots are \"primary\" and \"primaryb\"");
}

std::string& slotWeapon(Inventory& inventory, int slot) { return slot == 1 ? inventory.primary : inventory.primaryb; }

// Both lookups use operator[], which adds a zero entry for a name not yet counted, unlike countOf.
int32_t& stockOf(World& world, Inventory& inventory, std::string_view weapon) {
    return inventory.stock[weaponField(world, weapon, "ammoName")];
}
int32_t& clipOf(World& world, Inventory& inventory, std::string_view weapon) {
    return inventory.clip[weaponField(world, weapon, "clipName")];
}

bool goesInASlot(World& world, std::string_view weapon) {
    const std::string slot = script::lower(weaponField(world, weapon, "weaponSlot"));
    return slot == "primary" || slot == "primaryb";
}

// Tops the stock up to the weapon's start ammunition.
void giveStartAmmo(World& world, Inventory& inventory, const std::string& weapon, bool fill) {
    // The shortfall is startAmmo minus stock, saturated to int32. startAmmo 60 with 20 held adds
    // 40, and a stock at or above the start adds nothing. fill is passed through to addAmmo.
    const int32_t missing = saturatedSum(weaponInt(world, weapon, "startAmmo"), -int64_t{stockOf(world, inventory, weapon)});
    if (missing > 0) addAmmo(world, inventory, weapon, missing, fill);
}

// n / cap in single precision; 1 for a cap below 1, 0 for a count below 1.
Value fraction(int32_t n, int32_t cap) {
    // 15 of 60 gives 0.25. The cap is checked first, so 0 of a cap of 0 gives 1.
    if (cap < 1) return 1.0f;
    if (n < 1) return 0.0f;
    return static_cast<float>(n) / static_cast<float>(cap);
}

Value setOrigin(World& world, CallContext& c) {
    Entity& e = movedPlayer(world, c);
    Vec3 origin = c.arg(0).asVector();
    // The origin is stored one unit above the argument, both on the entity and as the pending
    // origin.
    origin[2] += 1.0f;
    e.object->set("origin", Value(origin));
    world.weapons.pendingPlayerOrigin = origin;
    return {};
}

Value setPlayerAngles(World& world, CallContext& c) {
    Entity& e = movedPlayer(world, c);
    const Vec3 angles = c.arg(0).asVector();
    world.weapons.pendingPlayerAngles = angles;
    // The full angles go to the pending player angles, while the entity keeps only the yaw.
    e.object->set("angles", Value(Vec3{0.0f, angles[1], 0.0f}));
    return {};
}

Value giveWeaponCall(World& world, CallContext& c) {
    auto [entity, inventory] = playerSelf(world, c);
    const std::string name = checkedWeapon(world, c.arg(0));
    logLoadout(world, c, "giveweapon", name);
    // isNew is taken before giveWeapon and also serves as the fill flag for the start ammo.
    const bool isNew = inventory.owned.count(name) == 0;
    const std::string offhandClass = script::lower(weaponField(world, name, "offhandClass"));
    // Only a new weapon that is not an item, has no offhand class and goes in a slot needs a free
    // slot. With both slots full the call throws before the inventory changes.
    if (script::lower(weaponField(world, name, "weaponClass")) != "item" &&
        (offhandClass.empty() || offhandClass == "none") && goesInASlot(world, name) && isNew &&
        !inventory.primary.empty() && !inventory.primaryb.empty())
        throw std::runtime_error("Can not give player weapon without having an empty weapon slot");
    // In multiplayer, when giveWeapon reports a change and the entity has a client, a command is
    // queued for that client.
    if (giveWeapon(world, inventory, name) && world.mpState) {
        const int32_t client = mpClientOf(world, &entity);
        if (client >= 0) world.mpState->clientCommands.emplace_back(client, "I \"1\"");
    }
    giveStartAmmo(world, inventory, name, isNew);
    // The new weapon becomes current only when no weapon is current and it is not the offhand.
    if (keys::kWeapon.value(*entity.object).toString().empty() && name != inventory.offhand)
        keys::kWeapon.set(*entity.object, name);
    return {};
}

Value setAutoPickup(World& world, CallContext& c) {
    world.weapons.autoPickup = c.arg(0).truthy();
    return {};
}

Value takeWeaponCall(World& world, CallContext& c) {
    auto [entity, inventory] = playerSelf(world, c);
    const std::string name = checkedWeapon(world, c.arg(0));
    logLoadout(world, c, "takeweapon", name);
    // Zeroing by ammoName and clipName also empties every other weapon that shares those names.
    stockOf(world, inventory, name) = 0;
    clipOf(world, inventory, name) = 0;
    takeWeapon(world, inventory, name);
    return {};
}

Value takeAllWeapons(World& world, CallContext& c) {
    auto [entity, inventory] = playerSelf(world, c);
    logLoadout(world, c, "takeallweapons", "");
    // Resets owned, slots, offhand and all counts at once.
    inventory = Inventory{};
    keys::kWeapon.set(*entity.object, "none");
    return {};
}

Value hasWeapon(World& world, CallContext& c) {
    const Inventory& inventory = playerSelf(world, c).inventory;
    // Returns 1 or 0. The name is lower-cased but not checked against the definitions.
    return int32_t{inventory.owned.count(script::lower(c.arg(0).toString())) != 0};
}

Value getCurrentWeapon(World& world, CallContext& c) {
    const Entity& entity = playerSelf(world, c).entity;
    return keys::kWeapon.get(*entity.object).value_or("none");
}

Value switchToWeapon(World& world, CallContext& c) {
    auto [entity, inventory] = playerSelf(world, c);
    const std::string name = script::lower(c.arg(0).toString());
    // A name the player does not own is ignored without error.
    if (inventory.owned.count(name) != 0) keys::kWeapon.set(*entity.object, name);
    return {};
}

Value switchToOffhand(World& world, CallContext& c) {
    Inventory& inventory = playerSelf(world, c).inventory;
    const std::string name = script::lower(c.arg(0).toString());
    if (inventory.owned.count(name) != 0) inventory.offhand = name;
    return {};
}

Value getCurrentOffhand(World& world, CallContext& c) {
    const Inventory& inventory = playerSelf(world, c).inventory;
    return inventory.offhand.empty() ? std::string("none") : inventory.offhand;
}

Value giveMaxAmmo(World& world, CallContext& c) {
    Inventory& inventory = playerSelf(world, c).inventory;
    const std::string name = checkedWeapon(world, c.arg(0));
    // missing is 0 or negative when the stock is at or above maxAmmo, and it is passed to addAmmo
    // as it is.
    const int32_t missing = saturatedSum(weaponInt(world, name, "maxAmmo"), -int64_t{stockOf(world, inventory, name)});
    addAmmo(world, inventory, name, missing, false);
    return {};
}

Value getFractionMaxAmmo(World& world, CallContext& c) {
    Inventory& inventory = playerSelf(world, c).inventory;
    const std::string name = checkedWeapon(world, c.arg(0));
    // A clip-only weapon reports its clip against clipSize instead of its stock against maxAmmo.
    if (weaponInt(world, name, "clipOnly") != 0)
        return fraction(clipOf(world, inventory, name), weaponInt(world, name, "clipSize"));
    return fraction(stockOf(world, inventory, name), weaponInt(world, name, "maxAmmo"));
}

Value getFractionStartAmmo(World& world, CallContext& c) {
    Inventory& inventory = playerSelf(world, c).inventory;
    const std::string name = checkedWeapon(world, c.arg(0));
    return fraction(stockOf(world, inventory, name), weaponInt(world, name, "startAmmo"));
}

Value getWeaponSlotWeapon(World& world, CallContext& c) {
    Inventory& inventory = playerSelf(world, c).inventory;
    const std::string& held = slotWeapon(inventory, slotOf(c.arg(0)));
    return held.empty() ? std::string("none") : held;
}

Value setWeaponSlotWeapon(World& world, CallContext& c) {
    Inventory& inventory = playerSelf(world, c).inventory;
    const int slot = slotOf(c.arg(0));
    const std::string text = c.arg(1).toString();
    const std::string name = script::lower(text);
    logLoadout(world, c, "setweaponslotweapon", script::lower(c.arg(0).toString()) + " " + name);
    // "none" skips the checks. A weapon with no slot throws with slot 0's name, as in "goes in the
    // none weaponslot, not the primaryb weaponslot".
    if (name != "none") {
        if (!weapon(world, name)) throw std::runtime_error("Unknown weapon " + text + ".");
        if (!goesInASlot(world, name))
            throw std::runtime_error("Weapon " + name + " goes in the " + kSlotNames[0] + " weaponslot, not the " +
                                     kSlotNames[slot] + " weaponslot.");
    }
    // The slot's weapon is taken first, so "none" just empties the slot.
    if (!slotWeapon(inventory, slot).empty()) takeWeapon(world, inventory, slotWeapon(inventory, slot));
    if (name == "none") return {};
    // Both flags are read after the removal. moveToB forces a slot-2 weapon into primaryb while
    // primary is held. mpMove moves a multiplayer weapon that landed in an empty primary over to
    // primaryb.
    const bool moveToB = slot == 2 && !inventory.primary.empty() && inventory.primaryb.empty();
    const bool mpMove = slot == 2 && world.isMultiplayer() && inventory.primary.empty();
    const bool added = giveWeapon(world, inventory, name);
    if (moveToB && inventory.primaryb != name) inventory.primaryb = name;
    if (mpMove && inventory.primary == name) {
        inventory.primaryb = name;
        inventory.primary.clear();
    }
    giveStartAmmo(world, inventory, name, added);
    return {};
}

// The slot's weapon after the self, inventory and slot checks; empty for an empty slot.
std::pair<Inventory&, std::string> slotCall(World& world, const CallContext& c) {
    Inventory& inventory = playerSelf(world, c).inventory;
    return {inventory, slotWeapon(inventory, slotOf(c.arg(0)))};
}

// The slot weapon's stock or clip count; 0 for an empty slot.
Value getSlotCount(World& world, const CallContext& c, bool clip) {
    auto [inventory, held] = slotCall(world, c);
    if (held.empty()) return 0;
    return clip ? clipOf(world, inventory, held) : stockOf(world, inventory, held);
}

// Sets the slot weapon's stock (capped by "maxAmmo") or clip (by "clipSize"); the count is
// read only when the slot holds a weapon.
Value setSlotCount(World& world, const CallContext& c, bool clip) {
    auto [inventory, held] = slotCall(world, c);
    if (held.empty()) return {};
    const int32_t count = c.arg(1).asInt();
    // A negative cap counts as 0, and the count is clamped into [0, cap]: with clipSize 30, a
    // count of 45 stores 30 and -5 stores 0.
    const int32_t cap = std::max(0, weaponInt(world, held, clip ? "clipSize" : "maxAmmo"));
    (clip ? clipOf(world, inventory, held) : stockOf(world, inventory, held)) = std::clamp(count, 0, cap);
    return {};
}

Value getWeaponSlotAmmo(World& world, CallContext& c) { return getSlotCount(world, c, false); }
Value setWeaponSlotAmmo(World& world, CallContext& c) { return setSlotCount(world, c, false); }
Value getWeaponSlotClipAmmo(World& world, CallContext& c) { return getSlotCount(world, c, true); }
Value setWeaponSlotClipAmmo(World& world, CallContext& c) { return setSlotCount(world, c, true); }

Value getAmmoCount(World& world, CallContext& c) {
    Inventory& inventory = playerSelf(world, c).inventory;
    const std::string name = script::lower(c.arg(0).toString());
    // Unknown names and "none" read as 0 rather than throwing. Otherwise the result is stock plus
    // clip, saturated.
    if (name == "none" || !weapon(world, name)) return 0;
    return saturatedSum(stockOf(world, inventory, name), clipOf(world, inventory, name));
}

Value setWeaponClipAmmo(World& world, CallContext& c) {
    Inventory& inventory = playerSelf(world, c).inventory;
    const std::string name = checkedWeapon(world, c.arg(0));
    const int32_t count = c.arg(1).asInt();
    // Clamped like setSlotCount, but for any known weapon rather than only a slot's weapon.
    clipOf(world, inventory, name) = std::clamp(count, 0, std::max(0, weaponInt(world, name, "clipSize")));
    return {};
}

// Script names, in lower case, bound to their handlers by registerRows.
constexpr BuiltinRow kRows[] = {
    {"setorigin", setOrigin},
    {"setplayerangles", setPlayerAngles},
    {"giveweapon", giveWeaponCall},
    {"setautopickup", setAutoPickup},
    {"takeweapon", takeWeaponCall},
    {"takeallweapons", takeAllWeapons},
    {"hasweapon", hasWeapon},
    {"getcurrentweapon", getCurrentWeapon},
    {"switchtoweapon", switchToWeapon},
    {"switchtooffhand", switchToOffhand},
    {"getcurrentoffhand", getCurrentOffhand},
    {"givemaxammo", giveMaxAmmo},
    {"getfractionmaxammo", getFractionMaxAmmo},
    {"getfractionstartammo", getFractionStartAmmo},
    {"getweaponslotweapon", getWeaponSlotWeapon},
    {"setweaponslotweapon", setWeaponSlotWeapon},
    {"getweaponslotammo", getWeaponSlotAmmo},
    {"setweaponslotammo", setWeaponSlotAmmo},
    {"getweaponslotclipammo", getWeaponSlotClipAmmo},
    {"setweaponslotclipammo", setWeaponSlotClipAmmo},
    {"getammocount", getAmmoCount},
    {"setweaponclipammo", setWeaponClipAmmo},
};

}  // namespace

void registerInventoryBuiltins(World& world) { registerRows(world, kRows); }

}  // namespace tlm::game
