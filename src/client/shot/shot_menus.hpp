#pragma once

// The one-shot view's menu staging: settings, menus, keys and cursor actions from the
// TLM_SHOT_* switches, before any world time passes.

#include <functional>
#include <optional>
#include <string>

namespace tlm::client {

struct ClientApp;

// The switches' values; none when a switch is not set.
struct ShotMenuSwitches {
    std::optional<std::string> set;       // TLM_SHOT_SET
    std::optional<std::string> menu;      // TLM_SHOT_MENU
    std::optional<std::string> keys;      // TLM_SHOT_KEYS
    std::optional<std::string> aliases;   // TLM_SHOT_ALIASES
    std::optional<std::string> gametype;  // TLM_MP_GAMETYPE
};

// An environment switch's value; none when it is not set.
std::optional<std::string> shotSwitchValue(const char* name);

ShotMenuSwitches readShotMenuSwitches();

// The staging runs only with --menu or TLM_SHOT_MENU.
bool shotMenusWanted(bool menuOption, const ShotMenuSwitches& switches);

// What the staging does to the menus. Keys go by the menu stack's codes (0 up, 1 down,
// 2 enter, 3 escape, 4 left, 5 right).
struct ShotMenuActions {
    std::function<void(const std::string& name, const std::string& value)> setSetting;
    std::function<bool()> multiplayer;
    std::function<void()> switchToMultiplayer;  // requested and carried out at once
    std::function<void()> closeAll;
    std::function<void(const std::string& menu)> open;
    std::function<void(const std::string& gametype, const std::string& map)> loadScreen;
    std::function<bool(const std::string& token)> pressNamed;
    std::function<void()> reloadPending;  // a pending menu-mode switch is carried out
    std::function<void(float x, float y)> mouseMove;
    std::function<void(float x, float y)> click;
    std::function<void()> release;
    std::function<void(const std::string& key)> captureKey;
    std::function<void(int key)> key;
    std::function<void()> settleFades;
};

// Settings, menus, the cursor at (320, 240), the keys, then the fades settled.
void stageShotMenus(const ShotMenuSwitches& switches, const ShotMenuActions& actions, float& cursorX, float& cursorY);

// The actions on the client's menu stack, environment and loading-screen text.
ShotMenuActions clientShotMenuActions(ClientApp& app);

}  // namespace tlm::client
