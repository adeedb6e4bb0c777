#pragma once

// The client's state that the weapon, health, compass and menu pieces read each frame.

#include "game/hud/compass_spring.hpp"
#include "game/hud/cursor_hint_fade.hpp"
#include "game/hud/health_overlay.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tlm::game {
class ClientInput;
struct PlayerWeapon;
struct ViewImpulses;
}
namespace tlm::net {
class LanBrowser;
}
namespace tlm::render {
struct KillcamRig;
}
namespace tlm::ui {
class MenuLibrary;
class MpServerSetup;
struct Item;
}

namespace tlm::hud {

// The local player as a remote server's snapshots report it; used while active.
struct NetworkedPlayer {
    bool active = false;
    std::string weapon;
    int32_t clip = 0;
    int32_t stock = 0;
    int32_t health = 0;
    int32_t maxHealth = 0;
};

// The yaws of the vehicle the player drives, for the tank status.
struct VehicleHudYaws {
    float body = 0.0f;
    float turret = 0.0f;
    bool hasTurret = false;
};

// What the weapon, health and compass pieces keep and read.
struct HudPlayerInputs {
    const game::PlayerWeapon* weapon = nullptr;  // the local first-person weapon
    std::string selectedWeapon;                  // the weapon the client has selected
    NetworkedPlayer networked;
    // The remote view's player-state bytes; null when the client shows no networked world.
    const std::vector<uint8_t>* remotePlayerState = nullptr;
    // The yaws of the driven vehicle; false when the player drives none. Unset: the World's.
    std::function<bool(VehicleHudYaws&)> vehicleYaws;
    game::HealthOverlay overlay;
    int32_t previousDead = 0;
    bool mpHudLoaded = false;  // "ui_mp/hud.txt" was loaded into the HUD menus
    game::CompassSpring faceSpring;
    game::CompassSpring markerSpring;
    ui::MenuLibrary* hudLibrary = nullptr;  // the HUD's menus
    // The "weaponinfo" items; each null when missing.
    const ui::Item* ammoCounterBack = nullptr;
    const ui::Item* ammoText = nullptr;
    const ui::Item* weaponName = nullptr;
    const ui::Item* weaponFireMode = nullptr;
};

// A direction of damage taken: the arrow around the screen centre.
struct DamageSlot {
    int64_t start = 0;     // view time (ms) of the damage
    int32_t duration = 0;  // ms the arrow stays
    float yaw = 0.0f;      // degrees, as the camera's yaw
};

// What the scope, crosshair, hint and damage pieces read of the client, and the use hint's
// fade record.
struct HudViewInputs {
    const render::KillcamRig* killcam = nullptr;    // null: no killcam view
    const game::ViewImpulses* impulses = nullptr;   // the local view's damage flash
    const game::ClientInput* input = nullptr;       // key bindings and the text-entry state
    std::array<DamageSlot, 8> damageSlots{};
    float aimSpread = 0.0f;     // the local player's hip spread, 0..255
    float viewHeight = 60.0f;   // the local player's
    bool mantleAvailable = false;
    int32_t refusedAction = 0;  // 1..5; 0 none. Cleared by the HUD when it expires
    int64_t refusedActionAt = 0;  // view time it began
    game::CursorHintFade hintFade;
    std::string hintLogged;  // the hint log's last description
    // The "chRect" items of the hint menus; a piece is not drawn while its item is null.
    const ui::Item* cursorHints = nullptr;
    const ui::Item* mantleHint = nullptr;
    const ui::Item* holdBreathHint = nullptr;
    const ui::Item* invalidCmdHint = nullptr;
};

// The connect menu's status lines.
struct ConnectionStatus {
    std::string titleKey;
    std::string detail;
    bool shown = false;
};

// What painting the open menus reads of the client.
struct MenuPaintInputs {
    bool preview = false;  // load-screen images and ownerdraw texts are shown
    const net::LanBrowser* browser = nullptr;
    const ui::MpServerSetup* serverSetup = nullptr;
    int32_t selectedSave = -1;
    std::vector<std::string> saveLoadScreens;  // one per listed save
    std::string statusText;
    std::string saveText;
    ConnectionStatus connection;
    float cursorX = 320.0f;  // 640 x 480 units
    float cursorY = 240.0f;
    std::function<bool()> mouseBypass;
    // The keys bound to a command, earliest first.
    std::function<std::vector<std::string>(const std::string&)> keysFor;
};

}  // namespace tlm::hud
