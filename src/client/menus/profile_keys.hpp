#pragma once

// Default key bindings and a profile's bindings in its config.cfg and config_mp.cfg.

#include "client/client_profile.hpp"
#include "game/input/client_input.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tlm::game {

class ProfileKeys {
public:
    struct MpDefault {
        std::string key;
        std::string command;
        bool spAlsoBinds = false;  // the single-player defaults bind the command too
    };
    using Reader = std::function<std::optional<std::string>(const std::string&)>;

    std::string defaultText;  // default.cfg
    std::vector<MpDefault> mpDefaults;  // bindings of default_mp.cfg that default.cfg lacks

    void loadDefaults(const Reader& reader);
    void setDefaults(ClientInput& bindings) const;
    void addMpOnlyDefaults(ClientInput& bindings) const;
    // The defaults, then the folder's config.cfg.
    void load(ClientInput& bindings, const std::filesystem::path& folder) const;
    // Adds the folder's config_mp.cfg bindings that collide with nothing.
    void mergeProfile(ClientInput& bindings, const std::filesystem::path& folder) const;
    // Writes config.cfg (the settings text, then the bindings) in place of the old file;
    // false leaves the old file as it was.
    static bool save(const ClientInput& bindings, const std::filesystem::path& folder,
                     const std::string& settingsText);
};

}  // namespace tlm::game

namespace tlm::client {

// The "cvars" log line: the archived settings that differ from their defaults, passwords
// masked.
std::string profileCvarsLine(const std::string& label, const std::map<std::string, std::string>& settings,
                             std::size_t bindingCount);
// Writes that line to the program log when a capture runs.
void logProfileCvars(const std::string& label, const std::map<std::string, std::string>& settings,
                     std::size_t bindingCount);
// Brings an older profile's bindings up to the current binding version ("tlm_keysver").
void upgradeProfileKeys(ClientProfile& profile, game::ClientInput& bindings, const game::ProfileKeys& keys);

}  // namespace tlm::client
