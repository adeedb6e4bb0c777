/*
 * Applies the damage that a gametype script settled on to a client's player, and kills a player by
 * suicide. finishPlayerDamage checks the amount and that the player is playing and alive, then
 * queues knockback. Unless god mode is set, it lowers health, updates the client's damage timer
 * and damage yaw, notifies "damage" and records damage feedback, and it calls mpPlayerDie once
 * health reaches 0 or below. For the world's local player, knockback and feedback go to world
 * state (outbox and combat); for every other client they go to its MpClient record.
 */
#include "game/mp/script_damage.hpp"

#include "game/combat/damage.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/mp/player_damage.hpp"
#include "game/turrets/mp_turret.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace tlm::game {

namespace {

using script::Value;

// After a hit, health never drops below this value, so a very large hit still leaves a bounded
// negative health.
constexpr int32_t kHealthFloor = -999;
constexpr int32_t kSuicideDamage = 100000;
// Damage flag: no knockback.
constexpr int32_t kNoKnockback = 4;

bool noKnockback(const Value& flags) {
    const std::optional<int32_t> bits = numberAsInt(flags);
    return bits && (*bits & kNoKnockback) != 0;
}

// The damage timer grows by timePerPoint per point dealt, up to maxTime; worked in double
// so that large settings or damage cannot overflow.
int32_t damageTimer(const World& world, int32_t current, int32_t dealt) {
    const double perPoint = static_cast<double>(world.cvarFloat("player_dmgtimer_timePerPoint", 100.0f));
    const double maxTime = std::trunc(static_cast<double>(world.cvarFloat("player_dmgtimer_maxTime", 750.0f)));
    // With the defaults (100 per point, max 750): from 0, a hit of 5 gives 500; a second hit of 5
    // gives 1000, which is capped to 750.
    const double grown = std::trunc(perPoint * static_cast<double>(dealt)) + static_cast<double>(current);
    return clampToInt32(std::min(grown, maxTime));
}

// The direction the damage came from, relative to the view yaw, in whole degrees.
float damageYaw(const Entity& player, const Value& direction) {
    double d = 0.0;
    if (direction.is<Vec3>()) {
        const Vec3& v = direction.asVector();
        // atan2 gives radians, which are turned into whole degrees here; a direction of (0,1,0)
        // gives 90.
        d = std::trunc(static_cast<double>(std::atan2(v[1], v[0]) * 180.0f / 3.1415927f));
    }
    const Value angles = player.object->get("angles");
    double view = angles.is<Vec3>() ? static_cast<double>(angles.asVector()[1]) : 0.0;
    // A negative view yaw is moved into 0..360 before the subtraction. A view of -90 becomes 270,
    // so damage from 90 gives -180.
    if (view < 0.0) view += 360.0;
    return static_cast<float>(d - std::trunc(view));
}

void remoteFeedback(MpClient& client, int32_t dealt, const Value& direction) {
    client.damageFeedback = clampToInt32(static_cast<double>(client.damageFeedback) + dealt);
    // A direction that is not a vector, or a zero vector, only sets the no-direction flag and
    // keeps the previous direction.
    if (!direction.is<Vec3>()) {
        client.damageFeedbackNoDir = true;
        return;
    }
    const Vec3& v = direction.asVector();
    if (v[0] != 0.0f || v[1] != 0.0f || v[2] != 0.0f) {
        client.damageFeedbackDir = v;
        client.damageFeedbackNoDir = false;
    } else {
        client.damageFeedbackNoDir = true;
    }
}

void localFeedback(World& world, const Entity& player, int32_t dealt, const Value& direction) {
    CombatState& combat = world.combat;
    combat.damageFeedbackAmount = clampToInt32(static_cast<double>(combat.damageFeedbackAmount) + dealt);
    // A zero or missing direction falls back to the player's own origin, with
    // damageFeedbackFromOrigin set.
    const Vec3 v = vectorOr0(direction);
    if (v[0] != 0.0f || v[1] != 0.0f || v[2] != 0.0f) {
        combat.damageFeedbackDirection = v;
        combat.damageFeedbackFromOrigin = false;
    } else {
        combat.damageFeedbackDirection = vectorOr0(player.object->get("origin"));
        combat.damageFeedbackFromOrigin = true;
    }
}

}  // namespace

Value finishPlayerDamage(World& world, script::CallContext& c) {
    const int32_t slot = mpSelfClient(world, c.self);
    MpClient& client = *mpClient(world, slot);
    Entity& player = *client.player;
    script::Object& o = *player.object;

    const std::optional<int32_t> asked = numberAsInt(c.arg(2));
    // An amount that is not a number, or is below 1, does nothing at all, not even knockback.
    if (!asked || *asked < 1) return {};
    const int32_t damage = *asked;
    const Value state = o.get("sessionstate");
    if (!state.is<std::string>() || state.asString() != "playing") return {};
    const int32_t health = o.get("health").asInt();
    if (health < 1) return {};

    const Value& direction = c.arg(7);
    const bool local = &player == world.player;
    // Knockback is queued before the god-mode check, so a player in god mode is still pushed. It
    // is skipped when flag bit 4 is set or the client is on a turret.
    if (!noKnockback(c.arg(3)) && !mpClientOnTurret(world, slot)) {
        const KnockbackHit hit{damage, vectorOr0(direction), false, true};
        if (local) {
            world.outbox.knockbackHits.push_back(hit);
        } else {
            client.knockbacks.push_back(hit);
        }
    }
    if (keys::kGodMode.get(o)) return {};

    // Demigod keeps the player alive at 1 health: with 30 health, a hit of 50 deals 29.
    const int32_t dealt = keys::kDemigod.get(o) && damage >= health ? health - 1 : damage;
    client.damageTimer = damageTimer(world, client.damageTimer, dealt);
    client.damageTimerStart = client.damageTimer;
    client.damageYaw = damageYaw(player, direction);
    // The subtraction is done in 64 bits so that health minus dealt cannot overflow.
    const int64_t left = int64_t{health} - dealt;
    o.set("health", static_cast<int32_t>(std::max<int64_t>(left, kHealthFloor)));

    Entity* inflictor = world.entityOf(c.arg(0));
    Entity* attacker = world.entityOf(c.arg(1));
    world.vm.notify(player.object, "damage", {Value(dealt), attackerValue(world, attacker)});
    if (local) {
        localFeedback(world, player, dealt, direction);
    } else {
        remoteFeedback(client, dealt, direction);
    }
    // Only a killing hit reaches mpPlayerDie. Argument 4 is the means of death, 5 is the weapon
    // and 8 is the hit location, which defaults to "none".
    if (left > 0) return {};
    const Value& location = c.arg(8);
    mpPlayerDie(world, player, inflictor, attacker, dealt, c.arg(4).toString(), weaponText(c.arg(5)),
                vectorOr0(direction), location.isUndefined() ? std::string("none") : location.toString());
    return {};
}

Value suicide(World& world, script::CallContext& c) {
    const int32_t slot = mpSelfClient(world, c.self);
    Entity& player = *mpClientEntity(world, slot);
    // Suicide on a player that is already dead does nothing. Otherwise health is set to 0 and the
    // player dies as its own inflictor and attacker.
    if (player.object->get("health").asInt() < 1) return {};
    player.object->set("health", int32_t{0});
    mpPlayerDie(world, player, &player, &player, kSuicideDamage, "MOD_SUICIDE", "none", Vec3{}, "none");
    return {};
}

}  // namespace tlm::game
