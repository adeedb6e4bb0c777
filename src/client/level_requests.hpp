#pragma once

// What console commands, menus and the network step ask of the level lifecycle; the main
// loop carries each request out at its next pass.

#include <optional>
#include <string>

namespace tlm::client {

struct PendingLevelChange {
    std::string map;  // "mp/" in front for multiplayer maps
    bool restart = false;
};

struct LevelRequests {
    std::string currentMap;  // the running world's map; empty without one
    std::optional<PendingLevelChange> pendingLevelChange;
    bool persistentChange = false;
    std::optional<std::string> pendingLoad;
    bool continueOnFailure = false;
    bool disconnectRequested = false;
    std::string pendingConsoleText;
};

}  // namespace tlm::client
