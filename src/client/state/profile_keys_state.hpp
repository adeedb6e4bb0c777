#pragma once

// Default key bindings and a profile's bindings: the default files' texts.

#include "game/input/client_input.hpp"

#include <filesystem>
#include <functional>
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
