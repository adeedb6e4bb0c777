/*
 * Validates profile names, picks the active profile from active.txt, and reads and writes profile
 * settings with their registered defaults. setSetting marks the profile dirty only when an
 * archived setting's text changes.
 */
#include "client/state/client_profile.hpp"

#include "ui/config_text.hpp"
#include "ui/menu_defaults.hpp"
#include "ui/mp_helpers.hpp"
#include "ui/profiles.hpp"

#include <cstdlib>
#include <fstream>

namespace tlm::client {

bool profileNameUsable(const std::string& name) {
    // A name of exactly 31 printable bytes passes and one of 32 fails.
    if (name.empty() || name.size() > 31 || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c < 0x20 || c > 0x7e || c == '/' || c == '\\') return false;
    return true;
}

std::string activeProfileName(const std::filesystem::path& playersFolder, std::string& warning) {
    std::ifstream in(playersFolder / "active.txt", std::ios::binary);
    std::string line;
    // A missing file, an unreadable first line or an empty line falls back to "default" with no
    // warning. A CRLF file keeps its '\r', which fails the name check and does set the warning.
    if (!in || !std::getline(in, line) || line.empty()) return "default";
    if (!profileNameUsable(line)) {
        warning = "warning: bad profile name in active.txt, using \"default\"";
        return "default";
    }
    return line;
}

void fillPlayerName(ClientProfile& profile) {
    std::string& name = profile.settings["name"];
    // operator[] inserts an empty "name" when it is absent, so the profile holds the entry either
    // way.
    if (name.empty()) name = ui::profilePlayerName(profile.playersFolder, "");
}

std::string getSetting(const ClientProfile& profile, const std::string& name, bool multiplayer) {
    // These two names are answered before the profile is consulted, so a stored value can never
    // report a running world.
    if (name == "sv_running" || name == "cl_ingame") return "0";  // no world runs
    const auto it = profile.settings.find(name);
    if (it != profile.settings.end()) return it->second;
    if (multiplayer) {
        std::string value = ui::mpRegisteredDefault(name);
        if (!value.empty()) return value;
    }
    return ui::registeredDefault(name);
}

void setSetting(ClientProfile& profile, const std::string& name, const std::string& value) {
    // try_emplace adds an empty text for a new name, so setting a new name to "" returns early
    // without marking dirty. A changed setting that is not archived is kept in memory but leaves
    // dirty alone.
    auto [it, added] = profile.settings.try_emplace(name);
    if (it->second == value) return;
    it->second = value;
    if (ui::isArchivedCvar(name)) profile.dirty = true;
}

}  // namespace tlm::client
