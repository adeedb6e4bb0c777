/*
 * Traces a projectile's flight, and when the first hit is a water surface it plays a splash sound,
 * queues two splash effects and traces again, so the projectile flies on through the water. Water
 * contents join the mask only for a fast vertical mover whose start point lies outside water. The
 * count of water entries lives in the world's combat state.
 */
#include "game/combat/missile_trace.hpp"

#include "game/combat/bullets.hpp"
#include "game/combat/impacts.hpp"
#include "game/combat/locational_trace.hpp"
#include "game/world/world.hpp"

#include <cmath>
#include <string>
#include <utility>

namespace tlm::game {

namespace {

constexpr uint32_t kWaterContents = 0x20;
constexpr int32_t kWaterSurface = 20;
constexpr int32_t kSplashNormal = 0;   // "bullet_small_normal"
constexpr int32_t kSplashReflect = 1;  // "bullet_small_reflect"

void queueSplashEffect(World& world, std::string name, const Vec3& at, const Vec3& direction) {
    // An empty name means the surface has no effect of that kind, so nothing is queued.
    if (name.empty()) return;
    FxEvent event;
    event.name = std::move(name);
    event.origin = at;
    event.direction = direction;
    world.outbox.fxEvents.push_back(std::move(event));
}

}  // namespace

TraceResult missileTrace(World& world, const Vec3& start, const Vec3& end, uint32_t mask, int32_t pass,
                         const Vec3& velocity) {
    uint32_t flightMask = mask;
    // Tests the start point alone against water: a start inside water reports startSolid and keeps
    // water out of the mask. Example: z speed -50 from the air adds water, while z speed 20 never
    // does.
    if (std::fabs(velocity[2]) > 30.0f &&
        !world.collision.trace(start, start, {}, {}, kWaterContents, -1, false, false).startSolid)
        flightMask |= kWaterContents;
    const Entity* skip = pass >= 0 ? world.entityByNumber(pass) : nullptr;
    int32_t location = 0;
    TraceResult result = locationalTrace(world, start, end, flightMask, skip, &kHitPriorityDefault, location);
    // Only a water surface brings the splash; any other hit, or no hit, is the first trace's
    // result.
    if (surfaceTypeOf(result) != kWaterSurface) return result;

    world.startSound("bullet_small_water", &start, {}, {}, -1);
    queueSplashEffect(world, impactEffect(world, kSplashNormal, kWaterSurface), start, result.normal);
    const Vec3 n = normalized(velocity);
    // The reflect effect points along the flight with z made positive, so a downward shot gets an
    // upward splash.
    queueSplashEffect(world, impactEffect(world, kSplashReflect, kWaterSurface), start,
                      Vec3{n[0], n[1], std::fabs(n[2])});
    ++world.combat.projectileWaterEntries;
    // The caller's own mask is used here, so the result is what lies beyond the water surface.
    return locationalTrace(world, start, end, mask, skip, &kHitPriorityDefault, location);
}

}  // namespace tlm::game
