#pragma once

// The main loop: one pass after another, each the ordered list of phases below, with world
// time in fixed 50 ms frames and the view one frame behind.

#include "client/loop_timing.hpp"
#include "game/anim/animstate.hpp"
#include "game/math.hpp"
#include "netgame/dedicated_settings.hpp"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tlm::game {
class World;
}

namespace tlm::client {

struct ClientApp;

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

void rebuildHistory(InterpolationHistory& history, game::World& world);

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

// The view time of the pass: 0 without a world.
int64_t passViewTime(const ClientApp& app);

// Phases of a pass.
void profilingReport(ClientApp& app);
// Text input on or off, then every pending event routed.
void drainEvents(ClientApp& app);
// Keyboard turning, centring and mouse look.
void turnPlayerView(ClientApp& app);
// The local player's frame: movement, then the weapon and view effects.
void runLocalPlayer(ClientApp& app);
void advanceWorld(ClientApp& app);
// The window's relative mouse mode as the menus want it.
void applyRelativeMouse(const ClientApp& app);
// Draws the frame and presents it unless the window is hidden, minimized or of size 0.
void presentFrame(ClientApp& app);
// One of the first frames after a load: its count and the start trace's line.
void reportPresentedFrame(ClientApp& app);
// Whether another pass follows.
bool passContinues(const ClientApp& app);

void runMainLoop(ClientApp& app);

}  // namespace tlm::client
