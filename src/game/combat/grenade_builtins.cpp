/*
 * Script built-ins for grenades, registered by name from one table. A script can set off a blast
 * at a point while optionally sparing the player, or spawn an actor's grenade along a given
 * velocity or along an arc solved toward a target. The check built-ins solve a throw and store its
 * start, velocity and method in the actor's ai record. throwGrenade later carries that plan out,
 * releasing a picked-up grenade or spawning a new one and spending ammo, and always clears the
 * plan afterwards.
 */
#include "game/combat/grenade_builtins.hpp"

#include "game/ai/actor_ai.hpp"
#include "game/combat/explosions.hpp"
#include "game/combat/grenade_motion.hpp"
#include "game/combat/grenade_throws.hpp"
#include "game/combat/grenades.hpp"
#include "game/world/builtin_rows.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/world.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace tlm::game {

namespace {

using script::CallContext;
using script::Value;

constexpr int32_t kDefaultFuseMs = 5000;
// MagicGrenade tries these methods in this order; the first clear arc wins, and the hint lob is
// tried only after all three fail.
constexpr std::array<const char*, 3> kMagicMethods = {"min energy", "min time", "max time"};

// Resolves the script's self and throws the given message unless it is an actor, so callers get a
// usable reference with no null checks.
Entity& grenadeActorSelf(World& world, const CallContext& c, const char* message) {
    Entity* e = world.entityOf(c.self);
    if (e == nullptr || !e->isActor) throw std::runtime_error(message);
    return *e;
}

// The actor's "grenadeweapon", which must name a weapon.
std::string grenadeWeaponOf(const Entity& actor) {
    const Value* v = actor.object->find("grenadeweapon");
    const std::string name = v != nullptr && v->is<std::string>() ? v->asString() : std::string();
    if (name.empty() || name == "undefined" || name == "none")
        throw std::runtime_error("Actor [" + actor.classname + "] doesn't have a grenade weapon set.");
    return name;
}

// Never throws: a missing or non-text value gives an empty name, which MagicGrenade passes to
// bounceAim before the weapon is checked.
std::string grenadeWeaponText(const Entity& actor) {
    const Value* v = actor.object->find("grenadeweapon");
    return v != nullptr && v->is<std::string>() ? v->asString() : std::string();
}

// A fuse in seconds as whole milliseconds, clamped to the 32-bit range (NaN gives 0).
int32_t fuseArgument(const CallContext& c, uint64_t index) {
    // For example, 2.5 seconds gives 2500; when the argument is absent, the 5000 ms default is
    // used.
    return c.argc > index ? clampToInt32(static_cast<double>(c.arg(index).asFloat()) * 1000.0) : kDefaultFuseMs;
}

// "grenadeammo" is a number of at least 1.
bool hasGrenadeAmmo(const Entity& actor) {
    const Value* v = actor.object->find("grenadeammo");
    if (v == nullptr || !v->isNumber()) return false;
    // A float count is truncated, so 0.9 counts as no ammo.
    return (v->is<int32_t>() ? v->asInt() : static_cast<int32_t>(v->asFloat())) >= 1;
}

// Clears the flag on every way out of the blast, which may throw.
struct SkipPlayerScope {
    World& world;
    ~SkipPlayerScope() { world.combat.radiusDamageSkipsPlayer = false; }
};

Value radiusDamageBuiltin(World& world, CallContext& c) {
    const Vec3 origin = c.arg(0).asVector();
    const float range = c.arg(1).asFloat();
    const float maxDamage = c.arg(2).asFloat();
    const float minDamage = c.arg(3).asFloat();
    // The scope exists before the flag is set, so the destructor resets it even if radiusDamage
    // throws; the player is spared for this one blast only.
    SkipPlayerScope scope{world};
    world.combat.radiusDamageSkipsPlayer = world.combat.playerIgnoresRadiusDamage;
    radiusDamage(world, origin, nullptr, maxDamage, minDamage, range, nullptr, "MOD_EXPLOSIVE", nullptr);
    return Value();
}

Value setPlayerIgnoreRadiusDamage(World& world, CallContext& c) {
    world.combat.playerIgnoresRadiusDamage = c.arg(0).asInt() != 0;
    return Value();
}

Value magicGrenadeManual(World& world, CallContext& c) {
    Entity& actor = grenadeActorSelf(world, c, "MagicGrenadeManual only supports actors.");
    if (c.argc < 2 || c.argc > 3)
        throw std::runtime_error("<actor> MagicGrenadeManual <origin> <velocity> [time To Blow (seconds)].");
    const std::string weapon = grenadeWeaponOf(actor);
    const Vec3 origin = c.arg(0).asVector();
    const Vec3 velocity = c.arg(1).asVector();
    // The velocity is used as given, with no arc solving or clearance check.
    spawnGrenade(world, &actor, weapon, origin, velocity, fuseArgument(c, 2));
    return Value();
}

Value magicGrenade(World& world, CallContext& c) {
    Entity& actor = grenadeActorSelf(world, c, "MagicGrenade only supports actors.");
    if (c.argc < 2 || c.argc > 3)
        throw std::runtime_error("<actor> MagicGrenade <origin> <target position> [time to blow (seconds)].");
    const Vec3 origin = c.arg(0).asVector();
    const Vec3 target = c.arg(1).asVector();
    // Every method aims at this point, which is scaled along the origin-to-target line by the
    // weapon's bounce settings for the surface under the target.
    const Vec3 aim = bounceAim(world, actor, grenadeWeaponText(actor), origin, target);
    Vec3 velocity{};
    bool found = false;
    for (const char* method : kMagicMethods) {
        if (solveThrow(world, actor, method, origin, aim, velocity)) {
            found = true;
            break;
        }
    }
    if (!found) found = grenadeHintLobThrow(world, actor, origin, aim, velocity);
    // When nothing solves, only a message is printed; no grenade spawns and the weapon is never
    // checked.
    if (!found) {
        world.hooks.print("MagicGrenade: None of the methods worked (probably distance or blocked)...need a good fail safe");
        return Value();
    }
    const std::string weapon = grenadeWeaponOf(actor);
    spawnGrenade(world, &actor, weapon, origin, velocity, fuseArgument(c, 2));
    return Value();
}

// Shared tail of both check built-ins. It solves from the actor's origin plus its yaw-rotated
// offset and records the outcome in grenadeThrowReady. On success it stores start, velocity and
// method for throwGrenade and returns the velocity; on failure it returns an undefined value.
Value solvedThrow(World& world, Entity& actor, const Vec3& offset, const std::string& method, const Vec3& target) {
    ActorAi& ai = actor.ai;
    Vec3 start{}, velocity{};
    const bool ok = throwSolution(world, actor, vectorOr0(actor.object->get("origin")), offset, method, target, false,
                                  start, velocity);
    // Set even on failure, so a failed check cancels any earlier plan.
    ai.grenadeThrowReady = ok;
    if (!ok) return Value();
    ai.grenadeThrow.start = start;
    ai.grenadeThrow.velocity = velocity;
    ai.grenadeThrow.method = method;
    return velocity;
}

Value checkGrenadeThrowPos(World& world, CallContext& c) {
    Entity& actor = grenadeActorSelf(world, c, "not an actor");
    const Vec3 offset = c.arg(0).asVector();
    const std::string method = c.arg(1).asString();
    const Vec3 target = c.arg(2).asVector();
    // Without ammo nothing is recorded, so any earlier plan stays as it was.
    if (!hasGrenadeAmmo(actor)) return Value();
    actor.ai.grenadeThrow.target = target;
    return solvedThrow(world, actor, offset, method, target);
}

Value checkGrenadeThrow(World& world, CallContext& c) {
    Entity& actor = grenadeActorSelf(world, c, "not an actor");
    const Vec3 offset = c.arg(0).asVector();
    const std::string method = c.arg(1).asString();
    const Entity* enemy = world.entityOf(actor.object->get("enemy"));
    if (enemy == nullptr || !(enemy->isActor || enemy->isPlayer)) return Value();
    if (!hasGrenadeAmmo(actor)) return Value();
    ActorAi& ai = actor.ai;
    // No gravity, or a grenade already held, cancels the plan outright.
    if (gravity(world) <= 0.0f || ai.grenade != nullptr) {
        ai.grenadeThrowReady = false;
        return Value();
    }
    // Aims at the enemy's origin plus its velocity vector, leading a moving enemy.
    const Vec3 target = add(vectorOr0(enemy->object->get("origin")), enemy->velocity);
    ai.grenadeThrow.target = target;
    // Asks throwPlanned to solve again from the right-hand bone at throw time.
    ai.grenadeThrowResolve = true;
    ai.grenadeThrow.method = method;
    return solvedThrow(world, actor, offset, method, target);
}

// Needs either a held grenade or a ready plan; with neither, nothing happens.
void throwPlanned(World& world, Entity& actor) {
    ActorAi& ai = actor.ai;
    Entity* g = ai.grenade;
    if (g == nullptr && !ai.grenadeThrowReady) return;
    Vec3 start = ai.grenadeThrow.start;
    Vec3 velocity = ai.grenadeThrow.velocity;
    // Re-solving with force set passes throwSolution's refusal while a grenade is held, since that
    // grenade is what gets thrown. A missing hand bone or a failed solve keeps the stored start
    // and velocity.
    if (ai.grenadeThrowResolve) {
        const auto bones = world.entityBones(actor);
        if (const auto hand = bones.find("tag_weapon_right"); hand != bones.end()) {
            Vec3 s{}, v{};
            if (throwSolution(world, actor, hand->second.position, Vec3{}, ai.grenadeThrow.method,
                              ai.grenadeThrow.target, true, s, v)) {
                start = s;
                velocity = v;
            }
        }
    }
    // Only in the grenade AI state is a held grenade released into gravity flight from start at
    // the current time, owned by the thrower; otherwise a new grenade is spawned.
    if (g != nullptr && ai.currentState() == kAiGrenade) {
        releaseHeldGrenade(world, actor);
        if (GrenadeState* state = dangerStateOf(world, *g)) {
            state->motionType = kMotionGravity;
            state->motionTime = world.levelTime;
            state->motionBase = start;
            state->motionDelta = velocity;
            state->atRest = false;
            state->owner = actor.number;
        }
        g->object->set("origin", start);
        return;
    }
    // grenadeWeaponOf may throw here; ClearPlanScope in throwGrenade still clears the plan.
    spawnGrenade(world, &actor, grenadeWeaponOf(actor), start, velocity, kDefaultFuseMs);
    const Value* ammo = actor.object->find("grenadeammo");
    if (ammo != nullptr && ammo->isNumber()) {
        const int32_t n = ammo->is<int32_t>() ? ammo->asInt() : static_cast<int32_t>(ammo->asFloat());
        // Ammo is spent only for a spawned grenade and never drops below 0.
        if (n > 0) actor.object->set("grenadeammo", n - 1);
    }
}

// The plan is cleared on every way out, also when the grenade weapon is missing.
struct ClearPlanScope {
    ActorAi& ai;
    ~ClearPlanScope() {
        ai.grenadeThrowReady = false;
        ai.grenadeThrow.method.clear();
    }
};

Value throwGrenade(World& world, CallContext& c) {
    Entity& actor = grenadeActorSelf(world, c, "not an actor");
    // Built before the throw, so every exit clears the plan, including the case of a dead actor,
    // which throws nothing.
    ClearPlanScope scope{actor.ai};
    if (world.isAlive(actor)) throwPlanned(world, actor);
    return Value();
}

Value pickupGrenade(World& world, CallContext& c) {
    Entity& actor = grenadeActorSelf(world, c, "not an actor");
    Entity* g = actor.ai.grenade;
    if (g == nullptr) return Value();
    const Vec3& v = actor.ai.grenadeThrow.velocity;
    // Turns the actor toward the planned throw's horizontal direction; 57.29578 converts radians
    // to degrees. A zero horizontal velocity leaves the angles alone.
    if (v[0] != 0.0f || v[1] != 0.0f)
        actor.object->set("angles", Vec3{0.0f, std::atan2(v[1], v[0]) * 57.29578f, 0.0f});
    actor.ai.subState = 1;
    // The grenade stops and is marked as held and owned by the actor; throwPlanned later releases
    // it.
    if (GrenadeState* state = dangerStateOf(world, *g)) {
        state->motionType = kMotionStationary;
        state->motionBase = vectorOr0(g->object->get("origin"));
        state->held = true;
        state->holder = actor.number;
        state->owner = actor.number;
    }
    g->object->set("$hidden", int32_t{1});
    return Value();
}

constexpr BuiltinRow kGrenadeRows[] = {
    {"radiusdamage", radiusDamageBuiltin},
    {"setplayerignoreradiusdamage", setPlayerIgnoreRadiusDamage},
    {"magicgrenademanual", magicGrenadeManual},
    {"magicgrenade", magicGrenade},
    {"checkgrenadethrowpos", checkGrenadeThrowPos},
    {"checkgrenadethrow", checkGrenadeThrow},
    {"throwgrenade", throwGrenade},
    {"pickupgrenade", pickupGrenade},
};

}  // namespace

void registerGrenadeBuiltins(World& world) { registerRows(world, kGrenadeRows); }

}  // namespace tlm::game
