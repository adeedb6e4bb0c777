/*
 * Keeps each actor's followed sentient, the one it yields to, and steps the actor aside from it.
 * updateFollowed drops a followed sentient that is freed, far off, waiting for the actor or behind
 * it, and retargetFollowed can switch to the player; scanFollowed takes a close neighbour instead.
 * yieldFollowed tries one step away, then up to two sidesteps along the blocker's push, each
 * judged by yieldMadeWay and followClear, and keeps the side taken in sidestepFlags for the next
 * frame. A failed yield and followClear can make the other actor yield back, so two actors may end
 * up yielding to each other.
 */
#include "game/ai/following.hpp"

#include "game/ai/ai_fields.hpp"
#include "game/ai/anim_scripts.hpp"
#include "game/ai/node_claims.hpp"
#include "game/anim/rootmotion.hpp"
#include "game/world/world.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace tlm::game {

namespace {

constexpr float kFollowDropDist2 = 1406.25f;  // 37.5 units
constexpr float kFollowBehindDist2 = 900.0f;  // 30 units
// 30 units horizontally and, compared with a squared height difference, 80 units vertically: what
// scanFollowed counts as a neighbour.
constexpr float kNeighbourDist2 = 900.0f;
constexpr float kNeighbourHeight2 = 6400.0f;
// The two side bits of sidestepFlags, 8 and 16, as returned by sidestepAlong.
constexpr int32_t kSideBits = 0x18;

// Each caches its variable on first use; clearFollowSwitch and yieldFollowSwitch both read
// TLM_ACTOR_FOLLOW but cache it separately.
std::optional<bool> followScanSwitch;
std::optional<bool> clearFollowSwitch;
std::optional<bool> yieldFollowSwitch;

// On when unset, off when the value begins with 0.
bool followSwitch(std::optional<bool>& cached, const char* name) {
    if (!cached) {
        const char* v = std::getenv(name);
        cached = !(v && v[0] == '0');
    }
    return *cached;
}

Vec3 followOrigin(const Entity& e) { return vecField(*e.object, "origin"); }

// A live actor: its object is not freed and it is alive.
bool liveFollower(const World& world, const Entity& e) { return e.isActor && !e.object->freed && world.isAlive(e); }

bool nearOwnNode(const World& world, const Entity& e) {
    return e.claimedNode >= 0 && nearClaimedNodeOf(world, e, followOrigin(e));
}

// A yield direction and step length, and the squared distance to beat.
struct YieldAim {
    std::array<float, 2> dir{};
    float step = 0.0f;
    float startDist2 = 0.0f;
};

// Horizontal unit vector of the view angles in degrees; {1, 0} when angles is not a vector, and a
// zero horizontal part stays unnormalised.
std::array<float, 2> playerFacing(const Entity& player) {
    const script::Value angles = player.object->get("angles");
    if (!angles.is<Vec3>()) return {1.0f, 0.0f};
    const Vec3& a = angles.asVector();
    const float p = a[0] * kDegToRad;
    const float y = a[1] * kDegToRad;
    std::array<float, 2> u{std::cos(p) * std::cos(y), std::cos(p) * std::sin(y)};
    const float len = std::hypot(u[0], u[1]);
    if (len > 0.0f) u = {u[0] / len, u[1] / len};
    return u;
}

// Steps off the player's line of travel on the side the actor already stands: dir is the
// perpendicular of u whose dot with the player-to-actor offset is not negative. Example: player
// moving +x, actor 5 units toward -y gives dot 5 and dir (0, -1). The step is 5% of the speed, at
// least 3 units: speed 200 gives 10.
YieldAim aimFromPlayer(const Entity& player, const Vec3& start) {
    YieldAim aim;
    const Vec3 f = followOrigin(player);
    const float hx = player.velocity[0];
    const float hy = player.velocity[1];
    const float speed = std::hypot(hx, hy);
    const std::array<float, 2> u = speed != 0.0f ? std::array<float, 2>{hx / speed, hy / speed} : playerFacing(player);
    const float rx = start[0] - f[0];
    const float ry = start[1] - f[1];
    aim.dir = u[1] * rx - u[0] * ry >= 0.0f ? std::array<float, 2>{u[1], -u[0]} : std::array<float, 2>{-u[1], u[0]};
    aim.step = std::max(speed, 60.0f) * 0.05f;
    aim.startDist2 = distance2dSquared(start, f);
    return aim;
}

// Steps straight away from the other actor; when both share x and y, two random draws give the
// direction and startDist2 stays 0. The step is the horizontal length of the actor's scripted anim
// delta, at least 1.5.
YieldAim aimFromActor(World& world, const Entity& actor, const Entity& other, const Vec3& start) {
    YieldAim aim;
    const Vec3 f = followOrigin(other);
    const float rx = start[0] - f[0];
    const float ry = start[1] - f[1];
    if (rx != 0.0f || ry != 0.0f) {
        const float len = std::hypot(rx, ry);
        aim.dir = {rx / len, ry / len};
        aim.startDist2 = rx * rx + ry * ry;
    } else {
        const float x = 2.0f * static_cast<float>(world.combat.random.draw()) / 32768.0f - 1.0f;
        const float y = 2.0f * static_cast<float>(world.combat.random.draw()) / 32768.0f - 1.0f;
        const float len = std::hypot(x, y);
        aim.dir = len != 0.0f ? std::array<float, 2>{x / len, y / len} : std::array<float, 2>{x, y};
    }
    float k = 0.0f;
    if (actor.animState) {
        const Vec3 t = actor.animState->delta(actor.ai.scriptedMotion).translation;
        k = std::hypot(t[0], t[1]);
    }
    aim.step = std::max(k, 1.5f);
    return aim;
}

// Whether the move got the actor away from the followed sentient, far enough, to a clear spot.
bool yieldMadeWay(World& world, Entity& actor, const ActorSlide& slide, const Vec3& start, const YieldAim& aim,
                  float threshold) {
    // threshold scales the squared step: 0.25 needs more than half a step of horizontal travel,
    // and the sidestep thresholds 0.140625 and 0.0791015625 are the squares of half their own
    // lengths, 0.375 and 0.28125 step.
    const Vec3 f = followOrigin(*actor.ai.followed);
    return distance2dSquared(slide.origin, f) > aim.startDist2 &&
           distance2dSquared(start, slide.origin) > threshold * aim.step * aim.step &&
           followClear(world, actor, slide.origin);
}

// The sidestep delta along the block's push (normalised in place), blended into the previous
// delta when the last sidestep went the other way; the side is 8 or 16.
int32_t sidestepAlong(ActorSlide& slide, const YieldAim& aim, float length, int32_t entryFlags,
                      std::array<float, 2>& delta) {
    std::array<float, 2>& push = slide.blockPush;
    const float len = std::hypot(push[0], push[1]);
    if (len != 0.0f) push = {push[0] / len, push[1] / len};
    // Side 8 turns the push clockwise, 16 counterclockwise; the cross-product test picks the turn
    // whose result has a positive dot with aim.dir. A zero push gives side 16 and a zero move.
    const int32_t side = aim.dir[0] * push[1] > aim.dir[1] * push[0] ? 8 : 16;
    const std::array<float, 2> v = side == 8 ? std::array<float, 2>{length * push[1], -length * push[0]}
                                             : std::array<float, 2>{-length * push[1], length * push[0]};
    // If last frame took the other side, a third of this sidestep is added to the delta in use
    // (the first step or the previous attempt) instead of replacing it.
    if (entryFlags & (side == 8 ? 0x10 : 0x8)) delta = {delta[0] + 0.33f * v[0], delta[1] + 0.33f * v[1]};
    else delta = v;
    slide.delta[0] = delta[0];
    slide.delta[1] = delta[1];
    return side;
}

}  // namespace

void resetFollowSwitches() {
    followScanSwitch.reset();
    clearFollowSwitch.reset();
    yieldFollowSwitch.reset();
}

void updateFollowed(World& world, Entity& actor) {
    ActorAi& ai = actor.ai;
    if (Entity* f = ai.followed) {
        // A pair 37.5 units or more apart also clears the other actor's follow of this one, so
        // both let go together.
        if (f->object->freed) {
            ai.followed = nullptr;
        } else if (distance2dSquared(followOrigin(actor), followOrigin(*f)) >= kFollowDropDist2) {
            ai.followed = nullptr;
            if (f->isActor && f->ai.followed == &actor) f->ai.followed = nullptr;
        } else if (f->isActor && f->ai.waitFor == &actor) {
            ai.followed = nullptr;
        }
    }
    if (world.player && ai.followed != world.player) retargetFollowed(world, actor, *world.player);
    // Drops a followed sentient 30 or more units away that lies behind the actor along its path's
    // lookDir, while the actor walks its path in anim mode 1; a positive dot of the offset with
    // lookDir means the actor is ahead.
    if (const Entity* f = ai.followed) {
        const Vec3 e = followOrigin(actor);
        const Vec3 o = followOrigin(*f);
        const ActorPath& path = actor.path;
        if (distance2dSquared(e, o) >= kFollowBehindDist2 && ai.waitRoot != &actor && ai.animMode == 1 &&
            path.count >= 1 && (e[0] - o[0]) * path.lookDir[0] + (e[1] - o[1]) * path.lookDir[1] > 0.0f)
            ai.followed = nullptr;
    }
}

void retargetFollowed(World& world, Entity& actor, Entity& player) {
    const ActorAi& ai = actor.ai;
    if (fieldInt(*actor.object, "dontavoidplayer") != 0 || !ai.stopAtPlayer || ai.currentState() == kAiTurret ||
        aiEnemyOf(*player.object, *actor.object))
        return;
    const Vec3 e = followOrigin(actor);
    // q is the player's origin plus a tenth of his velocity; it must lie within 30 units on x and
    // y and from 70 below to 72 above the actor. Example: 20 units off in x at speed 200 along x
    // puts q 40 off, so nothing changes.
    const Vec3 q = add(followOrigin(player), scale(player.velocity, 0.1f));
    if (std::fabs(q[0] - e[0]) > 30.0f || std::fabs(q[1] - e[1]) > 30.0f || q[2] > e[2] + 72.0f || q[2] + 70.0f < e[2])
        return;
    // At its claimed node the actor is not retargeted while the player moved this frame; otherwise
    // claimNode is called for the player with the actor's node first.
    if (nearClaimedNode(world, actor)) {
        if (world.frameState.playerMoved) return;
        claimNode(world, player, actor.claimedNode, true);
    }
    actor.ai.followed = &player;
}

bool nearClaimedNode(const World& world, const Entity& actor) { return nearOwnNode(world, actor); }

void scanFollowed(World& world, Entity& actor) {
    if (!followSwitch(followScanSwitch, "TLM_FOLLOW_SCAN") || actor.ai.followed) return;
    const Vec3 e = followOrigin(actor);
    // A grenade-cowering actor, or one standing on its claimed node's origin, only yields to
    // neighbours that are themselves bumping an actor or player (numbers up to 2045).
    bool pushingOnly = actor.animScript == "grenade_cower";
    if (!pushingOnly && actor.claimedNode >= 0)
        pushingOnly = atNodePosition(e, vecField(*world.pathNodes[static_cast<size_t>(actor.claimedNode)].object, "origin"));
    for (Entity* a : world.entityIndex.live) {
        if (a == &actor || !liveFollower(world, *a)) continue;
        if (pushingOnly) {
            const int32_t bumped = a->ai.bumpedEntityNum;
            const Entity* b = bumped <= 2045 ? world.entityByNumber(bumped) : nullptr;
            if (!b || !(b->isActor || b->isPlayer)) continue;
        }
        const Vec3 p = followOrigin(*a);
        const float dz = p[2] - e[2];
        if (dz * dz < kNeighbourHeight2 && distance2dSquared(p, e) < kNeighbourDist2) {
            actor.ai.followed = a;
            return;
        }
    }
}

void standOrFollow(World& world, Entity& actor, const std::string& name) {
    scanFollowed(world, actor);
    const Vec3& v = actor.velocity;
    if (!actor.ai.followed) setActorAnimScript(world, actor, name, 0, 1);
    else if (v[0] * v[0] + v[1] * v[1] > 1.0f) setActorAnimScript(world, actor, "move", 2, 1);
    else setActorAnimScript(world, actor, name, 1, 1);
}

bool yieldFollowed(World& world, Entity& actor, ActorSlide& slide, const YieldMove& moveBlock, const Vec3& start) {
    Entity* f = actor.ai.followed;
    if (!f) return false;
    int32_t& flags = actor.ai.sidestepFlags;
    const int32_t entryFlags = flags;
    // restore brings the slide's contact state and origin back, so every sidestep starts from
    // start, not from where the last try ended.
    const Vec3 velocity = slide.velocity;
    const uint16_t ground = slide.groundEntityNum;
    const bool supported = slide.supported;
    const float supportNormalZ = slide.supportNormalZ;
    const auto restore = [&] {
        slide.velocity = velocity;
        slide.groundEntityNum = ground;
        slide.supported = supported;
        slide.supportNormalZ = supportNormalZ;
        slide.origin = start;
    };
    const auto fail = [&] {
        flags &= ~kSideBits;
        return false;
    };

    const YieldAim aim = f->isPlayer ? aimFromPlayer(*f, start) : aimFromActor(world, actor, *f, start);
    std::array<float, 2> delta{aim.step * aim.dir[0], aim.step * aim.dir[1]};
    slide.delta[0] = delta[0];
    slide.delta[1] = delta[1];
    if (!moveBlock(slide)) return fail();
    if (yieldMadeWay(world, actor, slide, start, aim, 0.25f)) {
        flags &= ~kSideBits;
        return true;
    }
    // Airborne after the step: counts as done, keeping the moved slide and the old side bits.
    if (slide.groundEntityNum == kNoEntityNumber) return true;

    // Sidesteps of 0.75 and then 0.5625 step are tried only while an entity blocks.
    bool blocked = slide.blockerNum != kNoEntityNumber;
    const float lengths[2] = {0.75f * aim.step, 0.5625f * aim.step};
    const float thresholds[2] = {0.140625f, 0.0791015625f};
    for (int attempt = 0; attempt < 2 && blocked; ++attempt) {
        const int32_t side = sidestepAlong(slide, aim, lengths[attempt], entryFlags, delta);
        restore();
        if (!moveBlock(slide)) return fail();
        if (yieldMadeWay(world, actor, slide, start, aim, thresholds[attempt])) {
            flags = (flags & ~kSideBits) | side;
            return true;
        }
        blocked = slide.blockerNum != kNoEntityNumber;
    }

    // Every try failed: the followed sentient becomes the bump and the blocker, and with
    // TLM_ACTOR_FOLLOW on, a followed actor following nobody yields back. The actor stays at start
    // with zero velocity, yet true is returned.
    actor.ai.bumpedEntityNum = f->number;
    slide.blockerNum = f->number;
    if (followSwitch(yieldFollowSwitch, "TLM_ACTOR_FOLLOW") && f->isActor && !f->ai.followed) f->ai.followed = &actor;
    flags &= ~kSideBits;
    restore();
    slide.velocity = Vec3{};
    return true;
}

// Blockers are actors within 30 units horizontally of spot and under 80 vertically of the actor,
// skipping those already within 30 of the actor's origin. The loop continues past the first
// blocker so every blocker following nobody and away from its own node is made to yield to this
// actor.
bool followClear(World& world, Entity& actor, const Vec3& spot) {
    const Vec3 o = followOrigin(actor);
    bool clear = true;
    for (Entity* a : world.entityIndex.live) {
        if (a == &actor || a == actor.ai.followed || !liveFollower(world, *a)) continue;
        const Vec3 p = followOrigin(*a);
        if (!(distance2dSquared(p, spot) < kNeighbourDist2) || distance2dSquared(p, o) < kNeighbourDist2 ||
            !(std::fabs(p[2] - o[2]) < 80.0f))
            continue;
        clear = false;
        if (!a->ai.followed && followSwitch(clearFollowSwitch, "TLM_ACTOR_FOLLOW") && !nearOwnNode(world, *a))
            a->ai.followed = &actor;
    }
    return clear;
}

}  // namespace tlm::game
