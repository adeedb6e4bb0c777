/*
 * Solves and checks AI grenade throws. throwSolution refuses throws that would catch non-enemies
 * and turns an offset into a start by the thrower's yaw. It aims near a map hint when the straight
 * line is blocked, or otherwise by the bounce factors, and then calls solveThrow. solveThrow turns
 * a named method into a flight time and velocity, and throwArcClear sweeps the arc in a few chords
 * before accepting it. The rest lobs over hints, throws a held grenade back, and predicts where a
 * live grenade comes to rest by stepping its flight.
 */
#include "game/combat/grenade_throws.hpp"

#include "game/ai/sentient.hpp"
#include "game/combat/grenades.hpp"
#include "game/combat/missile_trace.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace tlm::game {

namespace {

constexpr uint32_t kLineMask = 0x811;
constexpr uint32_t kThrowArcMask = 0x0280E891;
constexpr uint32_t kPredictMask = 0x00802891;
constexpr float kLandingGravity = 800.0f;
constexpr float kHintReach = 192.0f;
constexpr float kHintJitter = 15.0f;
constexpr int64_t kStepMs = 50;

// Setting this environment variable to any value prints hint choices to stdout.
bool hintDebug() { return std::getenv("TLM_GRENADE_HINT_DEBUG") != nullptr; }

// "axis" 1, "allies" 2, "neutral" 3, "dead" 4, anything else 0.
int32_t throwTeamOf(const script::Object& o) {
    const script::Value* v = o.find("team");
    if (v == nullptr || !v->is<std::string>()) return 0;
    const std::string& t = v->asString();
    if (t == "axis") return 1;
    if (t == "allies") return 2;
    if (t == "neutral") return 3;
    if (t == "dead") return 4;
    return 0;
}

// Axis and allies are each other's enemies; any other team has none (0).
int32_t enemyTeamOf(int32_t team) { return team == 1 ? 2 : team == 2 ? 1 : 0; }

std::string throwTextField(const script::Object& o, const char* name) {
    const script::Value* v = o.find(name);
    return v != nullptr && v->is<std::string>() ? v->asString() : std::string();
}

Vec3 throwOriginOf(const script::Object& o) { return vectorOr0(o.get("origin")); }

Vec3 horizontalUnit(const Vec3& v) { return normalized(Vec3{v[0], v[1], 0.0f}); }

double dbl(float v) { return static_cast<double>(v); }

// A chord of the arc swept with a cube that covers the parabola's bulge over tau seconds.
bool chordClear(World& world, Entity& thrower, const Vec3& from, const Vec3& to, float g, float tau) {
    // The cube's half-size is 1 plus the parabola's sag over the chord, g tau squared over 8; for
    // example, g 800 and tau 0.5 give 26.
    const float h = 1.0f + g * tau * tau / 8.0f;
    return !world.collision.sightBlocked(from, to, {-h, -h, -h}, {h, h, h}, kThrowArcMask, thrower.number, -1);
}

}  // namespace

float randomRange(World& world, float lo, float hi) {
    const int32_t v = world.combat.random.draw();
    return lo + (hi - lo) * static_cast<float>(v) / 32768.0f;
}

bool throwSolution(World& world, Entity& thrower, const Vec3& origin, const Vec3& offset, const std::string& method,
                   const Vec3& target, bool force, Vec3& start, Vec3& velocity) {
    if (gravity(world) <= 0.0f) return false;
    // force lets throwPlanned re-solve while the actor already holds a grenade.
    if (!force && thrower.ai.grenade != nullptr) return false;
    const std::string weapon = throwTextField(*thrower.object, "grenadeweapon");
    const float radius = 1.1f * weaponFloat(world, weapon, "explosionRadius");
    const int32_t enemyTeam = enemyTeamOf(throwTeamOf(*thrower.object));
    for (const auto& owned : world.entities) {
        const Entity& e = *owned;
        // Refuses the throw when any sentient outside the enemy team stands within 1.1 explosion
        // radii of the target.
        if (!isSentient(world, e) || throwTeamOf(*e.object) == enemyTeam) continue;
        const Vec3 to = sub(throwOriginOf(*e.object), target);
        if (dot(to, to) < radius * radius) return false;
    }
    const script::Value angles = thrower.object->get("angles");
    const float yaw = (angles.is<Vec3>() ? angles.asVector()[1] : 0.0f) * kDegToRad;
    const float c = std::cos(yaw), s = std::sin(yaw);
    // Rotates the offset by yaw only, with z kept straight up; for example, yaw 90 and offset
    // (10,0,0) give origin plus (0,10,0).
    start = {origin[0] + c * offset[0] - s * offset[1], origin[1] + s * offset[0] + c * offset[1], origin[2] + offset[2]};

    const TraceResult line = world.collision.trace(start, target, {}, {}, kLineMask, -1, false, false);
    const bool blocked = line.fraction < 1.0f;
    Vec3 aim{};
    Vec3 hint{};
    // A blocked straight line aims at the nearest usable hint, jittered by up to 15 units on each
    // axis; otherwise, or with no usable hint, bounceAim is used.
    if (blocked && !world.grenadeHints.empty() &&
        grenadeHintPick(world.grenadeHints, start, target, grenadeHintArc(world), hint)) {
        aim[0] = randomRange(world, hint[0] - kHintJitter, hint[0] + kHintJitter);
        aim[1] = randomRange(world, hint[1] - kHintJitter, hint[1] + kHintJitter);
        aim[2] = randomRange(world, hint[2] - kHintJitter, hint[2] + kHintJitter);
        if (hintDebug())
            std::printf("grenade hint: %s blocked throw (%g %g %g) -> (%g %g %g) aims at hint (%g %g %g)\n",
                        method.c_str(), dbl(start[0]), dbl(start[1]), dbl(start[2]), dbl(target[0]), dbl(target[1]),
                        dbl(target[2]), dbl(hint[0]), dbl(hint[1]), dbl(hint[2]));
    } else {
        if (blocked && hintDebug())
            std::printf("grenade hint: %s blocked throw (%g %g %g) -> (%g %g %g), no hint of %zu\n", method.c_str(),
                        dbl(start[0]), dbl(start[1]), dbl(start[2]), dbl(target[0]), dbl(target[1]), dbl(target[2]),
                        world.grenadeHints.size());
        aim = bounceAim(world, thrower, weapon, start, target);
    }
    if (aim == start) return false;
    return solveThrow(world, thrower, method, start, aim, velocity);
}

bool solveThrow(World& world, Entity& thrower, const std::string& method, const Vec3& start, const Vec3& aim,
                Vec3& velocity) {
    const float g = gravity(world);
    const Vec3 dv = sub(aim, start);
    const float dz = dv[2];
    const float len = length(dv);
    float t = 0.0f;
    if (method == "min energy") {
        // Flight time is sqrt(2 len / g); g(dz + len) is the squared launch speed this needs,
        // refused above the throw limit.
        if (g * (dz + len) > kMaxThrowSpeedSq) return false;
        t = std::sqrt(2.0f * len / g);
    } else if (method == "infinite energy") {
        t = std::sqrt(2.0f * g * len) / g;
    } else if (method == "min time" || method == "max time") {
        if (len * len < 1.0f) return false;
        // At the maximum throw speed V, the flight time squared is 2(k ± root)/g² with k = V² - g
        // dz. The minus root gives the quicker, flatter arc and the plus root the higher one; a
        // negative discriminant means the aim is out of reach.
        const float k = kMaxThrowSpeedSq - dz * g;
        const float disc = k * k - len * len * g * g;
        if (disc < 0.0f) return false;
        const float root = std::sqrt(disc);
        t = std::sqrt(2.0f * (method == "min time" ? k - root : k + root)) / g;
    } else {
        throw std::runtime_error("checkGrenadeThrow: method must be 'min energy', 'min time', or 'max time' - value "
                                 "passed in was '" + method + "'");
    }
    if (!(t > 0.0f)) return false;
    // For example, dv (400,0,0), t 1 and g 800 give (400,0,400); the g t / 2 term cancels the
    // drop.
    velocity = {dv[0] / t, dv[1] / t, dz / t + g * t / 2.0f};
    return throwArcClear(world, thrower, start, velocity, aim);
}

bool throwArcClear(World& world, Entity& thrower, const Vec3& start, const Vec3& v, const Vec3& aim) {
    const float g = gravity(world);
    const float drop = start[2] - aim[2];
    float a = 0.0f, b = 0.0f;
    // a is the time to the apex (0 for a level or downward launch) and b the remaining time down
    // to aim height.
    if (v[2] > 0.0f) {
        a = v[2] / g;
        const float radicand = a * a + 2.0f * drop / g;
        if (radicand < 0.0f) return false;
        b = std::sqrt(radicand);
    } else {
        const float radicand = v[2] * v[2] + 2.0f * g * drop;
        if (radicand < 0.0f) return false;
        b = (v[2] + std::sqrt(radicand)) / g;
        if (b < 0.0f) return false;
    }
    const float total = a + b;
    // Landing more than 0.1 units off the aim horizontally rejects a velocity not solved for this
    // aim.
    if (std::fabs(start[0] + v[0] * total - aim[0]) > 0.1f || std::fabs(start[1] + v[1] * total - aim[1]) > 0.1f)
        return false;
    Vec3 from = start;
    if (a > 0.0f) {
        const float h = a / 2.0f;
        // Because v[2] equals g a, these are the exact heights at half the rise time and at the
        // apex.
        const Vec3 p1{start[0] + v[0] * h, start[1] + v[1] * h, start[2] + 1.5f * g * h * h};
        const Vec3 apex{start[0] + v[0] * a, start[1] + v[1] * a, start[2] + g * a * a / 2.0f};
        if (!chordClear(world, thrower, start, p1, g, h) || !chordClear(world, thrower, p1, apex, g, h)) return false;
        from = apex;
    }
    // The descent from the apex (or the start) to the point half its time later.
    const float tb = a + b / 2.0f;
    const float zv = v[2] * tb - g * tb * tb / 2.0f;
    const Vec3 p3{start[0] + v[0] * tb, start[1] + v[1] * tb, start[2] + zv};
    if (!chordClear(world, thrower, from, p3, g, b / 2.0f)) return false;

    const TraceResult last =
        world.collision.trace(p3, aim, {-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}, kThrowArcMask, thrower.number, false, false);
    // An open sweep accepts. Stopping on the world, or on no entity, accepts within 4 units of the
    // aim. Hitting anything else accepts only an enemy actor or player.
    if (last.fraction == 1.0f) return true;
    if (last.entity < 0 || last.entity == kWorldEntityNumber) return distance(last.endPos, aim) <= 4.0f;
    const Entity* hit = world.entityByNumber(last.entity);
    if (hit == nullptr || (!hit->isActor && !hit->isPlayer)) return false;
    return throwTeamOf(*hit->object) == enemyTeamOf(throwTeamOf(*thrower.object));
}

Vec3 bounceAim(World& world, Entity& thrower, const std::string& weapon, const Vec3& start, const Vec3& target) {
    const TraceResult t = world.collision.trace(add(target, Vec3{0, 0, 1}), sub(target, Vec3{0, 0, 1}), {}, {},
                                                kThrowArcMask, thrower.number, false, false);
    // The surface under the target (0 when the short vertical trace hits nothing) selects the
    // weapon's bounce keys.
    const std::string name(bounceSurfaceName(t.fraction < 1.0f ? surfaceTypeOf(t) : 0));
    const float p = weaponFloat(world, weapon, "parallel" + name + "Bounce");
    const float q = weaponFloat(world, weapon, "perpendicular" + name + "Bounce");
    // For example, p 0.2 and q 0.6 give f of about 0.42.
    const float f = 1.0f - (p + (q - p) * 0.9397f);
    return add(start, scale(sub(target, start), f));
}

float grenadeHintArc(const World& world) {
    const auto it = world.cvars.find("ai_debugGrenadeHintArc");
    if (it == world.cvars.end() || it->second.empty()) return 150.0f;
    return std::clamp(util::textToFloat(it->second), 0.0f, 180.0f);
}

bool grenadeHintPick(std::span<const Vec3> hints, const Vec3& start, const Vec3& target, float arc, Vec3& out) {
    // c is cos(arc/2 + 180), about -0.26 for arc 150. A hint is kept only when the angle at it
    // between target and start is at least 180 - arc/2 degrees.
    const float c = std::cos((arc / 2.0f + 180.0f) * kDegToRad);
    bool found = false;
    float best = 0.0f;
    for (const Vec3& h : hints) {
        // A hint must sit at least 10 units above the target and within 192 units horizontally of
        // it; the nearest one wins.
        if (h[2] - 10.0f < target[2]) continue;
        const float r = std::sqrt(distance2dSquared(h, target));
        if (r > kHintReach) continue;
        const Vec3 u = horizontalUnit(sub(h, target));
        const Vec3 w = horizontalUnit(sub(h, start));
        if (u[0] * w[0] + u[1] * w[1] > c) continue;
        if (!found || r < best) {
            found = true;
            best = r;
            out = h;
        }
    }
    return found;
}

bool grenadeHintLob(const Vec3& hint, const Vec3& start, const Vec3& target, float g, Vec3& velocity, Vec3& landing) {
    // The hint must lie ahead of the start and horizontally nearer than the target. The landing
    // point is at the target's horizontal distance along the hint direction and must stay within
    // 192 units of the target.
    if (dot(sub(target, start), sub(hint, start)) < 0.0f) return false;
    const float o = std::sqrt(distance2dSquared(hint, start));
    const float h = std::sqrt(distance2dSquared(target, start));
    if (o == 0.0f || o >= h) return false;
    const Vec3 u = horizontalUnit(sub(hint, start));
    landing = {start[0] + u[0] * h, start[1] + u[1] * h, target[2]};
    if (distance2dSquared(landing, target) > kHintReach * kHintReach) return false;
    const double f = static_cast<double>(hint[2]) - static_cast<double>(start[2]);
    const double dz = static_cast<double>(target[2]) - static_cast<double>(start[2]);
    const double od = o, hd = h;
    // Fits a parabola through the hint (distance o, height f) and the landing (distance h, height
    // dz), giving horizontal speed s and vertical speed w. e is negative only when the hint lies
    // above the straight line to the landing.
    const double e = od * dz - hd * f;
    if (!(e < 0.0)) return false;
    const double m = -static_cast<double>(g) / (2.0 * e);
    const double s = std::sqrt((hd - od) * m * od * hd);
    if (!(s > 0.0)) return false;
    const double w = m * (hd * hd * f - dz * od * od) / s;
    if (w * w + s * s > static_cast<double>(kMaxThrowSpeedSq)) return false;
    velocity = {u[0] * static_cast<float>(s), u[1] * static_cast<float>(s), static_cast<float>(w)};
    return true;
}

bool grenadeHintLobThrow(World& world, Entity& thrower, const Vec3& start, const Vec3& target, Vec3& velocity) {
    const float g = gravity(world);
    for (const Vec3& hint : world.grenadeHints) {
        Vec3 v{}, landing{};
        // The first hint in list order whose lob arc is clear wins, not the nearest.
        if (!grenadeHintLob(hint, start, target, g, v, landing) || !throwArcClear(world, thrower, start, v, landing))
            continue;
        if (hintDebug())
            std::printf("grenade hint: MagicGrenade lob over (%g %g %g) lands (%g %g %g)\n", dbl(hint[0]), dbl(hint[1]),
                        dbl(hint[2]), dbl(landing[0]), dbl(landing[1]), dbl(landing[2]));
        velocity = v;
        return true;
    }
    return false;
}

void grenadeHintSortByDistance(std::vector<Vec3>& hints, const Vec3& point) {
    std::stable_sort(hints.begin(), hints.end(), [&point](const Vec3& a, const Vec3& b) {
        return dot(sub(a, point), sub(a, point)) < dot(sub(b, point), sub(b, point));
    });
}

bool grenadeHintFromLanding(World& world, Entity& thrower, const Vec3& landing, Vec3& velocity) {
    if (world.grenadeHints.empty()) return false;
    // Reorders the world's own list, nearest to the landing first, and later lookups see that
    // order.
    grenadeHintSortByDistance(world.grenadeHints, landing);
    // A copy: solving never reorders the list, but keep the loop safe from it all the same.
    const std::vector<Vec3> hints = world.grenadeHints;
    for (const Vec3& hint : hints) {
        // Throws from the landing at each hint in turn with "min time"; the first clear arc wins.
        if (!solveThrow(world, thrower, "min time", landing, hint, velocity)) continue;
        if (hintDebug())
            std::printf("grenade hint: throw back from (%g %g %g) at hint (%g %g %g)\n", dbl(landing[0]), dbl(landing[1]),
                        dbl(landing[2]), dbl(hint[0]), dbl(hint[1]), dbl(hint[2]));
        return true;
    }
    return false;
}

void predictGrenadeLanding(World& world, Entity& grenade) {
    GrenadeState* state = dangerStateOf(world, grenade);
    // A stored landing other than the zero vector means this grenade was already predicted.
    if (state == nullptr || state->predictedLanding != Vec3{}) return;
    // Steps a copy so the live grenade never changes; only predictedLanding and predictedRestTime
    // are written.
    GrenadeState copy = *state;
    Vec3 p = throwOriginOf(*grenade.object);
    const int32_t skip = copy.owner >= 0 ? copy.owner : -1;
    state->predictedRestTime = copy.explodeTime;
    const Vec3 current = p;
    int64_t t = world.levelTime + kStepMs;
    // Steps 50 ms at a time until the step limit, the explosion time or rest; the rest time stays
    // at the explosion time unless the grenade settles first.
    for (int32_t step = 0; step < kMaxPredictionSteps && t < copy.explodeTime && copy.motionType != kMotionStationary;
         ++step, t += kStepMs) {
        const float s = static_cast<float>(t - copy.motionTime) / 1000.0f;
        Vec3 at = copy.motionBase;
        if (copy.motionType == kMotionGravity)
            at = add(add(copy.motionBase, scale(copy.motionDelta, s)), Vec3{0.0f, 0.0f, -400.0f * s * s});
        else if (copy.motionType == kMotionLinear)
            at = add(copy.motionBase, scale(copy.motionDelta, s));
        const TraceResult tr = world.collision.trace(p, at, {}, {}, kPredictMask, skip, false, false);
        p = tr.endPos;
        if (tr.fraction >= 1.0f) continue;
        // A vanishing surface reports the grenade's current origin as its landing.
        if ((tr.surfaceFlags & kProjectileVanishSurface) != 0) {
            p = current;
            break;
        }
        Vec3 v{};
        if (copy.motionType == kMotionGravity) {
            // The trace fraction within the 50 ms step dates the hit, which gives the velocity at
            // impact.
            const int64_t hitMs = t - kStepMs + static_cast<int64_t>(tr.fraction * 50.0f) - copy.motionTime;
            const float tau = static_cast<float>(hitMs) / 1000.0f;
            v = {copy.motionDelta[0], copy.motionDelta[1], copy.motionDelta[2] - kLandingGravity * tau};
        } else if (copy.motionType == kMotionLinear) {
            v = copy.motionDelta;
        }
        const Vec3& n = tr.normal;
        // Mirrors the velocity about the normal. With bouncing on, the weapon scales it, and a
        // rebound under 20 off a floor (normal z above 0.7) ends the flight there.
        Vec3 r = sub(v, scale(n, 2.0f * dot(v, n)));
        if (copy.surfaceBounce) {
            r = scaledBounce(world, copy.weapon, surfaceTypeOf(tr), v, n, r);
            if (n[2] > 0.7f && length(r) < 20.0f) {
                copy.motionType = kMotionStationary;
                state->predictedRestTime = t;
                break;
            }
        }
        copy.motionTime = t;
        // Restarts the motion a tenth of the normal off the surface, with the vertical nudge
        // clamped to 0 or below.
        copy.motionBase = add(tr.endPos, Vec3{0.1f * n[0], 0.1f * n[1], std::min(0.1f * n[2], 0.0f)});
        copy.motionDelta = r;
        p = copy.motionBase;
    }
    state->predictedLanding = p;
}

}  // namespace tlm::game
