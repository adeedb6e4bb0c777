#pragma once

// The state of one run of talmora, one member per theme. Every record it holds is declared in
// this folder; the behaviour of each theme lives in the room above that names it.

#include "client/state/app_start_state.hpp"
#include "client/state/automation_state.hpp"
#include "client/state/capture_state.hpp"
#include "client/state/client_connection.hpp"
#include "client/state/client_files.hpp"
#include "client/state/client_options_state.hpp"
#include "client/state/client_platform.hpp"
#include "client/state/client_profile.hpp"
#include "client/state/client_sound.hpp"
#include "client/state/client_ui.hpp"
#include "client/state/client_world.hpp"
#include "client/state/console_commands_state.hpp"
#include "client/state/frame_state.hpp"
#include "client/state/input_events_state.hpp"
#include "client/state/level_lifecycle_state.hpp"
#include "client/state/main_loop_state.hpp"
#include "client/state/menu_env_state.hpp"
#include "client/state/net_client_state.hpp"
#include "client/state/player_frame_state.hpp"
#include "client/state/weapon_frame_state.hpp"
#include "client/state/window_state.hpp"
#include "client/state/world_commands_state.hpp"
#include "client/state/world_outputs_state.hpp"
#include "hud/hud_context.hpp"

#include <cstdint>
#include <optional>

namespace tlm::client {

// Switches read once at start.
struct ClientSwitches {
    bool startTrace = false;
    int64_t startTimeNs = 0;
    bool listen = false;
    std::optional<CaptureRequest> capture;  // TLM_CAPTURE
};

struct ClientApp {
    // Members go in reverse order: the world before the sound its hooks play and the key
    // bindings its scripts read, the menus before the files they read, the audio device (in
    // sound) before the tables its feed uses, the renderer (in window) while the GL context
    // is there, the GPU and SDL last.
    ClientPlatform platform;
    ClientOptions options;
    std::optional<AppStart> appStart;  // game mode only
    ClientFiles files;
    ClientSwitches switches;
    ClientConnection connection;
    ClientSound sound;
    ClientProfile profile;
    ClientInputState input;
    ClientUi ui;
    MenuData menuData;  // the menus' lists, browser and server setup
    ClientWorld world;
    ConsoleState console;
    // The listen server over the world, and the game client's records.
    NetClientState net;
    ClientWindow window;
    ClientLoop loop;
    MenuUpkeep upkeep;
    // The local player's frame; its weapon's hooks read the world.
    ClientPlayer player;
    WeaponFrame weaponFrame;
    WorldOutputs worldOutputs;
    hud::HudContext hud;
    WorldCommandState commands;
    // Level requests and the holders that carry state across a level change.
    ClientLevel level;
    // The drawing's state: effects, draw-list caches, killcam, capture count.
    FrameState frame;
};

// The view time of the pass: 0 without a world.
int64_t passViewTime(const ClientApp& app);

}  // namespace tlm::client
