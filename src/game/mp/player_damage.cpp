/*
 * Hands multiplayer hits and deaths to the gametype's script callbacks, recording the last
 * attacker and informing bot code first. For the local player's death it stores a whole-degree yaw
 * facing the killer. The slot functions look clients up through mpClient, so a bad slot does
 * nothing, returns nothing or reports invisible. Debug damage goes through the general damage
 * entry and runs its scripts at once, and HUD visibility follows the watched client during a
 * killcam.
 */
#include "game/mp/player_damage.hpp"

#include "game/bots/bot_combat.hpp"
#include "game/combat/damage.hpp"
#include "game/killcam/client_events.hpp"
#include "game/killcam/killcam_pass.hpp"
#include "game/mp/body_anim.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"

#include <cmath>
#include <utility>

namespace tlm::game {

namespace {

using script::Value;

// Exact comparison; -0.0 also counts as zero.
bool isZero(const Vec3& v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

// A zero direction reaches the callbacks as undefined.
Value directionValue(const Vec3& direction) { return isZero(direction) ? Value() : Value(direction); }

// Any other value, including a non-string one, counts as not playing.
bool playing(const Entity& e) {
    const Value state = e.object->get("sessionstate");
    return state.is<std::string>() && state.asString() == "playing";
}

// The y component of the entity's "angles"; 0 when that is no vector.
double ownYaw(const Entity& e) {
    const Value angles = e.object->get("angles");
    return angles.is<Vec3>() ? static_cast<double>(angles.asVector()[1]) : 0.0;
}

}  // namespace

// buttons holds the latest command's bits; pressedButtons gathers every bit set since its consumer
// last cleared it.
void mpSetButtons(World& world, int32_t slot, uint32_t bits) {
    if (MpClient* client = mpClient(world, slot)) {
        client->buttons = bits;
        client->pressedButtons |= bits;
    }
}

// Returns the list and leaves an empty one behind.
std::vector<KnockbackHit> mpTakeKnockbacks(World& world, int32_t slot) {
    MpClient* client = mpClient(world, slot);
    if (!client) return {};
    return std::exchange(client->knockbacks, {});
}

// Hits count only on a begun (state 2) client that is playing, with positive damage. The last
// attacker is recorded before the bot hook and callback run, so both can read it; a null inflictor
// reaches the callback as undefined.
void mpPlayerDamage(World& world, Entity& victim, Entity* inflictor, Entity* attacker, int32_t damage,
                    int32_t damageFlags, const std::string& meansOfDeath, const std::string& weapon,
                    const Vec3& point, const Vec3& direction, const std::string& hitLocation) {
    const MpClient* client = mpClient(world, mpClientOf(world, &victim));
    if (!client || client->state != 2 || !playing(victim) || damage <= 0) return;
    if (attacker) world.combat.lastAttackers[victim.number] = attacker->number;
    mpBotOnDamage(world, victim, attacker, meansOfDeath, false);
    world.vm.start(kCallbackScript, "CodeCallback_PlayerDamage",
                   {inflictor ? attackerValue(world, inflictor) : Value(), attackerValue(world, attacker),
                    Value(damage), Value(damageFlags), Value(meansOfDeath), Value(weapon), Value(point),
                    directionValue(direction), Value(hitLocation), Value(int32_t{0})},
                   Value(victim.object));
}

// Unlike the damage entry this checks no client state. "death" is notified before the bot hook,
// and the death animation is chosen before the callback so it is passed as its last argument; the
// yaw is stored only for world.player.
void mpPlayerDie(World& world, Entity& victim, Entity* inflictor, Entity* attacker, int32_t damage,
                 const std::string& meansOfDeath, const std::string& weapon, const Vec3& direction,
                 const std::string& hitLocation) {
    world.vm.notify(victim.object, "death", {attackerValue(world, attacker)});
    mpBotOnDamage(world, victim, attacker, meansOfDeath, true);
    const int32_t deathAnim = mpDeathAnim(world, victim);
    if (&victim == world.player) world.levelEnd.deathYaw = mpDeadYaw(world, victim, inflictor, attacker);
    world.vm.start(kCallbackScript, "CodeCallback_PlayerKilled",
                   {attackerValue(world, inflictor), attackerValue(world, attacker), Value(damage),
                    Value(meansOfDeath), Value(weapon), directionValue(direction), Value(hitLocation),
                    Value(int32_t{0}), Value(deathAnim)},
                   Value(victim.object));
}

// The killer is the attacker unless null or the victim, else the inflictor unless it is the
// victim. Killer at dx = -1, dy = -1: atan2 gives -135, plus 360 is 225. Without a killer or
// origin vectors the own yaw is kept, not normalized; coinciding x and y give 0. trunc rounds
// toward zero, 44.9 to 44.
float mpDeadYaw(const World&, const Entity& victim, const Entity* inflictor, const Entity* attacker) {
    const Entity* killer = attacker;
    if (!killer || killer == &victim) killer = inflictor == &victim ? nullptr : inflictor;
    double yaw = ownYaw(victim);
    if (killer) {
        const Value from = victim.object->get("origin");
        const Value to = killer->object->get("origin");
        if (from.is<Vec3>() && to.is<Vec3>()) {
            const double dx = static_cast<double>(to.asVector()[0]) - static_cast<double>(from.asVector()[0]);
            const double dy = static_cast<double>(to.asVector()[1]) - static_cast<double>(from.asVector()[1]);
            yaw = 0.0;
            if (dx != 0.0 || dy != 0.0) {
                yaw = std::atan2(dy, dx) * 180.0 / 3.141592653589793;
                if (yaw < 0.0) yaw += 360.0;
            }
        }
    }
    return static_cast<float>(std::trunc(yaw));
}

// A bad attacker slot gives a null attacker and a fixed +x direction; otherwise the direction runs
// from attacker to victim, not normalized. drainReady lets the callbacks that the damage started
// finish before return.
void mpDebugDamage(World& world, int32_t victimSlot, int32_t attackerSlot, int32_t amount,
                   const std::string& meansOfDeath, const std::string& hitLocation) {
    Entity* victim = mpClientEntity(world, victimSlot);
    if (!victim) return;
    Entity* attacker = mpClientEntity(world, attackerSlot);
    const Vec3 point = vectorOr0(victim->object->get("origin"));
    const Vec3 direction = attacker ? sub(point, vectorOr0(attacker->object->get("origin"))) : Vec3{1.0f, 0.0f, 0.0f};
    damage(world, *victim, attacker, amount, direction, point, meansOfDeath, hitLocation, 0, nullptr);
    world.vm.drainReady();
}

// Without multiplayer state every element shows. An undefined "archived" counts as archived.
// During a killcam the viewer becomes the slot of the followed "spectatorclient", or -1 when there
// is none, which then sees nothing; floats above 2e9 are refused so the int cast stays in range.
bool mpHudElemVisible(const World& world, const script::Object& element) {
    if (!world.mpState) return true;
    int32_t viewer = world.mpState->localClient;
    // While the local viewer watches a killcam, archived elements are seen as the watched
    // client sees them.
    const script::Value archived = element.get("archived");
    if (viewer >= 0 && (archived.is<script::Undefined>() || archived.truthy()) && mpClientEntity(world, viewer) &&
        mpKillcamFrame(world) >= 0) {
        const script::Value followed = mpClientEntity(world, viewer)->object->get("spectatorclient");
        viewer = -1;
        if (followed.is<int32_t>()) viewer = mpClientOfNumber(world, followed.asInt());
        else if (followed.isNumber() && std::fabs(followed.asFloat()) < 2.0e9f)
            viewer = mpClientOfNumber(world, static_cast<int32_t>(followed.asFloat()));
    }
    return mpHudElemVisibleTo(world, element, viewer);
}

// "$owner" wins over "$team" and is compared as a number with the slot. A team needs the slot's
// player whose "sessionteam" text equals it; with neither key any valid slot sees the element.
bool mpHudElemVisibleTo(const World& world, const script::Object& element, int32_t slot) {
    if (!mpClient(world, slot)) return false;
    if (const std::optional<float> owner = keys::kOwner.get(element))
        return static_cast<double>(*owner) == static_cast<double>(slot);
    const std::optional<std::string> team = keys::kTeam.get(element);
    if (!team) return true;
    const Entity* player = mpClientEntity(world, slot);
    return player && player->object->get("sessionteam").toString() == *team;
}

}  // namespace tlm::game
