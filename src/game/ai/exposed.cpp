/*
 * Runs an exposed actor's frame. exposedSubstate moves the actor between combat, noncombat and
 * path follow. Then exposedCombat or exposedNoncombat either follows the actor's path or runs its
 * combat or stop script, and each sets ai.orientMode for actorFacing to act on. At a claimed node
 * with its own angle, noncombat turns to the node's angle, and combat may do so once the enemy has
 * gone unseen for five seconds. The shot checks take the muzzle from the "tag_flash" bone, cached
 * per level time, and trace from it toward the enemy's eye; a shot that reaches lets path follow
 * end early.
 */
#include "game/ai/exposed.hpp"

#include "game/ai/actor_think.hpp"
#include "game/ai/ai_fields.hpp"
#include "game/ai/cover.hpp"
#include "game/ai/following.hpp"
#include "game/ai/node_claims.hpp"
#include "game/ai/path_decisions.hpp"
#include "game/ai/perception.hpp"
#include "game/ai/sentient.hpp"
#include "game/ai/sentient_info.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tlm::game {

namespace {

// Content mask for the shot trace.
constexpr uint32_t kShotMask = 0x0200c861;
constexpr int64_t kSeenWindowMs = 250;
constexpr int64_t kCoverAngleAfterMs = 5000;

ActorLogSwitch canShootLog("TLM_CANSHOOT_LOG");

// Bounds-checked, so an unclaimed actor (-1) or a stale index reads as false.
bool claimedNodeHasOwnAngle(const World& world, const Entity& actor) {
    const int32_t n = actor.claimedNode;
    return n >= 0 && static_cast<size_t>(n) < world.pathNodes.size() &&
           (world.pathNodes[static_cast<size_t>(n)].spawnflags & kNodeOwnAngle) != 0;
}

// A missing or non-string team reads as empty, so two such sentients count as the same team and a
// hit between them fails the shot check.
std::string teamText(const Entity& e) {
    const script::Value* v = e.object->find("team");
    return v != nullptr && v->is<std::string>() ? v->asString() : std::string();
}

// At a cover node with its own angle, an actor that has not seen its enemy for a while faces
// the node's angle unless the node's cover script says it stands exposed.
void faceCoverAngleWhenUnseen(World& world, Entity& actor) {
    if (!claimedNodeHasOwnAngle(world, actor)) return;
    if (Entity* enemy = actorEnemy(world, actor)) {
        const SentientInfo* record = findSentientRecord(actor, *enemy);
        // A lastSeenTime of 0 counts as never seen, so the node angle may still be used.
        if (record != nullptr && record->lastSeenTime != 0 &&
            world.levelTime - record->lastSeenTime < kCoverAngleAfterMs)
            return;
    }
    std::string name;
    // Plain nodes, and cover nodes with a script, face the node's angle (mode 6); an exposed node
    // keeps the current mode.
    if (!coverScriptAt(world, actor, actor.claimedNode, true, name) || !name.empty()) actor.ai.orientMode = 6;
}

}  // namespace

void resetCanShootLogSwitch() { canShootLog.reset(); }

void exposedSubstate(World& world, Entity& actor) {
    ActorAi& ai = actor.ai;
    if (actorEnemy(world, actor) == nullptr) {
        ai.subState = kExposedNoncombat;
        return;
    }
    // From noncombat, only a sighting within the last 250 ms starts combat; with an enemy present,
    // combat is never left here.
    if (ai.subState == kExposedNoncombat) {
        if (seesEnemyRecently(world, actor, kSeenWindowMs)) ai.subState = kExposedCombat;
        return;
    }
    if (ai.subState == kExposedPathFollow) {
        // Path follow ends when the path is done, when the actor waits or follows someone, or when
        // it saw the enemy lately and a muzzle shot would reach.
        if (actor.path.count < 1 || ai.waitRoot != nullptr || ai.followed != nullptr ||
            (seesEnemyRecently(world, actor, kSeenWindowMs) && enemyEyeTraceOk(world, actor)))
            ai.subState = kExposedCombat;
    }
}

void exposedCombat(World& world, Entity& actor) {
    ActorAi& ai = actor.ai;
    updateActorPath(world, actor);
    // A waiting, following or position-holding actor that sees its enemy gives up its path, so the
    // combat branch below runs.
    if (actor.path.count > 0 && seesEnemyRecently(world, actor, kSeenWindowMs) &&
        (ai.waitRoot != nullptr || ai.followed != nullptr || holdsPosition(world, actor)))
        clearActorPath(world, actor);
    if (actor.path.count > 0) {
        ai.orientMode = 4;
        followActorPath(world, actor, true, true);
        return;
    }
    combatScript(world, actor);
    ai.orientMode = 3;
    if (!holdsPosition(world, actor)) return;
    stopNearGoalEdge(world, actor);
    faceCoverAngleWhenUnseen(world, actor);
}

void exposedNoncombat(World& world, Entity& actor) {
    ActorAi& ai = actor.ai;
    updateActorPath(world, actor);
    if (actor.path.count > 0) {
        ai.orientMode = 2;
        const Vec3 d = sub(vecField(*actor.object, "origin"), actor.path.goalPos);
        const float walk = floatField(*actor.object, "walkdist", 0.0f);
        // The follow flag is set while the actor is farther than walkdist from the path's goal.
        followActorPath(world, actor, dot(d, d) > walk * walk, false);
        const bool ownAngle = claimedNodeHasOwnAngle(world, actor);
        // Mode 6 applies only at an own-angle node, on a path under 2 s old with no more than 192
        // units ahead. Otherwise a holding actor without an own angle gets mode 4, and any other
        // actor gets 2.
        if (!ownAngle && holdsPosition(world, actor)) ai.orientMode = 4;
        else if (ownAngle && actor.path.count > 0 && world.levelTime - actor.path.buildTime <= 1999 &&
                 !pathAheadLongerThan(actor.path, 192.0f))
            ai.orientMode = 6;
        else ai.orientMode = 2;
        return;
    }
    const bool holds = holdsPosition(world, actor);
    if (holds && claimedNodeHasOwnAngle(world, actor)) {
        standOrFollow(world, actor, stopScript(world, actor));
        ai.orientMode = 6;
        return;
    }
    if (holds) stopNearGoalEdge(world, actor);
    if (actorEnemy(world, actor) != nullptr) combatScript(world, actor);
    else standOrFollow(world, actor, stopScript(world, actor));
    ai.orientMode = 3;
}

bool muzzlePosition(World& world, Entity& actor, Vec3& out) {
    // Later calls in the same level time reuse the cached point without a bone lookup; a missing
    // bone leaves the cache untouched.
    if (actor.muzzleCacheTime == world.levelTime) {
        out = actor.muzzlePos;
        return true;
    }
    const auto bones = world.entityBones(actor);
    const auto flash = bones.find("tag_flash");
    if (flash == bones.end()) return false;
    actor.muzzlePos = flash->second.position;
    actor.muzzleCacheTime = world.levelTime;
    out = actor.muzzlePos;
    return true;
}

bool muzzleTraceOk(World& world, Entity& actor, const Vec3& from, const Vec3& to) {
    const Vec3 d = sub(to, from);
    // Targets beyond the fog sight limit fail before any trace.
    if (dot(d, d) > world.fog.fogSightLimitSq) return false;
    const TraceResult t = world.collision.trace(from, to, {}, {}, kShotMask, actor.number, false, false);
    bool ok = t.fraction == 1.0f;
    // A blocked trace still passes when it stopped on a sentient of another team; a hit with a
    // negative entity number fails.
    if (!ok && t.entity >= 0) {
        const Entity* hit = world.entityByNumber(t.entity);
        ok = hit != nullptr && isSentient(world, *hit) && teamText(*hit) != teamText(actor);
    }
    if (canShootLog.on(actor.number)) {
        std::printf("[canshoot %lldms] #%d muzzle (%.0f %.0f %.0f) target (%.0f %.0f %.0f) fraction %.3f hit %d "
                    "contents 0x%x -> %d\n",
                    static_cast<long long>(world.levelTime), actor.number, static_cast<double>(from[0]),
                    static_cast<double>(from[1]), static_cast<double>(from[2]), static_cast<double>(to[0]),
                    static_cast<double>(to[1]), static_cast<double>(to[2]), static_cast<double>(t.fraction), t.entity,
                    t.contents, ok ? 1 : 0);
        std::fflush(stdout);
    }
    return ok;
}

bool enemyEyeTraceOk(World& world, Entity& actor) {
    Entity* enemy = actorEnemy(world, actor);
    if (enemy == nullptr) return false;
    Vec3 target = enemy->isPlayer ? world.eyePosition(*enemy) : sightEye(world, *enemy);
    // Aims 16 units below the eye point.
    target[2] -= 16.0f;
    Vec3 muzzle{};
    if (!muzzlePosition(world, actor, muzzle)) return false;
    return muzzleTraceOk(world, actor, muzzle, target);
}

}  // namespace tlm::game
