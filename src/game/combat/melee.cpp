/*
 * Performs a melee strike from an eye point: one trace to kMeleeRange straight ahead, then up to
 * four traces to points offset right or left and up or down around that end, taking the first that
 * hits something solid. Only the first trace feeds the damage triggers. A hit plays a sound by
 * target type and deals the weapon's meleeDamage plus a random extra at the traced hit location;
 * actors aim at their enemy's eye, players along their view angles.
 */
#include "game/combat/melee.hpp"

#include "game/combat/bullets.hpp"
#include "game/combat/damage.hpp"
#include "game/combat/damage_triggers.hpp"
#include "game/combat/hit_locations.hpp"
#include "game/combat/locational_trace.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tlm::game {

namespace {

// Hits on surfaces with this flag count as misses.
constexpr uint32_t kMeleeVanishSurface = 0x10;
constexpr int32_t kMeleeMod = 7;

struct MeleeAxes {
    Vec3 forward, right, up;
};

// Angles are pitch, yaw and roll in degrees; at zero angles forward is (1,0,0), right (0,-1,0) and
// up (0,0,1).
MeleeAxes meleeAxesOf(const Vec3& angles) {
    const float p = angles[0] * kDegToRad, y = angles[1] * kDegToRad, r = angles[2] * kDegToRad;
    const float sp = std::sin(p), cp = std::cos(p), sy = std::sin(y), cy = std::cos(y);
    const float sr = std::sin(r), cr = std::cos(r);
    return {{cp * cy, cp * sy, -sp},
            {-sr * sp * cy + cr * sy, -sr * sp * sy - cr * cy, -sr * cp},
            {cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp}};
}

bool meleeLogOn() {
    // The environment is read once; any value of TLM_MELEE_LOG, even an empty one, turns the trace
    // log on.
    static const bool on = std::getenv("TLM_MELEE_LOG") != nullptr;
    return on;
}

struct MeleeTrace {
    TraceResult result;
    int32_t location = 0;
};

MeleeTrace meleeTrace(World& world, Entity& attacker, int32_t index, const Vec3& from, const Vec3& to) {
    MeleeTrace t;
    t.result = locationalTrace(world, from, to, kMeleeMask, &attacker, &kHitPriorityDefault, t.location);
    if (meleeLogOn()) {
        const Entity* e = t.result.entity >= 0 ? world.entityByNumber(t.result.entity) : nullptr;
        std::fprintf(stderr, "[melee] trace %d from %.0f,%.0f,%.0f to %.0f,%.0f,%.0f: fraction %.3f entity %d (%s) surf 0x%x\n",
                     index, static_cast<double>(from[0]), static_cast<double>(from[1]), static_cast<double>(from[2]),
                     static_cast<double>(to[0]), static_cast<double>(to[1]), static_cast<double>(to[2]),
                     static_cast<double>(t.result.fraction), t.result.entity, e ? e->classname.c_str() : "-",
                     static_cast<unsigned>(t.result.surfaceFlags));
    }
    return t;
}

bool meleeSolidHit(const TraceResult& r) { return r.fraction < 1.0f && (r.surfaceFlags & kMeleeVanishSurface) == 0; }

}  // namespace

void meleeBlow(World& world, Entity& attacker, const Vec3& eye, const Vec3& forward, const Vec3& right,
               const Vec3& up, const std::string& weapon) {
    const int32_t base = weaponInt(world, weapon, "meleeDamage");
    const Vec3 reach = add(eye, scale(forward, kMeleeRange));
    MeleeTrace hit = meleeTrace(world, attacker, 0, eye, reach);
    // Damage triggers get only the straight trace, even when an offset trace finds the target.
    triggerDamageSegment(world, &attacker, eye, hit.result.endPos, base, kMeleeMod, false);

    if (!meleeSolidHit(hit.result)) {
        static constexpr std::array<std::array<float, 2>, 4> kSides = {{{1, 1}, {1, -1}, {-1, 1}, {-1, -1}}};
        bool found = false;
        // Corners in the order up-right, down-right, up-left, down-left, stopping at the first
        // solid hit; they log as traces 1 to 4.
        for (size_t i = 0; i < kSides.size() && !found; ++i) {
            const Vec3 to = add(add(reach, scale(right, kMeleeOffset * kSides[i][0])), scale(up, kMeleeOffset * kSides[i][1]));
            hit = meleeTrace(world, attacker, static_cast<int32_t>(i) + 1, eye, to);
            found = meleeSolidHit(hit.result);
        }
        if (!found) return;
    }

    const Vec3 point = hit.result.endPos;
    Entity* target = hit.result.entity >= 0 ? world.entityByNumber(hit.result.entity) : nullptr;
    // No entity was hit, such as world geometry.
    if (target == nullptr) {
        world.startSound("melee_hit_other", &point, {}, {}, -1);
        return;
    }
    // A player target hears the hit with no position given; actors and other entities hear it at
    // the hit point.
    if (target->isPlayer) world.startSound("melee_hit", nullptr, {}, {}, -1);
    else if (target->isActor) world.startSound("melee_hit", &point, {}, {}, -1);
    else world.startSound("melee_hit_other", &point, {}, {}, -1);

    // Summed in 64 bits and clamped to the int32 maximum so a large meleeDamage cannot overflow;
    // with a nonnegative draw, base 50 deals 50 to 54.
    const int64_t amount = int64_t{base} + world.combat.random.draw() % 5;
    const int32_t dealt = static_cast<int32_t>(std::min<int64_t>(amount, std::numeric_limits<int32_t>::max()));
    damage(world, *target, &attacker, dealt, forward, point, "MOD_MELEE", std::string(hitLocationName(hit.location)), 0,
           nullptr);
}

void aiMelee(World& world, Entity& actor) {
    const Entity* target = world.entityOf(actor.object->get("enemy"));
    const Vec3 eye = world.eyePosition(actor);
    const script::Value anglesValue = actor.object->get("angles");
    MeleeAxes axes = meleeAxesOf(anglesValue.is<Vec3>() ? anglesValue.asVector() : Vec3{});
    if (target != nullptr) {
        const Vec3 toTarget = sub(world.eyePosition(*target), eye);
        // A missing enemy, or one whose eye is at the actor's eye, leaves the axes from the
        // actor's angles (zero when not a vector).
        if (length(toTarget) > 0.0f) {
            axes.forward = normalized(toTarget);
            const float flat = std::sqrt(axes.forward[0] * axes.forward[0] + axes.forward[1] * axes.forward[1]);
            // Right is level and perpendicular to forward: forward (1,0,0) gives (0,-1,0), as
            // meleeAxesOf does; straight up or down uses (0,-1,0).
            axes.right = flat > 0.0f ? Vec3{axes.forward[1] / flat, -axes.forward[0] / flat, 0.0f} : Vec3{0, -1, 0};
            axes.up = cross(axes.right, axes.forward);
        }
    }
    const script::Value held = actor.object->get("weapon");
    // Without a held weapon name the name is empty.
    const std::string weapon = held.is<std::string>() ? held.asString() : std::string();
    meleeBlow(world, actor, eye, axes.forward, axes.right, axes.up, weapon);
}

void clientMelee(World& world, Entity& entity, const Vec3& eye, const Vec3& angles) {
    // A dead entity cannot strike.
    if (!world.isAlive(entity)) return;
    const MeleeAxes axes = meleeAxesOf(angles);
    const std::string weapon = keys::kWeapon.get(*entity.object).value_or(std::string());
    meleeBlow(world, entity, eye, axes.forward, axes.right, axes.up, weapon);
}

void playerMelee(World& world, const Vec3& eye, const Vec3& angles) {
    if (world.player != nullptr) clientMelee(world, *world.player, eye, angles);
}

}  // namespace tlm::game
