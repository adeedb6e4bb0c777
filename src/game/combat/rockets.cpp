/*
 * Runs rockets, whose records sit in world.combat.rockets keyed by entity number, with numbers
 * listed in rocketList. Flight is a straight line: the position at time now is motionBase +
 * motionDelta * (now - motionTime) / 1000, with motionDelta in units per second, so a wobble
 * rebases all three. Each frame, runRocket syncs the AI danger record, pings grenade reactions,
 * and traces from the current origin to that position. It then vanishes or strikes, wobbles, or
 * explodes in the air once dieTime has come. Records stay after their entity is freed until
 * pruneRockets drops them. Explosion sound and effects go through missileExplosionEvent.
 */
#include "game/combat/rockets.hpp"

#include "game/ai/ai_events.hpp"
#include "game/ai/fire_monitor.hpp"
#include "game/ai/grenade_reactions.hpp"
#include "game/combat/damage.hpp"
#include "game/combat/damage_triggers.hpp"
#include "game/combat/explosions.hpp"
#include "game/combat/grenades.hpp"
#include "game/combat/impacts.hpp"
#include "game/combat/missile_trace.hpp"
#include "game/combat/rocket_debug.hpp"
#include "game/killcam/archive.hpp"
#include "game/killcam/killcam_pass.hpp"
#include "game/mp/mp_state.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace tlm::game {

namespace {

constexpr uint32_t kMissileVanishSurface = 0x10;
constexpr int32_t kMissileWorldSound = 2046;
constexpr int32_t kRocketImpactMod = 5;

bool rocketDeltaZero(const Vec3& v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

std::optional<Vec3> rocketOriginField(const Entity& e) {
    const script::Value v = e.object->get("origin");
    if (v.is<Vec3>()) return v.asVector();
    return std::nullopt;
}

// Pitch and yaw of a direction, roll 0.
Vec3 rocketAngles(const Vec3& d) {
    // Pitch is negative going up: d = (1, 0, 1)/√2 gives pitch -45 and yaw 0. A straight-up or
    // straight-down direction keeps yaw 0.
    const float pitch = -std::atan2(d[2], std::sqrt(d[0] * d[0] + d[1] * d[1])) * 180.0f / kPi;
    const float yaw = (d[0] == 0.0f && d[1] == 0.0f) ? 0.0f : std::atan2(d[1], d[0]) * 180.0f / kPi;
    return {pitch, yaw, 0.0f};
}

void queueRocketFx(World& world, const std::string& name, const Vec3& origin, const Vec3& direction, bool flag) {
    FxEvent event;
    event.name = name;
    event.origin = origin;
    event.direction = direction;
    event.noDecals = flag;
    world.outbox.fxEvents.push_back(std::move(event));
}

Entity* rocketEntityRef(World& world, int32_t number) { return number < 0 ? nullptr : world.entityByNumber(number); }

// The rocket's wobble is due once `interval` ms (toward zero) have passed since motionTime;
// an interval beyond any level time (or not a number) never comes.
bool wobbleDue(int64_t motionTime, float interval, int64_t now) {
    const double whole = std::trunc(static_cast<double>(interval));
    // Rejects NaN, infinities and values too large for level-time sums. Example: interval 250.7
    // and motionTime 1000 make the wobble due once now passes 1250.
    if (!(std::fabs(whole) < 9.0e18)) return false;
    return static_cast<double>(motionTime) + whole < static_cast<double>(now);
}

void rocketDebugHit(World& world, const std::string& weapon, const Entity* hit, const Vec3& at) {
    if (!rocketDebug()) return;
    const std::string target = hit ? util::escapeControlBytes(hit->classname) : std::string("world");
    const std::string name = util::escapeControlBytes(weapon);
    // The first call with a null buffer only measures the line; a result of 0 or less means there
    // is nothing to print.
    const int n = std::snprintf(nullptr, 0, "rocket %s hits %s at %f,%f,%f", name.c_str(), target.c_str(),
                                static_cast<double>(at[0]), static_cast<double>(at[1]), static_cast<double>(at[2]));
    if (n <= 0) return;
    // One extra byte holds the terminator, which the resize below drops.
    std::string line(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(line.data(), line.size(), "rocket %s hits %s at %f,%f,%f", name.c_str(), target.c_str(),
                  static_cast<double>(at[0]), static_cast<double>(at[1]), static_cast<double>(at[2]));
    line.resize(static_cast<size_t>(n));
    world.hooks.print(line);
}

// Empty until the first rocketDebug call, and again after resetRocketDebugSwitch.
std::optional<bool> rocketDebugSwitch;

}  // namespace

bool rocketDebug() {
    if (!rocketDebugSwitch) rocketDebugSwitch = std::getenv("TLM_ROCKET_DEBUG") != nullptr;
    return *rocketDebugSwitch;
}

void resetRocketDebugSwitch() { rocketDebugSwitch.reset(); }

RocketState* rocketStateOf(World& world, const Entity& e) {
    auto& rockets = world.combat.rockets;
    if (rockets.empty()) return nullptr;
    const auto it = rockets.find(e.number);
    return it == rockets.end() ? nullptr : &it->second;
}

Entity* spawnRocket(World& world, Entity* owner, const std::string& weapon, const Vec3& origin,
                    const Vec3& direction) {
    Entity* rocket = world.spawnEntity("rocket");
    // Resetting the record clears anything left under a reused entity number.
    RocketState& r = world.combat.rockets[rocket->number];
    r = RocketState{};
    r.weapon = weapon;
    r.owner = owner ? owner->number : -1;
    r.dieTime = world.levelTime + kRocketLifeMs;
    // Starting the motion 50 ms in the past makes the first trace cover 50 ms of flight: at speed
    // 1000 the end lies 50 units ahead.
    r.motionTime = world.levelTime - 50;
    r.motionBase = origin;
    const int32_t speed = weaponInt(world, weapon, "projectileSpeed");
    r.motionDelta = scale(direction, static_cast<float>(speed));
    r.stable = owner != nullptr && keys::kStableMissile.get(*owner->object);
    // Distance over speed in floating point: the first wobble comes after that distance.
    if (speed != 0)
        r.destabilizeInterval = static_cast<float>(weaponInt(world, weapon, "destabilizeDistance")) /
                                static_cast<float>(speed) * 1000.0f;

    rocket->object->set("origin", origin);
    rocket->object->set("angles", rocketAngles(direction));
    const std::string model = weaponField(world, weapon, "projectileModel");
    if (!model.empty()) rocket->object->set("model", model);

    world.combat.rocketList.push_back(rocket->number);
    world.combat.rocketsSpawned += 1;
    if (owner) noteAiShot(world, *owner, owner);

    const std::string trail = weaponField(world, weapon, "projTrailEffect");
    // The trail is attached to the rocket's tag_origin and is queued only when the rocket has a
    // model.
    if (!trail.empty() && !model.empty()) {
        FxEvent event;
        event.name = trail;
        event.origin = origin;
        event.direction = direction;
        event.entity = rocket->number;
        event.tag = "tag_origin";
        world.outbox.fxEvents.push_back(std::move(event));
    }
    return rocket;
}

void rocketAiSync(World& world, Entity& rocket) {
    RocketState* r = rocketStateOf(world, rocket);
    if (r == nullptr) return;
    GrenadeState& d = r->danger;
    d.weapon = r->weapon;
    d.owner = r->owner;
    d.explodeTime = r->dieTime;
    d.motionType = kMotionLinear;
    d.motionTime = r->motionTime;
    d.motionBase = r->motionBase;
    d.motionDelta = r->motionDelta;
    d.surfaceBounce = false;
}

void runRocket(World& world, Entity& rocket) {
    if (rocketStateOf(world, rocket) == nullptr) return;
    // Syncs before grenadePing so the danger record holds the current flight.
    rocketAiSync(world, rocket);
    grenadePing(world, rocket);
    // grenadePing may free the rocket or remove its record, so both are checked again before the
    // reference is taken.
    if (rocket.object->freed || rocketStateOf(world, rocket) == nullptr) return;

    RocketState& r = *rocketStateOf(world, rocket);
    const int64_t now = world.levelTime;
    const Vec3 start = rocketOriginField(rocket).value_or(r.motionBase);
    const float elapsed = static_cast<float>(now - r.motionTime);
    // The end comes from the motion line, not from start: base (0,0,0), delta (1000,0,0) and 100
    // ms elapsed give (100,0,0).
    const Vec3 end = add(r.motionBase, scale(scale(r.motionDelta, elapsed), 0.001f));
    // The owner's number is the pass entity, so a rocket never strikes its launcher; motionDelta
    // drives the water test.
    const TraceResult result = missileTrace(world, start, end, kMissileMask, r.owner, r.motionDelta);
    rocket.object->set("origin", result.endPos);

    if (result.fraction < 1.0f) {
        // A surface with the vanish flag removes the rocket with no impact or explosion.
        if ((result.surfaceFlags & kMissileVanishSurface) != 0) world.freeEntity(rocket);
        else rocketImpact(world, rocket, result);
        return;
    }
    // Only moving, unstable rockets of "projectile" weapon type wobble.
    if (!rocketDeltaZero(r.motionDelta) && !r.stable && weaponField(world, r.weapon, "weaponType") == "projectile")
        destabilizeRocket(world, rocket);

    RocketState& s = *rocketStateOf(world, rocket);
    if (now < s.dieTime) return;
    const std::string weapon = s.weapon;
    Entity* owner = rocketEntityRef(world, s.owner);
    // An air burst points straight up on surface type 0, with no model flag.
    missileExplosionEvent(world, weapon, result.endPos, Vec3{0, 0, 1}, 0, false);
    const float inner = weaponFloat(world, weapon, "explosionInnerDamage");
    if (inner != 0.0f)
        radiusDamage(world, result.endPos, owner, inner, weaponFloat(world, weapon, "explosionOuterDamage"),
                     weaponFloat(world, weapon, "explosionRadius"), nullptr, "MOD_PROJECTILE_SPLASH", &rocket);
    world.freeEntity(rocket);
}

void rocketImpact(World& world, Entity& rocket, const TraceResult& trace) {
    const RocketState* r = rocketStateOf(world, rocket);
    if (r == nullptr) return;
    const std::string weapon = r->weapon;
    const Vec3 delta = r->motionDelta;
    Entity* owner = rocketEntityRef(world, r->owner);
    if (owner != nullptr) {
        // The AI event line runs from the owner's origin to the hit point, and only when that
        // origin is a vector.
        if (const script::Value* from = owner->object->find("origin"); from != nullptr && from->is<Vec3>())
            aiEventLine(world, *owner, kAiEventRocketLine, from->asVector(), trace.endPos, 0.0f, 0);
    }
    Entity* hit = rocketEntityRef(world, trace.entity);

    const int32_t amount = weaponInt(world, weapon, "damage");
    if (hit != nullptr && amount != 0) {
        // A rocket with zero motion deals its damage along straight up.
        const Vec3 dir = rocketDeltaZero(delta) ? Vec3{0, 0, 1} : normalized(delta);
        damage(world, *hit, owner, amount, dir, trace.endPos, "MOD_PROJECTILE", "none", 0, &rocket);
    }
    // The trigger segment has zero length at the hit point, and it runs even when no entity was
    // struck.
    if (amount != 0) triggerDamageSegment(world, owner, trace.endPos, trace.endPos, amount, kRocketImpactMod, false);

    // When projImpactExplode is 0 the rocket is freed after the direct damage, with no explosion
    // and no splash.
    if (weaponInt(world, weapon, "projImpactExplode") == 0) {
        world.freeEntity(rocket);
        return;
    }
    // The origin is moved to the hit point before the explosion is announced there.
    rocket.object->set("origin", trace.endPos);
    rocketDebugHit(world, weapon, hit, trace.endPos);
    missileExplosionEvent(world, weapon, trace.endPos, trace.normal, surfaceTypeOf(trace), trace.modelHit);
    const float inner = weaponFloat(world, weapon, "explosionInnerDamage");
    if (inner != 0.0f)
        radiusDamage(world, trace.endPos, owner, inner, weaponFloat(world, weapon, "explosionOuterDamage"),
                     weaponFloat(world, weapon, "explosionRadius"), hit, "MOD_PROJECTILE_SPLASH", &rocket);
    world.freeEntity(rocket);
}

void destabilizeRocket(World& world, Entity& rocket) {
    RocketState* r = rocketStateOf(world, rocket);
    if (r == nullptr) return;
    const int64_t now = world.levelTime;
    if (!wobbleDue(r->motionTime, r->destabilizeInterval, now)) return;

    const Vec3 d = normalizedOrSelf(r->motionDelta);
    // t is the tangent of the largest turn: a maximum of 10 degrees gives about 0.176, and each
    // component of the direction shifts by up to that much.
    const float t = std::tan(weaponFloat(world, r->weapon, "destabilizationAngleMax") * 0.017453292f);
    Vec3 k{};
    // Each draw is scaled by 2/32768, and then 1 is subtracted.
    for (float& ki : k) ki = 2.0f * static_cast<float>(world.combat.random.draw()) / 32768.0f - 1.0f;
    const Vec3 turned = normalizedOrSelf(add(d, scale(k, t)));

    // The weapon's speed is applied again, so a wobble changes only the direction.
    r->motionDelta = scale(turned, static_cast<float>(weaponInt(world, r->weapon, "projectileSpeed")));
    // Rebasing at the current origin and time makes the new direction start from here.
    if (const std::optional<Vec3> o = rocketOriginField(rocket)) r->motionBase = *o;
    r->motionTime = now;
    rocket.object->set("angles", rocketAngles(turned));
    // The first wobble switches to destabilizationBaseTime seconds; each later one multiplies by
    // the ratio. Example: base 0.5 and ratio 0.8 give 500, 400, 320 ms.
    r->destabilizeInterval = r->destabilized
                                 ? r->destabilizeInterval * weaponFloat(world, r->weapon, "destabilizationTimeReductionRatio")
                                 : weaponFloat(world, r->weapon, "destabilizationBaseTime") * 1000.0f;
    r->destabilized = true;
}

void missileExplosionEvent(World& world, const std::string& weapon, const Vec3& position, const Vec3& direction,
                           int32_t surfaceType, bool flag) {
    // Every explosion is logged, including those the killcam check below hides.
    mpLogExplosion(world, true, weapon, position, direction, surfaceType);
    // During a killcam only the replay of archived explosions is shown.
    if (world.isMultiplayer() && mpLocalInKillcam(world) && !world.mpState->replayingExplosion) return;
    const std::string type = util::asciiLower(weaponField(world, weapon, "projExplosionType"));
    std::optional<int32_t> kind;
    // An empty type or "grenade" is kind 0, "rocket" is kind 1, and a leading digit is parsed as a
    // number. Any other kind gets no surface sound or effect.
    if (type.empty() || type == "grenade") kind = 0;
    else if (type == "rocket") kind = 1;
    else if (util::isAsciiDigit(type[0])) kind = weaponValueInt(type);

    // surfaceType is bounds-checked before it indexes the surface names.
    if (kind && (*kind == 0 || *kind == 1) && surfaceType >= 0 && surfaceType < kSurfaceTypeCount) {
        const std::string surface(kSurfaceTypes[static_cast<size_t>(surfaceType)]);
        // Example: kind 1 on a surface named "metal" plays "rocket_explode_metal".
        world.startSound((*kind == 0 ? "grenade_explode_" : "rocket_explode_") + surface, &position, {}, {},
                         kMissileWorldSound);
        const std::string effect = impactEffect(world, *kind == 0 ? 9 : 10, surfaceType);
        if (!effect.empty()) queueRocketFx(world, effect, position, direction, flag);
    }
    // The weapon's own effect and sound come on top of the surface ones.
    const std::string effect = weaponField(world, weapon, "projExplosionEffect");
    if (!effect.empty()) queueRocketFx(world, effect, position, direction, flag);
    const std::string sound = weaponField(world, weapon, "projExplosionSound");
    if (!sound.empty()) world.startSound(sound, &position, {}, {}, -1);
}

void pruneMissiles(World& world) {
    pruneGrenades(world);
    pruneRockets(world);
}

void pruneRockets(World& world) {
    CombatState& combat = world.combat;
    std::vector<int32_t>& list = combat.rocketList;
    size_t kept = 0;
    // Compacts the list in place, keeping the order of the survivors.
    for (const int32_t number : list) {
        const Entity* e = world.entityByNumber(number);
        if (e == nullptr || e->object->freed) {
            // The record of a missing or freed entity goes with its number.
            combat.rockets.erase(number);
            continue;
        }
        list[kept++] = number;
    }
    list.resize(kept);
}

}  // namespace tlm::game
