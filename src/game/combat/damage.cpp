/*
 * Routes every hurt in the world through damage(), which first drops hits on remote mirrors, on
 * undamageable targets, on immune vehicles, on seated players, under cheats and under god mode. It
 * then scales the hit and sends it to one of three ends: damageOther for plain entities,
 * mpPlayerDamage for multiplayer players, and damageBody for actors and single-player players.
 * damageBody and damageOther write the damage fields on the script object, notify "damage" and, on
 * death, "death". They also update the hit and kill marker times in the shared CombatState.
 * Markers are raised only for hits by the player or by the vehicle the player rides, and only on
 * targets whose team hitMarkerEnemies accepts.
 */
#include "game/combat/damage.hpp"

#include "game/ai/actor_think.hpp"
#include "game/ai/pain.hpp"

#include "game/combat/damage_feedback.hpp"
#include "game/combat/damage_triggers.hpp"
#include "game/combat/grenades.hpp"
#include "game/combat/hit_locations.hpp"
#include "game/combat/rockets.hpp"
#include "game/mp/mp_state.hpp"
#include "game/mp/player_damage.hpp"
#include "game/vehicles/vehicle_info.hpp"
#include "game/vehicles/vehicle_riders.hpp"
#include "game/weapons/items.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tlm::game {

namespace {

// The index in this array is the means-of-death number, so "MOD_HEAD_SHOT" is 8.
constexpr std::array<std::string_view, 15> kMeansOfDeath = {
    "MOD_UNKNOWN", "MOD_PISTOL_BULLET", "MOD_RIFLE_BULLET", "MOD_GRENADE",     "MOD_GRENADE_SPLASH",
    "MOD_PROJECTILE", "MOD_PROJECTILE_SPLASH", "MOD_MELEE", "MOD_HEAD_SHOT",   "MOD_CRUSH",
    "MOD_TELEFRAG",   "MOD_FALLING",           "MOD_SUICIDE", "MOD_TRIGGER_HURT", "MOD_EXPLOSIVE"};

// Death at the player's screen opens this long after it.
constexpr int64_t kDeathScreenDelay = 1700;
// Other entities' health goes no lower.
constexpr int32_t kHealthFloor = -999;

bool isZero(const Vec3& v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

// Grenades and projectiles, direct or splash.
bool isExplosionMod(int32_t mod) { return mod >= 3 && mod <= 6; }

std::string textField(const Entity& e, const char* key) { return e.object->get(key).toString(); }

// "damageweapon": the weapon the attacker carries, or a vehicle's turret weapon.
std::string attackerWeapon(const World& world, const Entity* attacker) {
    if (attacker == nullptr) return "none";
    if (attacker->vehicleState) {
        const VehicleInfo* info = attacker->vehicleState->info;
        return info != nullptr && !info->turretWeapon.empty() ? util::asciiLower(info->turretWeapon) : "none";
    }
    // The local player's weapon is read from "$weapon", and every other entity's from "weapon".
    return weaponText(attacker->object->get(attacker == world.player ? "$weapon" : "weapon"));
}

void notifyDamage(World& world, Entity& target, int32_t amount, Entity* attacker, const Vec3& direction,
                  const Vec3& point, const std::string& mod) {
    world.vm.notify(target.object, "damage",
                    {script::Value(amount), attackerValue(world, attacker), script::Value(direction),
                     script::Value(point), script::Value(mod)});
}

// A player seated in a vehicle other than artillery takes no damage.
bool ridingShielded(const World& world, const Entity& player) {
    // If player.vehicle resolves to nothing, or to an entity without vehicleState, the player is
    // not shielded.
    const Entity* vehicle = world.entityByNumber(player.vehicle);
    if (vehicle == nullptr || !vehicle->vehicleState) return false;
    const uint32_t flags = world.localInput.playerMoveFlags;
    // Shielding needs bit 0x20000 set and bit 0x80000 clear in the local move flags.
    if (!(flags & 0x20000u) || (flags & 0x80000u)) return false;
    const VehicleInfo* info = vehicle->vehicleState->info;
    // A vehicle with no info counts as non-artillery, so it shields.
    return info == nullptr || info->type != kVehicleArtillery;
}

// The part of a lethal hit that an actor in the scripted or negotiation state does not take
// unless it may die: it stays at 1 health and dies once the state ends.
int32_t damageArmour(World& world, Entity& actor, Entity* attacker, int32_t amount, const Vec3& direction,
                     const Vec3& point, const std::string& mod, bool hit) {
    const int64_t health = actor.object->get("health").asInt();
    // Only a hit that would kill (amount at least health) is trimmed, and only on an actor without
    // allowdeath that is in the scripted or negotiation state. With health 30 and amount 50 the
    // armour is 21, so 29 is taken and 1 health is left.
    if (amount < health || actor.object->get("allowdeath").truthy() || !scriptedOrNegotiating(actor.ai)) return 0;
    const int32_t armour = clampToInt32(static_cast<double>(amount) - static_cast<double>(health) + 1.0);
    if (armour <= 0) return 0;
    // delayedDeath marks the actor to die when its state ends; the hit-marker flag lets that later
    // death still raise the kill marker.
    actor.ai.delayedDeath = true;
    if (hit) actor.ai.delayedDeathHitMarker = true;
    world.vm.notify(actor.object, "damage_armor",
                    {script::Value(armour), attackerValue(world, attacker), script::Value(direction),
                     script::Value(point), script::Value(mod)});
    return armour;
}

// Players and actors: hit marker, log lines, feedback, fields, notifies, death.
void damageBody(World& world, Entity& target, Entity* attacker, int32_t amount, const Vec3& direction,
                const Vec3& point, const std::string& mod, const std::string& location, bool markerEligible,
                const std::string& playerTeam) {
    CombatState& combat = world.combat;
    script::Object& o = *target.object;
    // The hit marker is decided before armour and before health changes, using the target's alive
    // status at the time of the hit.
    const bool hit = world.isAlive(target) && target.isActor && markerEligible &&
                     hitMarkerEnemies(playerTeam, textField(target, "team"));
    if (target.isActor) {
        amount -= damageArmour(world, target, attacker, amount, direction, point, mod, hit);
        // An actor at 1 health in that state takes 0 from any hit: the whole amount is armour, and
        // the call returns with no field changes and no "damage" notify.
        if (amount == 0) return;
    }

    static const bool damageDebug = std::getenv("TLM_DMG_DEBUG") != nullptr;
    static const bool playerDamageLog = std::getenv("TLM_PLAYER_DMG_LOG") != nullptr;
    if (attacker != nullptr && attacker->isPlayer && damageDebug) {
        world.hooks.print("DBG player damage " + std::to_string(amount) + " to " +
                          util::escapeControlBytes(target.classname) + " (" + util::escapeControlBytes(mod) + ") at " +
                          std::to_string(world.levelTime));
    }
    if (target.isPlayer) {
        if (playerDamageLog) {
            const std::string from = attacker ? util::escapeControlBytes(attacker->classname) : "-";
            std::fprintf(stderr, "[pdmg %" PRId64 "] %d from #%d %s (%s)\n", world.levelTime, amount,
                         attacker ? attacker->number : -1, from.c_str(), util::escapeControlBytes(mod).c_str());
        }
        // Feedback adds up over hits and is clamped to the int32 range.
        combat.damageFeedbackAmount =
            clampToInt32(static_cast<double>(combat.damageFeedbackAmount) + static_cast<double>(amount));
        // With no direction, the target's origin is stored instead, and damageFeedbackFromOrigin
        // says so.
        if (!isZero(direction)) {
            combat.damageFeedbackDirection = direction;
            combat.damageFeedbackFromOrigin = false;
        } else {
            combat.damageFeedbackDirection = o.get("origin").asVector();
            combat.damageFeedbackFromOrigin = true;
        }
    }
    // Only the most recent attacker is kept for each target number.
    if (attacker != nullptr) combat.lastAttackers[target.number] = attacker->number;
    if (hit) combat.hitMarkerTime = world.levelTime;

    // Demigod caps the hit at health minus 1: health 10 and 25 damage become 9, leaving 1. At 1
    // health the hit becomes 0.
    if (keys::kDemigod.get(o)) {
        const int64_t health = o.get("health").asInt();
        amount = static_cast<int32_t>(std::min<int64_t>(amount, health - 1));
    }
    const int32_t health = clampToInt32(static_cast<double>(o.get("health").asInt()) - static_cast<double>(amount));
    o.set("health", health);
    o.set("damagetaken", amount);
    o.set("damagedir", direction);
    // damageyaw is the yaw in degrees of the reversed direction, pointing back toward where the
    // hit came from: direction (0,1,0) gives -90.
    const double yaw = std::atan2(-static_cast<double>(direction[1]), -static_cast<double>(direction[0])) * 180.0 /
                       3.14159265358979323846;
    o.set("damageyaw", static_cast<float>(yaw));
    o.set("damagelocation", location);
    o.set("damageweapon", attackerWeapon(world, attacker));
    // The notify comes after every field is written, so handlers see the new health and damage
    // fields.
    notifyDamage(world, target, amount, attacker, direction, point, mod);

    // Surviving actors get their pain reaction; surviving players need nothing more.
    if (health >= 1) {
        if (target.isActor) actorPain(world, target, attacker);
        return;
    }
    if (target.isActor) {
        ++combat.actorKills;
        // A kill marker needs this hit to qualify, or an earlier armoured hit to have set
        // delayedDeathHitMarker; that flag is cleared either way.
        if (hit || target.ai.delayedDeathHitMarker) {
            combat.killMarkerTime = world.levelTime;
            combat.hitMarkerTime = world.levelTime;
        }
        target.ai.delayedDeathHitMarker = false;
        world.vm.notify(target.object, "death", {attackerValue(world, attacker), script::Value(mod)});
        actorDie(world, target, attacker);
        return;
    }
    // Players other than world.player stop after the damage notify.
    if (&target != world.player) return;
    world.vm.notify(target.object, "death", {attackerValue(world, attacker)});
    const std::string killer =
        attacker ? attacker->classname + " " + textField(*attacker, "targetname") : std::string("world");
    world.hooks.print("player killed at " + std::to_string(world.levelTime) + " ms by " + killer + " (" + mod + ")");
    // The death screen is scheduled once; a death while one is already pending keeps the earlier
    // time.
    if (world.levelEnd.deathScreenDue < 0) world.levelEnd.deathScreenDue = world.levelTime + kDeathScreenDelay;
    dropDeadPlayerWeapon(world, target);
    combat.playerKilled = true;
    const Vec3 killerOrigin = attacker ? attacker->object->get("origin").asVector() : Vec3{};
    world.levelEnd.deathYaw = lookAtKillerYaw(o.get("origin").asVector(), killerOrigin, attacker == &target,
                                              o.get("angles").asVector()[1]);
}

// Anything else that takes damage through "$takedamage".
void damageOther(World& world, Entity& target, Entity* attacker, int32_t amount, const Vec3& direction,
                 const Vec3& point, const std::string& mod, bool markerEligible, const std::string& playerTeam) {
    CombatState& combat = world.combat;
    script::Object& o = *target.object;
    if (target.classname == "script_model") {
        const bool fake = keys::kFakeAi.get(o);
        // A script_model with kFakeAi raises markers only on hits before kDroneDown is set, and
        // such a hit also counts as a kill. Plain script models mark every qualifying hit.
        if ((!fake || !keys::kDroneDown.get(o)) && markerEligible &&
            hitMarkerEnemies(playerTeam, textField(target, "team"))) {
            combat.hitMarkerTime = world.levelTime;
            if (fake) combat.killMarkerTime = world.levelTime;
        }
        if (fake) keys::kDroneDown.set(o, true);
    }
    // A missing or non-number health counts as 0. The stored value is floored at kHealthFloor, but
    // the death test uses the unfloored result.
    const int64_t health = numberAsInt(o.get("health")).value_or(0) - int64_t{amount};
    o.set("health", static_cast<int32_t>(std::max<int64_t>(health, kHealthFloor)));
    notifyDamage(world, target, amount, attacker, direction, point, mod);
    // Every hit that leaves health at 0 or below notifies "death", not just the first one.
    if (health <= 0) {
        world.vm.notify(target.object, "death", {attackerValue(world, attacker), script::Value(mod)});
        // A vehicle with an owner unlinks that driver when it dies.
        if (target.vehicleState && target.vehicleState->owner >= 0)
            if (Entity* driver = world.entityByNumber(target.vehicleState->owner))
                unlinkPlayerFromVehicle(world, target, *driver);
    }
    // trigger_damage targets get the hit passed on after their health and notifies are updated.
    if (target.classname == "trigger_damage") triggerDamageHit(world, target, attacker, amount, mod);
}

}  // namespace

std::string weaponText(const script::Value& v) {
    return v.is<std::string>() && !v.asString().empty() ? v.asString() : std::string("none");
}

void installCombatHooks(World& world) {
    world.combat.hooks.damage = &damage;
    world.combat.hooks.spawnTriggerDamage = &spawnTriggerDamage;
}

int32_t modNumber(std::string_view name) {
    // The match is exact and case-sensitive: "mod_pistol_bullet" gives 0.
    const auto it = std::find(kMeansOfDeath.begin(), kMeansOfDeath.end(), name);
    return it == kMeansOfDeath.end() ? 0 : static_cast<int32_t>(it - kMeansOfDeath.begin());
}

bool isRemoteMirror(const World& world) { return world.mpState != nullptr && world.mpState->remoteMirror; }

bool takesDamage(const World& world, const Entity& e) {
    // Actors and players ignore "$takedamage"; being alive is enough.
    if (e.isActor || e.isPlayer) return world.isAlive(e);
    return !e.object->freed && !e.isSpawner && keys::kTakeDamage.value(*e.object).truthy();
}

bool canSee(World& world, const Entity& a, const Entity& b) {
    const Vec3 from = world.eyePosition(a);
    const Vec3 to = world.eyePosition(b);
    const TraceResult tr = world.collision.trace(from, to, {}, {}, 1, -1, false, false);
    return tr.fraction >= 0.999f;
}

script::Value attackerValue(World& world, const Entity* e) {
    if (e != nullptr) return script::Value(e->object);
    // The worldspawn object is made once and cached in CombatState, so every hit without an
    // attacker hands scripts the same object.
    script::ObjectPtr& worldspawn = world.combat.worldspawnObject;
    if (!worldspawn) {
        worldspawn = world.vm.newObject("worldspawn");
        worldspawn->set("origin", Vec3{});
        worldspawn->set("angles", Vec3{});
    }
    return script::Value(worldspawn);
}

std::string damageWeapon(World& world, const Entity* inflictor, const Entity* attacker) {
    const Entity* source = inflictor ? inflictor : attacker;
    if (source == nullptr) return "none";
    // The weapon is looked up as grenade state, then rocket state, then a turret's weapon, then
    // the entity's weapon key.
    if (const GrenadeState* grenade = grenadeStateOf(world, *source)) return grenade->weapon;
    if (const RocketState* rocket = rocketStateOf(world, *source)) return rocket->weapon;
    if (source->turret) return source->turret->weaponName;
    return weaponText(keys::kWeapon.value(*source->object));
}

void damage(World& world, Entity& target, Entity* attacker, int32_t amount, const Vec3& direction,
            const Vec3& point, const std::string& meansOfDeath, const std::string& hitLocation,
            int32_t damageFlags, Entity* inflictor) {
    // Each early return drops the whole hit, with no fields written and no notify.
    if (isRemoteMirror(world) || !takesDamage(world, target)) return;
    if (target.vehicleState && target.vehicleState->info &&
        vehicleIgnoresDamage(*target.vehicleState->info, modNumber(meansOfDeath), damageFlags))
        return;
    if (target.isPlayer && ridingShielded(world, target)) return;
    if (target.isActor) {
        // Actors scale by hit location before anything else; a result under 1 drops the hit.
        const float scaled = static_cast<float>(amount) * hitLocationMultiplier(world, attacker, hitLocation, nullptr);
        amount = clampToInt32(static_cast<double>(scaled));
        if (amount < 1) return;
    }
    if (&target == world.player) {
        // noclip or ufo drop every hit on the player, knockback included.
        if (world.cheats.noclip || world.cheats.ufo) return;
        // Knockback is queued in single player before the god-mode check, so a god-mode player is
        // still pushed; self marks splash from the player's own explosives.
        if (!world.isMultiplayer() && world.isAlive(target) && !world.turrets.player.onTurret() &&
            !isZero(direction)) {
            const bool self = attacker == &target && isExplosionMod(modNumber(meansOfDeath));
            world.outbox.knockbackHits.push_back(KnockbackHit{amount, direction, self, false});
        }
    }
    if (keys::kGodMode.get(*target.object)) return;
    // Any hit that gets past the gates does at least 1 damage.
    amount = std::max(amount, 1);

    // A hit can raise a marker only when the attacker is a player, or is the vehicle the local
    // player rides.
    const bool markerEligible =
        attacker != nullptr && (attacker->isPlayer || (attacker->vehicleState && world.player != nullptr &&
                                                       world.player->vehicle == attacker->number));
    const std::string playerTeam = world.player ? textField(*world.player, "team") : std::string();
    if (!target.isActor && !target.isPlayer) {
        damageOther(world, target, attacker, amount, direction, point, meansOfDeath, markerEligible, playerTeam);
        return;
    }
    // Multiplayer players are scaled by location here, using the attacker or else the inflictor,
    // and never reach damageBody.
    if (world.isMultiplayer() && target.isPlayer) {
        Entity* source = inflictor ? inflictor : attacker;
        const float scaled = static_cast<float>(amount) *
                             hitLocationMultiplier(world, attacker ? attacker : inflictor, hitLocation, source);
        const int32_t scaledAmount = clampToInt32(static_cast<double>(scaled));
        if (scaledAmount < 1) return;
        // Without an inflictor the attacker delivered the hit itself.
        mpPlayerDamage(world, target, source, attacker, scaledAmount, damageFlags, meansOfDeath,
                       damageWeapon(world, source, attacker), point, direction, hitLocation);
        return;
    }
    // Actors and single-player players go to damageBody with the amount already scaled and raised
    // to at least 1.
    damageBody(world, target, attacker, amount, direction, point, meansOfDeath, hitLocation, markerEligible,
               playerTeam);
}

}  // namespace tlm::game
