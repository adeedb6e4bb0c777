#pragma once

// The menus' environment as the client fills it: settings over the client map and the
// world, menu responses, menu sounds, key binding, value lists, owner-drawn browser items
// and the list feeders (servers, maps, server status, saves, profiles).

#include "game/save/save_info.hpp"
#include "net/browser.hpp"
#include "ui/mp_helpers.hpp"
#include "ui/mp_server_setup.hpp"
#include "ui/profiles.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tlm::ui {
struct Item;
}

namespace tlm::platform {
struct DisplayMode;
}

namespace tlm::client {

struct ClientApp;

// Lists as the menu files number them.
inline constexpr int kServerList = 2;
inline constexpr int kMapList = 4;
inline constexpr int kServerStatusList = 13;
inline constexpr int kSaveList = 16;
inline constexpr int kProfileList = 24;
inline constexpr size_t kMaxSaveRows = 256;

struct SaveRow {
    std::string name;  // the file's stem, "autosave/" in front for an autosave
    std::array<int32_t, 9> key{};
    ui::SaveInfo info;
};

struct SaveList {
    uint64_t scanNs = 0;  // 0: read again at the next request
    std::vector<SaveRow> rows;
    std::string selectedName;
    int32_t selectedRow = -1;
    std::string selectedDetail;
};

// A switch between the single-player and multiplayer menus, carried out at the next pass.
struct MenuModeRequest {
    bool multiplayer = false;
    bool pending = false;
};

// What the menus' lists and browser items read and keep for the run.
struct MenuData {
    net::LanBrowser browser;
    ui::MpServerSetup serverSetup;
    ui::ProfileList profiles;
    std::array<int64_t, 4> refreshTimes{};  // seconds since 1970 by list source; 0 never
    SaveList saves;
    std::map<std::string, ui::MpLoadScreenText> mapNames;  // gametype + "/" + map
    int32_t loopVoice = 0;
    MenuModeRequest modeRequest;
};

// The setting accessors for the menu models.
ui::SettingGet settingGetter(ClientApp& app);
ui::SettingSet settingSetter(ClientApp& app);
// "ui_netSource" as a number: 0 local network, 1 internet, 2 favourites.
int menuNetSource(const ClientApp& app);

// Settings: "sv_running" and "cl_ingame" by the world, the world's multiplayer-local and
// own settings, the client map, then the registered defaults.
std::string getSetting(const ClientApp& app, const std::string& name);
// A setting read as a float (atof); `fallback` when its text is empty.
float settingFloat(const ClientApp& app, const std::string& name, float fallback);
// The client map and the world's take the value; archived settings mark the profile dirty
// when they change.
void setSetting(ClientApp& app, const std::string& name, const std::string& value);

void sendMenuResponse(ClientApp& app, const std::string& menu, const std::string& response);
void playMenuSound(ClientApp& app, const std::string& alias);
void startMenuSoundLoop(ClientApp& app, const std::string& alias);
void stopMenuSoundLoop(ClientApp& app);

bool menuInGame(const ClientApp& app);
bool worldIsMultiplayer(const ClientApp& app);
// "sv_lastSaveGame" names a save whose full header this engine loads.
bool lastSaveLoadable(const ClientApp& app);
void bindKeyFromMenu(ClientApp& app, const std::string& command, const std::string& key);

// "r_mode" sizes ("%dx%d") or "r_displayRefresh" rates ("%d Hz"), each once, in the modes'
// order; nothing for other names.
std::vector<std::string> displayModeTexts(const std::vector<platform::DisplayMode>& modes, const std::string& setting);
std::vector<std::string> settingValueList(const std::string& setting);
// The language's number in the menus' table; 0 for unknown names.
int languageIndex(const std::string& language);
float itemTextWidth(ClientApp& app, const ui::Item& item);

std::string ownerDrawText(ClientApp& app, int id);
bool ownerDrawKey(ClientApp& app, int id, int step);
bool ownerDrawSelectable(const ClientApp& app, int id);
bool ownerDrawVisible(const ClientApp& app, int flags);

// Reads the save folder again when it was never read or at least a second ago.
void rescanSaves(ClientApp& app);
int feederCount(ClientApp& app, int list);
std::string feederText(ClientApp& app, int list, int row, int column);
void feederSelect(ClientApp& app, int list, int row);

// Fills every client slot of the menu environment.
void installMenuEnv(ClientApp& app);

}  // namespace tlm::client
