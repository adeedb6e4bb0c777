/*
 * Runs one frame of a turret entity. thinkTurret resets the drop offset and releases the turret if
 * its actor owner has died. It then hands control, by the mode bits of flags, to the
 * self-targeting rules, the AI gunner rules, or the manual rules that follow the script target.
 * The gunner rules weigh the gunner's enemy, a remembered retaliation target and the aim target
 * through the gunner's per-sentient records: sees, lastSeenTime, knownPosition and ignoreUntil.
 * ignoreUntil serves as a short timer marking a foe the gunner has recently failed to engage. When
 * the gunner rules return false, the gunner's turret state is ended.
 */
#include "game/turrets/turret_think.hpp"

#include "game/ai/perception.hpp"
#include "game/ai/sentient.hpp"
#include "game/combat/impacts.hpp"
#include "game/mp/mp_state.hpp"
#include "game/turrets/turret_aim.hpp"
#include "game/turrets/turret_fire.hpp"
#include "game/turrets/turret_numbers.hpp"
#include "game/turrets/turret_release.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <string_view>

namespace tlm::game {

namespace {

// After targetSince, an auto turret keeps its current sentient for this long before it searches
// again.
constexpr int64_t kAutoTargetHoldMs = 4000;
// How far ahead ignoreUntil is pushed each frame a foe is not engaged.
constexpr int64_t kIgnoreMs = 2000;
// The gunner must have been in its base state for at least this long before any retaliation test
// runs.
constexpr int64_t kRetaliationGraceMs = 1000;
constexpr float kNearTurretSq = 65536.0f;   // 256 units
constexpr float kNearLastKnownSq = 4096.0f;  // 64 units

// An empty reference gives null without asking the world.
Entity* resolveRef(World& world, const std::shared_ptr<script::Object>& ref) {
    return ref ? world.entityOf(script::Value(ref)) : nullptr;
}

Vec3 entityOrigin(const Entity& e) { return vectorOr0(e.object->get("origin")); }

float originDistanceSq(const Entity& a, const Entity& b) {
    const Vec3 d = sub(entityOrigin(a), entityOrigin(b));
    return dot(d, d);
}

bool inTurretRange(const Entity& turret, const Entity& e) { return originDistanceSq(e, turret) < turret.turret->maxRangeSq; }

bool ignoredByTurrets(const Entity& e) { return e.object->get("ignoreme").truthy(); }

// Only an actor whose AI is in the turret state counts as a gunner.
bool isTurretGunner(const Entity* e) { return e != nullptr && e->isActor && e->ai.currentState() == kAiTurret; }

// The team a turret of `team` engages; empty for none.
const char* autoTargetTeam(int32_t team) {
    // Any team other than axis or allies, including kTurretTeamNone, gives the empty string, which
    // stops the search.
    return team == kTurretTeamAxis ? "allies" : team == kTurretTeamAllies ? "axis" : "";
}

// The sentient of `team` at place `want` (counted round when there are fewer) among the
// live entities, and how many there are; null when there are none.
Entity* teamSentientAt(World& world, std::string_view team, int64_t want, int64_t& count) {
    Entity* found = nullptr;
    count = 0;
    for (Entity* e : world.entityIndex.live) {
        if (!isSentient(world, *e) || !teamIs(*e, team)) continue;
        // want is 0-based. Every match is counted, so count ends as the team's total.
        if (count == want) found = e;
        ++count;
    }
    if (found != nullptr || count == 0) return found;
    // When want is past the end, a single recursion runs with want % count. That index is below
    // count, so the second pass always finds one. For example, 3 sentients and want 5 give index
    // 2.
    return teamSentientAt(world, team, want % count, count);
}

// The turret's own targeting among the sentients of the opposing team.
void autoTurretThink(World& world, Entity& turret, Entity* scriptTarget) {
    TurretState& t = *turret.turret;
    Entity* current = resolveRef(world, t.aimTarget);
    float currentSq = 0.0f;
    bool search = true;
    // Within the hold time, a current target is kept and no search runs. After it, the target is
    // dropped only if it is marked ignoreme or is no longer valid. Otherwise it stays, and a new
    // candidate must beat the value turretTargetValid wrote for it.
    if (current && (t.flags & kTurretHasAim) && isSentient(world, *current)) {
        if (world.levelTime <= t.targetSince + kAutoTargetHoldMs) {
            search = false;
        } else if (ignoredByTurrets(*current) || !turretTargetValid(world, turret, *current, &currentSq)) {
            current = nullptr;
        }
    } else {
        current = nullptr;
    }
    if (search) {
        const std::string_view team = autoTargetTeam(t.team);
        // 64-bit: a loaded scan index may be the largest int.
        const int64_t want = int64_t{std::max(t.scanIndex, -1)} + 1;
        int64_t count = 0;
        Entity* found = team.empty() ? nullptr : teamSentientAt(world, team, want, count);
        if (found == nullptr) {
            t.scanIndex = -1;
        } else {
            // Only one candidate is tried per frame, and scanIndex steps through the team. For
            // example, scanIndex 2 with 3 sentients asks for 3, wraps to 0, and stores 0.
            t.scanIndex = static_cast<int32_t>(want % count);
            Entity& c = *found;
            float d = 0.0f;
            // A candidate replaces the current target only when the value turretTargetValid gives
            // for it is smaller than currentSq.
            if (!ignoredByTurrets(c) && turretTargetValid(world, turret, c, &d) && (current == nullptr || d < currentSq))
                current = &c;
        }
    }
    if (current && turretAimAndTurn(world, turret, *current, true, -1)) return;
    // If aiming at a sentient failed, a script target in range is tried next. A sentient is
    // engaged as such; any other entity is engaged at its origin. Failing both, the turret idles
    // and turns with false.
    if (scriptTarget && inTurretRange(turret, *scriptTarget)) {
        const bool aimed = isSentient(world, *scriptTarget)
                               ? turretEngageSentient(world, turret, *scriptTarget, true, -1)
                               : turretEngagePoint(world, turret, scriptTarget, entityOrigin(*scriptTarget), true);
        if (aimed) {
            turretTurn(world, turret, true);
            return;
        }
    }
    turretIdle(world, turret);
    turretTurn(world, turret, false);
}

// True only when x was seen within suppressMs and now stands within 64 units, horizontally, of the
// position where it was last known.
bool nearLastKnownPosition(World& world, Entity& gunner, Entity& x, int64_t suppressMs) {
    const SentientInfo& r = sentientRecord(gunner, x);
    if (world.levelTime - r.lastSeenTime >= suppressMs) return false;
    return distance2dSquared(entityOrigin(x), r.knownPosition) < kNearLastKnownSq;
}

bool gunnerSightClear(World& world, Entity& gunner, Entity& x) {
    const Vec3 a = sightEye(world, gunner);
    const Vec3 b = sightEye(world, x);
    // The trace between the two eyes skips both entities. FX visibility must then be at least 0.2.
    if (world.collision.sightBlocked(a, b, Vec3{}, Vec3{}, kTurretSightMask, gunner.number, x.number)) return false;
    return fxVisibility(world, a, b) >= 0.2f;
}

bool gunnerSeated(const TurretState& t) {
    // Gunner rules run only after the seat offsets have been taken and the position offset is
    // zero. Until then the callers hold the drop pose.
    return (t.flags & kTurretSeatOffsetsTaken) && t.seatPosOffset == Vec3{};
}

}  // namespace

void gunnerForgetIgnores(World& world, Entity& actor) {
    // Most frames nothing is ignored: no walk of the entities then.
    if (std::none_of(actor.knownSentients.begin(), actor.knownSentients.end(),
                     [](const auto& known) { return known.second.ignoreUntil != 0; }))
        return;
    // A gunner on neither axis nor allies has no opposing team, so nothing is cleared.
    const char* opposing = teamIs(actor, "axis") ? "allies" : teamIs(actor, "allies") ? "axis" : nullptr;
    if (opposing == nullptr) return;
    for (Entity* e : world.entityIndex.live) {
        if (!isSentient(world, *e) || !teamIs(*e, opposing)) continue;
        const auto it = actor.knownSentients.find(e->object->id);
        // Only sentients now live on the opposing team are cleared; other entries keep their
        // times.
        if (it != actor.knownSentients.end()) it->second.ignoreUntil = 0;
    }
}

bool turretGunnerThink(World& world, Entity& turret, Entity& gunner) {
    TurretState& t = *turret.turret;
    if (!gunnerSeated(t)) {
        turretHoldDrop(world, turret);
        return true;
    }
    // The suppression window and the burst time passed to turretAimAndTurn both come from
    // second-valued fields.
    const int64_t suppressMs = truncatedMilliseconds(t.suppressionTime);
    const int32_t burstMs = static_cast<int32_t>(truncatedMilliseconds(t.yawConvergenceTime));
    Entity* r = resolveRef(world, t.retaliationTarget);
    // A retaliation target that no longer resolves is dropped.
    if (r == nullptr) t.retaliationTarget.reset();
    Entity* enemy = world.entityOf(gunner.object->get("enemy"));
    if (enemy && !isSentient(world, *enemy)) enemy = nullptr;
    // The foe is the retaliation target while the retaliating flag is set; otherwise it is the
    // gunner's enemy, which must be a sentient.
    Entity* x = r && (t.flags & kTurretRetaliating) ? r : enemy;
    Entity* s = resolveRef(world, t.scriptTarget);
    SentientInfo* info = nullptr;
    float facing = 0.0f;
    bool retaliate = false;

    if (x == nullptr) {
        // With no foe, a remembered retaliation target is kept only while its ignore window is
        // still running.
        if (r) {
            const SentientInfo& ri = sentientRecord(gunner, *r);
            if (ri.ignoreUntil <= world.levelTime) t.retaliationTarget.reset();
        }
        gunnerForgetIgnores(world, gunner);
    } else {
        // The foe is marked ignored 2000 ms ahead. Each successful engagement below resets this to
        // 0, so a nonzero future time means the gunner failed to engage it recently.
        sentientRecord(gunner, *x).ignoreUntil = world.levelTime + kIgnoreMs;
        if (!ignoredByTurrets(*x) && inTurretRange(turret, *x)) {
            info = &sentientRecord(gunner, *x);
            if (info->sees && turretAimAndTurn(world, turret, *x, true, burstMs)) {
                turret.turret->flags &= ~kTurretRetaliating;
                info->ignoreUntil = 0;
                return true;
            }
            if (world.levelTime - gunner.ai.baseStateTime >= kRetaliationGraceMs) {
                const Vec3 base = vectorOr0(turret.object->get("angles"));
                const Axis axis = anglesAxis(Vec3{base[0], base[1], 0.0f});
                // facing is positive when the foe is in front of the turret's base direction and
                // negative when it is behind.
                facing = dot(axis[0], sub(entityOrigin(*x), entityOrigin(turret)));
                bool skipTest = false;
                // A retaliation is already under way when the remembered target is this foe or is
                // still within its ignore window.
                if (r && t.retaliationTarget) {
                    skipTest = r == x || sentientRecord(gunner, *r).ignoreUntil > world.levelTime;
                }
                if (skipTest) {
                    retaliate = true;
                } else if ((info->sees || facing < 0.0f) && nearLastKnownPosition(world, gunner, *x, suppressMs) &&
                           gunnerSightClear(world, gunner, *x)) {
                    t.retaliationTarget = x->object;
                    if (originDistanceSq(*x, turret) < kNearTurretSq) info->ignoreUntil = 0;
                } else {
                    retaliate = t.retaliationTarget != nullptr;
                }
            }
        }
    }

    if (retaliate && r) {
        // A retaliation target that has wandered from its last known position or left sight is
        // dropped.
        if (!nearLastKnownPosition(world, gunner, *r, suppressMs) || !gunnerSightClear(world, gunner, *r)) {
            t.retaliationTarget.reset();
        } else if (r == x) {
            // Returning false makes thinkTurret end the gunner's turret state. This happens when
            // already retaliating, when the foe is behind, or when turretLevel reports true.
            // Otherwise the gunner stays on the turret.
            if ((t.flags & kTurretRetaliating) || facing < 0.0f) {
                info->ignoreUntil = 0;
                return false;
            }
            if (turretLevel(world, turret)) {
                info->ignoreUntil = 0;
                return false;
            }
            if (originDistanceSq(*x, turret) < kNearTurretSq) info->ignoreUntil = 0;
            return true;
        }
    }

    // Suppression at where the aim target was last seen.
    if (s == x) s = nullptr;
    // This is suppression of the aim target. The aim point is its known position, with the height
    // taken from the current aim point when one is set, or raised 32 units when none is.
    Entity* a = resolveRef(world, t.aimTarget);
    if (a && isSentient(world, *a)) {
        SentientInfo& j = sentientRecord(gunner, *a);
        if (ignoredByTurrets(*a) || world.levelTime - j.lastSeenTime >= suppressMs) {
            // A zeroed lastSeenTime keeps this record out of suppression until the gunner sees the
            // sentient again.
            j.lastSeenTime = 0;
        } else {
            Vec3 p = j.knownPosition;
            if (t.flags & kTurretHasAim) p[2] = t.aimPoint[2];
            else p[2] += 32.0f;
            Vec3 angles{};
            if (turretAnglesTo(world, turret, p, angles)) {
                turretUpdateState(world, turret, true, p, angles);
                turretTurn(world, turret, true);
                j.ignoreUntil = 0;
                if (t.retaliationTarget == a->object) t.retaliationTarget.reset();
                return true;
            }
            // The target position could not be aimed at, so the stored aim point is no longer used
            // for height.
            t.flags &= ~kTurretHasAim;
        }
    } else if (info != nullptr) {
        // With no sentient aim target, the foe's lastSeenTime is zeroed instead.
        info->lastSeenTime = 0;
    }

    if (s && inTurretRange(turret, *s)) {
        if (isSentient(world, *s)) {
            if (sentientRecord(gunner, *s).sees && turretAimAndTurn(world, turret, *s, true, burstMs)) return true;
        } else if (turretAimEntityAndTurn(world, turret, *s, true)) {
            return true;
        }
    }

    // The idle pose is played only when the foe is not seen. The turret is still set idle with
    // zero goal angles and turned.
    if (info == nullptr || !info->sees) turretIdle(world, turret);
    turretSetState(world, turret, kTurretIdle);
    turret.turret->goalAngles = {};
    turretTurn(world, turret, true);
    return true;
}

bool turretManualThink(World& world, Entity& turret, Entity* gunner) {
    TurretState& t = *turret.turret;
    if (gunner != nullptr) {
        if (!gunnerSeated(t)) {
            turretHoldDrop(world, turret);
            return true;
        }
        // A retaliation target that no longer resolves is dropped before the checks below.
        if (t.retaliationTarget && resolveRef(world, t.retaliationTarget) == nullptr) t.retaliationTarget.reset();
        Entity* enemy = world.entityOf(gunner->object->get("enemy"));
        if (enemy && isSentient(world, *enemy)) {
            // The gunner rules take over while retaliating, or when the enemy is within 256 units
            // of the gunner and in turret range. Otherwise the retaliating flag is cleared and the
            // enemy is marked ignored for 2000 ms.
            if (t.retaliationTarget || (originDistanceSq(*enemy, *gunner) < kNearTurretSq && inTurretRange(turret, *enemy)))
                return turretGunnerThink(world, turret, *gunner);
            t.flags &= ~kTurretRetaliating;
            sentientRecord(*gunner, *enemy).ignoreUntil = world.levelTime + kIgnoreMs;
        } else {
            if (t.retaliationTarget) return turretGunnerThink(world, turret, *gunner);
            t.flags &= ~kTurretRetaliating;
            gunnerForgetIgnores(world, *gunner);
        }
    }
    Entity* s = resolveRef(world, t.scriptTarget);
    if (s && !s->object->freed) {
        // The turret fires at a script target only when script fire is set.
        const bool fire = (t.flags & kTurretScriptFire) != 0;
        if (inTurretRange(turret, *s)) {
            if (!isSentient(world, *s)) {
                turretAimEntityAndTurn(world, turret, *s, fire);
                // A non-sentient script target ends the frame whether or not the aim succeeded.
                return true;
            }
            if (turretAimAndTurn(world, turret, *s, fire, 0)) return true;
        }
        // With a gunner and a script target it cannot aim at, the turret is set idle with zero
        // goal angles instead of playing the idle animation.
        if (gunner != nullptr) {
            turretSetState(world, turret, kTurretIdle);
            turret.turret->goalAngles = {};
            turretTurn(world, turret, true);
            return true;
        }
    }
    turretIdle(world, turret);
    return true;
}

void thinkTurret(World& world, Entity& turret) {
    TurretState& t = *turret.turret;
    // The drop offset is rebuilt from zero each frame by whichever rules run below.
    t.dropOffset = 0.0f;
    if (!t.firstThinkDone) {
        t.firstThinkDone = true;
        // The default drop pitch is restored once, on the turret's first think.
        restoreDefaultDropPitch(world, turret);
    }
    Entity* owner = t.inUse ? resolveRef(world, t.owner) : nullptr;
    if (owner && owner->isActor && !world.isAlive(*owner)) {
        // A dead actor owner loses its turret link before the turret is released, and is then
        // treated as no owner.
        owner->usedTurret.reset();
        releaseTurret(world, turret);
        owner = nullptr;
    }
    // A player-owned turret does nothing more here.
    if (owner && owner->isPlayer) return;
    // The loop fire sound is updated except on a remote mirror.
    if (!(world.mpState && world.mpState->remoteMirror)) turretFireSound(world, turret, false);

    Entity* s = resolveRef(world, t.scriptTarget);
    if (s && s->object->freed) s = nullptr;
    const uint32_t mode = t.flags & kTurretModeMask;
    if (mode == kTurretModeAutoNonAi) {
        autoTurretThink(world, turret, s);
        return;
    }
    Entity* gunner = isTurretGunner(owner) ? owner : nullptr;
    if (gunner == nullptr) {
        // With no AI gunner, a manual turret follows its script target, while the AI modes hold
        // the drop pose.
        if (mode == kTurretModeManual) turretManualThink(world, turret, nullptr);
        else turretHoldDrop(world, turret);
        return;
    }
    const bool stay = mode == kTurretModeAutoAi ? turretGunnerThink(world, turret, *gunner)
                                                : turretManualThink(world, turret, gunner);
    if (!stay) turretStateFinish(world, *gunner);
}

}  // namespace tlm::game
