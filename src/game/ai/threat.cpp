/*
 * Scores the sentients of the opposing team that the actor knows of, and picks one as its enemy.
 * selectEnemy walks the live entities and keeps those that pass the team, ignoreme, notarget and
 * SentientInfo record checks. It ranks each with threatOf, which adds sight, enemy, bias, crowd
 * and distance terms. setEnemy switches the enemy and keeps attackerCount on the old and new
 * entity in step. It also arms a delayed call-out that shares the enemy with the team and
 * refreshes lastenemysightpos. The script builtin getClosestEnemySqDist uses the same team and
 * record filters.
 */
#include "game/ai/threat.hpp"

#include "game/ai/ai_events.hpp"
#include "game/ai/ai_fields.hpp"
#include "game/ai/node_queries.hpp"
#include "game/ai/perception.hpp"
#include "game/ai/sentient.hpp"
#include "game/combat/combat_builtins_bodies.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tlm::game {

namespace {

constexpr int64_t kRecentlyKnownMs = 5000;
constexpr int64_t kHiddenEnemyMs = 10000;
constexpr int64_t kEligibleSeenMs = 4999;
constexpr int64_t kCallOutDelayMs = 1000;
constexpr float kKnownPositionDriftSq = 4096.0f;  // 64 units
constexpr float kThreatNodeRadius = 192.0f;
constexpr float kThreatRange = 2000.0f;
constexpr float kThreatRangeScale = 0.00125f;
// Caps the crowd penalty at four other attackers, so a swarmed target still keeps some score.
constexpr int64_t kCrowdFloor = -400;
// A favourite's stored score: a later candidate must exceed this on threat alone to displace it,
// unless eligibility decides.
constexpr int32_t kFavouriteThreat = 2147483646;
// 1e8 is 10000 units squared, returned when no enemy qualifies.
constexpr float kNoEnemyDistSq = 1e8f;

// The three levels select the sight and enemy bonuses in threatOf: seen outranks recent, which
// outranks hidden.
struct ThreatFlags {
    bool seen = false;
    bool recent = false;
    bool hidden = false;
};

// An enemy out of sight: recent when the node graph lets the two see each other, hidden when
// it was known lately but the graph says no.
ThreatFlags hiddenEnemyFlags(const World& world, const SentientInfo& info, const Vec3& actorOrigin,
                             const Vec3& enemyOrigin) {
    ThreatFlags f;
    // Known within the last 10 seconds; this alone decides `hidden` when the node graph cannot be
    // asked.
    const bool knownLately = world.levelTime - info.lastKnownTime < kHiddenEnemyMs;
    const Vec3 drift = sub(info.knownPosition, enemyOrigin);
    const int32_t a = nearestNodeWithin(world, actorOrigin, kThreatNodeRadius);
    const int32_t b = nearestNodeWithin(world, enemyOrigin, kThreatNodeRadius);
    // If the enemy has moved 64 units or more from its last known position, the graph answer would
    // be about a stale spot. The same holds when either end has no node within 192 units, so only
    // time counts.
    if (dot(drift, drift) >= kKnownPositionDriftSq || a < 0 || b < 0) {
        f.hidden = knownLately;
        return f;
    }
    f.recent = nodesSeeEachOther(world.pathGraph, a, b);
    f.hidden = !f.recent && knownLately;
    return f;
}

// Quadratic falloff: d=0 gives 0.00125*2000² = 5000, d=1000 gives 1250, and d≥2000 gives 0. The
// negated compare also gives 0 for NaN.
int64_t distanceTerm(float d) {
    if (!(d < kThreatRange)) return 0;
    const float left = kThreatRange - d;
    return std::lround(kThreatRangeScale * (left * left));
}

// Sends the share-enemy event to the actor's own team bit (team 2 gives mask 4). Zeroing
// enemyCallTime makes each armed call-out fire at most once.
void callOut(World& world, Entity& actor) {
    aiEventPoint(world, actor, kAiEventShareEnemy, vecField(*actor.object, "origin"), 0.0f,
                 1 << aiTeamNumber(*actor.object));
    actor.enemyCallTime = 0;
}

bool truthyField(const script::Object& o, const std::string& name) {
    const script::Value* v = o.find(name);
    return v != nullptr && v->truthy();
}

}  // namespace

// A pacifist ignores everyone except a candidate that attacked it within pacifistwait ms;
// attackedTime 0 means never attacked.
int32_t threatOf(World& world, Entity& actor, Entity& candidate) {
    const SentientInfo& info = sentientRecord(actor, candidate);
    const int64_t now = world.levelTime;
    const script::Object& ao = *actor.object;
    if (truthyField(ao, "pacifist")) {
        const int64_t wait = truncatedMilliseconds(fieldFloat(ao, "pacifistwait"));
        if (info.attackedTime == 0 || now - info.attackedTime >= wait) return kNoThreat;
    }
    const Vec3 actorOrigin = vecField(ao, "origin");
    const Vec3 origin = vecField(*candidate.object, "origin");
    const bool isEnemy = fieldHoldsEntity(ao, "enemy", candidate);

    ThreatFlags f;
    if (info.sees) {
        f.seen = f.recent = true;
    } else if (!isEnemy) {
        f.recent = now - info.lastKnownTime < kRecentlyKnownMs;
    } else {
        f = hiddenEnemyFlags(world, info, actorOrigin, origin);
    }
    // Worked sums: a seen current enemy gets 1000+1000, a lost enemy the graph hides gets 250+500,
    // and a non-enemy known 3 s ago gets 500+0.
    const int64_t sight = f.seen ? 1000 : f.recent ? 500 : f.hidden ? 250 : 0;
    const int64_t enemy = !isEnemy ? 0 : f.recent ? 1000 : f.hidden ? 500 : 100;
    const int64_t bias = numberAsInt(candidate.object->get("threatbias")).value_or(0);
    // attackerCount counts actors targeting the candidate; the actor's own attack is left out when
    // this is its enemy. Three such others give -300, and six give -600, floored to -400.
    const int64_t crowd = std::max<int64_t>(-100 * (int64_t{candidate.attackerCount} - (isEnemy ? 1 : 0)), kCrowdFloor);
    const int64_t total = sight + enemy + bias + crowd + distanceTerm(distance(actorOrigin, origin));
    // A large bias must not wrap, nor reach the no-threat value.
    return static_cast<int32_t>(std::clamp<int64_t>(total, -2147483647, 2147483647));
}

// Only teams 1 and 2 have an opposing team here; any other team leaves the enemy unchanged.
void selectEnemy(World& world, Entity& actor) {
    const int32_t team = aiTeamNumber(*actor.object);
    if (team != 1 && team != 2) return;
    const int32_t enemyTeam = kAiEnemyTeam[static_cast<size_t>(team)];
    const int64_t now = world.levelTime;
    const bool onTurret = actor.usedTurret != nullptr;
    Entity* best = nullptr;
    int32_t bestThreat = -2147483647;
    // On a turret every candidate counts as eligible once a best exists, so the turret start value
    // makes ineligible ones skip.
    bool bestEligible = onTurret;
    for (Entity* c : world.entityIndex.live) {
        if (!isSentient(world, *c) || aiTeamNumber(*c->object) != enemyTeam) continue;
        if (truthyField(*c->object, "ignoreme") || keys::kNotarget.get(*c->object)) continue;
        const SentientInfo* info = findSentientRecord(actor, *c);
        // A lastKnownTime below 1 means the actor has never known of this candidate.
        if (info == nullptr || info->lastKnownTime < 1) continue;
        bool eligible = info->ignoreUntil <= now;
        if (!onTurret) eligible = eligible && info->lastSeenTime != 0 && now - info->lastSeenTime <= kEligibleSeenMs;
        // Once an eligible best is held, ineligible candidates are skipped without being scored.
        if (!eligible && bestEligible) continue;
        const int32_t threat = threatOf(world, actor, *c);
        if (threat == kNoThreat) continue;
        const bool favourite = fieldHoldsEntity(*actor.object, "favoriteenemy", *c);
        // An eligible candidate beats an ineligible best whatever the scores; a favourite replaces
        // any earlier pick.
        if (threat > bestThreat || favourite || (eligible && !bestEligible)) {
            best = c;
            bestEligible = eligible;
            bestThreat = favourite ? kFavouriteThreat : threat;
        }
    }
    // With no candidate, best stays null and the enemy is cleared.
    setEnemy(world, actor, best, true);
}

void setEnemy(World& world, Entity& actor, Entity* enemy, bool notify) {
    Entity* old = world.entityOf(actor.object->get("enemy"));
    const int64_t now = world.levelTime;
    // A call-out whose delay has passed fires even when the enemy stays the same.
    if (notify && old != nullptr && actor.enemyCallTime != 0 && now >= actor.enemyCallTime) callOut(world, actor);
    if (enemy == old) return;
    // A pending call-out still tells of the enemy being left.
    if (notify && old != nullptr && actor.enemyCallTime != 0) callOut(world, actor);
    // Counts move with the choice so threatOf's crowd term sees how many actors target each
    // entity.
    if (old != nullptr) --old->attackerCount;
    if (enemy != nullptr) {
        ++enemy->attackerCount;
        // Arms the call-out one second ahead; a later notifying setEnemy fires it.
        actor.enemyCallTime = now + kCallOutDelayMs;
        actor.object->set("enemy", enemy->object);
    } else {
        actor.enemyCallTime = 0;
        actor.object->set("enemy", script::Value());
    }
    if (notify) world.vm.notify(actor.object, "enemy", {});
    // Only actors keep lastenemysightpos: it is cleared, then refilled only if the new enemy is
    // seen this frame.
    if (actor.isActor) {
        actor.object->set("lastenemysightpos", script::Value());
        updateLastEnemySightPos(world, actor);
    }
}

void updateLastEnemySightPos(World& world, Entity& actor) {
    Entity* enemy = world.entityOf(actor.object->get("enemy"));
    if (enemy == nullptr) return;
    const SentientInfo* info = findSentientRecord(actor, *enemy);
    // lastSeenTime equal to levelTime means the sighting happened in this very frame.
    if (info == nullptr || !info->sees || info->lastSeenTime != world.levelTime) return;
    const Vec3 eye = enemy->isActor ? sightEye(world, *enemy) : world.eyePosition(*enemy);
    actor.object->set("lastenemysightpos", eye);
}

// Throws for a non-sentient caller. It counts only enemies actually seen, ignoring ignoreUntil,
// and it never reports more than 1e8 even for farther enemies.
script::Value combat_builtins::getClosestEnemySqDist(World& world, script::CallContext& call) {
    const Entity* self = world.entityOf(call.self);
    if (self == nullptr || !isSentient(world, *self)) throw std::runtime_error("not a sentient");
    const int32_t team = aiTeamNumber(*self->object);
    if (team != 1 && team != 2) return kNoEnemyDistSq;
    const int32_t enemyTeam = kAiEnemyTeam[static_cast<size_t>(team)];
    const Vec3 origin = vecField(*self->object, "origin");
    float best = kNoEnemyDistSq;
    for (const Entity* e : world.entityIndex.live) {
        if (!isSentient(world, *e) || aiTeamNumber(*e->object) != enemyTeam) continue;
        const SentientInfo* info = findSentientRecord(*self, *e);
        if (info == nullptr || info->lastSeenTime < 1) continue;
        if (keys::kNotarget.get(*e->object) || truthyField(*e->object, "ignoreme")) continue;
        const Vec3 d = sub(vecField(*e->object, "origin"), origin);
        best = std::min(best, dot(d, d));
    }
    return best;
}

}  // namespace tlm::game
