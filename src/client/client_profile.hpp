#pragma once

// The active player profile: its folders, name and settings, read and written through
// getSetting and setSetting.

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

// The profile named by the first line of "active.txt" in the players folder, when that
// name could be a profile's; else "default", with a warning in `warning` for a bad name.
std::string activeProfileName(const std::filesystem::path& playersFolder, std::string& warning);

// A setting's text, "" when unset.
std::string getSetting(const ClientProfile& profile, const std::string& name);
// Sets a setting and marks the profile dirty when the text changes.
void setSetting(ClientProfile& profile, const std::string& name, const std::string& value);
// A setting read as a float (atof); `fallback` when its text is empty.
float settingFloat(const ClientProfile& profile, const std::string& name, float fallback);

}  // namespace tlm::client
