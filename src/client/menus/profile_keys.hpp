#pragma once

// Default key bindings and a profile's bindings in its config.cfg and config_mp.cfg.

#include "client/state/client_profile.hpp"
#include "client/state/profile_keys_state.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tlm::client {

struct ClientApp;

// The "cvars" log line: the archived settings that differ from their defaults, passwords
// masked.
std::string profileCvarsLine(const std::string& label, const std::map<std::string, std::string>& settings,
                             std::size_t bindingCount);
// Writes that line to the program log when a capture runs.
void logProfileCvars(const std::string& label, const std::map<std::string, std::string>& settings,
                     std::size_t bindingCount);
// Brings an older profile's bindings up to the current binding version ("tlm_keysver").
void upgradeProfileKeys(ClientProfile& profile, game::ClientInput& bindings, const game::ProfileKeys& keys);

// Command to the keys bound to it, keys in name order.
std::map<std::string, std::vector<std::string>> reverseKeyBindings(const std::map<std::string, std::string>& bindings);
// The profile's bindings over the defaults, the "cvars" log line under `label` and the
// binding upgrade; at start and at a profile switch.
void loadProfileKeys(ClientApp& app, const std::string& label);

}  // namespace tlm::client
