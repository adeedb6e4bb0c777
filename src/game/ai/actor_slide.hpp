#pragma once

// The collide-and-slide mover of actors: one record per move, moved through the world by a
// caller-supplied box trace, with step-ups, ground snapping, gravity, the first block and
// the entities touched; the sidesteps around a blocker and the small movement rules.

#include "game/math.hpp"

#include <array>
#include <cstdint>
#include <functional>

namespace tlm::game {

using Vec2 = std::array<float, 2>;

inline constexpr uint16_t kSlideNoEntity = 2047;
inline constexpr uint16_t kSlideWorld = 2046;
inline constexpr int32_t kSlideMaxTouches = 32;
inline constexpr uint32_t kPlayerBodyContents = 0x02000000;
inline constexpr float kSlideOverbounce = 1.001f;

struct ActorSlide {
    Vec3 origin{};
    Vec3 velocity{};
    float gravity = 0.0f;
    float frameTime = 0.0f;
    bool groundPlane = false;
    Vec3 groundNormal{0.0f, 0.0f, 1.0f};
    float impactSpeed = 0.0f;
    bool groundStartSolid = false;
    uint32_t contentMask = 0;
    uint16_t groundEntityNum = kSlideNoEntity;
    int32_t kind = 1;
    float groundFraction = 0.0f;
    Vec3 groundTraceNormal{};
    uint32_t groundSurfaceFlags = 0;
    Vec3 delta{};
    int32_t frameMsec = 0;
    bool shortStep = false;
    bool supported = false;
    float supportNormalZ = 0.0f;
    int32_t groundSurfaceType = 0;
    bool walking = false;
    float stepHeight = 18.0f;
    uint16_t blockerNum = kSlideNoEntity;
    Vec2 blockOrigin{};
    Vec2 blockPush{};
    bool blockedInSolid = false;
    bool hitSomething = false;
    int32_t touchCount = 0;
    std::array<uint16_t, kSlideMaxTouches> touches{};
};

struct SlideTrace {
    float fraction = 1.0f;
    Vec3 normal{};
    uint32_t contents = 0;
    uint32_t surfaceFlags = 0;
    uint16_t entityNum = kSlideNoEntity;
    bool allSolid = false;
    bool startSolid = false;
};

// Sweeps the actor's box from start to end (three floats each).
using SlideTraceFn = std::function<SlideTrace(const float* start, const float* end)>;

struct SidestepInput {
    Vec2 pathPoint{};
    Vec2 segmentDir{};
    int32_t sideBits = 0;
    bool allowed = false;
    std::function<bool(int32_t)> blockerOk;
};

struct SidestepResult {
    int32_t status = 0;  // 0 stuck, 1 not blocked, 2 blocked
    int32_t side = 0;    // 8 right, 16 left, 0 none
    int32_t blocker = kSlideNoEntity;
};

// The frame time in whole milliseconds, rounded.
int32_t slideFrameMsec(float frameTime);

void clipVelocity(const Vec3& in, const Vec3& normal, Vec3& out, float overbounce);
void addTouch(ActorSlide& slide, uint16_t entityNum);
// 0 the first trace covered the move, 1 clipped or stopped, 2 stuck at the first trace.
int slideMove(ActorSlide& slide, bool gravity, const SlideTraceFn& trace);
// False only when stuck.
bool stepSlideMove(ActorSlide& slide, bool gravity, const SlideTraceFn& trace);
void groundProbe(ActorSlide& slide, const SlideTraceFn& trace);
// One move by the record's kind; false means stuck.
bool moveBlock(ActorSlide& slide, const SlideTraceFn& trace);

// The straight move from `start` and up to two sidesteps around what blocks it.
SidestepResult sidestepAttempts(ActorSlide& slide, const Vec3& start, const SidestepInput& input,
                                const SlideTraceFn& trace);
// Writes the sidestep of length m into `delta` (x, y); returns the side.
int32_t sidestepDelta(Vec2& delta, const Vec2& toPath, const Vec2& push, const Vec2& segmentDir, float length,
                      int32_t sideBits);

// Movement rules.
bool sidestepFlip(int32_t& bits, int32_t side);
bool sidestepShort(const Vec3& origin, const Vec3& start, const Vec3& delta);
bool pathSidestepOk(int32_t count, int32_t total, int32_t stopIndex, int32_t segmentStartNode, int32_t nextNode,
                    int32_t flags, float lookBudget, bool atSegmentStart);
bool pathSteepUnlifted(float slope, float wantDz, float newZ, float oldZ);
float pathDirectBudget(float x);
float stuckNudge(float dz);
bool nearestReplaces(float best, float d);
bool negotiationInRange(float distSq, float speedSq);
float stopSoonScale(int64_t ms, float normalZ);

// TLM_ACTOR_SLIDE, read once: off when its value begins with '0'.
bool actorSlideEnabled();
// Tests read the switch again after this.
void resetActorSlideSwitch();

}  // namespace tlm::game
