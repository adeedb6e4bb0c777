/*
 * Creates the command-line world at start-up and closes out a level's load. finishLevelLoad reads
 * cl_paused to set the mixer's pause, so that setting must be final before it runs. It then places
 * the player at the level start and asks for the frame clock to restart after the next presented
 * frame.
 */
#include "client/play/level_load.hpp"

#include "client/host/host_hooks.hpp"
#include "client/host/settings.hpp"
#include "client/play/create_world.hpp"
#include "client/play/player_frame.hpp"
#include "client/state/client_app.hpp"

#include <cstdio>

namespace tlm::client {

void createFirstWorld(ClientApp& app) {
    if (app.options.menu || !app.options.scripts) return;
    app.world.world = createWorld(app, app.options.mapName(), nullptr);
    app.level.currentMap = app.options.mapName();
    // The spawn count is printed only when the options ask for it and a world was created.
    if (app.options.spawnAll && app.world.world) {
        std::printf("spawned %d actors\n", static_cast<int>(app.world.world->spawnAllActors()));
        std::fflush(stdout);
    }
}

void pauseForPregame(ClientApp& app) {
    const game::World* world = app.world.world.get();
    // Multiplayer worlds and runs with a shot path never pause.
    if (!world || world->isMultiplayer() || !app.options.shotPath.empty()) return;
    if (leadingInteger(getSetting(app, "ui_autoContinue")) != 0) return;
    setSetting(app, "cl_paused", "1");
    if (app.ui.stack) app.ui.stack->open("pregame");
}

void finishLevelLoad(ClientApp& app) {
    const bool paused = pausedSetting(getSetting(app, "cl_paused"));
    app.sound.mixer->setPaused(paused);
    app.sound.mixer->setLoading(false);
    app.loop.framesSinceLoad = 0;
    placePlayerAtLevelStart(app);
    app.loop.restartClockAfterPresent = true;
    const game::World* world = app.world.world.get();
    startTrace(app, paused ? "load ended (pregame, paused)" : "load ended (running)", world ? world->levelTime : 0);
}

}  // namespace tlm::client
