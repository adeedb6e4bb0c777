#pragma once

// A run's state for client tests without devices: the game folder mounted and a mixer on
// its (possibly empty) sound aliases.

#include "client/state/client_app.hpp"

#include <filesystem>
#include <string>

namespace tlm::test {

void mountClient(client::ClientApp& app, const std::filesystem::path& folder);

// mountClient, the menu environment and a menu stack over the menus of `source`, parsed as
// the file `name`.
void mountClientWithMenus(client::ClientApp& app, const std::filesystem::path& folder, const std::string& source,
                          const std::string& name);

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
