/*
 * Drives an actor's reaction to a live grenade. grenadePing hands grenades to nearby actors that
 * notice them. grenadeStateStart then either sends the actor to fetch the grenade for a throw back
 * (grenadeAcquire) or picks a flee, cover or cower sub-state (grenadeReact). grenadeStateThink
 * runs the chosen sub-state on each think. Fetch hands over to the throw-back script, and each
 * think returns 1 once the actor has been moved to the exposed state. All of these functions share
 * the per-grenade GrenadeState (holder, fuse, predicted landing) and the actor's ai fields. Steps
 * that may run scripts look that state up again before touching it.
 */
#include "game/ai/grenade_reactions.hpp"

#include "game/ai/following.hpp"

#include "game/ai/actor_paths.hpp"
#include "game/ai/actor_think.hpp"
#include "game/ai/ai_fields.hpp"
#include "game/ai/ai_states.hpp"
#include "game/ai/anim_scripts.hpp"
#include "game/ai/bad_places.hpp"
#include "game/ai/cover.hpp"
#include "game/ai/node_claims.hpp"
#include "game/ai/node_queries.hpp"
#include "game/ai/path_decisions.hpp"
#include "game/ai/perception.hpp"
#include "game/ai/sentient.hpp"
#include "game/ai/threat.hpp"
#include "game/combat/explosions.hpp"
#include "game/combat/grenade_throws.hpp"
#include "game/combat/grenades.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/world.hpp"
#include "util/ascii.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace tlm::game {

namespace {

// A squared 3D distance: 262144 is 512 squared, so grenadePing reaches actors within 512 units of
// the grenade.
constexpr float kPingReachSq = 262144.0f;
// A squared distance: 9216 is 96 squared, the greatest 2D distance at which an actor will go for a
// grenade.
constexpr float kFetchReachSq = 9216.0f;
// The fetch approach point lies this many units past the landing point, on the side chosen in
// grenadeAcquire.
constexpr float kBeyondRest = 32.0f;
constexpr float kThrowHeight = 80.0f;
// Added once to the fuse, at the moment an actor first becomes the holder.
constexpr int64_t kHolderFuseMs = 1000;
constexpr uint32_t kBodyContents = 0x200c000;
// Tried in this order; the first method that yields a throw solution is the one used.
constexpr std::array<const char*, 3> kThrowMethods = {"min energy", "min time", "max time"};

Vec3 reactionOrigin(const Entity& e) { return vecField(*e.object, "origin"); }

int32_t reactionTeamOf(const Entity& e) { return aiTeamNumber(*e.object); }

// Negative numbers and freed entities both count as no entity.
Entity* reactionEntity(World& world, int32_t number) {
    if (number < 0) return nullptr;
    Entity* e = world.entityByNumber(number);
    return e != nullptr && !e->object->freed ? e : nullptr;
}

GrenadeState* stateOf(World& world, Entity* grenade) {
    return grenade != nullptr ? dangerStateOf(world, *grenade) : nullptr;
}

bool isHolder(const GrenadeState& g, const Entity& actor) { return g.holder == actor.number; }

bool dangerous(World& world, Entity& actor, Entity& grenade, const Vec3& point) {
    return !safeFromGrenade(world, actor, grenade, point);
}

// Fighting where the actor stands: at a covering node its cover script, else the combat script.
void fightStep(World& world, Entity& actor);

// Setting the sub-state keeps the actor cowering on later thinks, not only on this one.
void cowerStep(World& world, Entity& actor) {
    actor.ai.subState = kGrenadeCower;
    grenadeCower(world, actor);
}

// With no enemy the actor cowers instead. The cover script is used only in the at-cover sub-state,
// with a claimed node and a non-empty script name; an animation mode of 0 falls back to mode 4.
void fightStep(World& world, Entity& actor) {
    ActorAi& ai = actor.ai;
    if (actorEnemy(world, actor) == nullptr) return cowerStep(world, actor);
    ai.orientMode = 3;
    std::string name;
    if (ai.subState == kGrenadeFightAtCover && actor.claimedNode != -1 &&
        coverScriptAt(world, actor, actor.claimedNode, true, name) && !name.empty()) {
        setActorAnimScript(world, actor, name, 0, ai.scriptAnimMode != 0 ? ai.scriptAnimMode : 4);
        return;
    }
    combatScript(world, actor);
}

// Keeps following the flee path while one exists. When the path ends, the actor cowers if its spot
// is still in danger, and otherwise switches to fighting for this think and the ones after it.
void fleeStep(World& world, Entity& actor) {
    ActorAi& ai = actor.ai;
    if (actorHasPath(actor)) {
        ai.orientMode = 4;
        ai.keepNodeUntil = 0;
        followActorPath(world, actor, true, false);
        return;
    }
    if (dangerous(world, actor, *ai.grenade, reactionOrigin(actor))) return cowerStep(world, actor);
    ai.subState = kGrenadeFight;
    fightStep(world, actor);
}

// The segment ending at e along unit u over length l comes within r of q (2D).
bool routeSegmentNear(const Vec3& q, const Vec3& e, const std::array<float, 2>& u, float l, float r2) {
    const float qx = q[0] - e[0], qy = q[1] - e[1];
    const float perp = qx * u[1] - qy * u[0];
    const float t = -(qx * u[0] + qy * u[1]);
    if (t < 0.0f) return qx * qx + qy * qy < r2;
    if (t > l) {
        const float bx = q[0] - (e[0] - l * u[0]), by = q[1] - (e[1] - l * u[1]);
        return bx * bx + by * by < r2;
    }
    return perp * perp < r2;
}

// Nodes farther than h from the landing in 2D skip the damage test; nodes at h or closer must be
// safe from the grenade. Every node must also pass claimedNodeGood.
bool fleeNodeUsable(World& world, Entity& actor, Entity& grenade, int32_t node, const Vec3& rest, float h) {
    const Vec3 n = nodeOrigin(world, node);
    if (!(distance2dSquared(rest, n) > h * h) && dangerous(world, actor, grenade, n)) return false;
    return claimedNodeGood(world, actor, node);
}

// "%f" always prints six decimals, for example 12.5 becomes "12.500000".
std::string reactionFixed6(float v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(v));
    return buffer;
}

}  // namespace

// 10% wider than the weapon's explosion radius: a radius of 256 gives 281.6. With no grenade state
// the radius is 0.
float grenadeDangerRadius(World& world, Entity& grenade) {
    GrenadeState* g = dangerStateOf(world, grenade);
    return g != nullptr ? 1.1f * weaponFloat(world, g->weapon, "explosionRadius") : 0.0f;
}

// Without grenade state the point counts as safe. Otherwise the damage is tested from the
// predicted landing over the widened radius.
bool safeFromGrenade(World& world, Entity& actor, Entity& grenade, const Vec3& point) {
    GrenadeState* g = dangerStateOf(world, grenade);
    if (g == nullptr) return true;
    return !canDamage(world, actor, g->predictedLanding, grenadeDangerRadius(world, grenade), point);
}

// Keeps the ai pointer and the script field "grenade" in step; null stores an empty value in the
// field.
void setActorGrenade(Entity& actor, Entity* grenade) {
    actor.ai.grenade = grenade;
    actor.object->set("grenade", grenade != nullptr ? script::Value(grenade->object) : script::Value());
}

// Only axis against allies, in either order, counts; a missing or non-string team is never an
// enemy.
bool onEnemyTeam(const Entity& a, const Entity& b) {
    const script::Value* ta = a.object->find("team");
    const script::Value* tb = b.object->find("team");
    if (ta == nullptr || tb == nullptr || !ta->is<std::string>() || !tb->is<std::string>()) return false;
    const std::string& x = ta->asString();
    const std::string& y = tb->asString();
    return (x == "axis" && y == "allies") || (x == "allies" && y == "axis");
}

// Each live, non-corpse actor within reach that has a nonzero numeric "grenadeawareness" and no
// grenade already landing gets a roll. With r in 0..32767 the actor notices when awareness*32767
// >= r, so awareness 0.25 passes for r up to 8191. The "grenade danger" notify is sent only when
// the owner is a sentient on the opposing team. The grenade is then taken back if the actor's path
// leads away or its spot is safe.
void grenadePing(World& world, Entity& grenade) {
    GrenadeState* state = dangerStateOf(world, grenade);
    if (state == nullptr) return;
    const Vec3 p = reactionOrigin(grenade);
    for (size_t i = 0; i < world.entities.size(); ++i) {
        Entity& a = *world.entities[i];
        if (!a.isActor || a.object->freed || !a.ai.alive || a.ai.isCorpse) continue;
        const Vec3 d = sub(reactionOrigin(a), p);
        if (dot(d, d) >= kPingReachSq) continue;
        const script::Value* w = a.object->find("grenadeawareness");
        if (w == nullptr || !(w->is<int32_t>() || w->is<float>())) continue;
        const float awareness = w->is<int32_t>() ? static_cast<float>(w->asInt()) : w->asFloat();
        if (awareness == 0.0f) continue;
        if (const GrenadeState* current = stateOf(world, a.ai.grenade);
            current != nullptr && current->predictedLanding != Vec3{})
            continue;
        const uint32_t r = world.combat.rng.next() & 0x7fffu;
        if (awareness * 32767.0f < static_cast<float>(r)) continue;
        setActorGrenade(a, &grenade);
        Entity* owner = reactionEntity(world, dangerStateOf(world, grenade)->owner);
        if (owner != nullptr && isSentient(world, *owner) && onEnemyTeam(a, *owner))
            world.vm.notify(a.object, "grenade danger", {script::Value(grenade.object)});
        predictGrenadeLanding(world, grenade);
        if (grenadePathLeadsAway(world, a, grenade) || !dangerous(world, a, grenade, reactionOrigin(a)))
            setActorGrenade(a, nullptr);
    }
}

bool grenadePathLeadsAway(World& world, Entity& actor, Entity& grenade) {
    GrenadeState* g = dangerStateOf(world, grenade);
    const Vec3 origin = reactionOrigin(actor);
    if (g == nullptr || !actorHasPath(actor) || inScriptGoal(world, actor, origin)) return false;
    const Vec3 rest = g->predictedLanding;
    const Vec3 u = normalizedOrSelf(Vec3{rest[0] - origin[0], rest[1] - origin[1], 0.0f});
    const float c = u[0] * actor.path.lookDir[0] + u[1] * actor.path.lookDir[1];
    if (c < 0.0f) return true;
    const Vec3 d = sub(origin, rest);
    const bool apart = dot(d, d) > 16.0f;
    Entity* owner = reactionEntity(world, g->owner);
    if (owner != nullptr && isSentient(world, *owner)) return c > 0.7f && onEnemyTeam(actor, *owner) && apart;
    return c > 0.7f && apart;
}

// False only when there is no grenade state. Acquiring is tried only while no one holds the
// grenade and no throw is ready; otherwise, or when acquiring fails, the actor reacts instead.
bool grenadeStateStart(World& world, Entity& actor) {
    GrenadeState* g = stateOf(world, actor.ai.grenade);
    if (g == nullptr) return false;
    if (g->holder >= 0 || actor.ai.grenadeThrowReady || !grenadeAcquire(world, actor)) grenadeReact(world, actor, false);
    return true;
}

// Requires the owner to be an actor or player on the actor's enemy team, and the actor to be
// within 96 units of the landing in 2D. The throw target is the enemy, or the owner when the actor
// has no enemy.
bool grenadeAcquire(World& world, Entity& actor) {
    ActorAi& ai = actor.ai;
    GrenadeState* g = stateOf(world, ai.grenade);
    if (g == nullptr) return false;
    Entity* owner = reactionEntity(world, g->owner);
    if (owner == nullptr || !(owner->isActor || owner->isPlayer) ||
        reactionTeamOf(*owner) != kAiEnemyTeam[static_cast<size_t>(reactionTeamOf(actor))])
        return false;
    const Vec3 rest = g->predictedLanding;
    const Vec3 at = reactionOrigin(actor);
    Entity* enemy = actorEnemy(world, actor);
    const Vec3 target = reactionOrigin(enemy != nullptr ? *enemy : *owner);
    if (distance2dSquared(at, rest) > kFetchReachSq) return false;

    Vec3 approach = rest;
    // With an enemy, the approach point sits 32 units past the landing on the side away from that
    // enemy; without one, it sits on the actor's own side. The landing itself is kept when the
    // direction is zero or the actor is already there (2 units in 2D, 80 vertically).
    const Vec3 d = enemy != nullptr ? Vec3{rest[0] - target[0], rest[1] - target[1], 0.0f}
                                    : Vec3{at[0] - rest[0], at[1] - rest[1], 0.0f};
    const float dz = at[2] - rest[2];
    const bool atRest = distance2dSquared(at, rest) <= 4.0f && dz * dz <= 6400.0f;
    if ((d[0] != 0.0f || d[1] != 0.0f) && !atRest) {
        const Vec3 u = normalized(d);
        approach = {rest[0] + kBeyondRest * u[0], rest[1] + kBeyondRest * u[1], rest[2]};
    }

    // The throw solution starts 80 units above the landing. If no method succeeds,
    // grenadeThrowResolve is cleared and a hint taken from the landing has to supply the velocity,
    // or the fetch is abandoned.
    ai.grenadeThrowResolve = true;
    Vec3 start{}, velocity{};
    bool found = false;
    for (const char* method : kThrowMethods) {
        ai.grenadeThrow.method = method;
        if (throwSolution(world, actor, rest, Vec3{0.0f, 0.0f, kThrowHeight}, method, target, true, start, velocity)) {
            found = true;
            break;
        }
    }
    if (!found) {
        ai.grenadeThrowResolve = false;
        if (!grenadeHintFromLanding(world, actor, rest, velocity)) return false;
    }
    // The actor must be able to path to the approach point; otherwise nothing is marked ready.
    pathToPoint(world, actor, approach, false);
    if (!actorHasPath(actor)) return false;
    if (&actor != owner && enemy == nullptr) setEnemy(world, actor, owner, true);
    ai.grenadeThrowReady = true;
    ai.grenadeThrow.start = rest;
    ai.grenadeThrow.velocity = velocity;
    if (ai.grenadeThrowResolve) ai.grenadeThrow.target = target;
    // The path and the enemy may have run scripts: look the state up again.
    GrenadeState* held = stateOf(world, ai.grenade);
    // Only the first actor to claim the grenade extends its fuse and enters fetch; if the actor
    // already holds it, nothing changes here.
    if (held != nullptr && !isHolder(*held, actor)) {
        held->explodeTime += kHolderFuseMs;
        held->holder = actor.number;
        ai.subState = kGrenadeFetch;
    }
    return true;
}

// Only the holder lets go. The state is fetched again after the release because the release may
// change it.
void dropGrenadeHold(World& world, Entity& actor) {
    GrenadeState* g = stateOf(world, actor.ai.grenade);
    if (g == nullptr || !isHolder(*g, actor)) return;
    if (g->held) releaseHeldGrenade(world, actor);
    if (GrenadeState* again = stateOf(world, actor.ai.grenade)) again->holder = -1;
}

// Drops any hold and, when the actor lacks an enemy, takes a live owner other than itself as its
// enemy. An existing path that stays clear of the danger radius is kept, unless keepPath asks
// otherwise. The owner of the grenade flees only if the first point of its updated path is safe;
// other actors try the best cover node first. Failing those, the actor paths away, using the
// danger planes first and then without them, and cowers if no path results.
void grenadeReact(World& world, Entity& actor, bool keepPath) {
    ActorAi& ai = actor.ai;
    Entity* grenade = ai.grenade;
    GrenadeState* g = stateOf(world, grenade);
    if (g == nullptr) return;
    dropGrenadeHold(world, actor);
    g = stateOf(world, grenade);
    Entity* owner = reactionEntity(world, g->owner);
    if (actorEnemy(world, actor) == nullptr && owner != nullptr && owner != &actor && (owner->isActor || owner->isPlayer) &&
        world.isAlive(*owner))
        setEnemy(world, actor, owner, true);

    const Vec3 rest = g->predictedLanding;
    const float h = grenadeDangerRadius(world, *grenade);
    if (!keepPath && actorHasPath(actor) && !pathNearPoint(actor, rest, h * h)) {
        ai.subState = kGrenadeFlee;
        return;
    }
    if (owner == &actor) {
        updateActorPath(world, actor);
        if (actorHasPath(actor) && !dangerous(world, actor, *grenade, actor.path.points[0].pos)) {
            ai.subState = kGrenadeFlee;
            return;
        }
    } else {
        const int32_t n = grenadeCoverNode(world, actor, h);
        if (n >= 0 && fleePathToNode(world, actor, n, true)) {
            // Clearing both keep flags lets the cover node be claimed in place of whatever the
            // actor held.
            actor.object->set("keepclaimednode", int32_t{0});
            actor.object->set("keepclaimednodeingoal", int32_t{0});
            claimNode(world, actor, n, false);
            ai.subState = kGrenadeToCover;
            return;
        }
    }
    pathAwayFrom(world, actor, rest, h, true);
    if (!actorHasPath(actor) && hasFreeDangerPlane(actor)) pathAwayFrom(world, actor, rest, h, false);
    ai.subState = actorHasPath(actor) ? kGrenadeFlee : kGrenadeCower;
}

// Tests the stretch from the actor to its look point first, then the partial segment of length
// lookOffset at lookIndex, then every earlier point back to index 0 at full length. lookIndex is
// clamped to the last point slot.
bool pathNearPoint(const Entity& actor, const Vec3& q, float r2) {
    const ActorPath& path = actor.path;
    const Vec3 origin = reactionOrigin(actor);
    const Vec3 look{origin[0] + path.lookDist * path.lookDir[0], origin[1] + path.lookDist * path.lookDir[1], origin[2]};
    if (routeSegmentNear(q, look, path.lookDir, path.lookDist, r2)) return true;
    const int32_t li = std::min(path.lookIndex, kMaxPathPoints - 1);
    if (path.lookOffset != 0.0f && li >= 0) {
        const PathPoint& p = path.points[static_cast<size_t>(li)];
        if (routeSegmentNear(q, p.pos, p.dir, path.lookOffset, r2)) return true;
    }
    for (int32_t i = li - 1; i >= 0; --i) {
        const PathPoint& p = path.points[static_cast<size_t>(i)];
        if (routeSegmentNear(q, p.pos, p.dir, p.len, r2)) return true;
    }
    return false;
}

// Takes the highest coverScore among the usable nodes that nodesInRange returns around the actor.
// A score must be strictly above 0, ties keep the earlier node, and -1 means none.
int32_t grenadeCoverNode(World& world, Entity& actor, float h) {
    Entity* grenade = actor.ai.grenade;
    GrenadeState* g = stateOf(world, grenade);
    if (g == nullptr) return -1;
    const Vec3 rest = g->predictedLanding;
    const std::vector<NodeInRange> candidates = nodesInRange(world, reactionOrigin(actor), 768.0f, 80.0f, 256, kCoverNodeMask);
    int32_t best = -1;
    float bestScore = 0.0f;
    for (const NodeInRange& c : candidates) {
        if (!fleeNodeUsable(world, actor, *grenade, c.node, rest, h)) continue;
        const float score = coverScore(world, actor, c.node);
        if (score > bestScore) {
            bestScore = score;
            best = c.node;
        }
    }
    return best;
}

// Clears the current path first, so a failure leaves the actor with none. The search stops at the
// first node at least r from the point in 2D; for example, with r=200 a node 250 away ends it. If
// the search fails without planes, the farthest node visited is used instead, unless that node is
// the start.
bool pathAwayFrom(World& world, Entity& actor, const Vec3& point, float r, bool usePlanes) {
    clearActorPath(world, actor);
    actor.sentientNodeValid = false;
    const std::vector<PathPlane> planes = usePlanes ? dangerPlanesOf(actor) : std::vector<PathPlane>{};
    const int32_t start = sentientNodePlanes(world, actor, planes);
    if (start == -1 || (!planes.empty() && nodeBeyondPlanes(world, start, planes))) return false;

    const float r2 = r * r;
    int32_t farthest = -1;
    float farthestD2 = -1.0f;
    GraphSearch search;
    search.heuristic = [&point, r](const Vec3& p) { return r - std::sqrt(distance2dSquared(p, point)); };
    search.taken = [&](int32_t n) {
        const float d2 = distance2dSquared(world.pathGraph.positions[static_cast<size_t>(n)], point);
        if (d2 > farthestD2) {
            farthestD2 = d2;
            farthest = n;
        }
    };
    search.done = [&](int32_t n) {
        return r2 <= distance2dSquared(world.pathGraph.positions[static_cast<size_t>(n)], point);
    };
    int32_t goal = searchGraph(world, aiTeamNumber(*actor.object), start, planes, search);
    if (goal == -1) {
        if (!planes.empty() || farthest == -1 || farthest == start) return false;
        goal = farthest;
    }
    const std::vector<int32_t> route = searchRoute(world, start, goal);
    return buildActorPath(world, actor, route, world.pathGraph.positions[static_cast<size_t>(goal)], false, true);
}

void grenadeStateFinish(World& world, Entity& actor) { dropGrenadeHold(world, actor); }

// Returns true only when the actor holds the grenade and stands safe; it then lets go and goes
// exposed. With retry allowed and the grenade within fetch reach, a fresh acquire makes it return
// false. Otherwise the actor reacts while keeping its path.
bool grenadeGiveUp(World& world, Entity& actor, bool noRetry) {
    Entity* grenade = actor.ai.grenade;
    if (stateOf(world, grenade) == nullptr) return false;
    if (!noRetry && distance2dSquared(reactionOrigin(*grenade), reactionOrigin(actor)) <= kFetchReachSq &&
        grenadeAcquire(world, actor))
        return false;
    GrenadeState* g = stateOf(world, grenade);
    if (g != nullptr && isHolder(*g, actor) && !dangerous(world, actor, *grenade, reactionOrigin(actor))) {
        g->holder = -1;
        setActorGrenade(actor, nullptr);
        aiSetState(world, actor, kAiExposed);
        return true;
    }
    grenadeReact(world, actor, true);
    return false;
}

// Returns 1 once the actor has been moved to exposed, otherwise 0. perceive can clear the grenade,
// hence the second check. Losing the claimed node while heading to or fighting at cover makes the
// actor react again.
int32_t grenadeStateThink(World& world, Entity& actor) {
    ActorAi& ai = actor.ai;
    if (ai.grenade == nullptr || ai.grenade->object->freed || stateOf(world, ai.grenade) == nullptr) {
        setActorGrenade(actor, nullptr);
        aiSetState(world, actor, kAiExposed);
        return 1;
    }
    actorPerceive(world, actor);
    if (ai.grenade == nullptr) {
        aiSetState(world, actor, kAiExposed);
        return 1;
    }
    if ((ai.subState == kGrenadeToCover || ai.subState == kGrenadeFightAtCover) && actor.claimedNode == -1)
        grenadeReact(world, actor, true);
    switch (ai.subState) {
    case kGrenadeFlee:
        fleeStep(world, actor);
        break;
    case kGrenadeToCover: {
        if (actorHasPath(actor)) {
            fleeStep(world, actor);
            break;
        }
        std::string name;
        // Fighting at cover needs a claimed node with a non-empty cover script and a spot that is
        // safe; otherwise the actor flees.
        if (actor.claimedNode != -1 && coverScriptAt(world, actor, actor.claimedNode, true, name) && !name.empty() &&
            !dangerous(world, actor, *ai.grenade, reactionOrigin(actor))) {
            ai.subState = kGrenadeFightAtCover;
            fightStep(world, actor);
        } else {
            ai.subState = kGrenadeFlee;
            fleeStep(world, actor);
        }
        break;
    }
    case kGrenadeCower:
        grenadeCower(world, actor);
        break;
    case kGrenadeFight:
    case kGrenadeFightAtCover:
        fightStep(world, actor);
        break;
    case kGrenadeFetch:
        return grenadeAcquireThink(world, actor);
    case kGrenadeThrowBack:
        return grenadeThrowBackThink(world, actor);
    default:
        break;
    }
    updateClaimedNode(world, actor);
    return 0;
}

// Follows the fetch path. At its end the actor gives up if it stands more than 16 units from the
// goal in 2D or more than 32 vertically. Giving up can return false after changing the sub-state,
// hence the fetch check that follows. Once the grenade's predicted rest time has passed, the throw
// back starts in this same think.
int32_t grenadeAcquireThink(World& world, Entity& actor) {
    ActorAi& ai = actor.ai;
    if (actorHasPath(actor)) {
        ai.orientMode = 4;
        followActorPath(world, actor, true, false);
    } else {
        const Vec3 at = reactionOrigin(actor);
        const Vec3& goal = actor.path.goalPos;
        if (distance2dSquared(at, goal) > 256.0f && grenadeGiveUp(world, actor, true)) return 1;
        if (std::fabs(at[2] - goal[2]) > 32.0f && grenadeGiveUp(world, actor, true)) return 1;
        if (ai.subState != kGrenadeFetch) return 0;
        ai.orientMode = 1;
        const GrenadeState* g = stateOf(world, ai.grenade);
        if (g != nullptr && world.levelTime >= g->predictedRestTime) {
            ai.subState = kGrenadeThrowBack;
            return grenadeThrowBackThink(world, actor);
        }
    }
    updateClaimedNode(world, actor);
    return 0;
}

// Replays the return-throw script on each think until it reports done. The actor then goes exposed
// whether or not the grenade left its hand.
int32_t grenadeThrowBackThink(World& world, Entity& actor) {
    setActorAnimScript(world, actor, "grenade_return_throw", 0, 1);
    if (!actorAnimScriptDone(world, actor)) {
        updateClaimedNode(world, actor);
        return 0;
    }
    aiSetState(world, actor, kAiExposed);
    const GrenadeState* g = stateOf(world, actor.ai.grenade);
    if (g != nullptr && isHolder(*g, actor) && g->held) {
        // Game data left the grenade in hand: one line, and the actor goes on exposed.
        const Vec3 o = reactionOrigin(actor);
        world.hooks.print("ai classname '" + util::escapeControlBytes(actor.classname) + "' at (" + reactionFixed6(o[0]) + " " +
                          reactionFixed6(o[1]) + " " + reactionFixed6(o[2]) +
                          ") finished the grenade return script without throwing a grenade");
    }
    return 1;
}

// Plays "grenade_cower" in place or while following, with orient mode 1.
void grenadeCower(World& world, Entity& actor) {
    actor.ai.orientMode = 1;
    standOrFollow(world, actor, "grenade_cower");
}

// Uses the actor's own contents when set and nonzero, otherwise the world's; the hit counts only
// if those contents meet kBodyContents. The landing is cleared and predicted again, and every
// actor in the grenade state tracking this grenade re-runs give-up with retry allowed.
void grenadeHitCharacter(World& world, Entity& grenade, Entity* hit) {
    if (hit == nullptr) return;
    const uint32_t c = hit->isActor && hit->ai.contents != 0 ? static_cast<uint32_t>(hit->ai.contents)
                                                              : world.entityContents(*hit);
    if ((c & kBodyContents) == 0) return;
    GrenadeState* g = dangerStateOf(world, grenade);
    if (g == nullptr) return;
    g->predictedLanding = {};
    predictGrenadeLanding(world, grenade);
    for (size_t i = 0; i < world.entities.size(); ++i) {
        Entity& a = *world.entities[i];
        if (!a.isActor || a.object->freed || a.ai.grenade != &grenade || a.ai.currentState() != kAiGrenade) continue;
        grenadeGiveUp(world, a, false);
    }
}

}  // namespace tlm::game
