#pragma once

// Player movement: the records of one move, the event ring and the small rules that read
// them. The move itself is allocation-free value code with no world access.

#include "game/collision/collision_world.hpp"

#include <cstdint>

namespace tlm::game {

struct MantleAnims;

// A player's stance; recorded and sent as its number.
enum class Stance : int32_t { Standing = 0, Crouching = 1, Prone = 2 };

// The movement type (`pmType`); recorded and sent as its number. The move treats ViewOnly
// and Frozen as view only and Noclip and Ufo as flight; 6 and 7 are both dead.
enum class PmType : int32_t { Normal = 0, ViewOnly = 1, Noclip = 2, Ufo = 3, Spectator = 4, Frozen = 5, Dead = 6 };

// Height of the player's box by stance; the move takes the standing height from its params.
inline constexpr float kStandingBoxHeight = 70.0f;
inline constexpr float kCrouchingBoxHeight = 50.0f;
inline constexpr float kProneBoxHeight = 30.0f;

// The target view height (`targetViewHeight`) of each stance.
inline constexpr int32_t kStandingViewHeight = 60;
inline constexpr int32_t kCrouchingViewHeight = 40;
inline constexpr int32_t kProneViewHeight = 11;

struct PlayerState {
    PmType pmType = PmType::Normal;
    Vec3 origin{};
    Vec3 velocity{};
    bool onGround = false;
    bool onLadder = false;
    bool ladderLatch = false;
    Vec3 ladderNormal{};
    bool jumped = false;
    float jumpStartHeight = 0.0f;
    int32_t pmTime = 0;
    Stance stance = Stance::Standing;
    int32_t targetViewHeight = kStandingViewHeight;
    float currentViewHeight = 60.0f;
    int64_t commandTime = 0;
    int64_t viewHeightBlendStart = -1;
    bool viewHeightBlendDown = false;
    int64_t jumpTime = -100000;
    bool jumpHeld = false;
    float leanFraction = 0.0f;
    bool adsActive = false;
    bool adsSlow = false;
    bool adsHeld = false;
    bool mantling = false;
    float mantleYaw = 0.0f;
    int32_t mantleTimer = 0;
    int32_t mantleTransition = 0;
    int32_t mantleFlags = 0;
    int32_t forcedStance = -1;
    int64_t foliageTime = 0;
    int32_t landingCount = 0;
    float lastFallHeight = 0.0f;
    int32_t lastFallPercent = 0;
    bool movingBackward = false;
    bool knockbackActive = false;
    bool landingSlowdown = false;
    uint32_t eventSequence = 0;
    int32_t events[4] = {};
    int32_t eventParms[4] = {};
    float aimSpread = 255.0f;
    int32_t bobCycle = 0;
    float lastPitch = 0.0f;
    float lastYaw = 0.0f;
    float lastForward = 0.0f;
    float lastRight = 0.0f;
    bool proneAdsLatch = false;
    bool holdingBreath = false;
    int32_t breathTimer = 0;
    float breathScale = 0.0f;
    bool turnSpreadValid = false;
    float proneYaw = 0.0f;
    float deltaYaw = 0.0f;
    bool proneBlocked = false;
    float smoothedVelocity[2] = {};
};

struct PlayerInput {
    float forward = 0.0f;  // -1..1
    float right = 0.0f;    // -1..1
    bool jump = false;
    Stance stanceRequest = Stance::Standing;  // any number; the move clamps it to a stance
    bool quietStance = false;
    bool leanLeft = false;
    bool leanRight = false;
    float yaw = 0.0f;
    bool adsButton = false;
    bool adsAllowed = false;
    int32_t weaponState = 0;
    float pitch = 0.0f;
    float adsFraction = 0.0f;
    bool dead = false;
    bool frozen = false;
    bool noLean = false;
    bool breathButton = false;
    bool breathAllowed = false;
};

struct BreathParams {
    float holdTime = 0.0f;      // seconds
    float recoveryTime = 0.0f;  // seconds
    float shotCost = 0.0f;      // seconds of breath per shot
    float outOfBreathScale = 0.0f;
};

// Zero-initialised; multiplayerMoveParams gives the multiplayer values.
struct MoveParams {
    int32_t speed = 0;
    bool deadDecelerate = false;
    float gravity = 0.0f;
    float friction = 0.0f;
    float stopSpeed = 0.0f;
    float jumpHeight = 0.0f;
    float ladderJumpSpeed = 0.0f;
    float backwardScale = 0.0f;
    float strafeScale = 0.0f;
    float speedScale = 0.0f;
    bool walkSlow = false;
    float jumpStepSize = 0.0f;
    uint32_t contentsMask = 0;
    int32_t passEntity = -1;
    Vec3 mins{};
    Vec3 maxs{};
    const MantleAnims* mantleAnims = nullptr;
    float hipSpreadStandMin = 0.0f;
    float hipSpreadDuckedMin = 0.0f;
    float hipSpreadProneMin = 0.0f;
    float hipSpreadMax = 0.0f;
    float hipSpreadDuckedMax = 0.0f;
    float hipSpreadProneMax = 0.0f;
    float hipSpreadDecayRate = 0.0f;
    float hipSpreadFireAdd = 0.0f;
    float hipSpreadTurnAdd = 0.0f;
    float hipSpreadMoveAdd = 0.0f;
    float hipSpreadDuckedDecay = 0.0f;
    float hipSpreadProneDecay = 0.0f;
    float moveSpreadSpeed = 0.0f;
    float jumpSpreadAdd = 0.0f;
    float bobMinSpeed = 0.0f;
    bool jumpSlowdown = false;
    float fallDamageMinHeight = 0.0f;
    float fallDamageMaxHeight = 0.0f;
    float accelCapSpeed = 0.0f;
    float accelCapDot = 0.0f;
    float foliageMinSpeed = 0.0f;
    float foliageMaxSpeed = 0.0f;
    int32_t foliageSlowInterval = 0;
    int32_t foliageFastInterval = 0;
    int32_t foliageReset = 0;
    BreathParams breath;
    float breathInRate = 0.0f;
    float breathOutRate = 0.0f;
    bool spectatorFly = false;
    bool proneChecks = false;
    bool footstepRules = false;
    float footstepMinSpeed = 0.0f;
    float proneYawRange = 0.0f;
    float spectatorSpeed = 0.0f;
    float spectatorSpeedScale = 0.0f;
};

MoveParams multiplayerMoveParams();

// Adds an event to the ring of the last four; event 0 is ignored.
void addPlayerEvent(PlayerState& state, int32_t event, int32_t parm);

bool footstepAllowed(const PlayerState& state, float speed, const MoveParams& params);
bool moveLowersWeapon(const PlayerState& state, bool other);
bool mantleLowersWeapon(const PlayerState& state);

// What a landing does to the player.
struct LandingOutcome {
    int32_t percent = 0;  // fall damage percent, 0..100
    int32_t viewDip = 0;
    int32_t pmTime = 0;  // 0: pmTime is left as it is
    float velocityScale = 1.0f;
    int32_t event = 0;
    int32_t eventParm = 0;
    bool slowdown = false;
};

LandingOutcome landingOutcome(float fallHeight, uint32_t surfaceFlags, bool noDamage, float minHeight,
                              float maxHeight);
// How much a jump slows friction and the next jump while its pmTime runs.
float jumpSlowdownScale(int32_t pmTime, bool enabled);

// A damage push on a player.
struct KnockbackHit {
    int32_t amount = 0;
    Vec3 direction{};
    bool verticalDamping = false;
    bool strong = false;
};

void applyKnockback(PlayerState& state, const KnockbackHit& hit, float scale);
// The yaw a dead player's view turns to: from a point toward the killer's.
float lookAtKillerYaw(const Vec3& from, const Vec3& killer, bool useGivenYaw, float givenYaw);

// The prone body lying behind the view from a position: whether it fits the world there.
bool proneBodyFits(const CollisionWorld& world, const Vec3& position, bool skipClearance, bool needGround,
                   const Vec3* groundNormal, int32_t passEntity, float yaw, float length, float halfWidth,
                   float height);
// The yaw kept within range of the prone body while prone; unchanged otherwise.
float proneClampYaw(const PlayerState& state, float yaw, float range);
// The eye offset of a lean; zero for no lean.
Vec3 leanOffset(float leanFraction, float yaw);

// A shot while fully aimed uses breath.
void breathOnFire(PlayerState& state, const BreathParams& breath, float adsFraction, bool holdingAllowed);

// The weapon's hip spread keys.
struct HipSpread {
    float standMin = 0.0f;
    float duckedMin = 0.0f;
    float proneMin = 0.0f;
    float max = 0.0f;
    float duckedMax = 0.0f;
    float proneMax = 0.0f;
    float decayRate = 0.0f;
    float fireAdd = 0.0f;
};
HipSpread hipSpreadOf(const MoveParams& params);

struct SpreadRange {
    float min = 0.0f;
    float max = 0.0f;
};
// The hip spread range at a view height.
SpreadRange hipSpreadRange(const HipSpread& spread, float viewHeight);
// The spread a shot fires with.
float fireSpreadDegrees(const HipSpread& spread, float viewHeight, float aimSpread, float adsFraction,
                        float adsSpread);
// The spread a shot adds unless fully aimed.
void addFireSpread(PlayerState& state, const HipSpread& spread, float adsFraction);

// The body animation of a mantle: an index of MantleAnims; 0 when not mantling.
int32_t mantleAnimIndex(const PlayerState& state, const MantleAnims* anims);
// While mantling, the view yaw kept within 60 degrees of the mantle direction.
float mantleClampYaw(const PlayerState& state, float yaw);

// Moves one player by one input step of the given seconds against the collision world.
void playerMove(const CollisionWorld& world, PlayerState& state, const PlayerInput& input, float seconds,
                const MoveParams& params);

}  // namespace tlm::game
