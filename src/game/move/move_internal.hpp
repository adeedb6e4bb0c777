#pragma once

// The pieces of one player move, shared by the movement files and their tests.

#include "game/move/move_events.hpp"
#include "game/move/player_move.hpp"

namespace tlm::game::pmove {

// Trace contents that a player stuck inside stops colliding with for the rest of the sub-step.
inline constexpr uint32_t kStuckContents = 0x02000000 | 0x00008000 | 0x00004000;

// The record of one sub-step.
struct Pml {
    float frametime = 0.0f;
    int32_t msec = 0;
    bool walking = false;
    bool groundPlane = false;
    TraceResult groundResult;
    uint32_t contentsMask = 0;
    int32_t passEntity = -1;
    Vec3 mins{};
    Vec3 maxs{};
    float previousOriginZ = 0.0f;
    float previousVelocityZ = 0.0f;
    float gravity = 0.0f;
    bool noFallDamage = false;  // the player is dead
    float fallDamageMinHeight = 0.0f;
    float fallDamageMaxHeight = 0.0f;
};

// Clips a velocity against a plane, leaving it slightly outward.
Vec3 clipVelocity(const Vec3& velocity, const Vec3& normal);
// The point a distance along a direction from a start.
inline Vec3 along(const Vec3& from, const Vec3& dir, float distance) {
    return {from[0] + dir[0] * distance, from[1] + dir[1] * distance, from[2] + dir[2] * distance};
}
inline int32_t surfaceType(uint32_t surfaceFlags) { return int32_t((surfaceFlags >> 20) & 0x1F); }
// The speed a move starts with at most, units per second: far above any real one.
inline constexpr float kMaxSpeed = 1.0e6f;

// A player trace with the start-solid rule.
TraceResult trace(const CollisionWorld& world, Pml& pml, const Vec3& start, const Vec3& end, const Vec3& mins,
                  const Vec3& maxs);

// Accelerates toward a wish direction (the turn rule included unless noclip).
void accelerate(PlayerState& state, const Pml& pml, const MoveParams& params, const Vec3& wishDir,
                float wishSpeed, float factor);
// The wish speed scale of the move axes: 0 when both are 0.
float commandScale(float forward, float right, const MoveParams& params);
// Speed factor of the stance and its view height blends.
float stanceSpeedFactor(const PlayerState& state);

void groundTrace(const CollisionWorld& world, PlayerState& state, Pml& pml);
bool checkJump(PlayerState& state, Pml& pml, const PlayerInput& input, const MoveParams& params);
void walkMove(const CollisionWorld& world, PlayerState& state, Pml& pml, const PlayerInput& input, float forward,
              float right, const MoveParams& params);
void airMove(const CollisionWorld& world, PlayerState& state, Pml& pml, float forward, float right,
             const Vec3& forwardVector, const Vec3& rightVector, const MoveParams& params);
void footsteps(PlayerState& state, const Pml& pml, float forward, float right, const MoveParams& params);
// The footstep event of the ground surface, when it has a sound.
void addFootstepEvent(PlayerState& state, const Pml& pml);
void foliage(const CollisionWorld& world, PlayerState& state, Pml& pml, const MoveParams& params);

bool slideMove(const CollisionWorld& world, PlayerState& state, Pml& pml, bool gravity);
void stepSlideMove(const CollisionWorld& world, PlayerState& state, Pml& pml, bool gravity, const MoveParams& params);

// Stance, view height, prone turning.
void updateStance(const CollisionWorld& world, PlayerState& state, const PlayerInput& input, const MoveParams& params);
void updateViewHeight(PlayerState& state);
// Turns the prone body toward the view and keeps the view within range of it; may change
// the input's yaw and the state's deltaYaw.
void proneTurn(const CollisionWorld& world, PlayerState& state, PlayerInput& input, float inputYaw, int32_t msec,
               const MoveParams& params);
// A dead player's view sinks to 8.
void deadViewHeight(PlayerState& state, const Pml& pml);

// Lean, aiming, breath and hip spread.
void updateLean(const CollisionWorld& world, PlayerState& state, const PlayerInput& input, int32_t msec);
void updateAds(PlayerState& state, const PlayerInput& input, float forward, float right);
void updateHoldBreath(PlayerState& state, const PlayerInput& input, const MoveParams& params, int32_t msec,
                      float seconds);
void updateAimSpread(PlayerState& state, const PlayerInput& input, const Pml& pml, const MoveParams& params,
                     float forward, float right);
// Leaning or aiming slows the player.
inline bool slowed(const PlayerState& state) { return state.leanFraction != 0.0f || state.adsSlow; }

// Mantling: the probe starts a mantle when it finds a ledge; the move carries it out.
void mantleCheck(const CollisionWorld& world, PlayerState& state, Pml& pml, const PlayerInput& input,
                 const MantleAnims& anims);
void mantleMove(PlayerState& state, const MantleAnims& anims, int32_t msec);
Vec3 mantleDelta(const PlayerState& state, const MantleAnims& anims, int32_t time);

// Ladders.
// flatForward and flatRight: the level axes of the view yaw, as the normal move has them.
void ladderCheck(const CollisionWorld& world, PlayerState& state, Pml& pml, const PlayerInput& input, float forward,
                 const Vec3& flatForward);
void ladderMove(const CollisionWorld& world, PlayerState& state, Pml& pml, const PlayerInput& input, float forward,
                float right, const Vec3& flatRight, const MoveParams& params);
void ladderSounds(const CollisionWorld& world, PlayerState& state, const Pml& pml);

// Flight.
void spectatorFly(const CollisionWorld& world, PlayerState& state, Pml& pml, const PlayerInput& input,
                  float forward, float right, const MoveParams& params);
void flyMove(const CollisionWorld& world, PlayerState& state, Pml& pml, const PlayerInput& input, float forward,
             float right, const MoveParams& params);
void updateMovingBackward(PlayerState& state, float forward, float right);

// Lets go of the ladder; a player who was on one stays latched off it until walking again.
inline void leaveLadder(PlayerState& state) {
    if (state.onLadder) state.ladderLatch = true;
    state.onLadder = false;
}

// Counts pmTime down; at 0 the jump, knockback and landing slowdown end with it.
void countDownPmTime(PlayerState& state, int32_t msec);

}  // namespace tlm::game::pmove
