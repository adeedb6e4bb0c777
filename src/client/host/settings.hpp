#pragma once

// The settings as the whole client reads and writes them: the world's, the profile's and the
// registered defaults, in that order.

#include "ui/mp_server_setup.hpp"

#include <string>

namespace tlm::client {

struct ClientApp;

// The setting accessors for the menu models.
ui::SettingGet settingGetter(ClientApp& app);
ui::SettingSet settingSetter(ClientApp& app);
// The client's one reader of settings: "sv_running" and "cl_ingame" by the world, the
// world's multiplayer-local and own settings (names in any letter case), the client map,
// then the registered defaults. "cl_paused" is the client's own and read from its map.
std::string getSetting(const ClientApp& app, const std::string& name);
// A setting read as a float (atof); `fallback` when its text is empty.
float settingFloat(const ClientApp& app, const std::string& name, float fallback);
// The client map and the world's take the value; archived settings mark the profile dirty
// when they change.
void setSetting(ClientApp& app, const std::string& name, const std::string& value);

// The running world is a multiplayer one.
bool worldIsMultiplayer(const ClientApp& app);

// Whether the "cl_paused" setting pauses the game: exactly "1".
bool pausedSetting(const std::string& value);

}  // namespace tlm::client
