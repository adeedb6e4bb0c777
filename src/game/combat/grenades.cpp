/*
 * Spawns, flies, bounces and explodes grenade entities. Each grenade's state lives in
 * world.combat.grenades, keyed by entity number, and its number is also kept in grenadeList in
 * spawn order. Flight is stored as a base point, a velocity delta and a start time, so
 * grenadePosition can give the point on the arc at any moment, and a bounce only has to rebase
 * these at the impact point. runGrenade advances one grenade per frame: it sends a warning ping,
 * traces from the current origin to the arc position for now, snaps to the ground, deals contact
 * damage, then hands hits to bounceGrenade and a spent fuse to explodeGrenade. Pings, damage and
 * explosions can run code that frees the grenade, so the code checks again after them before
 * touching state.
 */
#include "game/combat/grenades.hpp"

#include "game/ai/grenade_reactions.hpp"
#include "game/combat/damage_triggers.hpp"
#include "game/combat/explosions.hpp"
#include "game/combat/impacts.hpp"
#include "game/combat/missile_trace.hpp"
#include "game/combat/rockets.hpp"
#include "game/killcam/archive.hpp"
#include "game/killcam/killcam_pass.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace tlm::game {

namespace {

// Sound source numbers for startSound: bounce and surface explosion sounds use kWorldSource, and
// the weapon's own explosion sound uses kNoSource.
constexpr int32_t kWorldSource = 2046;
constexpr int32_t kNoSource = -1;
// One frame. The impact time is measured back from it, and a smoke grenade that is not yet at rest
// retries one frame later.
constexpr int64_t kFrameMs = 50;
constexpr int64_t kPingIntervalMs = 500;
// A grenade sits this far above the ground it snaps to, and a resting grenade probes this far down
// to check that it is still supported.
constexpr float kGroundSnap = 1.5f;
constexpr int32_t kImpactGrenadeBounce = 8;
constexpr int32_t kImpactGrenadeExplode = 9;
constexpr int32_t kImpactRocketExplode = 10;
// Last index of the named surface tables. Higher surface types get "Default" bounce keys and no
// bounce or explosion sound.
constexpr int32_t kMaxNamedSurface = kSurfaceTypeCount - 1;
constexpr int32_t kWaterSurfaceType = 20;
// Content masks for the explosion's ground probe and water probe.
constexpr uint32_t kGroundProbeMask = 0x811;
constexpr uint32_t kWaterProbeMask = 0x20;
constexpr int32_t kModGrenadeTouch = 3;

// Surface names as the weapon files' bounce keys spell them.
constexpr std::array<std::string_view, kSurfaceTypeCount> kBounceSurfaceNames = {
    "Default", "Bark",  "Brick", "Carpet",  "Cloth",  "Concrete", "Dirt",  "Flesh",
    "Foliage", "Glass", "Grass", "Gravel",  "Ice",    "Metal",    "Mud",   "Paper",
    "Plaster", "Rock",  "Sand",  "Snow",    "Water",  "Wood",     "Asphalt"};

// Null for a negative number (an ownerless grenade stores -1) or a freed entity, so the blast of a
// dead thrower's grenade has no attacker.
Entity* liveEntity(World& world, int32_t number) {
    if (number < 0) return nullptr;
    Entity* e = world.entityByNumber(number);
    return e != nullptr && !e->object->freed ? e : nullptr;
}

// Appends an effect event to the world's outbox. The name is moved in.
void queueGrenadeFx(World& world, std::string name, const Vec3& at, const Vec3& direction) {
    FxEvent event;
    event.name = std::move(name);
    event.origin = at;
    event.direction = direction;
    world.outbox.fxEvents.push_back(std::move(event));
}

// A point trace (empty bounds) with the given mask that skips entity `pass`.
TraceResult projectileProbe(World& world, const Vec3& from, const Vec3& to, uint32_t mask, int32_t pass) {
    return world.collision.trace(from, to, {}, {}, mask, pass, false, false);
}

Vec3 below(const Vec3& p, float drop) { return {p[0], p[1], p[2] - drop}; }

// The explosion kind of the weapon: 0 grenade, 1 rocket, -1 for any other text.
int32_t explosionKind(World& world, const std::string& weapon) {
    const std::string type = util::asciiLower(weaponField(world, weapon, "projExplosionType"));
    // Empty text counts as a grenade as well.
    if (type.empty() || type == "grenade") return 0;
    if (type == "rocket") return 1;
    return -1;
}

// Reads the environment on every call, so the debug print can be turned on without a restart.
bool grenadeDebugOn() { return std::getenv("TLM_GRENADE_DEBUG") != nullptr; }

}  // namespace

// The empty check skips the lookup for the common case of no live grenades.
GrenadeState* grenadeStateOf(World& world, const Entity& e) {
    auto& grenades = world.combat.grenades;
    if (grenades.empty()) return nullptr;
    const auto it = grenades.find(e.number);
    return it == grenades.end() ? nullptr : &it->second;
}

// Rockets keep a GrenadeState as their danger record, so code that reacts to grenades can handle
// both the same way.
GrenadeState* dangerStateOf(World& world, const Entity& e) {
    if (GrenadeState* g = grenadeStateOf(world, e)) return g;
    RocketState* r = rocketStateOf(world, e);
    return r != nullptr ? &r->danger : nullptr;
}

std::string_view bounceSurfaceName(int32_t surface) {
    return surface >= 0 && surface <= kMaxNamedSurface ? kBounceSurfaceNames[static_cast<size_t>(surface)] : "Default";
}

// The key names are built from the surface, for example "parallelConcreteBounce".
Vec3 scaledBounce(World& world, const std::string& weapon, int32_t surface, const Vec3& v, const Vec3& n,
                  const Vec3& r) {
    const std::string name(bounceSurfaceName(surface));
    const float parallel = weaponFloat(world, weapon, "parallel" + name + "Bounce");
    const float perpendicular = weaponFloat(world, weapon, "perpendicular" + name + "Bounce");
    const float speedSquared = dot(v, v);
    const float d = dot(v, n);
    // -d/|v| is 1 head-on and 0 when grazing, so the factor blends from parallel to perpendicular.
    // Example: v=(100,0,-100), n=(0,0,1), parallel 0.5, perpendicular 0.3 gives d=-100 and
    // -d/|v|≈0.707, so the factor is 0.5-0.2·0.707≈0.359 and r=(100,0,100) becomes ≈(35.9,0,35.9).
    if (speedSquared > 0.0f && d <= 0.0f) return scale(r, parallel + (perpendicular - parallel) * (-d / std::sqrt(speedSquared)));
    return r;
}

Entity& spawnGrenade(World& world, Entity* owner, const std::string& weapon, const Vec3& origin, const Vec3& velocity,
                     int32_t fuseMs) {
    Entity& e = *world.spawnEntity("grenade");
    // insert_or_assign replaces any leftover state under a reused entity number.
    GrenadeState& g = world.combat.grenades.insert_or_assign(e.number, GrenadeState{}).first->second;
    const int64_t now = world.levelTime;
    g.weapon = weapon;
    g.owner = owner != nullptr ? owner->number : -1;
    g.explodeTime = now + fuseMs;
    g.motionType = kMotionGravity;
    g.motionTime = now;
    g.motionBase = origin;
    g.motionDelta = velocity;
    e.object->set("origin", origin);

    // 57.29578 converts radians to degrees. Yaw and elevation follow the launch velocity.
    const float yaw = std::atan2(velocity[1], velocity[0]) * 57.29578f;
    const float elevation =
        std::atan2(velocity[2], std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1])) * 57.29578f;
    const Vec3 angles{wrapAngle(-120.0f - elevation), yaw, 0.0f};
    // Two draws give each grenade its own tumble rates. They also advance the world generator, so
    // the spawn order shifts later random results.
    const float q1 = static_cast<float>(world.combat.random.draw()) / 32768.0f;
    const float q2 = static_cast<float>(world.combat.random.draw()) / 32768.0f;
    g.angleBase = angles;
    g.angleSpeed = {675.0f + 90.0f * q1, 0.0f, 315.0f + 90.0f * q2};
    g.angleTime = now;
    e.object->set("angles", angles);

    const std::string model = weaponField(world, weapon, "projectileModel");
    if (!model.empty()) e.object->set("model", model);
    // grenadeList keeps spawn order for hudGrenades. pruneGrenades later drops the freed entries.
    world.combat.grenadeList.push_back(e.number);
    ++world.combat.grenadesSpawned;
    return e;
}

void runGrenade(World& world, Entity& grenade) {
    GrenadeState* state = grenadeStateOf(world, grenade);
    if (state == nullptr) return;
    GrenadeState& g = *state;
    const int64_t now = world.levelTime;

    // At most one warning ping per 500 ms.
    if (now - g.lastPingTime >= kPingIntervalMs) {
        g.lastPingTime = now;
        grenadePing(world, grenade);
        // The ping can free the grenade or replace its state entry, so the frame goes on only
        // while the same state is still in place.
        if (grenade.object->freed || grenadeStateOf(world, grenade) != &g) return;
    }

    // A held grenade does not move. Only its fuse below still runs.
    if (!g.held) {
        script::Object& o = *grenade.object;
        if (g.motionType != kMotionStationary) o.set("angles", grenadeAngles(g, now));
        const Vec3 start = vectorOr0(o.get("origin"));
        // Traces skip the owner, so the thrower never blocks or is hit by their own grenade.
        const int32_t pass = g.owner;

        bool fly = g.motionType == kMotionGravity;
        // A resting grenade with nothing within kGroundSnap below it starts falling again from
        // rest with zero velocity.
        if (g.motionType == kMotionStationary) {
            const TraceResult under = projectileProbe(world, start, below(start, kGroundSnap), kMissileMask, pass);
            if (under.fraction == 1.0f) {
                g.motionType = kMotionGravity;
                g.motionTime = now;
                g.motionBase = start;
                g.motionDelta = {};
                g.atRest = false;
                fly = true;
            }
        }

        if (fly) {
            // Sweeps from the current origin to where the arc puts the grenade now. The velocity
            // is passed along with the segment.
            TraceResult result = missileTrace(world, start, grenadePosition(g, now), kMissileMask, pass, g.motionDelta);
            // After open flight or a floor-like hit (normal pointing mostly up), the grenade snaps
            // onto world ground, not entities. Example: an end height of 100 with ground found at
            // 99.2 gives z=100.7, and motionBase rises by 0.7 so the arc continues from the
            // snapped height. Because the snap replaces the result, a grounded grenade takes the
            // impact branch below with the ground's normal.
            if (result.fraction == 1.0f || result.normal[2] > 0.7f) {
                const TraceResult snap =
                    projectileProbe(world, result.endPos, below(result.endPos, kGroundSnap), kMissileMask, pass);
                if (snap.fraction != 1.0f && snap.entity < 0) {
                    const float z = snap.endPos[2] + kGroundSnap;
                    g.motionBase[2] += z - result.endPos[2];
                    result = snap;
                    result.endPos[2] = z;
                }
            }

            o.set("origin", result.endPos);
            // Contact damage along the segment just flown. It can free the grenade.
            triggerDamageSegment(world, &grenade, start, result.endPos,
                                 weaponInt(world, g.weapon, "explosionInnerDamage"), kModGrenadeTouch, true);
            if (grenade.object->freed) return;

            if (result.fraction < 1.0f) {
                // Surfaces with the vanish flag swallow the grenade outright.
                if ((result.surfaceFlags & kProjectileVanishSurface) != 0) {
                    forgetGrenade(world, grenade);
                    world.freeEntity(grenade);
                    return;
                }
                const int32_t surface = surfaceTypeOf(result);
                g.lastSurface = surface;
                // Treats the trace as covering the last 50 ms. Example: fraction 0.4 gives an
                // impact time of now+20-50, which is now-30.
                const int64_t impactTime = now + static_cast<int64_t>(result.fraction * 50.0f) - kFrameMs;
                const bool hard = bounceGrenade(world, grenade, result, impactTime);
                // Only a hard bounce off the world that did not start inside solid is recorded and
                // plays a sound and effect.
                if (hard && !result.startSolid) {
                    g.bounceSurfaces.push_back(surface);
                    if (surface <= kMaxNamedSurface) {
                        const Vec3 pos = grenadePosition(g, impactTime);
                        const std::string_view prefix =
                            util::asciiLower(g.weapon) == "potato" ? "potato_bounce_" : "grenade_bounce_";
                        world.startSound(std::string(prefix) + std::string(kSurfaceTypes[surface]), &pos, {}, {},
                                         kWorldSource);
                        std::string fx = impactEffect(world, kImpactGrenadeBounce, surface);
                        if (!fx.empty()) queueGrenadeFx(world, std::move(fx), pos, result.normal);
                    }
                }
            } else if (g.motionDelta != Vec3{}) {
                g.atRest = false;
            }
        }
    }

    // The fuse is checked even while the grenade is held.
    if (now >= g.explodeTime) explodeGrenade(world, grenade);
}

// Reflects the velocity at impactTime off the normal: r = v - 2(v·n)n. Example: falling straight
// down at 300 onto a floor with no surface scaling gives r=(0,0,300). The velocity change is then
// 600, so the world hit counts as hard.
bool bounceGrenade(World& world, Entity& grenade, const TraceResult& trace, int64_t impactTime) {
    GrenadeState* state = grenadeStateOf(world, grenade);
    if (state == nullptr) return false;
    GrenadeState& g = *state;
    script::Object& o = *grenade.object;
    const int64_t now = world.levelTime;
    const auto draw = [&world] { return world.combat.random.draw(); };

    const Vec3 v = grenadeVelocity(g, impactTime);
    const Vec3& n = trace.normal;
    const float d = dot(v, n);
    Vec3 r = sub(v, scale(n, 2.0f * d));
    if (g.surfaceBounce) {
        r = scaledBounce(world, g.weapon, surfaceTypeOf(trace), v, n, r);
        // On a floor-like surface, a scaled bounce slower than 20 ends the flight. The grenade
        // lies stationary at the hit point with settled angles, and this counts as no hard bounce.
        if (n[2] > 0.7f && length(r) < 20.0f) {
            const std::array<float, 4> rest =
                grenadeRebaseAngles(grenadeAngles(g, impactTime), g.angleSpeed[0], n, true, draw);
            g.motionType = kMotionStationary;
            g.motionBase = trace.endPos;
            g.motionDelta = {};
            g.atRest = true;
            g.angleBase = {rest[0], rest[1], rest[2]};
            g.angleSpeed = {};
            g.angleTime = 0;
            o.set("angles", g.angleBase);
            o.set("origin", trace.endPos);
            return false;
        }
    }
    // Otherwise the tumble is rebased at the impact. Only the first spin rate is replaced.
    const std::array<float, 4> turned =
        grenadeRebaseAngles(grenadeAngles(g, impactTime), g.angleSpeed[0], n, false, draw);
    g.angleBase = {turned[0], turned[1], turned[2]};
    g.angleSpeed[0] = turned[3];
    g.angleTime = now;

    g.motionType = kMotionGravity;
    g.motionTime = now;
    // Pushed off walls and ceilings, never lifted off a floor.
    g.motionBase = add(trace.endPos, Vec3{0.1f * n[0], 0.1f * n[1], std::min(0.1f * n[2], 0.0f)});
    g.motionDelta = r;
    o.set("origin", g.motionBase);
    // Null when the trace hit the world.
    grenadeHitCharacter(world, grenade, trace.entity >= 0 ? world.entityByNumber(trace.entity) : nullptr);
    // Hard means a world hit that changed the velocity by more than 100.
    return trace.entity < 0 && length(sub(r, v)) > 100.0f;
}

void explodeGrenade(World& world, Entity& grenade) {
    GrenadeState* state = grenadeStateOf(world, grenade);
    if (state == nullptr) return;
    GrenadeState& g = *state;
    const int64_t now = world.levelTime;
    // A smoke grenade that is still moving puts off its fuse one frame at a time until it rests.
    if (util::asciiLower(weaponField(world, g.weapon, "offhandClass")) == "smoke grenade" && !g.atRest) {
        g.explodeTime = now + kFrameMs;
        return;
    }

    Vec3 pos = grenadePosition(g, now);
    // A held grenade goes off at its holder's right hand if that bone exists, otherwise at its arc
    // position, and it stops being held.
    if (g.held) {
        if (Entity* holder = g.holder >= 0 ? world.entityByNumber(g.holder) : nullptr) {
            const auto bones = world.entityBones(*holder);
            const auto hand = bones.find("tag_weapon_right");
            if (hand != bones.end()) pos = hand->second.position;
        }
        g.held = false;
    }
    grenade.object->set("origin", pos);
    ++world.combat.grenadeExplosions;

    // Copies: the blast runs scripts that may throw more grenades.
    const std::string weapon = g.weapon;
    const float radius = weaponFloat(world, weapon, "explosionRadius");
    const float inner = weaponFloat(world, weapon, "explosionInnerDamage");
    // Zero inner damage skips the splash damage entirely.
    if (inner != 0.0f) {
        const float outer = weaponFloat(world, weapon, "explosionOuterDamage");
        radiusDamage(world, pos, liveEntity(world, g.owner), inner, outer, radius, nullptr, "MOD_GRENADE_SPLASH",
                     &grenade);
    }

    const TraceResult ground = projectileProbe(world, pos, below(pos, 16.0f), kGroundProbeMask, grenade.number);
    // A zero-length trace that starts inside water marks the blast as a water blast, whatever
    // ground lies below.
    const TraceResult water = projectileProbe(world, pos, pos, kWaterProbeMask, -1);
    const int32_t surface = water.startSolid ? kWaterSurfaceType : surfaceTypeOf(ground);
    // With no ground within 16 units, a fixed direction is used.
    const Vec3 direction = ground.fraction < 1.0f ? ground.normal : Vec3{-0.525731f, 0.0f, 0.850651f};
    // During a killcam the replay of archived explosions shows them.
    if (!world.isMultiplayer() || !mpLocalInKillcam(world))
        grenadeExplosionEffects(world, weapon, pos, direction, surface);
    // The explosion is logged whether or not its effects were shown.
    mpLogExplosion(world, false, weapon, pos, direction, surface);

    // Actor references are cleared before the entity is freed. Its state entry stays until
    // pruneGrenades runs.
    forgetGrenade(world, grenade);
    world.freeEntity(grenade);
}

void grenadeExplosionEffects(World& world, const std::string& weapon, const Vec3& position, const Vec3& direction,
                             int32_t surfaceType) {
    // A weapon with an unknown explosion type gets no surface sound or effect, but its own effect
    // and sound below still play.
    const int32_t kind = explosionKind(world, weapon);
    if (kind >= 0 && surfaceType >= 0 && surfaceType <= kMaxNamedSurface) {
        const std::string surfaceName(kSurfaceTypes[surfaceType]);
        world.startSound((kind == 0 ? "grenade_explode_" : "rocket_explode_") + surfaceName, &position, {}, {},
                         kWorldSource);
        std::string fx = impactEffect(world, kind == 0 ? kImpactGrenadeExplode : kImpactRocketExplode, surfaceType);
        if (grenadeDebugOn()) {
            std::printf("grenade %s explodes at (%g %g %g), surface %s, effect %s\n", weapon.c_str(),
                        static_cast<double>(position[0]), static_cast<double>(position[1]),
                        static_cast<double>(position[2]), surfaceName.c_str(), fx.c_str());
        }
        if (!fx.empty()) queueGrenadeFx(world, std::move(fx), position, direction);
    }
    // The weapon's own effect always points straight up.
    std::string effect = weaponField(world, weapon, "projExplosionEffect");
    if (!effect.empty()) queueGrenadeFx(world, std::move(effect), position, Vec3{0.0f, 0.0f, 1.0f});
    const std::string sound = weaponField(world, weapon, "projExplosionSound");
    if (!sound.empty()) world.startSound(sound, &position, {}, {}, kNoSource);
}

// Scans every entity, so the cost grows with the entity count.
void forgetGrenade(World& world, Entity& projectile) {
    for (size_t i = 0; i < world.entities.size(); ++i) {
        Entity& actor = *world.entities[i];
        if (actor.isActor && actor.ai.grenade == &projectile) setActorGrenade(actor, nullptr);
    }
    if (GrenadeState* g = grenadeStateOf(world, projectile)) g->holder = -1;
    else if (RocketState* r = rocketStateOf(world, projectile)) r->danger.holder = -1;
}

// Works for rockets too through dangerStateOf. A missing right-hand bone leaves the grenade at the
// actor's origin.
void releaseHeldGrenade(World& world, Entity& actor) {
    Entity* grenade = actor.ai.grenade;
    GrenadeState* g = grenade != nullptr ? dangerStateOf(world, *grenade) : nullptr;
    if (g == nullptr) return;
    Vec3 pos = vectorOr0(actor.object->get("origin"));
    const auto bones = world.entityBones(actor);
    if (const auto hand = bones.find("tag_weapon_right"); hand != bones.end()) pos = hand->second.position;
    grenade->object->set("origin", pos);
    grenade->object->set("$hidden", script::Value());
    g->motionType = kMotionStationary;
    g->motionBase = pos;
    g->motionDelta = {};
    g->motionTime = world.levelTime;
    g->held = false;
    g->holder = -1;
    // Clearing the landing lets predictGrenadeLanding fill it again.
    g->predictedLanding = {};
}

std::vector<HudGrenade> hudGrenades(World& world) {
    std::vector<HudGrenade> out;
    for (const int32_t number : world.combat.grenadeList) {
        const Entity* e = world.entityByNumber(number);
        if (e == nullptr || e->object->freed) continue;
        const GrenadeState* g = grenadeStateOf(world, *e);
        // Weapons that explode as rockets, or with unknown types, are left off the indicator.
        if (g == nullptr || explosionKind(world, g->weapon) != 0) continue;
        out.push_back({g->motionBase, g->motionDelta});
    }
    return out;
}

// Compacts the list in place and keeps spawn order. Each freed entry also loses its state.
void pruneGrenades(World& world) {
    std::vector<int32_t>& list = world.combat.grenadeList;
    size_t kept = 0;
    for (const int32_t number : list) {
        const Entity* e = world.entityByNumber(number);
        if (e == nullptr || e->object->freed) {
            world.combat.grenades.erase(number);
            continue;
        }
        list[kept++] = number;
    }
    list.resize(kept);
}

}  // namespace tlm::game
