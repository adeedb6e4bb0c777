#pragma once

// The menus' environment as the client fills it: settings over the client map and the
// world, menu responses, menu sounds, key binding, value lists, owner-drawn browser items
// and the list feeders (servers, maps, server status, saves, profiles).

#include "client/state/menu_env_state.hpp"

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

// "ui_netSource" as a number: 0 local network, 1 internet, 2 favourites.
int menuNetSource(const ClientApp& app);

void sendMenuResponse(ClientApp& app, const std::string& menu, const std::string& response);
void playMenuSound(ClientApp& app, const std::string& alias);
void startMenuSoundLoop(ClientApp& app, const std::string& alias);
void stopMenuSoundLoop(ClientApp& app);

bool menuInGame(const ClientApp& app);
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

// Scans the current list source again and stamps its refresh time.
void refreshLanList(ClientApp& app);
// Reads the save folder again when it was never read or at least a second ago.
void rescanSaves(ClientApp& app);
int feederCount(ClientApp& app, int list);
std::string feederText(ClientApp& app, int list, int row, int column);
void feederSelect(ClientApp& app, int list, int row);

}  // namespace tlm::client
