/*
 * Keeps each player's Inventory consistent. Weapon names are stored lowercased in the owned set.
 * The slot members are filled by giveWeapon and cleared by takeWeapon. The stock and clip maps
 * hold counts keyed by each weapon's ammoName and clipName fields. Weapons sharing a
 * sharedAmmoCapName are capped as one group by weaponRoom and trimSharedAmmo, and saturatedSum
 * keeps every combined count in the int32 range.
 */
#include "game/weapons/inventory_ops.hpp"

#include "game/weapons/weapon_cache.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <limits>
#include <set>

namespace tlm::game {

namespace {

std::string lowerField(World& world, std::string_view weapon, std::string_view key) {
    return script::lower(weaponField(world, weapon, key));
}

bool isClipOnly(World& world, std::string_view weapon) { return weaponInt(world, weapon, "clipOnly") != 0; }

// A count without inserting an entry.
int32_t peek(const std::map<std::string, int32_t>& table, const std::string& name) {
    // An absent name reads as 0, so const inventories can be queried.
    auto it = table.find(name);
    return it == table.end() ? 0 : it->second;
}

// Rounds the weapon can still fire: its reserve stock plus its loaded clip.
int32_t ammoOf(World& world, const Inventory& inventory, std::string_view weapon) {
    return saturatedSum(peek(inventory.stock, weaponField(world, weapon, "ammoName")),
                        peek(inventory.clip, weaponField(world, weapon, "clipName")));
}

}  // namespace

// The sum is taken in 64 bits and then clamped, so saturatedSum(INT32_MAX, 1) gives INT32_MAX and
// saturatedSum(5, -7) gives -2.
int32_t saturatedSum(int64_t a, int64_t b) {
    const int64_t sum = a + b;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

bool giveWeapon(World& world, Inventory& inventory, std::string_view weapon) {
    const std::string name = script::lower(weapon);
    if (inventory.owned.count(name) != 0) return false;
    const std::string weaponClass = lowerField(world, name, "weaponClass");
    // Rejected classes return before anything is inserted.
    if (weaponClass == "turret" || weaponClass == "non-player") return false;
    inventory.owned.insert(name);
    // Items are owned but take no slot and pull in no alternate weapons.
    if (weaponClass == "item") return true;

    const std::string offhandClass = lowerField(world, name, "offhandClass");
    // Only the first offhand weapon is selected. Offhand weapons return before the alternate chain
    // below.
    if (!offhandClass.empty() && offhandClass != "none") {
        if (inventory.offhand.empty()) inventory.offhand = name;
        return true;
    }
    const std::string slot = lowerField(world, name, "weaponSlot");
    // The first primary-slot weapon fills primary and the second fills primaryb. Any further one
    // is owned without a slot.
    if (slot == "primary" || slot == "primaryb") {
        if (inventory.primary.empty()) {
            inventory.primary = name;
        } else if (inventory.primaryb.empty()) {
            inventory.primaryb = name;
        }
    }
    // Owns each link of the altWeapon chain. It stops at an empty name or at the first link
    // already owned, which also ends cycles such as A to B to A.
    for (std::string alt = lowerField(world, name, "altWeapon"); !alt.empty();
         alt = lowerField(world, alt, "altWeapon")) {
        if (!inventory.owned.insert(alt).second) break;
    }
    return true;
}

void takeWeapon(World&, Inventory& inventory, std::string_view weapon) {
    const std::string name = script::lower(weapon);
    if (inventory.owned.erase(name) == 0) return;
    for (std::string* member : {&inventory.reservedWeapon, &inventory.primary, &inventory.primaryb, &inventory.offhand})
        if (*member == name) member->clear();
}

void fillClip(World& world, Inventory& inventory, std::string_view weapon) {
    int32_t& stock = inventory.stock[weaponField(world, weapon, "ammoName")];
    int32_t& clip = inventory.clip[weaponField(world, weapon, "clipName")];
    // Moves the lesser of the stock and the clip's free space. With clipSize 30, clip 12 and stock
    // 50, 18 rounds move, leaving stock 32 and clip 30.
    const int32_t move = std::min(stock, saturatedSum(weaponInt(world, weapon, "clipSize"), -int64_t{clip}));
    if (move < 1) return;
    stock -= move;
    clip = saturatedSum(clip, move);
}

void addAmmo(World& world, Inventory& inventory, std::string_view weapon, int32_t amount, bool fill) {
    int32_t& stock = inventory.stock[weaponField(world, weapon, "ammoName")];
    stock = saturatedSum(stock, amount);
    // A clip-only weapon keeps no reserve: it is given, the rounds go into its clip, and the rest
    // is dropped. std::map references stay valid across the inserts inside these calls.
    if (isClipOnly(world, weapon)) {
        giveWeapon(world, inventory, weapon);
        fillClip(world, inventory, weapon);
        stock = 0;
    } else {
        if (fill) fillClip(world, inventory, weapon);
        // With maxAmmo 90, stock 80 and amount 20, the stock becomes 100 and is then capped to 90.
        stock = std::min(stock, weaponInt(world, weapon, "maxAmmo"));
    }
    int32_t& clip = inventory.clip[weaponField(world, weapon, "clipName")];
    clip = std::min(clip, weaponInt(world, weapon, "clipSize"));
}

std::string outOfAmmoSwitch(World& world, const Inventory& inventory, std::string_view current) {
    // A slot-stackable weapon first looks for another stackable weapon in the same weaponSlot that
    // has rounds left.
    if (weaponInt(world, current, "slotStackable") != 0) {
        const std::string slot = weaponField(world, current, "weaponSlot");
        for (const std::string& w : inventory.owned) {
            if (w == current || weaponField(world, w, "weaponSlot") != slot) continue;
            if (weaponInt(world, w, "slotStackable") != 0 && ammoOf(world, inventory, w) > 0) return w;
        }
    }
    // Otherwise the pick is primary, then primaryb, as long as it is not current and has a round.
    for (const std::string* slotWeapon : {&inventory.primary, &inventory.primaryb}) {
        if (!slotWeapon->empty() && *slotWeapon != current && ammoOf(world, inventory, *slotWeapon) >= 1)
            return *slotWeapon;
    }
    return {};
}

int32_t weaponRoom(World& world, Inventory& inventory, std::string_view weapon) {
    int32_t room = isClipOnly(world, weapon)
                       ? saturatedSum(weaponInt(world, weapon, "clipSize"),
                                      -int64_t{inventory.clip[weaponField(world, weapon, "clipName")]})
                       : saturatedSum(weaponInt(world, weapon, "maxAmmo"),
                                      -int64_t{inventory.stock[weaponField(world, weapon, "ammoName")]});
    const std::string group = weaponField(world, weapon, "sharedAmmoCapName");
    if (group.empty()) return room;
    // Each distinct clipName is counted once: its clip, plus the stock for weapons that are not
    // clip-only. With cap 10, one weapon holding clip 3 and stock 4 and a clip-only one with clip
    // 2 give sum 9, so the result is at most 1.
    int64_t sum = 0;
    std::set<std::string> clipsSeen;
    for (const std::string& w : inventory.owned) {
        if (weaponField(world, w, "sharedAmmoCapName") != group) continue;
        const std::string clipName = weaponField(world, w, "clipName");
        if (!clipsSeen.insert(clipName).second) continue;
        sum += inventory.clip[clipName];
        if (!isClipOnly(world, w)) sum += inventory.stock[weaponField(world, w, "ammoName")];
    }
    return std::min(room, saturatedSum(weaponInt(world, weapon, "sharedAmmoCap"), -sum));
}

void trimSharedAmmo(World& world, Inventory& inventory, std::string_view weapon) {
    if (weaponField(world, weapon, "sharedAmmoCapName").empty()) return;
    const int32_t room = weaponRoom(world, inventory, weapon);
    if (room >= 0) return;
    // A negative room is the excess over the cap. A clip-only weapon loses it from its clip and is
    // taken once the clip is empty. Other weapons lose it from stock, floored at 0, and room -3
    // with stock 2 leaves stock 0.
    if (isClipOnly(world, weapon)) {
        int32_t& clip = inventory.clip[weaponField(world, weapon, "clipName")];
        clip = saturatedSum(clip, room);
        if (clip <= 0) {
            clip = 0;
            takeWeapon(world, inventory, weapon);
        }
    } else {
        int32_t& stock = inventory.stock[weaponField(world, weapon, "ammoName")];
        stock = std::max(0, saturatedSum(stock, room));
    }
}

int32_t hudStock(World& world, const Inventory& inventory, std::string_view weapon) {
    const std::string group = weaponField(world, weapon, "sharedAmmoCapName");
    if (group.empty()) {
        return isClipOnly(world, weapon) ? countOf(inventory.clip, weaponField(world, weapon, "clipName"))
                                         : countOf(inventory.stock, weaponField(world, weapon, "ammoName"));
    }
    // In a group, clip-only weapons add their clip and other weapons add their stock, each name
    // once. Unlike weaponRoom, clips of weapons that are not clip-only are left out.
    int64_t sum = 0;
    std::set<std::string> clipsSeen;
    std::set<std::string> ammoSeen;
    for (const std::string& w : inventory.owned) {
        if (weaponField(world, w, "sharedAmmoCapName") != group) continue;
        if (isClipOnly(world, w)) {
            const std::string clipName = weaponField(world, w, "clipName");
            if (clipsSeen.insert(clipName).second) sum += countOf(inventory.clip, clipName);
        } else {
            const std::string ammoName = weaponField(world, w, "ammoName");
            if (ammoSeen.insert(ammoName).second) sum += countOf(inventory.stock, ammoName);
        }
    }
    return saturatedSum(sum, 0);
}

int32_t hudGroupStock(World& world, const std::string& weapon) {
    // The owned check is an exact match, so the name must be in the lowercased form that
    // giveWeapon stores.
    if (world.player == nullptr || weaponField(world, weapon, "sharedAmmoCapName").empty()) return -1;
    // Read only: the HUD asks every frame and must not add an inventory or counts.
    const auto found = world.weapons.inventories.find(world.player->number);
    if (found == world.weapons.inventories.end() || found->second.owned.count(weapon) == 0) return -1;
    return hudStock(world, found->second, weapon);
}

void logLoadout(World& world, script::CallContext& ctx, const char* builtin, const std::string& detail) {
    std::vector<LoadoutEvent>& log = world.weapons.loadoutLog;
    if (log.size() >= kMaxLoadoutLog) return;
    std::string location = "?";
    const std::string trace = world.vm.backtrace(ctx.thread);
    // The location is the text after the last " < ", cut before " [self" and " {". The trace "a <
    // f:3 [self 1]" gives "f:3", and a trace without " < " keeps "?".
    const size_t last = trace.rfind(" < ");
    if (last != std::string::npos) {
        location = trace.substr(last + 3);
        location = location.substr(0, location.find(" [self"));
        location = location.substr(0, location.find(" {"));
    }
    log.push_back({world.levelTime, builtin, detail, location});
}

}  // namespace tlm::game
