#pragma once

// The local player of a network client, moved at once: the commands the server has not yet
// run are replayed on the newest acknowledged state with the server's movement code, and a
// correction of the drawn origin fades out instead of jumping.

#include "game/move/player_move.hpp"
#include "net/usercmd.hpp"
#include "netgame/predicted_turret.hpp"
#include "netgame/predicted_weapon.hpp"
#include "netgame/records.hpp"
#include "netgame/usercmd_move.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tlm::game {
class World;
}
namespace tlm::net {
class GameClient;
}

namespace tlm::netgame {

// The movement type of a player state during the intermission.
inline constexpr int32_t kPmIntermission = 5;

// Commands the predictor's history keeps at most.
constexpr size_t kPredictionHistory = 256;

class Predictor {
public:
    struct Drawn {
        game::Vec3 origin{};
        float factor = 0.0f;  // share of the correction still shown
    };

    // Back to a new predictor; the fade time stays.
    void reset();
    // Replays the commands newer than the acknowledged command time; the predicted state.
    const game::PlayerState& predict(const game::CollisionWorld& world, const PsFields& acknowledged,
                                     const std::vector<net::UserCmd>& commands, const WeaponMove* weapon,
                                     int64_t nowMs, int entityNumber);
    // The predicted origin with what is left of the correction.
    Drawn drawOrigin(int64_t nowMs) const;

    float correctionFadeMs = 100.0f;
    std::map<int32_t, game::PlayerState> history;  // by command time: the state after it
    game::PlayerState lastState;
    int32_t lastPredictedTime = 0;
    bool hasLastState = false;
    game::Vec3 correctionOffset{};
    int64_t correctionTime = 0;  // client clock, ms
    float lastError = 0.0f;
};

// The acknowledged state on top of `base` (a default state without one or after a
// respawn), with the commands newer than its command time replayed.
game::PlayerState predictPlayer(const game::CollisionWorld& world, const PsFields& acknowledged,
                                const std::vector<net::UserCmd>& commands, const game::PlayerState* base,
                                const WeaponMove* weapon, int entityNumber);

// What the client keeps from frame to frame for its prediction step.
struct PredictionState {
    Predictor predictor;
    PredictedWeapon weapon;
    PredictedTurret turret;
    NetWeaponSelection selection;
    std::string weaponName;  // the weapon the client shows and asks for
    float viewPitch = 0.0f;  // degrees
    float viewYaw = 0.0f;
    std::array<int32_t, 3> deltaAngles{};  // as the newest snapshot gave them
    const net::GameClient* client = nullptr;  // the game client the predictor belongs to
    int32_t gamestateCount = -1;
    int32_t reconciledMessage = -1;  // snapshot the weapon was last reconciled with
    int64_t drawTime = 0;            // for Predictor::drawOrigin
    game::PlayerState localPlayer;   // the camera, view weapon and HUD read it
    uint32_t weaponButtons = 0;      // buttons of the command the weapon last ran
};

// The client's own frame input.
struct PredictionInput {
    int64_t nowMs = 0;      // client clock
    float forward = 0.0f;   // -1..1
    float right = 0.0f;     // -1..1
    uint32_t buttons = 0;
};

// Once per client frame while a game client exists: builds and sends the command and
// predicts the local player and its weapon on the newest snapshot.
void runPredictionStep(PredictionState& state, net::GameClient& client, game::World& world,
                       game::PlayerWeapon& weapon, const PredictionInput& input);

// After the prediction step, while the client world has a player and a command was sent:
// the newest command through the predicted weapon, which only idles while the player rides
// a vehicle. The number of new shots to show.
int runPredictedWeapon(PredictionState& state, const net::GameClient& client, game::World& world,
                       game::PlayerWeapon& weapon, bool riding);

}  // namespace tlm::netgame
