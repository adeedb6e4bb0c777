/*
 * Decides each step whether an actor keeps to its path, walks behind someone at walking pace,
 * detours or stands. stepActorPath runs every live entity through scanSentient into a Scan, which
 * keeps the nearest blocker in a lane ahead and the nearest moving leader, then hands any blocker
 * to handleBlocker. handleBlocker queues in a wait chain, builds a detour with pathDetour or gives
 * way. Wait chains link actors through ai.waitRoot and ai.waitFor, and resolveBlocker follows a
 * blocker's links to a live head. pathMover and followShrink serve the slide code when a move
 * bumps into something.
 */
#include "game/ai/path_step.hpp"

#include "game/ai/actor_paths.hpp"
#include "game/ai/actor_think.hpp"
#include "game/ai/ai_fields.hpp"
#include "game/ai/ai_states.hpp"
#include "game/ai/node_claims.hpp"
#include "game/ai/path_look.hpp"
#include "game/ai/sentient.hpp"
#include "game/world/world.hpp"
#include "script/value.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tlm::game {

namespace {

constexpr float kNear = 37.5f;
constexpr float kNearSq = kNear * kNear;  // 1406.25
constexpr float kLaneSq = 900.0f;         // 30 units either side of a line
constexpr float kFarSq = 3600.0f;         // 60 units
// Bounds how far resolveBlocker walks up a wait chain, so a chain that loops back on itself stops
// after 64 links.
constexpr int32_t kMaxChainLinks = 64;

Vec2 xy(const Vec3& v) { return {v[0], v[1]}; }
float dot2(const Vec2& a, const Vec2& b) { return a[0] * b[0] + a[1] * b[1]; }
float lengthSq2(const Vec2& a) { return dot2(a, a); }

int32_t teamOf(const Entity& e) { return aiTeamNumber(*e.object); }
bool isEnemy(const Entity& a, const Entity& b) {
    return teamOf(b) == kAiEnemyTeam[static_cast<size_t>(teamOf(a))];
}

PathPoint& pointAt(ActorPath& path, int32_t index) { return path.points[static_cast<size_t>(index)]; }

// The live entity of a number, or null for none, the world and freed entities.
Entity* liveEntity(const World& world, int32_t number) {
    if (number < 0 || number > 2045) return nullptr;
    Entity* e = world.entityByNumber(number);
    return e != nullptr && !e->object->freed ? e : nullptr;
}

// stepActorPath calls this on each step that gets past its early returns, so chain links survive
// only when they are set again that step.
void clearChain(ActorAi& ai) {
    ai.waitRoot = nullptr;
    ai.waitFor = nullptr;
}

// What the scan of stepActorPath keeps between sentients.
struct Scan {
    Vec3 origin{};
    // Velocity in the plane, or lookDir scaled to 190 when the actor is nearly still; its length
    // is the speed, not 1.
    Vec2 dir{};
    Vec2 u{};
    float speedSq = 0.0f;
    // Subtracted from dir·d. With dir of length s, a sentient counts as ahead only when it is more
    // than 0.01·s units forward; at speed 100 that is 1 unit.
    float lead = 0.0f;
    // True while the actor is in a wait chain, or, when the caller asks, while it holds its
    // position.
    bool holds = false;
    bool noBudget = false;
    // The nearest blocker so far. blockerSq starts as the scan radius squared and shrinks to each
    // new blocker's distance, so any later one must be closer.
    Entity* blocker = nullptr;
    float blockerSq = 0.0f;
    // The nearest moving sentient to walk behind; leaderSq starts at a·a.
    Entity* leader = nullptr;
    float leaderSq = 0.0f;
    Vec2 leaderVelocity{};
    // Numbers of the actors that passed the scan filters, passed on to the reach traces of a
    // detour.
    std::vector<int32_t> nearList;
};

// True when q has a positive projection g on path.farDir and q minus g·farDir is shorter than 30
// units, that is, when q lies in a lane running forward along farDir.
bool farSideTest(const ActorPath& path, const Vec2& q) {
    const float g = dot2(path.farDir, q);
    if (g <= 0.0f) return false;
    const Vec2 off = {q[0] - g * path.farDir[0], q[1] - g * path.farDir[1]};
    return lengthSq2(off) < kLaneSq;
}

// Measures p from the point min(lookDist, 60) ahead along lookDir. A sentient that is not past
// that point along dir blocks; one past it blocks only inside the farDir lane. Paths of fewer than
// two points, or paths looking at their end, always block.
bool lookPointTest(const ActorPath& path, const Scan& scan, const Vec2& p) {
    if (path.count < 2 || (path.flags & kPathLookAtEnd) != 0) return true;
    const float reach = std::min(path.lookDist, 60.0f);
    const Vec2 q = {p[0] - (scan.origin[0] + path.lookDir[0] * reach), p[1] - (scan.origin[1] + path.lookDir[1] * reach)};
    if (dot2(scan.dir, q) <= 0.0f) return true;
    return farSideTest(path, q);
}

// p, at offset d, must lie within 30 units of the line along u and no more than 37.5 units beyond
// the look point; once no budget is left, that is enough to block. Otherwise l is d less t·dir
// with t = along / speedSq, and the cases below turn on whether l is within 37.5 units and whether
// t > 0, meaning p is ahead.
bool blockerTest(const World& world, const Entity& e, const Scan& scan, const Entity& p, const Vec2& d, float dSq,
                 float along) {
    const ActorPath& path = e.path;
    const ActorAi& ai = e.ai;
    const float lateral = scan.u[0] * d[1] - scan.u[1] * d[0];
    const float lateralSq = lateral * lateral;
    if (lateralSq >= kLaneSq) return false;
    const float f = dot2(scan.u, d) - path.lookDist;
    if (f > 0.0f && lateralSq + f * f >= kNearSq) return false;
    if (scan.noBudget) return true;
    const float t = along / scan.speedSq;
    const Vec2 l = {d[0] - t * scan.dir[0], d[1] - t * scan.dir[1]};
    const float lSq = lengthSq2(l);
    const Vec2 pos = xy(vecField(*p.object, "origin"));
    // For the sentient already being detoured round, a holding actor treats it as blocking once
    // the detour is underway, the look point is not the path end and it lies beyond lookDist less
    // 37.5. A moving actor inside its yield window treats it as blocking only when it is ahead,
    // inside the 30-unit lane and passes the look point test.
    if (p.number == path.detourEntity) {
        if (scan.holds) {
            if ((path.detourIndex != 0 || (path.flags & kPathLookClear) != 0) && (path.flags & kPathLookAtEnd) == 0 &&
                std::sqrt(dSq) + kNear > path.lookDist) {
                return true;
            }
        } else if (ai.moveMode != 0 && world.levelTime < ai.yieldUntil) {
            if (t <= 0.0f || lSq >= kLaneSq) return false;
            return lookPointTest(path, scan, pos);
        }
    }
    const Vec2 q = {pos[0] - (scan.origin[0] + path.lookDir[0] * std::min(path.lookDist, 60.0f)),
                    pos[1] - (scan.origin[1] + path.lookDir[1] * std::min(path.lookDist, 60.0f))};
    // Near the line and ahead: judged against the look point. Near the line but behind: blocks
    // only within 60 units, and then by the farDir lane unless the path is short or looks at its
    // end.
    if (lSq < kNearSq && t > 0.0f) return lookPointTest(path, scan, pos);
    if (lSq < kNearSq) {
        if (dSq >= kFarSq) return false;
        if (path.count < 2 || (path.flags & kPathLookAtEnd) != 0) return true;
        return farSideTest(path, q);
    }
    // Away from the line: blocks only within 60 units, on a path of two or more points not looking
    // at its end, and inside the farDir lane.
    if (dSq >= kFarSq || path.count < 2 || (path.flags & kPathLookAtEnd) != 0) return false;
    return farSideTest(path, q);
}

// One sentient of the scan.
void scanSentient(World& world, Entity& e, Scan& scan, Entity& p, float a) {
    const ActorAi& ai = e.ai;
    const ActorPath& path = e.path;
    if (!isSentient(world, p) || p.ai.isCorpse) return;
    // The actor itself, enemy actors and actors already waiting for this one are never counted,
    // and neither are corpses.
    if (p.isActor && (&p == &e || isEnemy(e, p) || p.ai.waitFor == &e)) return;
    const Vec3 po = vecField(*p.object, "origin");
    const Vec2 d = {po[0] - scan.origin[0], po[1] - scan.origin[1]};
    const float dSq = lengthSq2(d);
    // Ignored at a height difference of 80 units or more, or outside the scan radius, which is the
    // larger of the speed and a.
    if (std::fabs(po[2] - scan.origin[2]) >= 80.0f || dSq >= std::max(scan.speedSq, a * a)) return;
    const float along = dot2(scan.dir, d) - scan.lead;
    // A sentient behind the actor counts only when farDir points toward it or no budget is left.
    if (along <= 0.0f && !(dot2(path.farDir, d) > 0.0f || scan.noBudget)) return;

    Vec2 v{};
    if (p.isActor) {
        // An actor in a wait chain or being followed is treated as standing, whatever its
        // velocity.
        if (p.ai.waitRoot == nullptr && p.ai.followed == nullptr) v = xy(p.velocity);
    } else {
        // A non-actor counts only when stopAtPlayer is set and it is closer than the current
        // blocker. An enemy one skips the leader logic and goes straight to the blocker test.
        if (dSq >= scan.blockerSq || !ai.stopAtPlayer) return;
        if (isEnemy(e, p)) {
            if (blockerTest(world, e, scan, p, d, dSq, along)) {
                scan.blocker = &p;
                scan.blockerSq = dSq;
            }
            return;
        }
        v = xy(p.velocity);
    }
    // Also treated as standing while this actor heads its own wait chain.
    const bool standing = lengthSq2(v) < 1.0f || ai.waitRoot == &e;
    bool marked = true;
    if (!standing) {
        // A moving sentient must be within a. When it comes toward the actor, it is a leader if
        // the actor holds or is nearly still within 30 units. Otherwise the higher-numbered actor
        // treats it as a possible blocker and the lower-numbered one ignores it.
        if (dSq >= a * a) return;
        if (dot2(scan.dir, v) < 0.0f) {
            if (scan.holds || (lengthSq2(xy(e.velocity)) < 1.0f && dSq < kLaneSq)) marked = true;
            else if (e.number > p.number) marked = false;
            else return;
        } else {
            if (dot2(scan.dir, d) <= 0.0f) return;
            if (p.isActor && p.number < e.number && dot2(v, d) < scan.lead) return;
        }
    }
    // Every actor that gets this far joins nearList, even if it ends as neither leader nor
    // blocker.
    if (p.isActor) scan.nearList.push_back(p.number);
    if (dSq >= scan.blockerSq) return;
    // A marked moving sentient closer than the current leader replaces it; an unmarked or standing
    // one goes to the blocker test.
    if (!standing) {
        if (dSq >= scan.leaderSq) return;
        if (marked) {
            scan.leader = &p;
            scan.leaderSq = dSq;
            scan.leaderVelocity = v;
            return;
        }
    }
    if (blockerTest(world, e, scan, p, d, dSq, along)) {
        scan.blocker = &p;
        scan.blockerSq = dSq;
    }
}

// The first path point ahead at least as far away as the blocker.
int32_t rejoinIndex(const Entity& e, const Scan& scan) {
    const ActorPath& path = e.path;
    int32_t i = std::min(path.lookIndex, path.count - 1 - std::max(path.detourIndex, 0));
    // At the actor's end of the path, the progress point stands in for point i.
    if (i == path.count - 1 && distance2dSquared(scan.origin, path.progressPoint) >= scan.blockerSq) return i;
    if (i == path.count - 1) --i;
    if (i >= path.stopIndex) {
        while (i >= path.stopIndex && i >= 0 &&
               distance2dSquared(scan.origin, path.points[static_cast<size_t>(i)].pos) < scan.blockerSq) {
            --i;
        }
    }
    return i;
}

bool isScriptedOrCustom(const Entity& a) {
    const int32_t state = a.ai.currentState();
    return state == kAiScripted || state == kAiCustom;
}

// Makes the actor head its own chain, waiting for the blocker, unless the blocker already waits
// for this actor. Either way the actor stands for 500 ms and 1 is returned.
int32_t waitFor(World& world, Entity& e, Entity* blocker, Entity* actorA) {
    if (!(actorA != nullptr && actorA->ai.waitFor == &e)) {
        e.ai.waitRoot = &e;
        e.ai.waitFor = blocker;
    }
    e.ai.keepNodeUntil = world.levelTime + 500;
    return 1;
}

// Step 4 of the blocker case onwards: join, detour or wait.
int32_t handleBlocker(World& world, Entity& e, Scan& scan, int32_t result) {
    ActorAi& ai = e.ai;
    ActorPath& path = e.path;
    const int64_t now = world.levelTime;
    Entity& a = *scan.blocker;
    // A new blocker restarts the yield window and becomes the detour entity.
    if (a.number != path.detourEntity) {
        ai.yieldUntil = 0;
        if (path.detourIndex < 0) path.detourIndex = 0;
        path.detourEntity = a.number;
    }
    // An enemy 37.5 units or more away is passed by. A nearer one makes the actor stand for 500
    // ms, dropping its path first if that enemy is the actor's current enemy.
    if (isEnemy(e, a)) {
        if (scan.blockerSq >= kNearSq) return result;
        const script::Value* enemy = e.object->find("enemy");
        if (enemy != nullptr && world.entityOf(*enemy) == &a) clearActorPath(world, e);
        ai.keepNodeUntil = now + 500;
        return 1;
    }
    Entity* actorA = a.isActor ? &a : nullptr;
    const bool lookAtEnd = (path.flags & kPathLookAtEnd) != 0;
    const bool lookClear = (path.flags & kPathLookClear) != 0;
    // Whether to try queueing now. The same value decides below whether giving way tries queueing
    // again.
    const bool joinTried =
        (ai.moveMode == 0 && !lookClear) || (path.lookDist < 60.0f && !lookAtEnd && (ai.moveMode == 0 || !lookClear));
    if (joinTried && joinWaitChain(world, e, actorA)) return 1;
    // Inside the yield window set by an earlier detour or by giving way, the actor keeps moving as
    // before.
    if (now < ai.yieldUntil) return result;

    const int32_t i = rejoinIndex(e, scan);
    // room: the look point has a nonzero offset and lies at least 37.5 units beyond the blocker,
    // which lets pathDetour fall back to the look point.
    const bool room = path.lookOffset != 0.0f && std::sqrt(scan.blockerSq) + kNear <= path.lookDist;
    if (room || i >= path.stopIndex) {
        const Vec3 ao = vecField(*a.object, "origin");
        const Vec2 u = scan.u;
        const Vec2 right = {u[1], -u[0]};
        // The detour runs from 37.5 units behind and to the right of the blocker to 75 units
        // further along u. With u = (1,0) and a blocker at (100,0), that is (62.5,-37.5) to
        // (137.5,-37.5); the second try, shifted 75 units left, runs from (62.5,37.5) to
        // (137.5,37.5).
        const Vec3 p1 = {ao[0] - kNear * u[0] + kNear * right[0], ao[1] - kNear * u[1] + kNear * right[1], ao[2]};
        const Vec3 p2 = {p1[0] + 75.0f * u[0], p1[1] + 75.0f * u[1], ao[2]};
        const uint32_t mask = (ai.stopAtPlayer ? 0x02820011u : 0x00820011u) | (actorA != nullptr ? 0x4u : 0x4004u);
        Vec3 start = scan.origin;
        // With the blocker inside 37.5 units, the detour starts where a reach from the origin
        // toward a point 37.5 units short of the blocker ends.
        if (scan.blockerSq < kNearSq) {
            Vec2 away = {ao[0] - scan.origin[0], ao[1] - scan.origin[1]};
            const float len = std::sqrt(lengthSq2(away));
            if (len > 0.0f) away = {away[0] / len, away[1] / len};
            const Vec3 backTo = {ao[0] - kNear * away[0], ao[1] - kNear * away[1], ao[2]};
            aiReachPast(world, scan.origin, backTo, scan.nearList, e.number, mask, start);
        }
        const Vec3 shift = {-75.0f * right[0], -75.0f * right[1], 0.0f};
        if (pathDetour(world, e, start, p1, p2, i, scan.nearList, mask, room) ||
            pathDetour(world, e, start, add(p1, shift), add(p2, shift), i, scan.nearList, mask, room)) {
            // Once a detour is found, further detours wait a second; a still actor stands this
            // frame.
            ai.yieldUntil = now + 1000;
            return ai.moveMode != 0 ? result : 1;
        }
    }

    // GiveWay opens the yield window and stands unless moving, Wait queues behind the blocker, and
    // Recheck picks between the two by the blocker's state.
    enum class Next { Decide, GiveWay, Wait, Recheck };
    Next next = Next::Decide;
    // An actor in combat gives way to a blocker actor that is not in combat or has no path. A
    // moving actor ignores a blocker 37.5 units or more away. A blocker 60 or more units away is
    // given way to when the look point is at least 60 away or at the path end.
    if (actorA != nullptr && ai.subState == kSubStateCombat &&
        (actorA->ai.subState != kSubStateCombat || actorA->path.count < 1)) {
        next = Next::GiveWay;
    } else if (scan.blockerSq >= kNearSq && ai.moveMode != 0) {
        return result;
    } else if (scan.blockerSq >= kNearSq && scan.blockerSq >= kFarSq && (path.lookDist >= 60.0f || lookAtEnd)) {
        next = Next::GiveWay;
    }
    if (next == Next::Decide) {
        // After an earlier wait (detourIndex -1) with a short look, recheck. A fresh blocker that
        // stands holding its position in anim mode 1, or that is scripted or custom, is given way
        // to.
        if (path.detourIndex < 0) {
            if (path.lookDist < 60.0f && !lookAtEnd) next = Next::Recheck;
        } else if (path.detourIndex == 0 && actorA != nullptr) {
            if ((actorA->ai.animMode == 1 && actorA->ai.moveMode == 0 && holdsPosition(world, *actorA)) ||
                isScriptedOrCustom(*actorA)) {
                next = Next::GiveWay;
            }
        }
    }
    if (next == Next::Decide) {
        // Only one 500 ms slice in four decides anew. At 2300 ms, 2300/500 = 4 and 4 % 4 = 0, so
        // it decides; at 2600 ms, 5 % 4 = 1, so it waits. On deciding, an actor already detouring
        // or out of budget drops its path, and a fresh one marks detourIndex -1; both then wait.
        if ((now / 500) % 4 != 0) {
            next = Next::Wait;
        } else if (path.detourIndex < 0) {
            next = Next::Recheck;
        } else if (path.detourIndex > 0 || scan.noBudget) {
            clearActorPath(world, e);
            next = Next::Wait;
        } else {
            path.detourIndex = -1;
            next = Next::Wait;
        }
    }
    if (next == Next::Recheck) {
        // Recheck gives way to an actor in anim mode 1 or in the scripted or custom state;
        // otherwise it clears the mark and waits.
        if (actorA != nullptr && (actorA->ai.animMode == 1 || isScriptedOrCustom(*actorA))) {
            next = Next::GiveWay;
        } else {
            path.detourIndex = 0;
            next = Next::Wait;
        }
    }
    if (next == Next::Wait) return waitFor(world, e, &a, actorA);
    // Giving way opens a one-second yield window. A still actor that had not yet tried queueing
    // tries now, and it stands either way.
    ai.yieldUntil = now + 1000;
    if (ai.moveMode != 0) return result;
    if (!joinTried) joinWaitChain(world, e, actorA);
    return 1;
}

}  // namespace

int32_t stepActorPath(World& world, Entity& e, bool useInterval, bool checkHold) {
    ActorAi& ai = e.ai;
    ActorPath& path = e.path;
    const int64_t now = world.levelTime;
    // A hold set by waiting, queueing or giving way keeps the actor standing until it runs out. A
    // followed actor renews a 50 ms hold on each step.
    if (now < ai.keepNodeUntil) return 1;
    if (ai.followed != nullptr) {
        ai.keepNodeUntil = now + 50;
        return 1;
    }
    Scan scan;
    scan.origin = vecField(*e.object, "origin");
    const Vec2 v = xy(e.velocity);
    const float speed = std::sqrt(lengthSq2(v));
    if (speed >= 1.0f) {
        scan.dir = v;
        scan.u = {v[0] / speed, v[1] / speed};
        scan.speedSq = speed * speed;
    } else {
        // A nearly still actor with no look direction either clears its path (stopIndex ≤ 0) and
        // stands, or goes on.
        if (path.lookDir[0] == 0.0f && path.lookDir[1] == 0.0f) {
            if (path.stopIndex <= 0) {
                clearActorPath(world, e);
                return 1;
            }
            return 0;
        }
        scan.u = path.lookDir;
        scan.dir = {190.0f * path.lookDir[0], 190.0f * path.lookDir[1]};
        scan.speedSq = 190.0f * 190.0f;
    }
    // a is the leader radius. b is the distance from which a mode-2 leader is walked behind rather
    // than handled as a blocker. An interval of 100 gives a = 100 and b = 50; an interval of 40
    // gives a = 40 and b = 37.5.
    float a = 30.0f;
    float b = kNear;
    if (useInterval) {
        const script::Value* interval = e.object->find("interval");
        if (interval != nullptr && interval->isNumber()) {
            const float iv = interval->asFloat();
            a = std::max(iv, 30.0f);
            b = std::max(iv / 2.0f, kNear);
        }
    }
    scan.lead = ai.moveMode != 0 ? 0.01f * scan.speedSq : 0.0f;
    // Reads waitRoot before clearChain below empties it.
    scan.holds = ai.waitRoot != nullptr || (checkHold && holdsPosition(world, e));
    scan.noBudget = path.lookBudget <= 0.001f;
    // With the default a of 30 and a still actor, blockerSq is 190² = 36100 and leaderSq is 900.
    scan.blockerSq = std::max(scan.speedSq, a * a);
    scan.leaderSq = a * a;
    for (Entity* p : world.entityIndex.live) {
        if (p->object->freed) continue;
        scanSentient(world, e, scan, *p, a);
    }

    int32_t result = 0;
    // A leader nearer than any blocker makes the actor stand 500 ms if it is a non-actor or moves
    // against the actor's direction. It is followed at walking pace (2) if it is in anim mode 1
    // and either in move mode 3 or in mode 2 at b or more. Otherwise it is handled as the blocker.
    if (scan.leader != nullptr && scan.leaderSq < scan.blockerSq) {
        const Entity& leader = *scan.leader;
        if (!leader.isActor || dot2(scan.dir, scan.leaderVelocity) < 0.0f) {
            ai.keepNodeUntil = now + 500;
            return 1;
        }
        if (leader.ai.animMode == 1 &&
            (leader.ai.moveMode == 3 || (leader.ai.moveMode == 2 && scan.leaderSq >= b * b))) {
            result = 2;
        } else {
            scan.blocker = scan.leader;
            scan.blockerSq = scan.leaderSq;
        }
    }
    clearChain(ai);
    if (scan.blocker != nullptr) return handleBlocker(world, e, scan, result);

    // With no blocker, a leader slower than the actor marks a pending detour (detourIndex -1) and
    // the actor goes on.
    if (scan.leader != nullptr && !scan.noBudget && lengthSq2(scan.leaderVelocity) < scan.speedSq) {
        if (path.detourIndex == 0) path.detourIndex = -1;
        path.detourEntity = scan.leader->number;
        return 0;
    }
    // An active detour, along with its yield window, is kept while its entity is still within 60
    // units.
    if (path.detourIndex != 0 && path.detourEntity != kNoEntityNumber &&
        (path.detourIndex > 0 || path.lookDist >= kNear)) {
        const Entity* de = liveEntity(world, path.detourEntity);
        if (de != nullptr && distance2dSquared(vecField(*de->object, "origin"), scan.origin) < kFarSq) return result;
    }
    if (path.detourIndex < 0) path.detourIndex = 0;
    // Dropping a detour entity makes a still actor stand one step once its yield window has
    // passed.
    if (path.detourEntity != kNoEntityNumber) {
        path.detourEntity = kNoEntityNumber;
        if (ai.moveMode == 0 && now >= ai.yieldUntil) return 1;
    }
    ai.yieldUntil = 0;
    return result;
}

// Queues the actor behind the blocker's chain after resolveBlocker refreshes that chain's head.
// Refused with no actor blocker, no live chain, a chain headed by this actor, a blocker waiting
// for this actor, or the grenade state. On success the actor shares the head and its waitFor and
// stands 500 ms.
bool joinWaitChain(World& world, Entity& e, Entity* actorA) {
    if (actorA == nullptr) return false;
    resolveBlocker(world, *actorA);
    Entity* head = actorA->ai.waitRoot;
    if (head == nullptr || head == &e || actorA->ai.waitFor == &e || e.ai.currentState() == kAiGrenade) return false;
    if (e.path.detourIndex < 0) e.path.detourIndex = 0;
    e.ai.waitRoot = head;
    e.ai.waitFor = actorA->ai.waitFor;
    e.ai.keepNodeUntil = world.levelTime + 500;
    e.ai.yieldUntil = 0;
    return true;
}

// Keeps x's chain only while it leads to a live head: one whose waitRoot is itself, whose hold has
// not run out and which is not waiting for x. An actor outside anim mode 1 leaves its chain, and a
// self-headed actor keeps its own.
void resolveBlocker(World& world, Entity& x) {
    ActorAi& ai = x.ai;
    if (ai.animMode != 1) {
        clearChain(ai);
        return;
    }
    if (ai.waitRoot == &x) return;
    Entity* h = ai.waitRoot;
    for (int32_t link = 0; link < kMaxChainLinks; ++link) {
        if (h == nullptr) break;
        if (h->ai.waitRoot == h) {
            // A head that has not thought yet this frame gets 50 ms beyond its hold, since it may
            // not have renewed keepNodeUntil.
            const int64_t grace = h->ai.lastThinkTime == world.levelTime ? 0 : 50;
            if (world.levelTime < h->ai.keepNodeUntil + grace && h->ai.waitFor != &x) {
                ai.waitRoot = h;
                ai.waitFor = h->ai.waitFor;
                return;
            }
            break;
        }
        h = h->ai.waitRoot;
    }
    clearChain(ai);
}

// Rewrites the path so the actor passes sideA and sideB and rejoins at point i or i+1. Each leg is
// a reach trace whose end point is used whether or not it arrives, so r1 and r2 are how far the
// actor can get. On success, the path from the actor's end runs r1, r2, then the rejoin point;
// detourIndex counts the points added, and the look is rebuilt from start.
bool pathDetour(World& world, Entity& e, const Vec3& start, const Vec3& sideA, const Vec3& sideB, int32_t i,
                std::span<const int32_t> nearList, uint32_t mask, bool allowLook) {
    ActorPath& path = e.path;
    const auto walk = [&](const Vec3& from, const Vec3& to, Vec3& end) {
        return aiReachPast(world, from, to, nearList, e.number, mask, end);
    };
    Vec3 r1{};
    Vec3 r2{};
    walk(start, sideA, r1);
    walk(r1, sideB, r2);
    int32_t k = -1;
    Vec3 unused{};
    if (i >= path.stopIndex && i >= 0 && i < path.count) {
        if (walk(r2, pointAt(path, i).pos, unused)) k = i;
        else if (i < path.count - std::max(path.detourIndex, 0) - 2 && walk(r2, pointAt(path, i + 1).pos, unused)) k = i + 1;
        // Goal points are dropped so that the rejoin point sits at index 29 at most before up to
        // two points go above it.
        if (k >= 30) {
            dropPathGoalPoints(path, k - 29);
            k = 29;
        }
    }
    // With no rejoin point and allowLook set, r2 is pulled 15 units back toward r1 and must reach
    // the look point, taken at the height of the look index point. With r1 at 0 and r2 at 40 on a
    // line, r2 becomes 25; if r2 is within 15 units it becomes r1.
    if (k < 0) {
        if (!allowLook || path.lookIndex < 0 || path.lookIndex >= path.count) return false;
        const float apart = std::sqrt(distance2dSquared(r1, r2));
        r2 = apart > 15.0f ? add(r2, scale(sub(r1, r2), 15.0f / apart)) : r1;
        const Vec3 lookPoint = {start[0] + path.lookDir[0] * path.lookDist, start[1] + path.lookDir[1] * path.lookDist,
                                pointAt(path, path.lookIndex).pos[2]};
        if (!walk(r2, lookPoint, unused)) return false;
        int32_t j = path.lookIndex;
        if (j >= 29) {
            dropPathGoalPoints(path, j - 28);
            j = 28;
        }
        // Splits the look segment at lookOffset. Point j+1 is overwritten by the look point,
        // placed offset back from point j against its direction with height interpolated by offset
        // / len, and becomes the rejoin point with offset 0.
        PathPoint& pj = pointAt(path, j);
        PathPoint& next = pointAt(path, j + 1);
        const float offset = path.lookOffset;
        float z = pj.pos[2];
        if (pj.len != 0.0f) z += (next.pos[2] - pj.pos[2]) * offset / pj.len;  // a zero-length segment keeps z_j
        next.pos = {pj.pos[0] - pj.dir[0] * offset, pj.pos[1] - pj.dir[1] * offset, z};
        next.node = -1;
        pj.len = offset;
        path.lookIndex = j + 1;
        path.lookOffset = 0.0f;
        k = j + 1;
    }
    path.detourIndex = 0;
    // Before r goes above point k, point k takes the direction and length from r to itself. An r
    // equal to point k's position adds nothing.
    const auto insertToward = [&](const Vec3& r) {
        PathPoint& pk = pointAt(path, k);
        const Vec2 d = {pk.pos[0] - r[0], pk.pos[1] - r[1]};
        if (d[0] == 0.0f && d[1] == 0.0f) return;
        const float len = std::sqrt(lengthSq2(d));
        pk.dir = {d[0] / len, d[1] / len};
        pk.len = len;
        ++path.detourIndex;
        ++k;
        pointAt(path, k) = PathPoint{r, {}, 0.0f, -1};
    };
    insertToward(r2);
    insertToward(r1);
    // segmentLeft takes the length of the leg below r1. The top point r1 gets no direction, and
    // the look flags clear so that pathLookNew sets the look afresh from start.
    path.segmentLeft = k > 0 ? pointAt(path, k - 1).len : 0.0f;
    path.progressPoint = r1;
    pointAt(path, k).dir = {};
    pointAt(path, k).len = 0.0f;
    path.flags &= ~(kPathLookAtEnd | kPathLookClear | kPathLookAtEndToo | kPathLookClearTwice);
    path.count = k + 1;
    path.total = k + 1;
    pathLookNew(world, e, start);
    return true;
}

// Tries sidesteps toward the progress point along the first segment. Status 2 means a bump into
// r.blocker; any other status clears the side bits and ends the call. A first bump only records
// the blocker in slide. A later bump into a sentient marks it for a detour. A later bump into
// anything else returns true for a move that was not short; for a short move it asks
// replanFromSentient for a new path, and returns false only when the path count is unchanged.
bool pathMover(World& world, Entity& e, ActorSlide& slide, const SlideTraceFn& trace, const Vec3& start) {
    ActorAi& ai = e.ai;
    ActorPath& path = e.path;
    SidestepInput input;
    input.pathPoint = xy(path.progressPoint);
    input.sideBits = ai.sidestepFlags & 0x18;
    if (path.count >= 2) {
        const PathPoint& first = pointAt(path, path.count - 1);
        const PathPoint& second = pointAt(path, path.count - 2);
        input.segmentDir = second.dir;
        input.allowed = pathSidestepOk(path.count, path.total, path.stopIndex, first.node, second.node, path.flags,
                                       path.lookBudget, path.progressPoint == first.pos);
    }
    input.blockerOk = [&world, &e](int32_t n) { return followShrink(world, e, n); };
    const SidestepResult r = sidestepAttempts(slide, start, input, trace);
    if (r.status != 2) {
        ai.sidestepFlags &= ~0x18;
        return r.status == 1;
    }
    const bool flipped = sidestepFlip(ai.sidestepFlags, r.side);
    if (slide.blockerNum == kSlideNoEntity) {
        slide.blockerNum = static_cast<uint16_t>(r.blocker);
        return true;
    }
    // Counts as short when the budget is gone or the side flipped; otherwise sidestepShort
    // decides.
    const bool shortMove = path.lookBudget > 0.001f && !flipped ? sidestepShort(slide.origin, start, slide.delta) : true;
    const auto sentientOf = [&world](int32_t n) -> Entity* {
        Entity* s = liveEntity(world, n);
        return s != nullptr && isSentient(world, *s) ? s : nullptr;
    };
    Entity* sentient = sentientOf(r.blocker);
    if (sentient == nullptr) sentient = sentientOf(slide.blockerNum);
    if (sentient != nullptr) {
        if (path.detourIndex == 0) path.detourIndex = -1;
        path.detourEntity = sentient->number;
        // A move that was not short forgets the blocker, so the next bump is handled as a first
        // bump. A short move keeps the blocker when the sentient is the entity just hit.
        if (!shortMove) slide.blockerNum = kSlideNoEntity;
        else if (sentient->number == r.blocker) slide.blockerNum = static_cast<uint16_t>(r.blocker);
        return true;
    }
    if (!shortMove) {
        slide.blockerNum = static_cast<uint16_t>(r.blocker);
        return true;
    }
    const int32_t count = path.count;
    replanFromSentient(world, e);
    if (path.count != count) {
        slide.blockerNum = static_cast<uint16_t>(r.blocker);
        return true;
    }
    return false;
}

// No live entity counts once the path has been built. An actor or player counts only during the
// yield window. Any other entity counts only when its paths are disconnected and the path was
// built after that.
bool followShrink(World& world, Entity& e, int32_t n) {
    const Entity* x = liveEntity(world, n);
    if (x == nullptr) return e.path.buildTime > 0;
    if (x->isActor || x->isPlayer) return world.levelTime < e.ai.yieldUntil;
    if (x->pathsConnected) return false;
    return e.path.buildTime > x->pathsDisconnectTime;
}

}  // namespace tlm::game
