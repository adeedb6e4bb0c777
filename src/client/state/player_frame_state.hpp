#pragma once

// The local player's records: its state, view and what the frame decided.

#include "game/move/move_recorder.hpp"
#include "game/move/player_move.hpp"
#include "game/weapons/view_motion.hpp"
#include "log/watchers_entity.hpp"
#include "netgame/prediction.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tlm::client {

// Moves the recorder keeps for the replay file.
inline constexpr size_t kRecordedMoves = 128;
inline constexpr const char* kMoveReplayFile = "pmove_replay.bin";

// The dead view, set on the first dead frame.
struct DeathCamera {
    bool initialised = false;
    float yaw = 0.0f;
    float pitch = 0.0f;
};

// The HUD's notice: 1 empty trigger, 2 no frag grenade, 3 no other offhand, 4 and 5 stance refused.
struct HudNotice {
    int32_t code = 0;
    int64_t start = 0;  // view time, ms
};

// What this frame decided, for the weapon step and the world outputs.
struct PlayerFrameFlags {
    int32_t sessionState = 0;
    bool spectating = false;
    int32_t followed = -1;
    bool intermission = false;
    bool dead = false;
    bool netFrozen = false;
    bool onTurret = false;
    bool inVehicle = false;
    bool freeCamera = false;
    bool linked = false;
    bool blocked = false;

    // A link or a turret holds the view: the view effects and the view weapon treat both alike.
    bool viewHeld() const { return linked || onTurret; }
};

// The turret aim the local view gives this frame, drawn on the turret without delay.
struct TurretAim {
    float pitch = 0.0f;
    float yaw = 0.0f;
    bool valid = false;
};

// The movement values of the keys and mouse: the clamped values and the key sums before it.
struct MoveValues {
    int32_t forward = 0;  // -128..127
    int32_t right = 0;
    int32_t forwardSum = 0;
    int32_t rightSum = 0;
};

struct ClientPlayer {
    float roll = 0.0f;  // degrees; yaw and pitch are the input's view angles
    game::Vec3 eye{};
    game::PlayerState state;
    int32_t lastEventSequence = 0;
    int32_t lastLandingCount = 0;
    bool fellOutReported = false;
    bool wasLinked = false;
    bool eyeFromEntity = false;
    game::Vec3 prevEntityOrigin{};
    TurretAim turretView;
    std::optional<game::Axis> rideAxis;  // the vehicle body axis the view turned with last frame
    DeathCamera death;
    std::string weaponTraceLine;
    int64_t lastPredTraceMs = -1;  // real time of the last prediction trace
    HudNotice notice;
    game::MoveRecorder moves{kRecordedMoves};
    game::ViewBob viewBob;  // the bob's angle offsets go to the camera
    log::PlayerWatch watch;
    netgame::PredictionState prediction;
    game::MoveParams spParams;  // the single-player move parameters, made once
    bool spParamsMade = false;
    bool godRequest = false;    // the god-mode key, served as a cycle
    bool cheatsPending = true;  // the command line's cheats wait for a player entity

    // Of the frame.
    float startSpread = 255.0f;  // the aim spread as the frame found it; shots fire with it
    PlayerFrameFlags flags;
    uint32_t buttons = 0;
    MoveValues move;
    game::PlayerInput input;
    game::MoveParams params;
};

}  // namespace tlm::client
