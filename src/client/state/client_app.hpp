#pragma once

// The state of one run of talmora, one member per theme.

#include "client/app_start.hpp"
#include "client/automation.hpp"
#include "client/capture.hpp"
#include "client/client_connection.hpp"
#include "client/client_files.hpp"
#include "client/client_options.hpp"
#include "client/client_platform.hpp"
#include "client/client_profile.hpp"
#include "client/client_sound.hpp"
#include "client/client_ui.hpp"
#include "client/client_world.hpp"
#include "client/console_commands.hpp"
#include "client/frame.hpp"
#include "client/input_events.hpp"
#include "client/level_lifecycle.hpp"
#include "client/main_loop.hpp"
#include "client/menu_env.hpp"
#include "client/net_client.hpp"
#include "client/player_frame.hpp"
#include "client/weapon_frame.hpp"
#include "client/world_commands.hpp"
#include "client/window.hpp"
#include "client/world_outputs.hpp"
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

}  // namespace tlm::client
