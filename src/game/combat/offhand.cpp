/*
 * Picks which owned weapon answers an offhand class, throws grenades, sets off a grenade in its
 * holder's hand, and finds the binoculars' definition. Each player* function forwards to its
 * client* twin with world.player and does nothing without one. clientOffhandFor reads counts
 * through the inventory maps' operator[], which adds zero entries, while peekPlayerOffhand uses
 * countOf on an inventory it only finds, and so adds nothing. A throw takes one round from a
 * player's clip, spawns the grenade, then adds the thrower's velocity along the throw to the
 * grenade's motion.
 */
#include "game/combat/offhand.hpp"

#include "game/combat/damage.hpp"
#include "game/combat/explosions.hpp"
#include "game/combat/grenades.hpp"
#include "game/combat/impacts.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <cmath>
#include <utility>

namespace tlm::game {

namespace {

constexpr int32_t kHandBlastSource = 2046;
constexpr int32_t kHandBlastEffectKind = 9;  // "grenade_explode"
constexpr int32_t kSuicideDamage = 100000;

}  // namespace

// Rounds in double before clamping: 2.5 s gives 2500 ms, and values past the 32-bit range are held
// at its ends.
int32_t fuseMilliseconds(float seconds) { return clampToInt32(std::round(static_cast<double>(seconds) * 1000.0)); }

namespace {

// The first owned weapon of the class whose clip and stock, as `count` reads them, are not 0.
template <typename Count>
std::string firstOffhand(World& world, const std::set<std::string>& owned, std::string_view offhandClass,
                         Count count) {
    const std::string wanted = util::asciiLower(offhandClass);
    // owned is a std::set, so names come in sorted order and the first match wins.
    for (const std::string& name : owned) {
        if (util::asciiLower(weaponField(world, name, "offhandClass")) != wanted) continue;
        // Counts are summed in 64 bits, so two large 32-bit counts cannot overflow; any sum other
        // than 0 picks the weapon.
        if (count(weaponField(world, name, "clipName"), weaponField(world, name, "ammoName")) != 0) return name;
    }
    return {};
}

}  // namespace

std::string clientOffhandFor(World& world, Entity& entity, std::string_view offhandClass) {
    // Only players have an inventory here, so any other entity gets no offhand.
    if (!entity.isPlayer) return {};
    Inventory& inventory = world.inventory(entity);
    // Looking a count up makes a zero one, as the inventory's own lookups do.
    return firstOffhand(world, inventory.owned, offhandClass, [&](const std::string& clip, const std::string& ammo) {
        return int64_t{inventory.clip[clip]} + int64_t{inventory.stock[ammo]};
    });
}

std::string peekPlayerOffhand(World& world, std::string_view offhandClass) {
    if (!world.player) return {};
    const auto found = world.weapons.inventories.find(world.player->number);
    if (found == world.weapons.inventories.end()) return {};
    const Inventory& inventory = found->second;
    return firstOffhand(world, inventory.owned, offhandClass, [&](const std::string& clip, const std::string& ammo) {
        return int64_t{countOf(inventory.clip, clip)} + int64_t{countOf(inventory.stock, ammo)};
    });
}

std::string playerOffhandFor(World& world, std::string_view offhandClass) {
    return world.player != nullptr ? clientOffhandFor(world, *world.player, offhandClass) : std::string();
}

void clientThrowGrenade(World& world, Entity& entity, const std::string& weapon, const Vec3& origin, const Vec3& angles,
                        const Vec3& throwerVelocity, int32_t fuseMs) {
    // Returns before any ammo is taken.
    if (!world.isAlive(entity) || isRemoteMirror(world)) return;
    if (entity.isPlayer) {
        int32_t& clip = world.inventory(entity).clip[weaponField(world, weapon, "clipName")];
        // Only a player's clip is charged; a clip at 0 stays at 0 and the grenade is still thrown.
        if (clip > 0) --clip;
    }
    const float pitch = angles[0] * kDegToRad;
    const float yaw = angles[1] * kDegToRad;
    // Pitch is positive looking down, so z is -sin(pitch). Example: angles (0, 90) give about (0,
    // 1, 0).
    const Vec3 forward{std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw), -std::sin(pitch)};
    const float speed = static_cast<float>(weaponInt(world, weapon, "projectileSpeed"));
    const float speedUp = static_cast<float>(weaponInt(world, weapon, "projectileSpeedUp"));
    // The upward speed is added whatever the aim: level aim at 600 with 200 up gives (600, 0,
    // 200).
    const Vec3 v = add(scale(forward, speed), Vec3{0.0f, 0.0f, speedUp});
    // A fuseMs other than 0 wins over the weapon's fuseTime.
    const int32_t fuse = fuseMs != 0 ? fuseMs : fuseMilliseconds(weaponFloat(world, weapon, "fuseTime"));

    Entity& grenade = spawnGrenade(world, &entity, weapon, origin, v, fuse);
    const float len = length(v);
    // A zero velocity has no direction, so none of the thrower's velocity is added.
    if (len > 0.0f) {
        const Vec3 d = scale(v, 1.0f / len);
        GrenadeState& g = *grenadeStateOf(world, grenade);
        // Adds only the part of the thrower's velocity along the throw: running forward at 100
        // adds 100, strafing sideways adds 0.
        g.motionDelta = add(g.motionDelta, scale(d, dot(d, throwerVelocity)));
    }
}

void playerThrowGrenade(World& world, const std::string& weapon, const Vec3& origin, const Vec3& angles,
                        const Vec3& throwerVelocity, int32_t fuseMs) {
    if (world.player != nullptr) clientThrowGrenade(world, *world.player, weapon, origin, angles, throwerVelocity, fuseMs);
}

void clientGrenadeInHand(World& world, Entity& entity, const Vec3& origin, const std::string& weapon) {
    if (!world.isAlive(entity)) return;
    const script::Value field = entity.object->get("origin");
    // The sound and effect use the entity's script origin when it is a vector; the blast and the
    // suicide damage use the origin passed in.
    const Vec3 at = field.is<Vec3>() ? field.asVector() : origin;
    world.startSound("grenade_explode_default", &at, {}, {}, kHandBlastSource);
    std::string fx = impactEffect(world, kHandBlastEffectKind, 0);
    if (!fx.empty()) {
        FxEvent event;
        event.name = std::move(fx);
        event.origin = at;
        event.direction = {0.0f, 0.0f, 1.0f};
        world.outbox.fxEvents.push_back(std::move(event));
    }
    ++world.combat.grenadeExplosions;

    // With no weapon there is only the sound and the effect, with no splash.
    if (!weapon.empty()) {
        const float inner = weaponFloat(world, weapon, "explosionInnerDamage");
        if (inner != 0.0f) {
            radiusDamage(world, origin, &entity, inner, weaponFloat(world, weapon, "explosionOuterDamage"),
                         weaponFloat(world, weapon, "explosionRadius"), &entity, "MOD_GRENADE_SPLASH", nullptr);
        }
    }
    const script::Object& o = *entity.object;
    if (world.isAlive(entity) && !keys::kGodMode.get(o) && !keys::kDemigod.get(o))
        damage(world, entity, &entity, kSuicideDamage, Vec3{}, origin, "MOD_SUICIDE", "none", 0, nullptr);
}

void playerGrenadeInHand(World& world, const Vec3& origin, const std::string& weapon) {
    if (world.player != nullptr) clientGrenadeInHand(world, *world.player, origin, weapon);
}

void notifyPlayer(World& world, const std::string& name) {
    if (world.player != nullptr) world.vm.notify(world.player->object, name, {});
}

std::shared_ptr<const WeaponDef> binocularWeapon(World& world) {
    const std::string* best = nullptr;
    std::shared_ptr<const WeaponDef> found;
    for (const auto& [name, def] : world.weapons.definitions) {
        // Keeps the smallest matching name by skipping every name not below the best so far, so
        // the result does not depend on the map's order.
        if (!def || (best != nullptr && name >= *best)) continue;
        const auto type = def->find("weapontype");
        // The value must equal "binoculars" exactly, unlike the offhand class, which is compared
        // lowercased.
        if (type == def->end() || type->second != "binoculars") continue;
        best = &name;
        found = def;
    }
    return found;
}

}  // namespace tlm::game
