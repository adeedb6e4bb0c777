/*
 * Lets the world's player take weapon items, either by touch in a once-per-frame pass over live
 * entities or by use. Touching an owned weapon's item adds its rounds, up to the room the player
 * has, and leaves any rest on the item. Touching an unowned weapon gives the weapon with its
 * rounds. The use path gives only weapons not yet owned, and drops a primary weapon in the new
 * one's place when both primary slots are full. An item's rounds come from "$ammoStock" and
 * "$ammoClip", or are rolled from the weapon's drop range when it has none. Each pickup appends a
 * pickup event and plays a sound unless the pickup is remote.
 */
#include "game/weapons/pickup.hpp"

#include "game/weapons/inventory_ops.hpp"
#include "game/weapons/item_ammo.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <string>

namespace tlm::game {

namespace {

// Written to a swap-dropped item's "$groundent" when the used item's own value is not a number.
constexpr int32_t kPickupGroundNone = 2047;
// Separates a game message's reference from its argument.
constexpr char kGameMessageSeparator = '\x14';

// rfind from position 0 can match only at the start, so this is a prefix test that never scans the
// rest of the name.
bool isPickupWeaponClass(const std::string& classname) { return classname.rfind("weapon_", 0) == 0; }

// The item's weapon: the class name after "weapon_", lower-cased.
std::string itemWeaponName(const Entity& item) { return util::asciiLower(item.classname.substr(7)); }

// A weapon counts as offhand when its "offhandClass" is set to anything other than "none", in any
// letter case.
bool isOffhandWeapon(World& world, const std::string& weapon) {
    const std::string offhand = util::asciiLower(weaponField(world, weapon, "offhandClass"));
    return !offhand.empty() && offhand != "none";
}

bool isItemWeapon(World& world, const std::string& weapon) {
    return util::asciiLower(weaponField(world, weapon, "weaponClass")) == "item";
}

// 1 for a "primary" weapon, 2 for "primaryb", 0 otherwise.
int32_t primarySlotOf(World& world, const std::string& weapon) {
    const std::string slot = util::asciiLower(weaponField(world, weapon, "weaponSlot"));
    if (slot == "primary") return 1;
    if (slot == "primaryb") return 2;
    return 0;
}

// Reads without operator[], so a missing name reads as 0 and no entry is added to the map.
int32_t countIn(const std::map<std::string, int32_t>& counts, const std::string& name) {
    const auto it = counts.find(name);
    return it == counts.end() ? 0 : it->second;
}

void playPickupSound(World& world, const std::string& weapon, const char* key, bool ammoOnly) {
    // A remote pickup plays no sound but still raises its pickup event.
    if (world.weapons.remotePickup) return;
    const std::string alias = pickupSoundAlias(weaponField(world, weapon, key), ammoOnly, world.hooks.soundExists);
    world.startSound(alias, nullptr, nullptr, "", -1);
}

// A missing field, or one that is not a number, reads as 0.
int32_t intFieldOr0(const script::Object& o, const char* key) { return numberAsInt(o.get(key)).value_or(0); }

// Drops the weapon `dropped` as a resting item where `used` lies, with all of its rounds.
void dropForSwap(World& world, Inventory& inv, Entity& used, const std::string& dropped) {
    // The new item is a resting "weapon_" entity, so the touch pass can find it again on a later
    // frame.
    Entity* item = world.spawnEntity("weapon_" + dropped);
    script::Object& o = *item->object;
    const script::Object& from = *used.object;
    // These references point into the inventory. Zeroing them below moves the rounds onto the item
    // instead of copying them.
    int32_t& stock = inv.stock[weaponField(world, dropped, "ammoName")];
    int32_t& clip = inv.clip[weaponField(world, dropped, "clipName")];
    // A count of 0 is stored as -1. The touch pickup floors both values at 0, so such a count
    // gives no rounds there.
    o.set("$ammoStock", stock != 0 ? stock : int32_t{-1});
    o.set("$ammoClip", clip != 0 ? clip : int32_t{-1});
    stock = 0;
    clip = 0;
    const std::string model = weaponField(world, dropped, "worldModel");
    // The item keeps its class's default model when the weapon names no world model.
    if (!model.empty()) o.set("model", model);
    o.set("origin", from.get("origin"));
    const script::Value angles = from.get("angles");
    // The angles fall back to zero when the used item's angles are not a vector.
    o.set("angles", angles.is<Vec3>() ? angles.asVector() : Vec3{});
    if (from.get("spawnflags").isNumber()) o.set("spawnflags", from.get("spawnflags"));
    // Resets the trajectory so the item is at rest at its origin, with no velocity and no move
    // time.
    o.set("$trtype", int32_t{0});
    o.set("$trtime", 0.0f);
    o.set("$trduration", int32_t{0});
    o.set("$trbase", o.get("origin"));
    o.set("$trdelta", Vec3{});
    const script::Value ground = from.get("$groundent");
    o.set("$groundent", ground.isNumber() ? ground : script::Value(kPickupGroundNone));
}

}  // namespace

// The name is lower-cased, and the item and offhand flags are looked up at the time of the event.
void raisePickupEvent(World& world, const std::string& weapon, bool ammoOnly) {
    world.weapons.pickupEvents.push_back(
        {util::asciiLower(weapon), ammoOnly, isItemWeapon(world, weapon), isOffhandWeapon(world, weapon)});
}

void touchItems(World& world) {
    Entity* player = world.player;
    // The pass does nothing without auto pickup or a living player. It also stops when the
    // player's origin is not a vector.
    if (!world.weapons.autoPickup || !player || !world.isAlive(*player)) return;
    const script::Value playerOrigin = player->object->get("origin");
    if (!playerOrigin.is<Vec3>()) return;
    const Vec3 at = playerOrigin.asVector();
    // Scripts woken by a pickup may spawn entities: the length is read at every step.
    for (size_t i = 0; i < world.entityIndex.live.size(); ++i) {
        Entity& e = *world.entityIndex.live[i];
        // A freed entity is skipped, because an item freed earlier in this pass still sits in the
        // live list.
        if (e.object->freed || !isPickupWeaponClass(e.classname)) continue;
        // A weapon_ item whose weapon has no definition cannot be picked up by touch.
        if (!weapon(world, itemWeaponName(e))) continue;
        if (e.object->get("$notouch").truthy()) continue;
        const script::Value origin = e.object->get("origin");
        if (!origin.is<Vec3>()) continue;
        // The item is freed only when the touch used it up. A partly taken item stays with its
        // remaining counts.
        if (playerTouchesItem(at, origin.asVector()) && touchWeaponItem(world, e)) world.freeEntity(e);
    }
}

bool touchWeaponItem(World& world, Entity& item) {
    Entity& player = *world.player;
    script::Object& o = *item.object;
    // In multiplayer, an item with a numeric "$owner" keeps its dropper from taking it back until
    // the level time reaches "$ownerUntil".
    if (world.isMultiplayer() && o.get("$owner").isNumber()) {
        // The dropper cannot take his item back by touch before its time.
        if (intFieldOr0(o, "$owner") == player.number && world.levelTime < intFieldOr0(o, "$ownerUntil")) return false;
    }
    const std::string name = itemWeaponName(item);
    Inventory& inv = world.inventory(player);
    const bool owned = inv.owned.contains(name);
    const bool offhandOrItem = isOffhandWeapon(world, name) || isItemWeapon(world, name);
    const int32_t room = weaponRoom(world, inv, name);
    // The grab rule weighs the offhand or item class, ownership and room. A refusal leaves the
    // item untouched.
    if (!canGrabWeaponItem(offhandOrItem, owned, true, room)) return false;

    const int32_t clipSize = weaponInt(world, name, "clipSize");
    const int32_t maxAmmo = weaponInt(world, name, "maxAmmo");
    ItemAmmo carried;
    // An item with stored counts gives those counts. Otherwise its counts are rolled from
    // "dropAmmoMin" to "dropAmmoMax" on the shared combat random state, so each roll advances that
    // state.
    if (o.get("$ammoStock").isNumber()) {
        // A clip count that is no number reads as 0, as the use pickup reads it.
        carried = {intFieldOr0(o, "$ammoStock"), intFieldOr0(o, "$ammoClip")};
    } else {
        carried = resolveItemAmmo({0, 0}, weaponInt(world, name, "dropAmmoMin"), weaponInt(world, name, "dropAmmoMax"),
                                  clipSize, maxAmmo, world.combat.random.state);
    }
    // Negative counts, including the -1 written by a swap drop, floor to 0. The total saturates
    // instead of overflowing.
    int32_t inClip = std::max(0, carried.clip);
    int32_t inStock = std::max(0, carried.stock);
    const int32_t total = saturatedSum(inClip, inStock);
    const bool clipOnly = weaponInt(world, name, "clipOnly") != 0;
    const std::string ammoName = weaponField(world, name, "ammoName");
    const std::string clipName = weaponField(world, name, "clipName");

    bool usedUp = true;
    if (owned) {
        const int32_t take = std::min(total, room);
        // When the owned weapon has no room left, nothing is taken and the item stays.
        if (take < 1) return false;
        // A clip-only weapon adds to its clip counter, any other weapon to its stock counter.
        int32_t& counter = clipOnly ? inv.clip[clipName] : inv.stock[ammoName];
        counter = saturatedSum(counter, take);
        // For example, clip 8 plus stock 22 with room 10 gives take 10. Then usedUp is false and
        // the item keeps the counts that itemAmmoAfterPartial leaves.
        usedUp = room >= total;
        if (!usedUp) {
            const ItemAmmo left = itemAmmoAfterPartial(carried, take);
            o.set("$ammoStock", left.stock);
            o.set("$ammoClip", left.clip);
        }
        // The client message is a reference, the separator, and the weapon's display name.
        world.outbox.clientCommands.push_back(
            {"gm", std::string(clipOnly ? "GAME_PICKUP_CLIPONLY_AMMO" : "GAME_PICKUP_AMMO") + kGameMessageSeparator +
                       weaponField(world, name, "displayName")});
        playPickupSound(world, name, "ammoPickupSound", true);
        raisePickupEvent(world, name, true);
    } else {
        giveWeapon(world, inv, name);
        // Rounds above the clip size move to the stock: clip 40 with clip size 30 gives clip 30
        // and 10 more in stock.
        if (inClip > clipSize) {
            inStock = saturatedSum(inStock, static_cast<int64_t>(inClip) - clipSize);
            inClip = clipSize;
        }
        int32_t& clip = inv.clip[clipName];
        // The clip is set rather than added to, while the stock is added to. Both are then capped,
        // and the stock is capped only for weapons that are not clip-only.
        clip = inClip;
        int32_t& stock = inv.stock[ammoName];
        stock = saturatedSum(stock, inStock);
        if (!clipOnly) stock = std::min(stock, maxAmmo);
        clip = std::min(clip, clipSize);
        trimSharedAmmo(world, inv, name);
        playPickupSound(world, name, "pickupSound", false);
        raisePickupEvent(world, name, false);
    }
    // Both notifications are sent after the inventory has changed, whether the pickup gave
    // ammunition or a weapon.
    world.vm.notify(item.object, "trigger", {script::Value(player.object)});
    world.vm.notify(player.object, "pickup", {script::Value(item.object)});
    // A newly given weapon always uses up the item.
    return usedUp;
}

void pickUpWeaponItem(World& world, Entity& item) {
    const std::string name = itemWeaponName(item);
    if (!world.player || !weapon(world, name)) return;
    Entity& player = *world.player;
    // Scripts answering "touch" may free the item, and then nothing is given.
    world.vm.notify(item.object, "touch", {script::Value(player.object)});
    if (item.object->freed) return;
    Inventory& inv = world.inventory(player);
    // The use button never takes ammunition from an item.
    if (inv.owned.contains(name)) return;

    const int32_t slot = primarySlotOf(world, name);
    // The weapon is given directly when it is not a primary weapon, or when a primary slot is
    // still empty.
    if (slot == 0 || inv.primary.empty() || inv.primaryb.empty()) {
        giveWeapon(world, inv, name);
    } else {
        // Both primary slots are full: the weapon in hand of this slot goes, else the first
        // primary when the player has no rounds for the new weapon at all.
        const std::string inHand = util::asciiLower(player.object->get("$weapon").toString());
        std::string dropped;
        if (!inHand.empty() && inHand != "none" && inv.owned.contains(inHand) && primarySlotOf(world, inHand) == slot) {
            dropped = inHand;
        } else if (countIn(inv.stock, weaponField(world, name, "ammoName")) == 0 &&
                   countIn(inv.clip, weaponField(world, name, "clipName")) == 0) {
            dropped = inv.primary;
        }
        // With nothing to drop, only the message is sent and the item stays.
        if (dropped.empty()) {
            world.outbox.clientCommands.push_back({"gm", "GAME_CANT_GET_PRIMARY_WEAP_MESSAGE"});
            return;
        }
        // The drop happens before the weapon is taken, while the inventory counts still hold the
        // rounds that move onto the new item.
        dropForSwap(world, inv, item, dropped);
        // Recorded before the weapon is taken, so the new weapon goes into the slot the dropped
        // weapon held.
        const bool wasPrimary = inv.primary == dropped;
        takeWeapon(world, inv, dropped);
        if (dropped == inHand) player.object->set("$weapontaken", int32_t{1});
        giveWeapon(world, inv, name);
        std::string& target = wasPrimary ? inv.primary : inv.primaryb;
        // When giveWeapon placed the name elsewhere, it is cleared from every slot first, so it
        // ends up in the target slot alone.
        if (target != name) {
            for (std::string* held : {&inv.reservedWeapon, &inv.primary, &inv.primaryb})
                if (*held == name) held->clear();
            target = name;
        }
    }

    const script::Object& o = *item.object;
    const int32_t clipSize = weaponInt(world, name, "clipSize");
    const int32_t maxAmmo = weaponInt(world, name, "maxAmmo");
    const ItemAmmo given =
        resolveItemAmmo({intFieldOr0(o, "$ammoStock"), intFieldOr0(o, "$ammoClip")},
                        weaponInt(world, name, "dropAmmoMin"), weaponInt(world, name, "dropAmmoMax"), clipSize, maxAmmo,
                        world.combat.random.state);
    int32_t& clip = inv.clip[weaponField(world, name, "clipName")];
    int32_t& stock = inv.stock[weaponField(world, name, "ammoName")];
    // The clip gets at most its size and the overflow joins the stock: 40 rounds with clip size 30
    // gives clip 30 and 10 added to the stock.
    const int32_t rounds = std::max(0, given.clip);
    clip = std::min(rounds, clipSize);
    const int64_t extra = rounds > clipSize ? static_cast<int64_t>(rounds) - clipSize : 0;
    stock = saturatedSum(stock, extra + std::max(0, given.stock));
    if (weaponInt(world, name, "clipOnly") != 0) {
        // A clip-only weapon keeps what fits its clip and nothing beyond.
        const int64_t moved = std::min<int64_t>(stock, static_cast<int64_t>(clipSize) - clip);
        if (moved >= 1) clip = saturatedSum(clip, moved);
        stock = 0;
    }
    stock = std::min(stock, maxAmmo);
    clip = std::min(clip, clipSize);
    trimSharedAmmo(world, inv, name);
    // The new weapon is put in the player's hand before the sound and event.
    player.object->set("$weapon", name);
    playPickupSound(world, name, "pickupSound", false);
    raisePickupEvent(world, name, false);
    world.freeEntity(item);
}

// Does nothing without a player. The item gets the player's origin and falls or rests as its spawn
// decides.
void debugSpawnWeaponItem(World& world, std::string_view weapon) {
    if (!world.player) return;
    Entity* item = world.spawnEntity("weapon_" + util::asciiLower(weapon));
    item->object->set("origin", world.player->object->get("origin"));
}

}  // namespace tlm::game
