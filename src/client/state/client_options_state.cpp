/*
 * Looks up command-line setting pairs, where a later pair of a name overrides an earlier one, and
 * decides whether audio is wanted.
 */
#include "client/state/client_options_state.hpp"

#include "util/ascii.hpp"

namespace tlm::client {

std::optional<std::string> ClientOptions::settingValue(const std::string& name) const {
    std::optional<std::string> found;
    // The scan does not stop at the first match, so the last pair of the name wins.
    for (const auto& [pairName, value] : settingPairs)
        if (pairName == name) found = value;
    return found;
}

bool ClientOptions::cheatsOnCommandLine() const {
    const std::optional<std::string> cheats = settingValue("sv_cheats");
    return cheats && util::textToInt(*cheats) != 0;
}

bool audioWanted(const ClientOptions& options) { return options.audio && options.shotPath.empty(); }

}  // namespace tlm::client
