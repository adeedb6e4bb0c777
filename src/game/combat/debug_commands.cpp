/*
 * Test-tool helpers that set up game situations through the same entry points normal play uses.
 * They spawn weapon items and pick them up by use, read or set the player's ammo, and find a spot
 * where a player box touches a trigger. They also pick a use target, deal explosive damage, and
 * stage a vehicle collision or a turret rocket. debugSetClip, debugAmmo and debugUseTarget return
 * early without a player, while debugSpawnItem and debugUseWeaponItem fall back to the world
 * origin.
 */
#include "game/combat/debug_commands.hpp"

#include "game/combat/damage.hpp"
#include "game/combat/rockets.hpp"
#include "game/vehicles/vehicle_touch.hpp"
#include "game/weapons/inventory.hpp"
#include "game/weapons/pickup.hpp"
#include "game/weapons/use_targets.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/world.hpp"

#include <array>

namespace tlm::game {
namespace {

constexpr float kDebugBoxHalf = 15.0f;

float debugNumberField(const script::Value& v) { return v.isNumber() ? v.asFloat() : 0.0f; }

bool debugBoxTouches(World& world, const Entity& trigger, const Vec3& at, float height) {
    // The box is 30 units wide in x and y, centred on the point, with its bottom at the point's
    // height, as for a player standing there.
    const Vec3 mins{at[0] - kDebugBoxHalf, at[1] - kDebugBoxHalf, at[2]};
    const Vec3 maxs{at[0] + kDebugBoxHalf, at[1] + kDebugBoxHalf, at[2] + height};
    return world.triggerContact(trigger, mins, maxs);
}

// Indexed by the player's number, so callers check world.player first.
Inventory& debugInventory(World& world) { return world.weapons.inventories[world.player->number]; }

}  // namespace

void debugSpawnItem(World& world, const std::string& weapon) {
    const Vec3 origin = world.player ? vectorOr0(world.player->object->get("origin")) : Vec3{};
    Entity* e = world.spawnEntity("weapon_" + weapon);
    e->object->set("origin", origin);
}

Entity* debugSpawnWeaponItem(World& world, const std::string& weapon, const Vec3& origin, const Vec3& angles) {
    Entity* e = world.spawnEntity("weapon_" + weapon);
    e->object->set("origin", origin);
    e->object->set("angles", angles);
    return e;
}

Entity* debugUseItem(World& world, Entity& item) {
    const size_t before = world.entities.size();
    pickUpWeaponItem(world, item);
    // A weapon dropped in exchange appears as a new entity at the end of the list, so list growth
    // is how it is found. Without growth the result is null.
    return world.entities.size() > before ? world.entities.back().get() : nullptr;
}

Entity* debugUseWeaponItem(World& world, const std::string& weapon, int32_t stock, int32_t clip) {
    const Vec3 origin = world.player ? vectorOr0(world.player->object->get("origin")) : Vec3{};
    Entity* item = world.spawnEntity("weapon_" + weapon);
    item->object->set("origin", origin);
    // A value of 0 leaves the item's own ammo as spawned.
    if (stock != 0) item->object->set("$ammoStock", stock);
    if (clip != 0) item->object->set("$ammoClip", clip);
    return debugUseItem(world, *item);
}

void debugSetClip(World& world, const std::string& weapon, int32_t count) {
    if (!world.player) return;
    debugInventory(world).clip[weaponField(world, weapon, "clipName")] = count;
}

std::pair<int32_t, int32_t> debugAmmo(World& world, const std::string& weapon) {
    if (!world.player) return {0, 0};
    Inventory& inv = debugInventory(world);
    const int32_t stock = inv.stock[weaponField(world, weapon, "ammoName")];
    const int32_t clip = inv.clip[weaponField(world, weapon, "clipName")];
    return {stock, clip};
}

bool debugTriggerEntryPoint(World& world, const Entity& trigger, Vec3& out) {
    const script::Value at = trigger.object->get("origin");
    const Vec3 o = at.is<Vec3>() ? at.asVector() : Vec3{};
    Vec3 mins{}, maxs{};
    if (trigger.classname == "trigger_radius") {
        // A radius trigger is treated as the square box around its cylinder, reaching from its
        // origin up by "height".
        const float r = debugNumberField(trigger.object->get("radius"));
        const float h = debugNumberField(trigger.object->get("height"));
        mins = {o[0] - r, o[1] - r, o[2]};
        maxs = {o[0] + r, o[1] + r, o[2] + h};
    } else {
        const script::Value model = trigger.object->get("model");
        // Brush triggers use their model's bounds moved by the origin; without a model or bounds
        // no point is found.
        if (!model.is<std::string>() || !world.submodelBounds(model.asString(), mins, maxs)) return false;
        mins = add(mins, o);
        maxs = add(maxs, o);
    }
    const float height = world.playerBoxHeight();
    // Three box bottoms are tried: 1 unit above the floor, centred in the height, and with the box
    // top 1 unit below the ceiling.
    const std::array<float, 3> bottoms{mins[2] + 1.0f, (mins[2] + maxs[2]) / 2.0f - height / 2.0f,
                                       maxs[2] - height - 1.0f};
    // The grid is refined to 1, 2, 4 and 8 cells per side, and each cell's centre is tried, so the
    // middle comes first. With n = 2, x sits at a quarter and three quarters of the width. At most
    // 85 columns times 3 heights, 255 tests, run before giving up.
    for (int n = 1; n <= 8; n *= 2) {
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                const float x = mins[0] + (static_cast<float>(i) + 0.5f) * (maxs[0] - mins[0]) / static_cast<float>(n);
                const float y = mins[1] + (static_cast<float>(j) + 0.5f) * (maxs[1] - mins[1]) / static_cast<float>(n);
                for (const float z : bottoms) {
                    if (!debugBoxTouches(world, trigger, {x, y, z}, height)) continue;
                    out = {x, y, z};
                    return true;
                }
            }
        }
    }
    return false;
}

Entity* debugUseTarget(World& world, const Vec3& eye, const Vec3& view) {
    if (!world.player) return nullptr;
    const std::vector<UseCandidate> found = scanUsables(world, eye, view);
    // Takes the first candidate in scanUsables' order.
    return found.empty() ? nullptr : found.front().entity;
}

bool debugTriggerTouches(World& world, const Entity& trigger, const Vec3& point) {
    return debugBoxTouches(world, trigger, point, world.playerBoxHeight());
}

void debugDamage(World& world, Entity& target, int32_t amount) {
    // The player is the attacker; the push points straight up and the damage lands at the target's
    // origin.
    damage(world, target, world.player, amount, Vec3{0, 0, 1}, vectorOr0(target.object->get("origin")),
           "MOD_EXPLOSIVE", "none", 0, nullptr);
}

void debugVehicleTouch(World& world, Entity& vehicle, Entity& victim) {
    if (!vehicle.vehicleState) return;
    VehicleState& s = *vehicle.vehicleState;
    const Vec3 start = vectorOr0(vehicle.object->get("origin"));
    // The vehicle is placed 100 units on -x of the victim and moves along +x at 400, so the touch
    // sees a head-on hit at that speed.
    vehicle.object->set("origin", add(vectorOr0(victim.object->get("origin")), Vec3{-100.0f, 0.0f, 0.0f}));
    s.velocity = {400.0f, 0.0f, 0.0f};
    s.speed = s.freeSpeed = 400.0f;
    vehicleTouchDamage(world, vehicle, victim);
    // Afterwards velocity and both speeds are set to 0, not to their earlier values, and the
    // origin is put back.
    s.velocity = {};
    s.speed = s.freeSpeed = 0.0f;
    vehicle.object->set("origin", start);
}

void debugVehicleRocket(World& world, Entity& vehicle, const Entity& target) {
    if (!vehicle.vehicleState || vehicle.vehicleState->info == nullptr) return;
    const std::string& weapon = vehicle.vehicleState->info->turretWeapon;
    if (weapon.empty()) return;
    // The rocket starts 300 units on -x of the target and 40 units up, and flies along +x.
    spawnRocket(world, &vehicle, weapon, add(vectorOr0(target.object->get("origin")), Vec3{-300.0f, 0.0f, 40.0f}),
                Vec3{1.0f, 0.0f, 0.0f});
}

}  // namespace tlm::game
