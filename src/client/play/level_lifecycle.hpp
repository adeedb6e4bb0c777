#pragma once

// The life of a level in the main loop: finished saves, fast restarts, map rotation, the due
// level change, leaving a game, the connect lookup, a pending load and the two-phase teardown
// and rebuild of the world. Menus and the console only set the request fields below; the
// steps carry them out at the next pass.

#include "game/save/save_file.hpp"
#include "game/world/world_state.hpp"
#include "script/value.hpp"
#include "ui/mp_helpers.hpp"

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

struct PendingLevelChange {
    std::string map;  // "mp/" + name for a multiplayer map
    bool restart = false;
};

// What goes from the old world to the new one across the teardown.
struct LevelHolders {
    script::ObjectPtr gameObject;
    std::optional<game::CarriedPlayer> player;
    std::optional<game::LoadedSave> save;
};

// Which world the fast restart and the rotation last looked at.
struct FastRestartRecord {
    int32_t serial = 0;
    int32_t restartCount = 0;
    int32_t rotatedSerial = 0;
};

struct ClientLevel {
    std::string currentMap;  // empty while no world runs
    std::optional<PendingLevelChange> pendingLevelChange;
    bool persistentChange = false;
    std::optional<std::string> pendingLoad;  // a save name
    bool continueOnFailure = false;  // a failed load restarts the current map
    bool loadingSave = false;        // the change runs both phases in one pass
    int levelChangePhase = 0;        // 1: the old world is gone, the new one comes next pass
    std::optional<game::LoadedSave> loadedSave;
    bool disconnectRequested = false;
    std::string pendingConsoleText;
    uint64_t sceneGeneration = 0;
    std::optional<ui::MpLoadScreenText> mpLoadScreen;
    LevelHolders holders;
    FastRestartRecord fastRestart;
    // Runs console text; installed by the console.
    std::function<void(const std::string& text)> runConsole;
};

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
