#pragma once

// The network client's step after each poll of its game client: synced settings, the other
// players and the follow view, then the newest snapshot applied to the client's world.

#include "game/killcam/killcam_replay.hpp"
#include "netgame/remote_view.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tlm::net {
class GameClient;
}

namespace tlm::netgame {

struct PredictionState;

// What the step keeps between frames, and the views it produces for the camera and HUD.
struct NetworkStepState {
    RemoteView view;
    std::map<std::string, std::string> appliedSettings;  // synced values last set, by name
    std::optional<int64_t> clockOffset;  // client world view time - command time, as kept
    // The follow view of the last step: eye origin and view angles while following.
    bool following = false;
    std::array<float, 3> followOrigin{};
    std::array<float, 3> followAngles{};
    game::MpKillcamView killcamView;  // inactive without two snapshots
    PredictionState* prediction = nullptr;  // the client's prediction; none: nothing predicted
};

// Sets a setting in the client's own settings.
using SettingWriter = std::function<void(const std::string& name, const std::string& value)>;
// True for a name among the client's own registered settings.
using SettingOwner = std::function<bool(const std::string& name)>;

// One step while connected. `now` is the client's clock in ms, `renderTime` its interpolation
// time in server ms, `worldViewTime` the client world's view time in ms. Without an owner
// test only the names of the synced list are set.
void networkStep(net::GameClient& client, game::World& world, NetworkStepState& state, int64_t now,
                 double renderTime, int64_t worldViewTime, const SettingWriter& writeSetting,
                 const SettingOwner& ownsSetting = {});

}  // namespace tlm::netgame
