/*
 * Keeps a fixed set of bad-place slots and a table that counts, per path link and per team, how
 * many active places cover that link. addBadPlace fills a free slot, adds its counts and drops any
 * actor path that now crosses a blocked link. freeSlot subtracts the counts again, so a slot's
 * counts are added exactly once for as long as active is 1. runBadPlaces expires places and, about
 * every quarter second, rolls each actor standing inside one against its badplaceawareness to set
 * the flee flag. badPlaceThink then flees along the old path or to a nearby node outside every
 * place. Entity path disconnection keeps a per-entity list of the links its traces blocked, so
 * connecting can undo exactly those counts.
 */
#include "game/ai/bad_places.hpp"

#include "game/ai/actor_paths.hpp"
#include "game/ai/actor_think.hpp"
#include "game/ai/ai_fields.hpp"
#include "game/ai/ai_states.hpp"
#include "game/ai/cover.hpp"
#include "game/ai/following.hpp"
#include "game/ai/node_claims.hpp"
#include "game/ai/node_queries.hpp"
#include "game/ai/path_decisions.hpp"
#include "game/world/builtin_rows.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace tlm::game {

using script::CallContext;
using script::Value;

namespace {

// The expiry of a named place with no positive duration; it stays until it is deleted or replaced
// under its name.
constexpr int64_t kForever = 2147483647;
// A duration below this only prints the warning line; the place is still created.
constexpr int64_t kPingMs = 250;
// A roll happens once more than 249 ms have passed since lastCheck.
constexpr int64_t kRollEveryMs = 249;
// insideBadPlace accepts a 2D distance d when |d - 15| <= radius. For radius 100 that is d up to
// 115.
constexpr float kInsideSlack = 15.0f;
// Only nodes within radius + 256 horizontally and halfHeight + 128 vertically of the origin have
// their links tested.
constexpr float kNodeReach = 256.0f;
constexpr float kNodeHeightReach = 128.0f;
// The flee search reaches the largest active radius + 100 horizontally and 80 vertically, and
// takes at most 256 candidates.
constexpr float kFleeReach = 100.0f;
constexpr float kFleeHeight = 80.0f;
constexpr int32_t kFleeCandidates = 256;
constexpr uint32_t kBlockTraceMask = kAiBoxMask | (1u << 25);
// The axis, allies and neutral bits 2 | 4 | 8 together; parseTeams returns this when no team is
// named.
constexpr int32_t kAllTeams = 14;

size_t placeSlot(int32_t i) { return static_cast<size_t>(i); }

Vec3 actorAt(const Entity& e) { return vecField(*e.object, "origin"); }

bool liveActor(const Entity& e) { return e.isActor && e.object && !e.object->freed; }

// Only exactly 0 to 360 is the full cylinder; badPlaceArc stores that pair whenever the arc spans
// 360 degrees or more.
bool fullSector(const BadPlace& p) { return p.arcStart == 0.0f && p.arcEnd == 360.0f; }

// An arc of no width covers nothing.
bool emptySector(const BadPlace& p) { return !fullSector(p) && p.arcStart == p.arcEnd; }

// The counter-clockwise width: start 350 and end 10 give -340 + 360 = 20.
float sectorWidth(const BadPlace& p) {
    const float l = p.arcEnd - p.arcStart;
    return l < 0.0f ? l + 360.0f : l;
}

// An angle brought into [0, 360); NaN and infinities are refused before they get here.
float wrapDegrees360(float a) {
    // fmod keeps the sign of a, so -30 gives -30 + 360 = 330. A tiny negative remainder can round
    // up to 360 in float, and the last check maps that to 0.
    float w = std::fmod(a, 360.0f);
    if (w < 0.0f) w += 360.0f;
    return w >= 360.0f ? 0.0f : w;
}

float yawOf(float x, float y) {
    if (x == 0.0f && y == 0.0f) return 0.0f;
    return wrapDegrees360(std::atan2(y, x) * kRadToDeg);
}

// Only a counted place (active 1) has its link counts subtracted. The reset then empties the name,
// so freeNamed no longer matches the slot.
void freeSlot(World& world, BadPlace& p) {
    if (p.active == 1) markBadPlaceLinks(world, p, -1);
    p = BadPlace{};
}

// Checks every slot, so any place bearing the name is freed.
void freeNamed(World& world, const std::string& name) {
    for (BadPlace& p : world.ai.badPlaces)
        if (p.active != 0 && p.name == name) freeSlot(world, p);
}

// Compares only the node count with the graph. When it differs, the whole table is rebuilt and
// every count resets to zero.
template <typename Counts>
void sizeToGraph(const World& world, std::vector<std::vector<Counts>>& table) {
    const std::vector<std::vector<PathLink>>& links = world.pathGraph.links;
    if (table.size() == links.size()) return;
    table.assign(links.size(), {});
    for (size_t n = 0; n < links.size(); ++n) table[n].assign(links[n].size(), Counts{});
}

// Drops the path of every actor whose remaining links a new bad place blocks.
void dropBlockedPaths(World& world) {
    for (const auto& owned : world.entities) {
        Entity& e = *owned;
        if (!liveActor(e) || !actorHasPath(e)) continue;
        const int32_t team = aiTeamNumber(*e.object);
        const ActorPath& path = e.path;
        bool blocked = false;
        // Point 0 is the goal end of the path, so link i+1 → i is one link in travel order. The
        // walk stops at the first blocked link.
        for (int32_t i = path.count - 2; i >= 0 && !blocked; --i) {
            const int32_t from = path.points[placeSlot(i + 1)].node;
            const int32_t to = path.points[placeSlot(i)].node;
            // Points without a node, or beyond the graph, are skipped rather than treated as
            // blocked.
            if (from < 0 || to < 0 || placeSlot(from) >= world.pathGraph.links.size()) continue;
            const std::vector<PathLink>& links = world.pathGraph.links[placeSlot(from)];
            for (size_t l = 0; l < links.size() && !blocked; ++l)
                blocked = static_cast<int32_t>(links[l].target) == to && linkBlocked(world, from, int32_t(l), team);
        }
        if (blocked) clearActorPath(world, e);
    }
}

// Where the segment p→t enters and leaves the circle in 2D, as parameters along it.
bool circleHits(const Vec3& p, const Vec3& t, const Vec3& c, float r, float& enter, float& leave) {
    // Solves |p + s(t - p) - c|² = r² in 2D for s. Example: p (-2,0), t (2,0), c at the origin, r
    // 1 gives a 16, b -16, cc 3, disc 64, root 8, so enter 0.25 and leave 0.75. A segment of zero
    // length, or one that misses the circle, returns false.
    const float dx = t[0] - p[0];
    const float dy = t[1] - p[1];
    const float fx = p[0] - c[0];
    const float fy = p[1] - c[1];
    const float a = dx * dx + dy * dy;
    const float b = 2.0f * (fx * dx + fy * dy);
    const float cc = fx * fx + fy * fy - r * r;
    const float disc = b * b - 4.0f * a * cc;
    if (a <= 0.0f || disc < 0.0f) return false;
    const float root = std::sqrt(disc);
    enter = (-b - root) / (2.0f * a);
    leave = (-b + root) / (2.0f * a);
    return true;
}

// A link is covered only when it ends no farther from the centroid than it starts, so a link
// leading away from the place is never counted. It must also overlap the height band, meet the
// cylinder and meet the sector.
bool linkCovered(const BadPlace& bp, const Vec3& centroid, const Vec3& p, const Vec3& t) {
    if (distance2dSquared(t, centroid) > distance2dSquared(p, centroid)) return false;
    const float top = bp.origin[2] + bp.halfHeight;
    const float bottom = bp.origin[2] - bp.halfHeight;
    if ((p[2] >= top && t[2] >= top) || (p[2] <= bottom && t[2] <= bottom)) return false;
    const float r2 = bp.radius * bp.radius;
    // Both ends lie outside the circle. The segment must head toward the origin and enter before
    // t. It must also be within the band where it enters, or where it leaves before t, or cross
    // the band between the two.
    if (distance2dSquared(p, bp.origin) > r2 && distance2dSquared(t, bp.origin) > r2) {
        const float towards = (t[0] - p[0]) * (p[0] - bp.origin[0]) + (t[1] - p[1]) * (p[1] - bp.origin[1]);
        float enter = 0.0f;
        float leave = 0.0f;
        if (!(towards < 0.0f) || !circleHits(p, t, bp.origin, bp.radius, enter, leave) || !(enter < 1.0f)) return false;
        const float zIn = p[2] + enter * (t[2] - p[2]) - bp.origin[2];
        if (!(std::fabs(zIn) <= bp.halfHeight)) {
            if (!(leave < 1.0f)) return false;
            const float zOut = p[2] + leave * (t[2] - p[2]) - bp.origin[2];
            if (!(std::fabs(zOut) <= bp.halfHeight) && !((zOut < 0.0f) != (zIn < 0.0f))) return false;
        }
    }
    if (fullSector(bp)) return true;
    const float as = bp.arcStart * kDegToRad;
    const float ae = bp.arcEnd * kDegToRad;
    // outStart is true for a point clockwise of the start ray (negative cross product). outEnd is
    // true for a point counter-clockwise of the end ray.
    const auto outStart = [&](const Vec3& x) {
        return std::cos(as) * (x[1] - bp.origin[1]) - std::sin(as) * (x[0] - bp.origin[0]) < 0.0f;
    };
    const auto outEnd = [&](const Vec3& x) {
        return std::sin(ae) * (x[0] - bp.origin[0]) - std::cos(ae) * (x[1] - bp.origin[1]) < 0.0f;
    };
    const bool bothStart = outStart(p) && outStart(t);
    const bool bothEnd = outEnd(p) && outEnd(t);
    // A sector narrower than 180 covers the link unless both ends lie beyond the same edge. A
    // wider one leaves it out only when both ends lie beyond both edges.
    if (sectorWidth(bp) < 180.0f) return !bothStart && !bothEnd;
    return !(bothStart && bothEnd);
}

// Flight targets: the chosen node is claimed and the keep fields let go of the old one.
void markFleeNode(World& world, Entity& actor, int32_t node) {
    actor.object->set("keepclaimednode", int32_t{0});
    actor.object->set("keepclaimednodeingoal", int32_t{0});
    claimNode(world, actor, node, false);
}

// The node's origin must be outside every active place, whatever that place's teams, and
// nodeUsable must allow this actor.
bool fleeable(World& world, Entity& actor, int32_t node) {
    return !inBadPlace(world, nodeOrigin(world, node)) && nodeUsable(world, actor, node);
}

// Script numbers.

// Seconds × 1000 + 0.5, rounded half to even in float, within the range of level times.
int64_t durationMs(float seconds) {
    // 0.25 s gives 250.5, which rounds to even 250; that equals kPingMs, so no warning is printed.
    // A negative duration stays negative, and addBadPlace treats it as no duration. The clamp
    // keeps the cast to int64 defined.
    const double ms = static_cast<double>(std::nearbyint(seconds * 1000.0f + 0.5f));
    constexpr double kLimit = 9.0e18;
    return static_cast<int64_t>(std::clamp(ms, -kLimit, kLimit));
}

// NaN or infinite values throw the usage text, so the wrap and trig code never see them.
float finiteArg(const CallContext& c, size_t i, const char* usage) {
    const float v = c.arg(i).asFloat();
    if (!std::isfinite(v)) throw std::runtime_error(usage);
    return v;
}

Vec3 finiteVector(const CallContext& c, size_t i, const char* usage) {
    const Vec3 v = c.arg(i).asVector();
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) throw std::runtime_error(usage);
    return v;
}

// Under the 1 << team rule, axis, allies and neutral are team numbers 1, 2 and 3. Any other name
// throws.
int32_t parseTeams(const CallContext& c, size_t from, const std::string& builtin) {
    int32_t mask = 0;
    for (size_t i = from; i < c.argc; ++i) {
        const std::string team = c.arg(i).toString();
        if (team == "axis") mask |= 2;
        else if (team == "allies") mask |= 4;
        else if (team == "neutral") mask |= 8;
        else
            throw std::runtime_error("unknown team '" + team + "' in " + builtin +
                                     " (should be axis, allies, or neutral)");
    }
    return mask == 0 ? kAllTeams : mask;
}

// The arguments both shapes start with: name, duration, origin, radius and height.
struct ShapeArgs {
    std::string name;
    int64_t duration = 0;
    BadPlace shape;
};

// Throws before reading anything when fewer than minArgs arguments are given. Argument 4 is the
// full height, halved into halfHeight.
ShapeArgs shapeArgs(const CallContext& c, size_t minArgs, const char* usage) {
    if (c.argc < minArgs) throw std::runtime_error(usage);
    ShapeArgs a;
    a.name = c.arg(0).toString();
    a.duration = durationMs(finiteArg(c, 1, usage));
    a.shape.origin = finiteVector(c, 2, usage);
    a.shape.radius = finiteArg(c, 3, usage);
    a.shape.halfHeight = finiteArg(c, 4, usage) / 2.0f;
    return a;
}

Value badPlaceCylinder(World& world, CallContext& c) {
    const ShapeArgs a = shapeArgs(c, 5, "Incorrect badplace_cylinder() call.");
    // Team names start at argument 5; the shape keeps the default full 0-360 sector.
    addBadPlace(world, a.name, a.duration, parseTeams(c, 5, "badplace_cylinder"), a.shape);
    return Value();
}

Value badPlaceArc(World& world, CallContext& c) {
    constexpr const char* kUsage = "Incorrect usage for badplace_arc()";
    ShapeArgs a = shapeArgs(c, 8, kUsage);
    const Vec3 direction = finiteVector(c, 5, kUsage);
    const float left = finiteArg(c, 6, kUsage);
    const float right = finiteArg(c, 7, kUsage);
    if (left < 0.0f) throw std::runtime_error("left angle < 0 in badplace_arc");
    if (right < 0.0f) throw std::runtime_error("right angle < 0 in badplace_arc");
    // The arc runs counter-clockwise from yaw - left to yaw + right. Direction (1,0) with left 30
    // and right 30 gives 330 to 30, wrapping through 0. Left 200 and right 200 span 400, so the
    // arc becomes the full cylinder. Left and right both 0 give start equal to end, which covers
    // nothing.
    const float yaw = yawOf(direction[0], direction[1]);
    const float start = yaw - left;
    const float end = yaw + right;
    if (end - start >= 360.0f) {
        a.shape.arcStart = 0.0f;
        a.shape.arcEnd = 360.0f;
    } else {
        a.shape.arcStart = wrapDegrees360(start);
        a.shape.arcEnd = wrapDegrees360(end);
    }
    addBadPlace(world, a.name, a.duration, parseTeams(c, 8, "badplace_arc"), a.shape);
    return Value();
}

Value badPlaceDelete(World& world, CallContext& c) {
    // Needs exactly one non-empty name; a name with no place does nothing. Afterwards, fleeing
    // actors no longer inside any place have their flag cleared.
    if (c.argc != 1) throw std::runtime_error("Incorrect number of parameters");
    const std::string name = c.arg(0).toString();
    if (name.empty()) throw std::runtime_error("badplace_delete called with name \"\"");
    freeNamed(world, name);
    recheckBadPlaceActors(world);
    return Value();
}

// Only an int spawnflags with bit 0 set counts; the script_brushmodel error calls this
// DYNAMICPATH.
bool dynamicPaths(const Entity& e) {
    const Value flags = e.object->get("spawnflags");
    return flags.is<int32_t>() && (flags.asInt() & 1) != 0;
}

// The entity whose paths a built-in may connect or disconnect.
Entity& pathEntity(World& world, const CallContext& c, const std::string& word) {
    // Vehicles pass without the flag. Any other classname throws with the verb in the message.
    Entity* e = world.entityOf(c.self);
    if (!e) throw std::runtime_error("not an entity");
    if (e->vehicleState || e->classname == "script_vehicle") return *e;
    if (e->classname == "script_brushmodel") {
        if (dynamicPaths(*e)) return *e;
        throw std::runtime_error("script_brushmodel must have DYNAMICPATH set to " + word + " paths");
    }
    throw std::runtime_error("entity of type '" + e->classname + "' cannot " + word + " paths" +
                             (word == "disconnect" ? ".\n \n " : " \n\n"));
}

Value connectPaths(World& world, CallContext& c) {
    connectEntityPaths(world, pathEntity(world, c, "connect"));
    return Value();
}

Value disconnectPaths(World& world, CallContext& c) {
    disconnectEntityPaths(world, pathEntity(world, c, "disconnect"));
    return Value();
}

constexpr BuiltinRow kBadPlaceRows[] = {
    {"connectpaths", connectPaths},
    {"disconnectpaths", disconnectPaths},
    {"badplace_delete", badPlaceDelete},
    {"badplace_cylinder", badPlaceCylinder},
    {"badplace_arc", badPlaceArc},
};

}  // namespace

bool insideBadPlace(const BadPlace& p, const Vec3& point) {
    const float d = std::sqrt(distance2dSquared(point, p.origin));
    if ((d - kInsideSlack) * (d - kInsideSlack) > p.radius * p.radius) return false;
    if (point[2] < p.origin[2] - p.halfHeight || point[2] > p.origin[2] + p.halfHeight) return false;
    if (fullSector(p)) return true;
    if (emptySector(p)) return false;
    const float yaw = yawOf(point[0] - p.origin[0], point[1] - p.origin[1]);
    // Both comparisons are strict, so a point exactly on an edge angle is outside. When arcStart >
    // arcEnd the sector wraps through 0: 330 to 30 takes 350 and 10 but not 180.
    const float a = static_cast<float>(static_cast<int32_t>(yaw * 182.04445f) & 0xFFFF) * 0.005493164f;
    if (p.arcStart < p.arcEnd) return a > p.arcStart && a < p.arcEnd;
    return a > p.arcStart || a < p.arcEnd;
}

// Ignores the team mask: any active place counts.
bool inBadPlace(const World& world, const Vec3& point) {
    for (const BadPlace& p : world.ai.badPlaces)
        if (p.active == 1 && insideBadPlace(p, point)) return true;
    return false;
}

void markBadPlaceLinks(World& world, const BadPlace& bp, int32_t delta) {
    auto& counts = world.ai.nodes.badPlaceLinks;
    sizeToGraph(world, counts);
    if (emptySector(bp)) return;
    const float l = sectorWidth(bp);
    const float mid = (bp.arcStart + l / 2.0f) * kDegToRad;
    // For the full circle l is 360 and sin(180°) is 0, so rc is 0 and the centroid is the origin.
    // For narrower arcs the centroid lies along the middle direction mid.
    const float rc = l > 0.0f ? bp.radius * std::sin(l / 2.0f * kDegToRad) / l * 76.39437f : 0.0f;
    const Vec3 centroid{bp.origin[0] + rc * std::cos(mid), bp.origin[1] + rc * std::sin(mid), bp.origin[2]};
    const float reach = bp.radius + kNodeReach;
    const float heightReach = bp.halfHeight + kNodeHeightReach;
    const PathGraph& graph = world.pathGraph;
    // Checked first, so that a failure leaves every count as it was.
    std::vector<std::pair<size_t, size_t>> covered;
    for (size_t n = 0; n < graph.positions.size(); ++n) {
        const Vec3& p = graph.positions[n];
        const float dz = p[2] - bp.origin[2];
        if (!(distance2dSquared(p, bp.origin) < reach * reach) || !(dz * dz < heightReach * heightReach)) continue;
        for (size_t k = 0; k < graph.links[n].size(); ++k) {
            if (!linkCovered(bp, centroid, p, graph.positions[graph.links[n][k].target])) continue;
            // Bits 0 to 3 of teamMask select the team counts to change.
            for (size_t t = 0; t < 4; ++t) {
                if (!(bp.teamMask & (1 << t))) continue;
                const int32_t value = counts[n][k][t] + delta;
                if (value < 0) throw std::runtime_error("bad place link count below zero");
                if (value > 255) throw std::runtime_error("too many bad places on a path link");
            }
            covered.emplace_back(n, k);
        }
    }
    // Each value was range-checked above, so the cast to uint8_t cannot wrap.
    for (const auto& [n, k] : covered)
        for (size_t t = 0; t < 4; ++t)
            if (bp.teamMask & (1 << t)) counts[n][k][t] = static_cast<uint8_t>(counts[n][k][t] + delta);
}

void addBadPlace(World& world, const std::string& name, int64_t duration, int32_t teamMask, const BadPlace& shape) {
    // The place of the same name is freed first, so its slot is available for the replacement.
    if (!name.empty()) freeNamed(world, name);
    int64_t expiry = kForever;
    // Below 1 ms, a named place lasts forever and an anonymous one throws. A duration of 100 ms
    // gives expiry levelTime + 100 and prints the warning.
    if (duration < 1) {
        if (name.empty()) throw std::runtime_error("anonymous bad places must have a duration");
    } else {
        expiry = world.levelTime + duration;
        if (duration < kPingMs) {
            char line[160];
            std::snprintf(line, sizeof line,
                          "WARNING: A badplace was created with duration [%.2f second], which is less than the ping "
                          "time [%.2f second]",
                          static_cast<double>(duration) / 1000.0, static_cast<double>(kPingMs) / 1000.0);
            world.hooks.print(line);
        }
    }
    // Counts are added before the slot is filled, so a throw from markBadPlaceLinks leaves the
    // slot free.
    auto free = std::find_if(world.ai.badPlaces.begin(), world.ai.badPlaces.end(),
                             [](const BadPlace& p) { return p.active == 0; });
    if (free == world.ai.badPlaces.end()) throw std::runtime_error("too many bad places (more than 32)");
    BadPlace place = shape;
    place.name = name;
    place.teamMask = teamMask;
    place.active = 1;
    place.expiry = expiry;
    place.lastCheck = world.levelTime;
    markBadPlaceLinks(world, place, +1);
    *free = std::move(place);
    // Runs once the counts are added and the slot is filled, so paths are tested against the new
    // place.
    dropBlockedPaths(world);
}

void removeBadPlace(World& world, size_t slot) {
    if (slot < world.ai.badPlaces.size()) freeSlot(world, world.ai.badPlaces[slot]);
}

void runBadPlaces(World& world) {
    bool expired = false;
    for (BadPlace& p : world.ai.badPlaces) {
        if (p.active == 0) continue;
        // An expired place is freed before any roll. The fleeing actors are rechecked after the
        // loop, and only if something expired.
        if (world.levelTime >= p.expiry) {
            freeSlot(world, p);
            expired = true;
            continue;
        }
        if (world.levelTime - p.lastCheck <= kRollEveryMs) continue;
        if (p.active == 1 && p.arcStart != p.arcEnd) {
            for (const auto& owned : world.entities) {
                Entity& e = *owned;
                if (!liveActor(e) || !(p.teamMask & (1 << aiTeamNumber(*e.object)))) continue;
                if (!insideBadPlace(p, actorAt(e))) continue;
                const float awareness = floatField(*e.object, "badplaceawareness", 0.0f);
                const uint32_t draw = world.combat.rng.next();
                // The roll compares awareness × 32767 with draw % 32768. Awareness 0.5 passes
                // draws 0 to 16383, about half of them. Awareness 1 always passes. Awareness 0
                // passes only on a remainder of 0. The roll only sets the flag; nothing here
                // clears it.
                if (awareness * 32767.0f >= static_cast<float>(draw % 32768u)) e.ai.badPlaceFlee = true;
            }
        }
        // lastCheck moves only once the interval has passed, so the next roll waits another
        // interval.
        p.lastCheck = world.levelTime;
    }
    if (expired) recheckBadPlaceActors(world);
}

void recheckBadPlaceActors(World& world) {
    for (const auto& owned : world.entities) {
        Entity& e = *owned;
        if (liveActor(e) && e.ai.currentState() == kAiBadPlaceFlee && !inBadPlace(world, actorAt(e)))
            e.ai.badPlaceFlee = false;
    }
}

// The current path is kept when its point 0 is at the node and it is either not kPathCut or its
// total is under 4 × count. Otherwise it is dropped and a direct path is planned. With no path, an
// actor already at the node succeeds. After planning, success needs an actual path.
bool fleePathToNode(World& world, Entity& actor, int32_t node, bool honourPlanes) {
    const Vec3 target = nodeOrigin(world, node);
    const auto near = [&target](const Vec3& p) { return samePathPoint(p, target); };
    const ActorPath& path = actor.path;
    if (actorHasPath(actor)) {
        if ((!(path.flags & kPathCut) || path.total < 4 * path.count) && near(path.points[0].pos)) return true;
        clearActorPath(world, actor);
    } else if (near(actorAt(actor))) {
        return true;
    }
    return pathToNodeDirect(world, actor, node, honourPlanes) && actorHasPath(actor);
}

// Returns false at once when no place is active. Scanning the current path from its last point
// toward point 0, it tries only the first fleeable node it meets and falls through to the search
// if that fails.
bool badPlaceFlee(World& world, Entity& actor) {
    float reach = -1.0f;
    for (const BadPlace& p : world.ai.badPlaces)
        if (p.active == 1) reach = std::max(reach, p.radius);
    if (reach < 0.0f) return false;
    if (actorHasPath(actor)) {
        for (int32_t i = actor.path.count - 1; i >= 0; --i) {
            const int32_t n = actor.path.points[placeSlot(i)].node;
            if (n < 0 || !fleeable(world, actor, n)) continue;
            if (fleePathToNode(world, actor, n, false)) {
                markFleeNode(world, actor, n);
                return true;
            }
            break;
        }
    }
    const Vec3 o = actorAt(actor);
    struct Candidate {
        int32_t node;
        float score;
        bool linked;
    };
    std::vector<Candidate> candidates;
    for (const NodeInRange& r :
         nodesInRange(world, o, reach + kFleeReach, kFleeHeight, kFleeCandidates, kAllNodeTypesButZero)) {
        // Candidates must face the enemy. A node whose cover script is found but empty is skipped.
        if (!fleeable(world, actor, r.node) || !nodeFacesEnemy(world, actor, r.node)) continue;
        std::string script;
        if (coverScriptAt(world, actor, r.node, false, script) && script.empty()) continue;
        const Vec3 d = sub(nodeOrigin(world, r.node), o);
        candidates.push_back({r.node, 0.9f * dot(d, d), !world.pathGraph.links[placeSlot(r.node)].empty()});
    }
    // Nodes with links come first, then nearer nodes. stable_sort keeps the order from
    // nodesInRange on ties, and the 0.9 factor does not change the order.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.linked != b.linked) return a.linked;
        return a.score < b.score;
    });
    for (const Candidate& c : candidates) {
        if (!fleePathToNode(world, actor, c.node, false)) continue;
        markFleeNode(world, actor, c.node);
        return true;
    }
    return false;
}

// Returns false when it has moved the actor this frame. It returns true after clearing the flag
// and setting the exposed state. Without a path, it flees only while the actor stands inside an
// active place of any team and a target is found.
bool badPlaceThink(World& world, Entity& actor) {
    ActorAi& ai = actor.ai;
    if (ai.badPlaceFlee) {
        actorPerceive(world, actor);
        if (actorHasPath(actor)) {
            ai.orientMode = 4;
            ai.keepNodeUntil = 0;
            followActorPath(world, actor, true, false);
            if (ai.waitRoot || ai.followed) clearActorPath(world, actor);
            updateClaimedNode(world, actor);
            return false;
        }
        const Vec3 o = actorAt(actor);
        const auto inside = std::find_if(world.ai.badPlaces.begin(), world.ai.badPlaces.end(),
                                         [&o](const BadPlace& p) { return p.active == 1 && insideBadPlace(p, o); });
        if (inside != world.ai.badPlaces.end() && badPlaceFlee(world, actor)) {
            standOrFollow(world, actor, stopScript(world, actor));
            updateClaimedNode(world, actor);
            return false;
        }
    }
    ai.badPlaceFlee = false;
    aiSetState(world, actor, kAiExposed);
    return true;
}

// Undoes only the counts this entity added, never going below 0, then forgets its list.
// pathsConnected is set even when nothing was recorded.
void connectEntityPaths(World& world, Entity& e) {
    e.pathsConnected = true;
    auto found = world.ai.entityBlockedLinks.find(e.number);
    if (found == world.ai.entityBlockedLinks.end()) return;
    auto& blocked = world.ai.nodes.blockedLinks;
    for (const auto& [n, l] : found->second) {
        if (n < 0 || l < 0 || placeSlot(n) >= blocked.size() || placeSlot(l) >= blocked[placeSlot(n)].size()) continue;
        uint8_t& count = blocked[placeSlot(n)][placeSlot(l)];
        if (count > 0) --count;
    }
    world.ai.entityBlockedLinks.erase(found);
}

void disconnectEntityPaths(World& world, Entity& e) {
    // Connecting first removes any earlier disconnection, so disconnecting twice does not count
    // the entity's links twice.
    connectEntityPaths(world, e);
    e.pathsConnected = false;
    e.pathsDisconnectTime = world.levelTime;
    const Value model = e.object->get("model");
    if (!model.is<std::string>()) return;
    const std::string& name = model.asString();
    Vec3 mins{};
    Vec3 maxs{};
    // Only a brush model of this map blocks anything.
    if (!world.submodelBounds(name, mins, maxs)) return;
    // The model name after its first character is read as the submodel number for the traces.
    const int32_t number = textToInt(name.substr(1));
    const Vec3 at0 = vectorOr0(e.object->get("origin"));
    const Vec3 angles = vectorOr0(e.object->get("angles"));
    auto& blocked = world.ai.nodes.blockedLinks;
    sizeToGraph(world, blocked);
    std::vector<std::pair<int32_t, int32_t>>& list = world.ai.entityBlockedLinks[e.number];
    const PathGraph& graph = world.pathGraph;
    const Vec3 boxMins{-15.0f, -15.0f, 18.0f};
    for (size_t n = 0; n < graph.links.size(); ++n) {
        for (size_t k = 0; k < graph.links[n].size(); ++k) {
            const TraceResult tr = world.collision.traceModel(number, at0, angles, graph.positions[n],
                                                              graph.positions[graph.links[n][k].target], boxMins,
                                                              kAiBoxMaxs, kBlockTraceMask);
            // A link is blocked when the swept AI box stops short or starts inside the model.
            // Counts stop at 255.
            if (tr.fraction >= 1.0f && !tr.startSolid) continue;
            if (blocked[n][k] < 255) ++blocked[n][k];
            list.emplace_back(static_cast<int32_t>(n), static_cast<int32_t>(k));
        }
    }
}

// Only script_brushmodel entities with spawnflags bit 0 are disconnected here; vehicles are left
// to the built-in.
void disconnectDynamicPaths(World& world) {
    for (const auto& owned : world.entities) {
        Entity& e = *owned;
        if (e.object && !e.object->freed && e.classname == "script_brushmodel" &&
            (numberAsInt(e.object->get("spawnflags")).value_or(0) & 1) != 0)
            disconnectEntityPaths(world, e);
    }
}

void registerBadPlaceBuiltins(World& world) { registerRows(world, kBadPlaceRows); }

}  // namespace tlm::game
