/*
 * Turns noises, shots, call-outs and movement into knowledge for nearby actors. aiEventPoint and
 * aiEventLine pick listeners from the world's live entities by team mask and squared distance.
 * Point events go through aiEventDispatch, which, by kind, hears the source, copies the source's
 * enemy record or learns the source's last attacker; line events mark the listener as attacked and
 * learn the source directly. playerPmEvents feeds the local player's four-slot movement event ring
 * into aiEventPoint and keeps the last handled sequence in world.ai. actorMoveNoise and
 * actorFoliageSound run per actor and keep their timers in moveNoiseState and foliageSoundTime.
 */
#include "game/ai/ai_events.hpp"

#include "game/ai/ai_fields.hpp"
#include "game/ai/node_queries.hpp"
#include "game/ai/perception.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::game {

namespace {

// A listener that already knew of the source within this window ignores another noise from it.
constexpr int64_t kHeardRecentlyMs = 2000;
// A turret gunner hears only a source it last knew of within this many milliseconds.
constexpr int64_t kTurretRehearMs = 2999;
constexpr uint32_t kFootstepMaskPlayerBody = 0x02820011u;
constexpr uint32_t kFootstepMask = 0x00820011u;
constexpr Vec3 kFootstepBoxMins{-15.0f, -15.0f, 0.0f};
constexpr Vec3 kFootstepBoxMaxs{15.0f, 15.0f, 72.0f};
constexpr float kGroundProbe = 0.25f;
// Each grounded frame adds 50 to moveNoiseState, and a footstep is raised when it reaches 500, so
// one step per ten grounded frames.
constexpr int32_t kFootstepFrameMs = 50;
constexpr int32_t kFootstepPeriodMs = 500;
constexpr uint32_t kFoliageContents = 0x2u;
constexpr Vec3 kFoliageBoxMins{-11.25f, -11.25f, 0.0f};
constexpr Vec3 kFoliageBoxMaxs{11.25f, 11.25f, 64.8f};
// Foliage interval: at 40 units/s and below-threshold speeds no sound; the span maps speeds 40 to
// 180 onto intervals from 1500 to 500 ms.
constexpr float kFoliageMinSpeed = 40.0f;
constexpr float kFoliageSpeedSpan = 140.0f;
constexpr int64_t kFoliageResetMs = 500;

bool actorOrPlayer(const Entity* e) { return e != nullptr && (e->isActor || e->isPlayer); }

// The mask of the source's enemies, for a mask of 0; 0 for a source without a side.
int32_t eventMask(const Entity& source, int32_t mask) {
    // An explicit mask wins. For mask 0 an axis source (team 1) gives kAiEnemyTeam[1] = 2, so mask
    // 1 << 2 = 4; a neutral or teamless source gives 0 and the event reaches nobody.
    if (mask != 0) return mask;
    if (!actorOrPlayer(&source)) return 0;
    const int32_t team = aiTeamNumber(*source.object);
    if (team != 1 && team != 2) return 0;
    return 1 << kAiEnemyTeam[static_cast<size_t>(team)];
}

bool isListener(const Entity& e, int32_t mask) {
    // The bit tested is the listener's own team number, so a teamless listener is reached only
    // when bit 0 is set.
    return e.isActor && !e.object->freed && e.ai.alive && !e.ai.isCorpse && (mask & (1 << aiTeamNumber(*e.object))) != 0;
}

// The listener learns where the source's enemy is from the source's memory.
void shareEnemy(World& world, Entity& source, Entity& listener) {
    // A source that is not an actor has no enemy memory to share, so the listener learns of the
    // source itself.
    if (!source.isActor) {
        actorLearns(world, listener, source);
        return;
    }
    Entity* enemy = world.entityOf(source.object->get("enemy"));
    if (!actorOrPlayer(enemy)) return;
    const SentientInfo& told = sentientRecord(source, *enemy);
    SentientInfo& known = sentientRecord(listener, *enemy);
    // Only newer knowledge is copied; an equal time keeps the listener's own record.
    if (known.lastKnownTime >= told.lastKnownTime) return;
    known.lastKnownTime = told.lastKnownTime;
    known.knownPosition = told.knownPosition;
    known.knownNode = told.knownNode;
    known.ownerPosition = told.ownerPosition;
    known.attackedTime = 0;
    known.ignoreUntil = 0;
}

Entity* lastAttackerOf(const World& world, const Entity& e) {
    const auto it = world.combat.lastAttackers.find(e.number);
    return it == world.combat.lastAttackers.end() ? nullptr : world.entityByNumber(it->second);
}

void hear(World& world, Entity& source, Entity& listener) {
    if (actorKnowsRecently(world, listener, source, kHeardRecentlyMs)) return;
    if (listener.usedTurret) {
        // A gunner only hears what it already knew of shortly before.
        const SentientInfo* info = findSentientRecord(listener, source);
        // A lastKnownTime below 1 counts as never known, so the gunner ignores the noise.
        if (info == nullptr || info->lastKnownTime < 1 || world.levelTime - info->lastKnownTime > kTurretRehearMs)
            return;
    }
    actorLearns(world, listener, source);
}

}  // namespace

float aiEventRadiusSq(int32_t kind, float radiusSq) {
    // Kinds 3 to 20 index the table at kind - 3: a bullet line (16) uses entry 13, 16384; a
    // footstep (2) falls outside and gets the default 262144.
    if (radiusSq != 0.0f) return radiusSq;
    if (kind >= 3 && kind <= 20) return kAiEventRadiusSq[static_cast<size_t>(kind - 3)];
    return kAiEventDefaultRadiusSq;
}

void aiEventPoint(World& world, Entity& source, int32_t kind, const Vec3& point, float radiusSq, int32_t mask) {
    mask = eventMask(source, mask);
    if (mask == 0) return;
    radiusSq = aiEventRadiusSq(kind, radiusSq);
    for (Entity* listener : world.entityIndex.live) {
        if (!isListener(*listener, mask)) continue;
        // A listener without a vector origin is measured from (0, 0, 0).
        const Vec3 d = sub(vecField(*listener->object, "origin"), point);
        if (dot(d, d) <= radiusSq) aiEventDispatch(world, source, *listener, kind);
    }
}

void aiEventLine(World& world, Entity& source, int32_t kind, const Vec3& start, const Vec3& end, float radiusSq,
                 int32_t mask) {
    // Unlike aiEventPoint, a line event needs an actor or player source even when a mask is given.
    if (!actorOrPlayer(&source)) return;
    mask = eventMask(source, mask);
    if (mask == 0) return;
    radiusSq = aiEventRadiusSq(kind, radiusSq);
    const Vec3 d = sub(end, start);
    const float length2 = dot(d, d);
    for (Entity* listener : world.entityIndex.live) {
        if (!isListener(*listener, mask)) continue;
        const Vec3 origin = vecField(*listener->object, "origin");
        // t is the projection scaled by the squared length, so t / length2 is the fraction along
        // the segment. Start (0,0,0), end (100,0,0), listener (50,20,0): t = 5000, length2 =
        // 10000, closest (50,0,0), off² = 400. A zero-length segment gives t = 0 and takes the
        // end, so there is no division by zero.
        const float t = dot(sub(origin, start), d);
        if (t < 0.0f) continue;
        const Vec3 closest = t >= length2 ? end : add(start, scale(d, t / length2));
        const Vec3 off = sub(origin, closest);
        if (dot(off, off) > radiusSq) continue;
        // Every listener in range is marked attacked whatever the kind; only bullet lines also add
        // a danger plane.
        sentientRecord(*listener, source).attackedTime = world.levelTime;
        actorLearns(world, *listener, source);
        if (kind == kAiEventBulletLine) addDangerPlane(world, *listener, source, start, end);
    }
}

void aiEventDispatch(World& world, Entity& source, Entity& listener, int32_t kind) {
    switch (kind) {
    case kAiEventFootstep:
    case kAiEventWalkStep:
        hear(world, source, listener);
        return;
    case kAiEventShareEnemy:
        shareEnemy(world, source, listener);
        return;
    case kAiEventAttackedAlly:
    case kAiEventDeadAlly: {
        // The attacker comes from world.combat.lastAttackers by the source's entity number; with
        // no entry nothing is learned.
        Entity* attacker = lastAttackerOf(world, source);
        if (!actorOrPlayer(attacker) || actorKnowsRecently(world, listener, *attacker, kHeardRecentlyMs)) return;
        // A dead-ally call-out only teaches the attacker; it does not mark the listener as
        // attacked.
        if (kind == kAiEventAttackedAlly) sentientRecord(listener, *attacker).attackedTime = world.levelTime;
        actorLearns(world, listener, *attacker);
        return;
    }
    case kAiEventGunshot:
        if (!actorKnowsRecently(world, listener, source, kHeardRecentlyMs)) actorLearns(world, listener, source);
        return;
    // Other kinds, rocket lines among them, do nothing to a point listener.
    default:
        return;
    }
}

void playerPmEvents(World& world, int32_t sequence, std::span<const int32_t, 4> events, bool skip) {
    const int64_t previous = world.ai.aiPmEventSequence;
    // The sequence is stored before the skip and player checks, so skipped events are never
    // replayed by a later call.
    world.ai.aiPmEventSequence = sequence;
    Entity* player = world.player;
    if (skip || player == nullptr || previous >= sequence) return;
    const Vec3 origin = vecField(*player->object, "origin");
    const int32_t mask = 1 << kAiEnemyTeam[static_cast<size_t>(aiTeamNumber(*player->object))];
    // The ring holds four events, so only the last four are read: previous 3 and sequence 10 read
    // 6 to 9, slots 2, 3, 0, 1.
    for (int64_t i = std::max<int64_t>(previous, int64_t{sequence} - 4); i < sequence; ++i) {
        // The ring slot of a sequence number, also for a negative one.
        const int32_t event = events[static_cast<size_t>(i & 3)];
        const bool noise = (event >= 1 && event <= 46) || (event >= 70 && event <= 115);
        if (!noise) continue;
        // Codes 24 to 46 are raised as walk steps, every other noise code as a footstep.
        const int32_t kind = event >= 24 && event <= 46 ? kAiEventWalkStep : kAiEventFootstep;
        aiEventPoint(world, *player, kind, origin, 0.0f, mask);
    }
}

void actorMoveNoise(World& world, Entity& actor) {
    ActorAi& ai = actor.ai;
    const int32_t m = ai.moveNoiseState;
    // The counter is zeroed first, so a dead actor, one in another anim mode or one off the ground
    // starts again from 0.
    ai.moveNoiseState = 0;
    const int32_t mode = ai.animMode;
    if (!ai.alive || !((mode >= 1 && mode <= 4) || mode == 7)) return;
    const Vec3 origin = vecField(*actor.object, "origin");
    const TraceResult down = world.collision.trace(origin, {origin[0], origin[1], origin[2] - kGroundProbe},
                                                   kFootstepBoxMins, kFootstepBoxMaxs,
                                                   ai.stopAtPlayer ? kFootstepMaskPlayerBody : kFootstepMask,
                                                   actor.number, false, false);
    // Grounded means the short downward box trace hit within 0.25 units or started in solid.
    if (!(down.fraction < 1.0f) && !down.startSolid) return;
    ai.moveNoiseState = m + kFootstepFrameMs;
    if (m + kFootstepFrameMs < kFootstepPeriodMs) return;
    const int32_t mask = 1 << kAiEnemyTeam[static_cast<size_t>(aiTeamNumber(*actor.object))];
    aiEventPoint(world, actor, kAiEventFootstep, origin, 0.0f, mask);
    // Example: m = 450 gives 500, a footstep, and 500 % 500 = 0.
    ai.moveNoiseState %= kFootstepPeriodMs;
}

void actorFoliageSound(World& world, Entity& actor) {
    ActorAi& ai = actor.ai;
    const float speed = std::sqrt(actor.velocity[0] * actor.velocity[0] + actor.velocity[1] * actor.velocity[1]);
    const int64_t now = world.levelTime;
    // Written with a negation so a NaN speed also takes this branch. After 500 ms below the
    // threshold the timer is cleared, so the next fast move can sound at once.
    if (!(speed >= kFoliageMinSpeed)) {
        if (ai.foliageSoundTime + kFoliageResetMs < now) ai.foliageSoundTime = 0;
        return;
    }
    // Speed 110 gives fast = 0.5 and an interval of 1000 ms; 180 and above give 500 ms.
    const float fast = std::min((speed - kFoliageMinSpeed) / kFoliageSpeedSpan, 1.0f);
    const int64_t interval = static_cast<int64_t>(1500.0f - 1000.0f * fast);
    if (!(ai.foliageSoundTime + interval < now)) return;
    const script::Value* origin = actor.object->find("origin");
    if (origin == nullptr || !origin->is<Vec3>()) return;
    const Vec3 at = origin->asVector();
    // A zero-length box trace against foliage contents only: startSolid means the box around the
    // actor overlaps foliage.
    const TraceResult inside =
        world.collision.trace(at, at, kFoliageBoxMins, kFoliageBoxMaxs, kFoliageContents, actor.number, false, false);
    if (!inside.startSolid) return;
    world.startSound("movement_foliage", &at, nullptr, "", -1);
    ai.foliageSoundTime = now;
}

}  // namespace tlm::game
