#pragma once

// The input of the run: key bindings, the chat line, the view angles and the mouse sums.

#include "client/state/profile_keys_state.hpp"
#include "game/input/client_input.hpp"
#include "game/math.hpp"

#include <cstddef>
#include <string>

namespace tlm::game {
class MoveRecorder;
}

namespace tlm::client {

struct ViewAngles {
    float yaw = 0.0f;
    float pitch = 0.0f;  // kept within -89..89
};

// The line being typed to the other players, in the game's code page.
struct ChatField {
    static constexpr size_t kMaxText = 255;
    bool open = false;
    bool team = false;  // to the sender's team only
    std::string text;
};

struct MouseSums {
    float x = 0.0f;
    float y = 0.0f;
};

struct ClientInputState {
    game::ClientInput keys;
    game::ProfileKeys profileKeys;
    ChatField chat;
    ViewAngles view;
    float fieldOfView = 80.0f;     // the camera's, in degrees
    game::Vec3 cameraOrigin{};     // where the camera stands; placed by the camera
    const game::MoveRecorder* moves = nullptr;  // the local player's recorded moves, when kept
    MouseSums mouse;      // relative motion of this pass
    MouseSums lastMouse;  // of the pass before, for the filter
    bool walkMode = true;       // false flies the free camera
    int screenshotRequest = 0;  // 0 none, 1 JPEG, 2 PNG
};

}  // namespace tlm::client
