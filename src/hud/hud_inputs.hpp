#pragma once

// The client's state that the weapon, health, compass and menu pieces read each frame.

#include "game/hud/compass_spring.hpp"
#include "game/hud/health_overlay.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tlm::game {
struct PlayerWeapon;
}
namespace tlm::net {
class LanBrowser;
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
    // The yaws of the driven vehicle; false (or unset) when the player drives none.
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
