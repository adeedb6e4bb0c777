#pragma once

// The main loop's records: its timing, the hand-over request and the interpolation history.

#include "client/state/loop_timing_state.hpp"
#include "game/anim/animstate.hpp"
#include "game/math.hpp"
#include "netgame/dedicated_settings.hpp"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tlm::client {

// An entity's place before the last world frame.
struct EntityPose {
    bool valid = false;
    game::Vec3 origin{};
    game::Vec3 angles{};
    std::optional<std::pair<float, float>> aim;  // turret (pitch, yaw); vehicle (barrel pitch, turret yaw)
    std::optional<int32_t> treadTime;            // a vehicle's, ms
};

// What the drawing blends from, by entity number; rebuilt before every world frame and
// kept in place so a rebuild allocates nothing once the tables have grown.
struct InterpolationHistory {
    std::vector<EntityPose> poses;
    std::vector<std::optional<game::AnimState>> anims;
    std::vector<bool> animValid;
    std::optional<game::Vec3> playerOrigin;
    std::optional<game::Axis> vehicleBodyAxis;  // of the vehicle the player rides
};

struct ClientLoop {
    bool running = false;
    // Filled by the menus to end the loop and hand over to the dedicated host.
    std::optional<netgame::DedicatedSettings> dedicatedRequest;
    LoopTiming timing;
    FpsCounter fps;
    Profiling prof;
    uint64_t passStartNs = 0;
    uint64_t eventEndNs = 0;
    int framesSinceLoad = 0;  // frames presented since the last load
    bool restartClockAfterPresent = false;  // a load's time is not fed to the world
    InterpolationHistory history;
};

}  // namespace tlm::client
