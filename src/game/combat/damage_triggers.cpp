/*
 * Runs "trigger_damage" entities. Spawning copies map keys into private fields and sets health to
 * 32000. Each hit, path test or script use then checks the threshold, the refusal flags and
 * optional accumulation. Firing sends a "trigger" notify, restores health and frees the trigger
 * when it is marked to remove itself. Accumulation works through health: the damage code lowers
 * it, and a trigger without "accumulate" gets it back to full after every hit.
 */
#include "game/combat/damage_triggers.hpp"

#include "game/combat/damage.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"

#include <cstdlib>

namespace tlm::game {

namespace {

// Numbers truncated, a string by its leading decimal integer, anything else 0.
int32_t fieldInt(const script::Value& v) {
    if (v.isNumber()) return numberAsInt(v).value_or(0);
    if (v.is<std::string>()) return textToInt(v.asString());
    return 0;
}

int32_t accumulateOf(const script::Object& o) { return fieldInt(keys::kTdAccumulate.value(o)); }

void resetWithoutAccumulation(Entity& trigger) {
    // An accumulating trigger keeps its lowered health so that damage adds up across hits. A
    // trigger freed by its notify is left alone.
    if (trigger.object->freed || accumulateOf(*trigger.object) != 0) return;
    trigger.object->set("health", kTriggerDamageHealth);
}

bool hitsBrushModel(World& world, const Entity& trigger, const Vec3& start, const Vec3& end) {
    const script::Object& o = *trigger.object;
    const script::Value model = o.get("model");
    if (!model.is<std::string>()) return false;
    const std::string& name = model.asString();
    // Only inline brush models, a "*" followed by a number, can be traced; a bare "*" or any other
    // name misses.
    if (name.size() < 2 || name[0] != '*') return false;
    const Vec3 zero{};
    // Zero-size mins and maxs make this a line trace through the model, placed at the trigger's
    // origin and angles.
    const TraceResult tr = world.collision.traceModel(textToInt(name.substr(1)), vectorOr0(o.get("origin")),
                                                      vectorOr0(o.get("angles")), start, end, zero, zero, 0xFFFFFFFFu);
    return tr.startSolid || tr.fraction < 1.0f;
}

}  // namespace

void spawnTriggerDamage(World&, Entity& trigger) {
    script::Object& o = *trigger.object;
    keys::kTdThreshold.set(o, fieldInt(o.get("threshold")));
    keys::kTdAccumulate.set(o, fieldInt(o.get("accumulate")));
    o.set("health", kTriggerDamageHealth);
    keys::kTakeDamage.set(o, 1);
    const script::Value wait = o.get("wait");
    // Without "wait" the trigger stays after firing. A "wait" of 0 or less, or a string strtod
    // cannot read (which gives 0), marks it for removal.
    if (wait.isUndefined()) return;
    const double value = wait.isNumber() ? static_cast<double>(wait.asFloat())
                                         : std::strtod(wait.toString().c_str(), nullptr);
    if (value <= 0.0) keys::kTdRemove.set(o, true);
}

bool triggerDamageAccepts(int32_t flags, int32_t mod) {
    // Each set flag bit refuses certain means-of-death numbers; bits 0x4 and 0x10 both refuse 4
    // and 6.
    if ((flags & 0x1) && mod == 1) return false;
    if ((flags & 0x2) && mod == 2) return false;
    if ((flags & 0x4) && mod >= 3 && mod <= 6) return false;
    if ((flags & 0x8) && mod == 14) return false;
    if ((flags & 0x10) && (mod == 4 || mod == 6)) return false;
    if ((flags & 0x20) && mod == 7) return false;
    if ((flags & 0x100) && (mod == 0 || (mod >= 9 && mod <= 13))) return false;
    return true;
}

bool triggerDamageFires(int32_t threshold, int32_t accumulate, int32_t flags, int32_t amount, int32_t mod,
                        int32_t health) {
    // A threshold of 0 or less accepts any amount; otherwise a single hit must reach it, so 40
    // against 50 fails.
    if (threshold > 0 && amount < threshold) return false;
    if (!triggerDamageAccepts(flags, mod)) return false;
    // Accumulated damage is full health minus current health. With accumulate 100, health 31950
    // gives 50 and fails, while 31900 gives 100 and fires. The 64-bit sum keeps a very low health
    // from overflowing.
    return accumulate == 0 || int64_t{kTriggerDamageHealth} - health >= accumulate;
}

void triggerDamageApply(World& world, Entity& trigger, Entity* attacker, int32_t amount, int32_t mod) {
    script::Object& o = *trigger.object;
    if (!triggerDamageFires(fieldInt(keys::kTdThreshold.value(o)), accumulateOf(o), fieldInt(o.get("spawnflags")),
                            amount, mod, fieldInt(o.get("health"))))
        return;
    world.vm.notify(trigger.object, "trigger", {attackerValue(world, attacker)});
    // The notify runs script that may free the trigger; if it did, nothing more is done.
    if (trigger.object->freed) return;
    // Health goes back to full before any removal, so accumulation restarts from zero.
    o.set("health", kTriggerDamageHealth);
    if (keys::kTdRemove.get(o)) world.freeEntity(trigger);
}

void triggerDamageHit(World& world, Entity& trigger, Entity* attacker, int32_t amount, const std::string& mod) {
    triggerDamageApply(world, trigger, attacker, amount, modNumber(mod));
    resetWithoutAccumulation(trigger);
}

void triggerDamageSegment(World& world, Entity* attacker, const Vec3& start, const Vec3& end, int32_t amount,
                          int32_t mod, bool grenadeTouch) {
    const size_t count = world.entityIndex.live.size();
    // The size is rechecked on every pass because notifies can shrink the live list. Entities
    // added past the starting count are not visited.
    for (size_t i = 0; i < count && i < world.entityIndex.live.size(); ++i) {
        Entity& e = *world.entityIndex.live[i];
        if (e.object->freed || e.isSpawner || e.classname != "trigger_damage") continue;
        if (grenadeTouch && !keys::kGrenadeTouchDamage.get(*e.object)) continue;
        if (!hitsBrushModel(world, e, start, end)) continue;
        // "damage" is sent whenever the path reaches the trigger, even when the firing rule then
        // refuses the hit.
        world.vm.notify(e.object, "damage", {script::Value(amount), attackerValue(world, attacker)});
        if (e.object->freed) continue;
        triggerDamageApply(world, e, attacker, amount, mod);
        resetWithoutAccumulation(e);
    }
}

void triggerDamageUse(World& world, Entity& trigger) {
    script::Object& o = *trigger.object;
    const int32_t threshold = fieldInt(keys::kTdThreshold.value(o));
    const int32_t accumulate = accumulateOf(o);
    // The threshold is compared with accumulate plus one. With threshold 10 and accumulate 0 the
    // sum is 1 < 10, so the use does nothing.
    if (threshold >= 1 && int64_t{accumulate} + 1 < threshold) return;
    if (accumulate != 0 && int64_t{kTriggerDamageHealth} - fieldInt(o.get("health")) < accumulate) return;
    o.set("health", kTriggerDamageHealth);
    // A use sends no "trigger" notify; it only restores health and removes a marked trigger.
    if (keys::kTdRemove.get(o)) world.freeEntity(trigger);
}

}  // namespace tlm::game
