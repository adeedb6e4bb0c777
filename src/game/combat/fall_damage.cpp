/*
 * Turns a damaging landing event into falling damage scaled from the entity's "maxhealth", and
 * plays other players' step and foliage sounds at their origin, with footsteps following the
 * "cg_footsteps" setting.
 */
#include "game/combat/fall_damage.hpp"

#include "game/combat/damage.hpp"
#include "game/move/move_events.hpp"
#include "game/world/world.hpp"

namespace tlm::game {

namespace {

// Last of the 23 consecutive land-damage events that clientFallEvent accepts.
constexpr int32_t kLastLandDamage = kEventLandDamage + 22;

}  // namespace

bool footstepsOn(const World& world) {
    const auto it = world.cvars.find("cg_footsteps");
    return it == world.cvars.end() || it->second.empty() || textToInt(it->second) != 0;
}

void clientFallEvent(World& world, Entity& entity, int32_t event, int32_t parm) {
    if (event < kEventLandDamage || event > kLastLandDamage) return;
    const int32_t maxHealth = numberAsInt(entity.object->get("maxhealth")).value_or(100);
    const int32_t amount =
        world.isMultiplayer() ? fallDamageAmountSingle(maxHealth, parm) : fallDamageAmount(maxHealth, parm);
    // An amount below 1 deals no damage, so a soft landing hurts nothing.
    if (amount < 1) return;
    damage(world, entity, nullptr, amount, {}, {}, "MOD_FALLING", "none", 0, nullptr);
}

void otherPlayerMoveEventSound(World& world, const Entity& entity, int32_t event) {
    if (event < kEventRunStep || event > kEventFoliage) return;
    const script::Value origin = entity.object->get("origin");
    if (!origin.is<Vec3>()) return;
    const Vec3 at = origin.asVector();
    for (const std::string& alias : playerEventSounds(event, footstepsOn(world), false)) {
        world.startSound(alias, &at, nullptr, "", -1);
    }
}

}  // namespace tlm::game
