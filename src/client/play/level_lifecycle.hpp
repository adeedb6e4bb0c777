#pragma once

// The life of a level in the main loop: finished saves, fast restarts, map rotation, the due
// level change, leaving a game, the connect lookup, a pending load and the two-phase teardown
// and rebuild of the world. Menus and the console only set the request fields below; the
// steps carry them out at the next pass.

#include "client/state/level_lifecycle_state.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tlm::fs {
class Vfs;
}

namespace tlm::client {

struct ClientApp;

// A level change, carried out at the next pass.
void requestLevelChange(ClientApp& app, const std::string& map);

// The level string table of "maps/<map>.csv": "$" + the lower-case name before the first
// comma to the text after it. A missing file warns and leaves the table empty.
void parseLevelStrings(std::string_view text, std::map<std::string, std::string>& table);
void loadLevelStrings(const fs::Vfs& vfs, const std::string& map, std::map<std::string, std::string>& table);

// Returns every per-level record of the client to its start and stops the sounds.
void resetClientState(ClientApp& app, const std::string& reason);

// The steps of a pass after the world commands, in order.
void writeFinishedSaves(ClientApp& app);
void detectFastRestart(ClientApp& app);
void rotateMap(ClientApp& app);
void takeDueChange(ClientApp& app);
void leaveGame(ClientApp& app);
void pollConnectLookup(ClientApp& app, int64_t nowMs);
void closeCreateServerExtras(ClientApp& app);
void runPendingConsoleText(ClientApp& app);
void readPendingLoad(ClientApp& app);
// The teardown (phase 0) and the build (phase 1); true when phase 1 ran.
bool runLevelChange(ClientApp& app);
// All of the above; true when a new level was built in this pass.
bool runLevelLifecycle(ClientApp& app);

}  // namespace tlm::client
