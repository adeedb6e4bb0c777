#pragma once

// Level requests and the holders that carry state across a level change.

#include "game/save/save_file.hpp"
#include "game/world/world_state.hpp"
#include "script/value.hpp"
#include "ui/mp_helpers.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tlm::client {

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
    std::optional<ui::MpLoadScreenText> mpLoadScreen;
    LevelHolders holders;
    FastRestartRecord fastRestart;
    // Runs console text; installed by the console.
    std::function<void(const std::string& text)> runConsole;
};

}  // namespace tlm::client
