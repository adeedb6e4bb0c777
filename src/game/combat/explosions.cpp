/*
 * Works out who an explosion hurts and by how much. radiusDamage hands multiplayer worlds to
 * mpRadiusDamage. Otherwise it collects each damageable entity closer than the radius that
 * canDamage finds a sight line to, then deals damage falling linearly from the inner to the outer
 * amount. The multiplayer rule scales the same falloff by mpRadiusVisibility, with a small
 * fallback for close, blocked targets. Distances and aim points come from brushAbsBounds for brush
 * entities and from origin and eye for characters.
 */
#include "game/combat/explosions.hpp"

#include "game/ai/perception.hpp"
#include "game/combat/damage.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tlm::game {

namespace {

constexpr uint32_t kSightMask = 0x802891;
constexpr uint32_t kRangeExemptContents = 0x405C0008;

std::optional<Vec3> vectorOf(const script::Object& object, const char* key) {
    const script::Value v = object.get(key);
    if (v.is<Vec3>()) return v.asVector();
    return std::nullopt;
}

bool isCharacter(const Entity& e) { return e.isActor || e.isPlayer; }

bool sightClear(World& world, const Vec3& from, const Vec3& to, int32_t skip) {
    return !world.collision.sightBlocked(from, to, {}, {}, kSightMask, skip, -1);
}

// Distance from the centre to the entity: to its brush box when it has one.
float entityDistance(World& world, const Entity& e, const Vec3& centre) {
    Vec3 mins{}, maxs{};
    // Entities without a brush box are measured from their origin.
    if (!brushAbsBounds(world, e, mins, maxs)) return distance(originOf(*e.object), centre);
    Vec3 d{};
    for (int i = 0; i < 3; ++i) {
        // Only the part of each axis outside the box counts, so a centre inside gives 0. For
        // example, centre (0,0,0) and an x span of 10..20 whose y and z spans cover 0 give 10.
        if (centre[i] < mins[i]) d[i] = mins[i] - centre[i];
        else if (centre[i] > maxs[i]) d[i] = centre[i] - maxs[i];
    }
    return length(d);
}

// The horizontal unit direction from `from` to `to`; zero when they share x and y.
Vec3 flatDirection(const Vec3& from, const Vec3& to) {
    Vec3 u{to[0] - from[0], to[1] - from[1], 0.0f};
    const float len = length(u);
    // Guards against dividing by zero when the two points share x and y.
    return len > 0.0f ? scale(u, 1.0f / len) : Vec3{};
}

// The centre point, then the four points around it: across the view from the explosion and
// up and down by h for characters, else the four corners 15 units out on the level.
std::array<Vec3, 5> fivePoints(const Vec3& c, const Vec3& side, float h) {
    // side is horizontal and perpendicular to the blast direction, so the outer points spread left
    // and right of the target as seen from the blast.
    return {c, add(add(c, side), Vec3{0, 0, h}), sub(add(c, side), Vec3{0, 0, h}),
            add(sub(c, side), Vec3{0, 0, h}), sub(sub(c, side), Vec3{0, 0, h})};
}

std::array<Vec3, 5> cornerPoints(const Vec3& p) {
    return {p, add(p, Vec3{15, 15, 0}), add(p, Vec3{15, -15, 0}), add(p, Vec3{-15, 15, 0}),
            add(p, Vec3{-15, -15, 0})};
}

bool radiusLogOn() {
    // The environment is read once, and the static keeps the answer.
    static const bool on = std::getenv("TLM_RADIUS_LOG") != nullptr;
    return on;
}

int32_t truncated(float v) { return clampToInt32(static_cast<double>(v)); }

float baseAmount(float inner, float outer, float d, float radius) {
    // Falls linearly from inner at distance 0 to outer at the radius. For example, inner 200,
    // outer 50, d 128 and radius 256 give 50 + 150 × 0.5 = 125.
    return outer + (inner - outer) * (1.0f - d / radius);
}

Vec3 pushDirection(const Entity& e, const Vec3& centre) {
    // The vector is not normalised; the 24-unit lift gives the push an upward part.
    return add(sub(originOf(*e.object), centre), Vec3{0, 0, 24});
}

}  // namespace

Vec3 originOf(const script::Object& object) { return vectorOr0(object.get("origin")); }

bool brushAbsBounds(World& world, const Entity& e, Vec3& mins, Vec3& maxs) {
    std::string name;
    if (e.vehicleState) {
        name = world.vehicleCollmap(e);
    } else if (e.classname == "script_vehicle_corpse") {
        name = World::corpseCollmap(e);
    } else {
        const script::Value model = e.object->get("model");
        if (model.is<std::string>()) name = model.asString();
    }
    // Only inline models, whose names start with "*", have bounds here.
    if (name.empty() || name[0] != '*') return false;
    Vec3 lo{}, hi{};
    if (!world.submodelBounds(name, lo, hi)) return false;
    const Vec3 angles = vectorOf(*e.object, "angles").value_or(Vec3{});
    const float mx = std::max(std::fabs(lo[0]), std::fabs(hi[0]));
    const float my = std::max(std::fabs(lo[1]), std::fabs(hi[1]));
    const float mz = std::max(std::fabs(lo[2]), std::fabs(hi[2]));
    // Pitch or roll can swing a corner in any direction, so the box becomes a cube around the
    // farthest extent. For example, mx 30, my 40, mz 0 give r 50.
    if (angles[0] != 0.0f || angles[2] != 0.0f) {
        const float r = std::sqrt(mx * mx + my * my + mz * mz);
        lo = {-r, -r, -r};
        hi = {r, r, r};
    } else if (angles[1] != 0.0f) {
        const float r = std::sqrt(mx * mx + my * my);
        lo = {-r, -r, lo[2]};
        hi = {r, r, hi[2]};
    }
    const Vec3 origin = originOf(*e.object);
    mins = add(lo, origin);
    maxs = add(hi, origin);
    return true;
}

bool canDamage(World& world, Entity& e, const Vec3& centre, float radius, const std::optional<Vec3>& point) {
    const Vec3 origin = originOf(*e.object);
    Vec3 p = point.value_or(origin);
    // Entities whose contents share bits with kRangeExemptContents skip this radius check and rely
    // on the sight lines alone.
    if ((world.entityContents(e) & kRangeExemptContents) == 0) {
        const Vec3 d = sub(p, centre);
        if (dot(d, d) > radius * radius) return false;
    }
    const bool character = isCharacter(e);
    std::array<Vec3, 5> points{};
    if (character) {
        const Vec3 eye = e.isActor ? sightEye(world, e) : world.eyePosition(e);
        if (!point) {
            // Without a given point, the aim is the body's middle, halfway between origin and eye,
            // and h is half that height.
            const Vec3 c = scale(add(origin, eye), 0.5f);
            const float h = (eye[2] - origin[2]) / 2.0f;
            const Vec3 u = flatDirection(origin, centre);
            // Players get a narrower spread than actors: 8 units either side instead of 15.
            const float b = e.isPlayer ? 8.0f : 15.0f;
            points = fivePoints(c, Vec3{-b * u[1], b * u[0], 0.0f}, h);
        } else {
            // With a point given, the corners are raised from that point by the eye's offset from
            // the origin.
            points = cornerPoints(add(p, sub(eye, origin)));
        }
    } else {
        Vec3 mins{}, maxs{};
        // Brush entities are aimed at their box centre instead of their origin.
        if (brushAbsBounds(world, e, mins, maxs)) p = scale(add(mins, maxs), 0.5f);
        points = cornerPoints(p);
    }
    for (const Vec3& q : points) {
        // Characters are traced from the centre out and other entities toward the centre. The
        // entity's number is passed so it does not block its own lines.
        if (character ? sightClear(world, centre, q, e.number) : sightClear(world, q, centre, e.number)) return true;
    }
    return false;
}

Vec3 mpRadiusCentre(World& world, const Entity& e) {
    Vec3 mins{}, maxs{};
    if (brushAbsBounds(world, e, mins, maxs)) return scale(add(mins, maxs), 0.5f);
    const Vec3 origin = originOf(*e.object);
    if (!e.isPlayer) return origin;
    // A player is aimed at the middle between origin and eye, any other non-brush entity at its
    // origin.
    return scale(add(origin, world.eyePosition(e)), 0.5f);
}

float mpRadiusVisibility(World& world, const Entity& e, const Vec3& centre) {
    const Vec3 c = mpRadiusCentre(world, e);
    std::array<Vec3, 5> points{};
    if (e.isPlayer) {
        const Vec3 origin = originOf(*e.object);
        const Vec3 u = flatDirection(origin, centre);
        const float h = (world.eyePosition(e)[2] - origin[2]) / 2.0f;
        points = fivePoints(c, Vec3{-15.0f * u[1], 15.0f * u[0], 0.0f}, h);
    } else {
        points = cornerPoints(c);
    }
    int clear = 0;
    for (const Vec3& q : points) clear += sightClear(world, centre, q, e.number) ? 1 : 0;
    // Four or five clear lines give full damage, and fewer give a third per line: 2 give 0.67 and
    // none give 0.
    if (clear >= 4) return 1.0f;
    return static_cast<float>(clear) / 3.0f;
}

void radiusDamage(World& world, const Vec3& centre, Entity* attacker, float innerDamage, float outerDamage,
                  float radius, Entity* ignore, const std::string& means, Entity* inflictor) {
    // The test is negated so that a NaN radius also becomes 1.
    if (!(radius >= 1.0f)) radius = 1.0f;
    if (world.isMultiplayer()) {
        mpRadiusDamage(world, centre, attacker, innerDamage, outerDamage, radius, ignore, means, inflictor);
        return;
    }
    struct Hit {
        Entity* entity;
        float distance;
    };
    std::vector<Hit> hits;
    const std::vector<Entity*> entities = world.entityIndex.live;
    for (Entity* e : entities) {
        if (e == ignore || !takesDamage(world, *e)) continue;
        if (e->isPlayer && world.combat.radiusDamageSkipsPlayer) continue;
        const float d = entityDistance(world, *e, centre);
        // With TLM_RADIUS_LOG set, each candidate within twice the radius is printed as out, hit
        // or blocked, at the cost of one extra canDamage call.
        if (radiusLogOn() && d < 2.0f * radius) {
            const char* verdict = d >= radius ? "out" : canDamage(world, *e, centre, radius) ? "hit" : "blocked";
            std::printf("radiusdamage t=%lld at %.0f,%.0f,%.0f r %.0f %s: #%d %s dist %.0f %s\n",
                        static_cast<long long>(world.levelTime), centre[0], centre[1], centre[2], radius,
                        means.c_str(), e->number, e->classname.c_str(), d, verdict);
        }
        if (d >= radius) continue;
        if (canDamage(world, *e, centre, radius)) hits.push_back({e, d});
    }
    // All sight tests finish before any damage is dealt, so one hit cannot change which entities
    // the others reach.
    for (const Hit& hit : hits) {
        const int32_t amount = truncated(baseAmount(innerDamage, outerDamage, hit.distance, radius));
        damage(world, *hit.entity, attacker, amount, pushDirection(*hit.entity, centre), originOf(*hit.entity->object),
               means, "none", 0, inflictor);
    }
}

void mpRadiusDamage(World& world, const Vec3& centre, Entity* attacker, float innerDamage, float outerDamage,
                    float radius, Entity* ignore, const std::string& means, Entity* inflictor) {
    std::vector<Entity*> targets;
    for (Entity* e : world.entityIndex.live) {
        if (e != ignore && takesDamage(world, *e)) targets.push_back(e);
    }
    for (Entity* e : targets) {
        const float d = entityDistance(world, *e, centre);
        if (d >= radius || (e->isPlayer && world.combat.radiusDamageSkipsPlayer)) continue;
        const float v = mpRadiusVisibility(world, *e, centre);
        const float base = baseAmount(innerDamage, outerDamage, d, radius);
        const Vec3 direction = pushDirection(*e, centre);
        // The falloff is scaled by visibility: base 120 with 1/3 visibility deals 40.
        if (v > 0.0f) {
            damage(world, *e, attacker, truncated(base * v), direction, centre, means, "none", 1, inflictor);
            continue;
        }
        const Vec3 p = mpRadiusCentre(world, *e);
        const TraceResult tr = world.collision.trace(centre, p, {}, {}, 0x811, -1, false, false);
        // With no clear line, a blocked trace to an aim point nearer than a fifth of the radius
        // still deals a tenth. With radius 256 that means nearer than 51.2 units.
        if (tr.fraction < 1.0f && distance(p, centre) < 0.2f * radius) {
            damage(world, *e, attacker, truncated(base * 0.1f), direction, centre, means, "none", 1, inflictor);
        }
    }
}

}  // namespace tlm::game
