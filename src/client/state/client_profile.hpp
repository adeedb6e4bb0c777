#pragma once

// The active player profile: its folders, name and settings, read and written through
// getSetting and setSetting.

#include "ui/menu_env.hpp"

#include <filesystem>
#include <map>
#include <string>

namespace tlm::client {

struct ClientProfile {
    std::filesystem::path userFolder;  // holds "players"
    std::filesystem::path playersFolder;
    std::string name = "default";
    std::filesystem::path folder;
    std::filesystem::path configPath;
    std::map<std::string, std::string> settings;
    bool dirty = false;  // settings changed since the profile was written
};

// A name the profile list could have made: 1 to 31 printable bytes, no folder separator,
// not "." or "..".
bool profileNameUsable(const std::string& name);

// The profile named by the first line of "active.txt" in the players folder, when that
// name could be a profile's; else "default", with a warning in `warning` for a bad name.
std::string activeProfileName(const std::filesystem::path& playersFolder, std::string& warning);
// A profile whose settings name no player goes by the name it plays under (the profile's
// name, "player" for "default"), so the menus show it.
void fillPlayerName(ClientProfile& profile);

// A setting's text: "0" for "sv_running" and "cl_ingame" while no world runs, else the
// profile's value, else the registered default (which may be empty); in multiplayer the
// multiplayer default comes first.
std::string getSetting(const ClientProfile& profile, const std::string& name, bool multiplayer = false);
// Sets a setting and marks the profile dirty when the text of a setting that config.cfg
// keeps changes (an absent setting counting as the empty text).
void setSetting(ClientProfile& profile, const std::string& name, const std::string& value);

}  // namespace tlm::client
