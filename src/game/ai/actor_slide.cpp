/*
 * Moves an actor's box through the world with a caller-supplied sweep, in collide-and-slide
 * fashion. moveBlock picks the move by the record's kind and probes the floor first. stepSlideMove
 * tries the plain slide, then the same slide lifted by the step height. slideMove clips the
 * velocity against up to five planes over at most four sweeps. Every step reads and writes one
 * ActorSlide, which gathers the first blocker, its push and the touched entities. sidestepAttempts
 * reruns moveBlock from the same start with the delta turned aside from that blocker, and the
 * remaining functions are small movement rules and a cached environment switch.
 */
#include "game/ai/actor_slide.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace tlm::game {

namespace {

// Sweeps per slideMove; a move still blocked after the fourth keeps its clipped velocity and
// reports a clip (1).
constexpr int kMaxBumps = 4;
// Planes kept at once: the ground plane when there is one, the starting velocity direction, then
// each new hit; a hit with all five taken zeroes the velocity.
constexpr int kMaxPlanes = 5;

// Unset until actorSlideEnabled first reads TLM_ACTOR_SLIDE; resetActorSlideSwitch empties it
// again.
std::optional<bool> slideSwitch;

bool hasHorizontal(const Vec3& n) { return n[0] != 0.0f || n[1] != 0.0f; }

bool noBlockYet(const ActorSlide& s) { return s.blockerNum == kSlideNoEntity; }

// Only the first block of a move is kept: callers test noBlockYet first, and moveBlock resets
// blockerNum at the start of each move. inSolid marks a block met while starting inside solid.
void recordBlock(ActorSlide& s, uint16_t entity, float pushX, float pushY, bool inSolid) {
    s.blockerNum = entity;
    s.blockOrigin = {s.origin[0], s.origin[1]};
    s.blockPush = {pushX, pushY};
    s.blockedInSolid = inSolid;
}

Vec3 lerp(const Vec3& a, const Vec3& b, float f) {
    return {a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f};
}

Vec3 raised(const Vec3& v, float dz) { return {v[0], v[1], v[2] + dz}; }

void storeGround(ActorSlide& s, const SlideTrace& t) {
    s.groundFraction = t.fraction;
    s.groundNormal = t.normal;
    s.groundTraceNormal = t.normal;
    s.groundSurfaceFlags = t.surfaceFlags;
    s.groundStartSolid = t.startSolid;
}

// Clips the velocity and the end velocity against the kept planes; false when a third
// plane stops a crease move (the velocity is then zero).
bool clipAgainstPlanes(ActorSlide& s, Vec3& endVelocity, const std::array<Vec3, kMaxPlanes>& planes, int count,
                       const SlideTrace& tr) {
    const Vec3& v = s.velocity;
    int i = 0;
    while (i < count && !(dot(v, planes[i]) < 0.1f)) ++i;
    if (i == count) return true;
    // impactSpeed keeps the hardest head-on speed into any plane over the move.
    s.impactSpeed = std::max(s.impactSpeed, -dot(v, planes[i]));
    Vec3 clipped;
    Vec3 endClipped;
    clipVelocity(v, planes[i], clipped, kSlideOverbounce);
    clipVelocity(endVelocity, planes[i], endClipped, kSlideOverbounce);
    for (int j = 0; j < count; ++j) {
        if (j == i || !(dot(clipped, planes[j]) < 0.1f)) continue;
        clipVelocity(clipped, planes[j], clipped, kSlideOverbounce);
        clipVelocity(endClipped, planes[j], endClipped, kSlideOverbounce);
        // When the clip along a second plane drives the velocity back into the first, the move
        // follows their crease: the original velocity projected onto the cross product of the two
        // normals.
        if (!(dot(clipped, planes[i]) < 0.0f)) continue;
        Vec3 dir = cross(planes[i], planes[j]);
        if (dir != Vec3{}) dir = normalized(dir);
        clipped = scale(dir, dot(dir, v));
        endClipped = scale(dir, dot(dir, endVelocity));
        // A third plane that the crease direction still enters leaves no way out, so the move
        // stops.
        for (int k = 0; k < count; ++k) {
            if (k == i || k == j) continue;
            if (dot(clipped, planes[k]) < 0.1f) {
                s.velocity = {};
                return false;
            }
        }
    }
    // The push recorded is the change the clips made to the horizontal velocity.
    if (noBlockYet(s)) recordBlock(s, tr.entityNum, clipped[0] - v[0], clipped[1] - v[1], false);
    s.velocity = clipped;
    endVelocity = endClipped;
    return true;
}

}  // namespace

// Adds 0.5 before truncating, so a positive time rounds to the nearest millisecond: 0.0166 s gives
// 17.
int32_t slideFrameMsec(float frameTime) { return static_cast<int32_t>(frameTime * 1000.0f + 0.5f); }

void clipVelocity(const Vec3& in, const Vec3& n, Vec3& out, float overbounce) {
    // On a walkable plane (normal z at least 0.7), a velocity at least as horizontal as vertical
    // is laid along the plane from its horizontal part alone: (100,0,0) on n (0.6,0,0.8) gives
    // (80,0,-60), whose dot with n is zero.
    if (n[2] >= 0.7f && in[2] * in[2] <= in[0] * in[0] + in[1] * in[1]) {
        out = {in[0] * n[2], in[1] * n[2], -(in[0] * n[0] + in[1] * n[1])};
        return;
    }
    // Otherwise the usual clip: the normal part is scaled by the overbounce when entering the
    // plane and divided by it when leaving, so in both cases the result leans slightly away from
    // the plane.
    float backoff = dot(in, n);
    backoff = backoff < 0.0f ? backoff * overbounce : backoff / overbounce;
    out = sub(in, scale(n, backoff));
}

void addTouch(ActorSlide& slide, uint16_t entityNum) {
    // Keeps at most 32 distinct non-world entities in hit order; later ones are dropped once the
    // list is full.
    if (entityNum == kSlideWorld || slide.touchCount >= kSlideMaxTouches) return;
    const auto end = slide.touches.begin() + slide.touchCount;
    if (std::find(slide.touches.begin(), end, entityNum) != end) return;
    slide.touches[static_cast<size_t>(slide.touchCount++)] = entityNum;
}

int slideMove(ActorSlide& s, bool gravity, const SlideTraceFn& trace) {
    Vec3 endVelocity = s.velocity;
    // With gravity the sweep uses the mean of the start and end vertical speeds, and endVelocity
    // becomes the velocity afterwards: vz 0, gravity 800 and 0.05 s give an end speed of -40 and a
    // sweep at -20.
    if (gravity) {
        endVelocity[2] = s.velocity[2] - s.gravity * s.frameTime;
        s.velocity[2] = (s.velocity[2] + endVelocity[2]) / 2.0f;
        if (s.groundPlane) clipVelocity(s.velocity, s.groundNormal, s.velocity, kSlideOverbounce);
    }
    std::array<Vec3, kMaxPlanes> planes{};
    int count = 0;
    if (s.groundPlane) planes[static_cast<size_t>(count++)] = s.groundNormal;
    // Seeding the starting direction means a clip that would turn the velocity back against it is
    // clipped again by that plane.
    planes[static_cast<size_t>(count++)] = s.velocity == Vec3{} ? Vec3{} : normalized(s.velocity);

    float timeLeft = s.frameTime;
    for (int bump = 0; bump < kMaxBumps; ++bump) {
        const Vec3 start = s.origin;
        const Vec3 end = add(start, scale(s.velocity, timeLeft));
        const SlideTrace tr = trace(start.data(), end.data());
        // Even a partial sweep advances the origin to where the box stopped.
        if (tr.fraction > 0.0f) s.origin = lerp(start, end, tr.fraction);
        if (tr.fraction == 1.0f) {
            if (gravity) s.velocity = endVelocity;
            return bump == 0 ? 0 : 1;
        }
        // Starting inside solid cuts the vertical speed. It is stuck (2) only on the first sweep
        // when the ground probe also started in solid; otherwise a block in solid is recorded,
        // reusing the push already stored.
        if (tr.fraction <= 0.0f && tr.startSolid) {
            s.velocity[2] = 0.0f;
            if (bump == 0 && s.groundStartSolid) return 2;
            if (noBlockYet(s)) recordBlock(s, tr.entityNum, s.blockPush[0], s.blockPush[1], true);
            return 1;
        }
        s.hitSomething = true;
        if (tr.normal[2] < 0.7f && noBlockYet(s) && hasHorizontal(tr.normal)) {
            recordBlock(s, tr.entityNum, tr.normal[0], tr.normal[1], false);
        }
        addTouch(s, tr.entityNum);
        if (count >= kMaxPlanes) {
            s.velocity = {};
            return 1;
        }
        bool samePlane = false;
        // A hit whose normal lies within about 8 degrees of a kept plane counts as the same plane:
        // the normal is added to the velocity to push off it instead of clipping again.
        for (int i = 0; i < count && !samePlane; ++i) samePlane = dot(tr.normal, planes[static_cast<size_t>(i)]) > 0.99f;
        if (samePlane) {
            if (tr.fraction == 0.0f && noBlockYet(s) && hasHorizontal(tr.normal)) {
                recordBlock(s, tr.entityNum, tr.normal[0], tr.normal[1], false);
            }
            s.velocity = add(s.velocity, tr.normal);
            // timeLeft shrinks by the share already moved: fraction 0.25 of 0.05 s leaves 0.0375
            // s.
            timeLeft -= timeLeft * tr.fraction;
            continue;
        }
        planes[static_cast<size_t>(count++)] = tr.normal;
        if (!clipAgainstPlanes(s, endVelocity, planes, count, tr)) return 1;
        timeLeft -= timeLeft * tr.fraction;
    }
    if (gravity) s.velocity = endVelocity;
    return 1;
}

bool stepSlideMove(ActorSlide& s, bool gravity, const SlideTraceFn& trace) {
    const Vec3 startOrigin = s.origin;
    const Vec3 startVelocity = s.velocity;
    const int first = slideMove(s, gravity, trace);
    if (first == 0) return true;
    if (first == 2) return false;

    // A rising actor that is not walking, over nothing or a steep slope within a step below, keeps
    // the plain slide, so an upward move in the air is not lifted.
    if (s.velocity[2] > 0.0f && !s.walking) {
        const Vec3 down = raised(startOrigin, -s.stepHeight);
        const SlideTrace tr = trace(startOrigin.data(), down.data());
        if (tr.fraction == 1.0f || tr.normal[2] < 0.7f) return true;
    }
    const Vec3 upEnd = raised(startOrigin, s.stepHeight);
    const SlideTrace up = trace(startOrigin.data(), upEnd.data());
    // An all-solid lift keeps the plain slide; it counts as stuck only when the lift could not
    // rise at all.
    if (up.allSolid) return up.fraction != 0.0f;

    const ActorSlide saved = s;
    // The lift is only as high as the up trace reached: stepHeight 18 and fraction 0.5 raise 9.
    // The plain slide's record is saved so this attempt can be undone.
    const float stepped = s.stepHeight * up.fraction;
    s.blockerNum = kSlideNoEntity;
    s.groundPlane = false;
    s.origin = raised(startOrigin, stepped);
    s.velocity = startVelocity;
    // The lifted slide restarts from the original velocity with no block and no ground plane; if
    // it is stuck, the plain slide wins.
    if (slideMove(s, gravity, trace) == 2) {
        s = saved;
        return true;
    }
    const Vec3 downStart = s.origin;
    const Vec3 downEnd = raised(downStart, -stepped);
    const SlideTrace down = trace(downStart.data(), downEnd.data());
    if (!down.startSolid) s.origin = lerp(downStart, downEnd, down.fraction);
    if (down.fraction < 1.0f) {
        // Landing on a surface steeper than normal z 0.3 undoes the step.
        if (down.normal[2] < 0.3f) {
            s = saved;
            return true;
        }
        clipVelocity(s.velocity, down.normal, s.velocity, kSlideOverbounce);
        // A step that ends more than 0.1 above both the start and the plain slide climbed
        // something, so the block met on the way is dropped.
        if (s.origin[2] > startOrigin[2] + 0.1f && s.origin[2] > saved.origin[2] + 0.1f) s.blockerNum = kSlideNoEntity;
    }
    return true;
}

void groundProbe(ActorSlide& s, const SlideTraceFn& trace) {
    const Vec3 start = raised(s.origin, 0.25f);
    // The probe starts 0.25 above the origin. It reaches a full step below when the actor had
    // ground and is not rising, so it follows the floor down small steps; otherwise it reaches
    // 0.25 below.
    const float depth = s.groundEntityNum != kSlideNoEntity && !(s.velocity[2] > 0.0f) ? s.stepHeight : 0.25f;
    const Vec3 end = raised(s.origin, -depth);
    SlideTrace tr = trace(start.data(), end.data());
    storeGround(s, tr);
    if (tr.startSolid) {
        bool fromOrigin = true;
        // Starting inside a player body touches that entity, clears the player-body bit from
        // contentMask (it stays cleared in the record) and repeats the sweep.
        if ((tr.contents & kPlayerBodyContents) != 0) {
            addTouch(s, tr.entityNum);
            s.contentMask &= ~kPlayerBodyContents;
            tr = trace(start.data(), end.data());
            storeGround(s, tr);
            fromOrigin = tr.startSolid;
        }
        // A sweep still in solid is retried from the origin itself, without the 0.25 lift.
        if (fromOrigin) {
            tr = trace(s.origin.data(), end.data());
            storeGround(s, tr);
        }
        // Still in solid from the origin, the actor counts as walking on that entity but with no
        // ground plane.
        if (tr.startSolid) {
            s.groundEntityNum = tr.entityNum;
            s.groundPlane = false;
            s.walking = true;
            return;
        }
    }
    // No hit, or rising away from the surface at more than 10 along its normal, leaves the actor
    // in the air.
    if (tr.fraction == 1.0f || (s.velocity[2] > 0.0f && dot(s.velocity, tr.normal) > 10.0f)) {
        s.groundEntityNum = kSlideNoEntity;
        s.groundPlane = false;
        s.walking = false;
        return;
    }
    // Too steep to stand on: the plane is kept for clipping and recorded as a block, but the actor
    // is not walking.
    if (tr.normal[2] < 0.7f) {
        s.groundEntityNum = kSlideNoEntity;
        s.groundPlane = true;
        s.walking = false;
        if (noBlockYet(s) && hasHorizontal(tr.normal)) recordBlock(s, tr.entityNum, tr.normal[0], tr.normal[1], false);
        return;
    }
    const float groundZ = start[2] + (end[2] - start[2]) * tr.fraction;
    // Snaps only downward, except for kind 5, which may also rise the up to 0.25 the probe starts
    // above: a hit at fraction 0.5 of a probe from z 100.25 to 82 puts the origin at 91.125.
    if (groundZ < s.origin[2] || s.kind == 5) s.origin[2] = groundZ;
    s.groundEntityNum = tr.entityNum;
    s.groundPlane = true;
    s.walking = true;
    addTouch(s, tr.entityNum);
}

bool moveBlock(ActorSlide& s, const SlideTraceFn& trace) {
    s.blockerNum = kSlideNoEntity;
    s.touchCount = 0;
    s.hitSomething = false;
    // Standing on the world with no delta leaves nothing to do; the support fields are left as
    // they were.
    if (s.groundEntityNum == kSlideWorld && s.delta == Vec3{}) {
        s.velocity = {};
        return true;
    }
    s.stepHeight = s.shortStep ? 10.0f : 18.0f;
    s.supported = false;
    s.supportNormalZ = 0.0f;
    // A zero or negative frame time makes every derived speed zero.
    const float inverse = s.frameTime > 0.0f ? 1.0f / s.frameTime : 0.0f;
    bool moved = true;
    switch (s.kind) {
    // Kinds 3 and 4 return before the ground probe and the support update; kind 3 does no trace at
    // all.
    case 3:
        s.origin = add(s.origin, s.delta);
        return true;
    case 4:
        s.velocity = scale(s.delta, inverse);
        slideMove(s, false, trace);
        return true;
    case 5:
        groundProbe(s, trace);
        s.velocity = {s.delta[0] * inverse, s.delta[1] * inverse, 0.0f};
        moved = stepSlideMove(s, true, trace);
        break;
    default:
        groundProbe(s, trace);
        // A walking actor's horizontal speed is laid along the ground and, while still heading
        // forward, rescaled to its full horizontal speed: (100,0,0) on n (0,0.6,0.8) clips to
        // (80,0,0) and is scaled back to length 100.
        if (s.walking) {
            const Vec3 v = {s.delta[0] * inverse, s.delta[1] * inverse, 0.0f};
            Vec3 onGround;
            clipVelocity(v, s.groundNormal, onGround, kSlideOverbounce);
            if (onGround[0] * v[0] + onGround[1] * v[1] > 0.0f && onGround != Vec3{}) {
                onGround = scale(onGround, std::sqrt(v[0] * v[0] + v[1] * v[1]) / length(onGround));
            }
            // With nothing horizontal left on a ground plane, the function returns without moving
            // or updating support.
            if (onGround[0] == 0.0f && onGround[1] == 0.0f && s.groundPlane) return true;
            s.velocity = onGround;
            moved = stepSlideMove(s, false, trace);
        } else {
            if (s.groundPlane) clipVelocity(s.velocity, s.groundNormal, s.velocity, kSlideOverbounce);
            moved = stepSlideMove(s, true, trace);
        }
        break;
    }
    // Support needs a ground plane with normal z of at least 0.3; the surface type is bits 20 to
    // 24 of the ground's surface flags.
    if (s.groundPlane && s.groundTraceNormal[2] >= 0.3f) {
        s.supported = true;
        s.supportNormalZ = s.groundTraceNormal[2];
        s.groundSurfaceType = static_cast<int32_t>((s.groundSurfaceFlags >> 20) & 0x1F);
    } else {
        s.groundSurfaceType = 0;
    }
    return moved;
}

int32_t sidestepDelta(Vec2& delta, const Vec2& toPath, const Vec2& push, const Vec2& segmentDir, float length,
                      int32_t sideBits) {
    // Side 8 when the path point lies counter-clockwise of segmentDir, else 16. The step is the
    // push turned a quarter turn clockwise for 8 and counter-clockwise for 16, scaled by length.
    const bool right = toPath[1] * segmentDir[0] > toPath[0] * segmentDir[1];
    const int32_t side = right ? 8 : 16;
    const Vec2 step = right ? Vec2{length * push[1], -length * push[0]} : Vec2{-length * push[1], length * push[0]};
    // When the bits already hold the other side, a third of the new step is added to the current
    // delta instead of replacing it.
    const bool flipping = (side == 8 && (sideBits & 0x10) != 0) || (side == 16 && (sideBits & 0x8) != 0);
    if (flipping) {
        delta[0] += 0.33f * step[0];
        delta[1] += 0.33f * step[1];
    } else {
        delta = step;
    }
    return side;
}

namespace {

// Normalises the block push and turns the delta into a sidestep of length m.
int32_t sidestepFromBlock(ActorSlide& s, const SidestepInput& input, float m) {
    const float len = std::sqrt(s.blockPush[0] * s.blockPush[0] + s.blockPush[1] * s.blockPush[1]);
    if (len != 0.0f) s.blockPush = {s.blockPush[0] / len, s.blockPush[1] / len};
    // The path point is measured from where the block happened, not from the current origin.
    const Vec2 toPath = {input.pathPoint[0] - s.blockOrigin[0], input.pathPoint[1] - s.blockOrigin[1]};
    Vec2 d = {s.delta[0], s.delta[1]};
    const int32_t side = sidestepDelta(d, toPath, s.blockPush, input.segmentDir, m, input.sideBits);
    s.delta[0] = d[0];
    s.delta[1] = d[1];
    return side;
}

}  // namespace

SidestepResult sidestepAttempts(ActorSlide& s, const Vec3& start, const SidestepInput& input,
                                const SlideTraceFn& trace) {
    // Each retry starts from start with the saved velocity, ground and support; the delta is not
    // restored, since it carries each sidestep.
    const Vec3 velocity = s.velocity;
    const uint16_t groundEntity = s.groundEntityNum;
    const bool supported = s.supported;
    const float supportNormalZ = s.supportNormalZ;
    auto restore = [&] {
        s.velocity = velocity;
        s.groundEntityNum = groundEntity;
        s.supported = supported;
        s.supportNormalZ = supportNormalZ;
        s.origin = start;
    };
    s.origin = start;
    if (!moveBlock(s, trace)) return {0, 0, kSlideNoEntity};
    if (s.blockerNum == kSlideNoEntity) return {1, 0, kSlideNoEntity};
    const int32_t b1 = s.blockerNum;
    // A block in solid, a blocker the callback rejects, or sidesteps not allowed all give 2 with
    // no side.
    if (s.blockedInSolid || !input.blockerOk || !input.blockerOk(b1) || !input.allowed) return {2, 0, b1};

    // The first sidestep is three quarters of the horizontal delta and the second three quarters
    // of that: length 40 tries 30, then 22.5.
    const float m = 0.75f * std::sqrt(s.delta[0] * s.delta[0] + s.delta[1] * s.delta[1]);
    int32_t side = sidestepFromBlock(s, input, m);
    restore();
    if (!moveBlock(s, trace)) return {0, side, b1};
    if (s.blockedInSolid || !input.blockerOk(s.blockerNum)) return {2, side, b1};

    // The second sidestep is built from the block the first one met.
    side = sidestepFromBlock(s, input, 0.75f * m);
    restore();
    // Only the last attempt decides between blocked (2) and stuck (0).
    return {moveBlock(s, trace) ? 2 : 0, side, b1};
}

bool sidestepFlip(int32_t& bits, int32_t side) {
    const int32_t old = bits & 0x18;
    bits = (bits & ~0x18) | side;
    // Reports a change between two nonzero sides: 8 held and 16 given returns true. A zero side
    // clears the bits without a flip.
    return side != 0 && old != 0 && old != side;
}

bool sidestepShort(const Vec3& origin, const Vec3& start, const Vec3& delta) {
    const float len = std::sqrt(delta[0] * delta[0] + delta[1] * delta[1]);
    const Vec2 dir = len == 0.0f ? Vec2{} : Vec2{delta[0] / len, delta[1] / len};
    // True when the origin got less than a quarter of the delta along its direction: delta (40,0)
    // with 8 of progress gives 10 > 8. A zero delta is never short.
    return 0.25f * len > (origin[0] - start[0]) * dir[0] + (origin[1] - start[1]) * dir[1];
}

bool pathSidestepOk(int32_t count, int32_t total, int32_t stopIndex, int32_t segmentStartNode, int32_t nextNode,
                    int32_t flags, float lookBudget, bool atSegmentStart) {
    // Also refused at the segment start while count equals total.
    return lookBudget > 0.001f && stopIndex < count - 1 && segmentStartNode >= 0 && nextNode >= 0 &&
           (flags & 0x20) == 0 && !(count == total && atSegmentStart);
}

bool pathSteepUnlifted(float slope, float wantDz, float newZ, float oldZ) {
    return wantDz > 0.0f && slope > 4.0f && newZ <= oldZ;
}

float pathDirectBudget(float x) { return std::max(x, 64.0f); }

float stuckNudge(float dz) {
    // Up to 8 upward, none for drops of up to 18, and a fixed 8 downward beyond that: 5 gives 5,
    // -10 gives 0, -20 gives -8.
    if (dz > 8.0f) return 8.0f;
    if (dz > 0.0f) return dz;
    if (dz >= -18.0f) return 0.0f;
    return -8.0f;
}

// Ties replace, so among equal distances the last candidate checked wins.
bool nearestReplaces(float best, float d) { return best >= d; }

// Speed 100 allows a squared distance of 50.
bool negotiationInRange(float distSq, float speedSq) { return distSq <= 0.005f * speedSq + 0.000001f; }

float stopSoonScale(int64_t ms, float normalZ) {
    const float r = 50.0f / static_cast<float>(ms);
    // With r = 50/ms, r*(2-r) equals 1-(1-r)^2, divided by the normal z when it is nonzero: 100 ms
    // gives 0.75, and 0.9375 with normal z 0.8.
    return (normalZ == 0.0f ? 1.0f : 1.0f / normalZ) * r * (2.0f - r);
}

bool actorSlideEnabled() {
    if (!slideSwitch) {
        const char* v = std::getenv("TLM_ACTOR_SLIDE");
        slideSwitch = v == nullptr || v[0] != '0';
    }
    return *slideSwitch;
}

void resetActorSlideSwitch() { slideSwitch.reset(); }

}  // namespace tlm::game
