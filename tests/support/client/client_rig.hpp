#pragma once

// A run's state for client tests without devices: the game folder mounted and a mixer on
// its (possibly empty) sound aliases.

#include "client/state/client_app.hpp"

#include <filesystem>

namespace tlm::test {

void mountClient(client::ClientApp& app, const std::filesystem::path& folder);

// The level requests back at their start.
inline void clearRequests(client::ClientLevel& level) {
    level.currentMap.clear();
    level.pendingLevelChange.reset();
    level.persistentChange = false;
    level.pendingLoad.reset();
    level.continueOnFailure = false;
    level.disconnectRequested = false;
    level.pendingConsoleText.clear();
}

}  // namespace tlm::test
