/*
 * Runs the level's part of each main-loop pass: runLevelLifecycle calls the steps in a fixed
 * order, and most of them only fill request fields of app.level (pendingLevelChange, pendingLoad,
 * disconnectRequested, loadingSave). runLevelChange then acts on pendingLevelChange in two phases.
 * In phase 0, tearDownForChange destroys the old world and parks whatever crosses the change in
 * level.holders. A fresh level then shows its load screen and waits for the next pass. In phase 1,
 * buildLevel takes the holders back and creates the world and its scene. A save load skips the
 * load screen, so teardown and build happen in the same pass.
 */
#include "client/play/level_lifecycle.hpp"

#include "client/host/host_hooks.hpp"
#include "client/host/settings.hpp"
#include "client/menus/menu_helpers.hpp"
#include "client/net/connect.hpp"
#include "client/net/listen_server.hpp"
#include "client/play/create_world.hpp"
#include "client/play/level_load.hpp"
#include "client/play/save_files.hpp"
#include "client/state/client_app.hpp"
#include "client/view/frame.hpp"
#include "fs/vfs.hpp"
#include "game/hud/message_text.hpp"
#include "game/mp/map_rotation.hpp"
#include "game/mp/mp_state.hpp"
#include "game/save/save_names.hpp"
#include "game/world/world.hpp"
#include "log/events.hpp"
#include "net/infostring.hpp"
#include "render/scene.hpp"
#include "ui/menu_defaults.hpp"
#include "util/ascii.hpp"
#include "util/clock.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace tlm::client {

namespace {

// Each name forms a save called "internal/<name>". Once that save is written, saveWritten queues a
// disconnect, the command itself and a loadgame of the same save, so play resumes after the
// restart.
constexpr const char* kRestartCommands[] = {"vid_restart", "snd_restart"};

// Writes the text's bytes to stdout with no newline; passing the size also writes any embedded
// zero bytes.
void writeText(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void writeLine(const std::string& text) {
    writeText(text);
    std::fputc('\n', stdout);
}

// The console runner is an optional hook; without one, the text is dropped.
void runConsole(ClientApp& app, const std::string& text) {
    if (app.level.runConsole) app.level.runConsole(text);
}

// With no menu stack, this and openMenu do nothing.
void closeAllMenus(ClientApp& app) {
    if (app.ui.stack) app.ui.stack->closeAll();
}

void openMenu(ClientApp& app, const std::string& name) {
    if (app.ui.stack) app.ui.stack->open(name);
}

// Replaces the GPU scene by the empty one; nothing while the window has none.
void emptyScene(ClientApp& app) {
    if (!app.window.sceneBuilt) return;
    render::releaseScene(app.platform.gpu, app.window.scene);
    // The old scene is released before the empty one is created, so the two never hold GPU
    // resources at the same time.
    app.window.scene = render::emptyScene(app.platform.gpu);
}

void carryMultiplayerSettings(ClientApp& app) {
    const game::World* world = app.world.world.get();
    // Only a multiplayer world's cvars are copied into carriedSettings, so they outlive
    // destroyWorld; a single-player world carries nothing.
    if (world && world->isMultiplayer()) ui::carryWorldCvars(world->cvars, app.world.carriedSettings);
}

// Lets go of the world and its scene.
void destroyWorld(ClientApp& app) {
    // The history is cleared with the world, so nothing is blended from the old world's positions
    // into the next one.
    app.loop.history = InterpolationHistory{};
    app.world.world.reset();
    emptyScene(app);
}

void saveWritten(ClientApp& app, game::World& world, const std::string& name) {
    // A player-named save becomes sv_lastSaveGame in both the profile (marked dirty so it gets
    // written) and the world's cvars, where takeDueChange reads it back. Internal saves leave it
    // unchanged.
    if (!ui::saveNameInternal(name)) {
        setSetting(app.profile, "sv_lastSaveGame", name);
        world.cvars["sv_lastSaveGame"] = name;
        app.profile.dirty = true;
    }
    for (const char* command : kRestartCommands) {
        // Example: the name "internal/vid_restart" matches the first entry, prints "Game saved for
        // vid_restart" and queues "disconnect;vid_restart;loadgame internal/vid_restart".
        if (name != std::string("internal/") + command) continue;
        writeLine(std::string("Game saved for ") + command);
        runConsole(app, std::string("disconnect;") + command + ";loadgame internal/" + command);
    }
}

// The player's weapons in the inventory's order.
void printPlayerWeapons(game::World& world) {
    if (!world.player) return;
    std::string line = "player weapons:";
    for (const std::string& weapon : world.inventory(*world.player).owned) line += " " + weapon;
    writeLine(line);
}

std::string loadScreenGametype(ClientApp& app) {
    // A connected client reads g_gametype from configstring 0. Otherwise the TLM_MP_GAMETYPE
    // environment variable wins over the g_gametype setting. Either way, an empty result falls
    // back to "dm".
    if (app.connection.client) {
        const std::string gametype = net::infoValueForKey(configstring(*app.connection.client, 0), "g_gametype");
        return gametype.empty() ? "dm" : gametype;
    }
    std::string gametype;
    if (const char* forced = std::getenv("TLM_MP_GAMETYPE"))
        gametype = forced;
    else
        gametype = getSetting(app, "g_gametype");
    return gametype.empty() ? "dm" : gametype;
}

void tearDownForChange(ClientApp& app) {
    ClientLevel& level = app.level;
    game::World* world = app.world.world.get();
    // The cinematic is taken out before destroyWorld further down frees the world. The moved-from
    // string is then cleared because a move leaves it valid but unspecified, and the cinematic
    // must play only once.
    if (world && !world->levelEnd.cinematic.empty()) {
        const std::string name = std::move(world->levelEnd.cinematic);
        world->levelEnd.cinematic.clear();
        if (app.window.playCinematic) app.window.playCinematic(name, true, false, false);
    }
    // The game object and player state are carried only for a persistent change without a loaded
    // save. In every other case the holders are emptied, so the next world starts with neither.
    const bool carry = world && level.persistentChange && !level.loadedSave;
    level.holders.gameObject = carry ? world->vm.game : nullptr;
    level.holders.player.reset();
    if (carry) level.holders.player = world->carriedPlayerState();
    // The save waits in holders.save until buildLevel takes it back. The reset is needed because a
    // moved-from optional stays engaged.
    level.holders.save = std::move(level.loadedSave);
    level.loadedSave.reset();
    carryMultiplayerSettings(app);
    destroyWorld(app);
    resetClientState(app, "level change");
    // The strings are loaded for the incoming map after the reset, so the table matches the new
    // level; if the file is absent, the table stays empty.
    loadLevelStrings(app.files.vfs, level.pendingLevelChange->map, app.hud.materialAliases);
    closeAllMenus(app);
    level.mpLoadScreen.reset();
}

void showLoadScreen(ClientApp& app, const std::string& map) {
    const WorldMapName name = worldMapName(map);
    // A single-player map gets "briefing". A multiplayer map opens "connect" only while the menus
    // are in multiplayer mode, but its load-screen text is always built from the gametype and the
    // map's short name.
    if (!name.multiplayer) {
        openMenu(app, "briefing");
        return;
    }
    if (app.ui.multiplayer) openMenu(app, "connect");
    app.level.mpLoadScreen = ui::mpLoadScreenText(app.files.vfs, loadScreenGametype(app), name.name);
}

void reloadSoundAliases(ClientApp& app, const std::string& map) {
    const WorldMapName name = worldMapName(map);
    const char* allName = name.multiplayer ? "all_mp" : "all_sp";
    audio::SoundAliases& aliases = app.sound.aliases;
    // The aliases are replaced by a fresh set before loading, so none of the previous level's
    // aliases remain; the shared set is "all_mp" or "all_sp" depending on the map's kind.
    aliases = audio::SoundAliases{};
    aliases.loadLevel(app.files.vfs, name.name, allName);
}

// The banner and the dialog of a load that failed; the dialog keeps the menus' mode.
void reportLoadError(ClientApp& app, const std::string& error) {
    // The banner gets the raw error, while the dialog's text passes through printMessageText.
    writeText(game::loadErrorBanner(error));
    app.connection.pendingDialog = netgame::ErrorDialog{"MENU_ERROR", game::printMessageText(error), false, true};
}

// A level that cannot be built leaves the client as a disconnect does, with the error shown.
void levelFailed(ClientApp& app, const std::string& error) {
    ClientLevel& level = app.level;
    reportLoadError(app, error);
    // Every request field is cleared and the phase returns to 0, so runLevelChange does not retry
    // the failed map on the next pass.
    level.pendingLevelChange.reset();
    level.persistentChange = false;
    level.holders = LevelHolders{};
    level.loadedSave.reset();
    level.currentMap.clear();
    level.loadingSave = false;
    level.levelChangePhase = 0;
    // finishLevelLoad does not run after a failure, so the mixer's loading state is ended here; a
    // mixer must exist.
    app.sound.mixer->setLoading(false);
    destroyWorld(app);
    closeAllMenus(app);
    openMenu(app, "main");
}

// The new world; a failed restore of a save falls back to a fresh start of the map.
std::unique_ptr<game::World> buildWorld(ClientApp& app, const std::string& map, script::ObjectPtr gameObject,
                                        std::optional<game::CarriedPlayer> carried) {
    const std::optional<game::LoadedSave>& save = app.level.loadedSave;
    // Without a save, the carried game object and player state go to the new world.
    if (!save) return createWorld(app, map, gameObject, nullptr, std::move(carried));
    try {
        // Restoring a save never passes the game object, but it does pass the carried player
        // state.
        return createWorld(app, map, nullptr, &*save, std::move(carried));
    } catch (const std::exception& e) {
        writeLine("loadgame failed: " + std::string(e.what()) + "; restarting " + map);
    }
    // The fallback drops both the save and the carried player. An exception thrown here propagates
    // up to buildLevel, which turns it into levelFailed.
    return createWorld(app, map, nullptr, nullptr, std::nullopt);
}

void placeAfterLoad(ClientApp& app) {
    // The scene's start camera sets yaw, pitch, field of view and camera origin. This runs after
    // finishLevelLoad, so it replaces the yaw that placePlayerAtLevelStart took from the player's
    // angles.
    if (app.window.sceneBuilt) {
        const render::Camera& start = app.window.scene.startView;
        app.input.view.yaw = start.yaw;
        app.input.view.pitch = start.pitch;
        app.input.fieldOfView = start.fov;
        app.input.cameraOrigin = start.origin;
    }
    const game::World* world = app.world.world.get();
    // Only a loaded save's player angles win over the scene's start yaw. This works because
    // buildLevel calls this before it resets loadedSave.
    if (!app.level.loadedSave || !world || !world->player || !world->player->object) return;
    const script::Value* angles = world->player->object->find("angles");
    if (angles && angles->is<game::Vec3>()) app.input.view.yaw = angles->asVector()[1];
}

// False when the level could not be built.
bool buildLevel(ClientApp& app) {
    ClientLevel& level = app.level;
    // The save comes back from the holders, and the moved-from optional is reset so only
    // loadedSave holds it.
    level.loadedSave = std::move(level.holders.save);
    level.holders.save.reset();
    // pendingLevelChange must be set; runLevelChange checks for that before calling.
    const PendingLevelChange change = *level.pendingLevelChange;
    level.currentMap = change.map;
    std::string line;
    // Example: a restart of "m1" prints "mission failed, restarting m1", and a persistent change
    // appends " (persistent)".
    if (change.restart)
        line = "mission failed, restarting " + change.map;
    else if (level.loadedSave)
        line = "loading save " + level.loadedSave->name + ": " + change.map;
    else
        line = "changing level to " + change.map;
    writeLine(level.persistentChange ? line + " (persistent)" : line);
    script::ObjectPtr gameObject = std::move(level.holders.gameObject);
    // The old scene is emptied before the world is built; the new scene is loaded only after the
    // world succeeds, and only when the window has a scene.
    emptyScene(app);
    reloadSoundAliases(app, change.map);
    try {
        app.world.world = buildWorld(app, change.map, std::move(gameObject), std::move(level.holders.player));
    } catch (const std::exception& e) {
        levelFailed(app, e.what());
        return false;
    }
    // The carried player was moved into the build, so it is reset to make sure it cannot be
    // carried a second time.
    level.holders.player.reset();
    if (app.window.sceneBuilt) app.window.scene = render::loadScene(app.platform.gpu, app.files.vfs, change.map, false);
    printPlayerWeapons(*app.world.world);
    closeAllMenus(app);
    // A non-zero leading integer in ui_autoContinue lets the load continue without a click. When
    // the load does wait, cl_paused is set to "1" and "pregame" opens before finishLevelLoad,
    // which reads cl_paused to pause the mixer.
    const bool autoContinue = leadingInteger(getSetting(app, "ui_autoContinue")) != 0;
    const bool waits = ui::loadWaitsForClick(change.map, autoContinue, level.loadingSave);
    setSetting(app, "cl_paused", waits ? "1" : "0");
    if (waits) openMenu(app, "pregame");
    finishLevelLoad(app);
    // The frame clock restarts at the end of the load, so the next frame's time is measured from
    // here and not from before the build.
    app.loop.timing.frameClockNs = util::ticksNs();
    placeAfterLoad(app);
    // With the request cleared and the phase back at 0, runLevelChange returns false until
    // something asks for another change.
    level.pendingLevelChange.reset();
    level.persistentChange = false;
    level.loadedSave.reset();
    level.loadingSave = false;
    level.levelChangePhase = 0;
    return true;
}

}  // namespace

void requestLevelChange(ClientApp& app, const std::string& map) {
    // Any earlier request is replaced, and levelChangePhase is left as it is, so a change already
    // in phase 1 builds this map on the next pass without a second teardown.
    app.level.pendingLevelChange = PendingLevelChange{map, false};
    app.level.persistentChange = false;
}

void parseLevelStrings(std::string_view text, std::map<std::string, std::string>& table) {
    size_t start = 0;
    // Example: the line "Intro_Title, Hello\r" loses its trailing "\r" and spaces, then maps
    // "$intro_title" to " Hello", keeping the leading space. A last line without a newline is
    // still parsed, and later duplicates replace earlier ones.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        const size_t comma = line.find(',');
        // Lines with no comma, or with an empty name before the comma, are skipped.
        if (comma == std::string_view::npos || comma == 0) continue;
        // The name starts as comma + 1 copies of '$', and the loop overwrites every position after
        // the first, so only the leading '$' remains.
        std::string name(comma + 1, '$');
        for (size_t i = 0; i < comma; ++i) name[i + 1] = util::asciiLower(line[i]);
        table.insert_or_assign(std::move(name), std::string(line.substr(comma + 1)));
    }
}

void loadLevelStrings(const fs::Vfs& vfs, const std::string& map, std::map<std::string, std::string>& table) {
    // The table is cleared first, so a map without a file gets no strings from the previous map.
    table.clear();
    const std::string path = "maps/" + map + ".csv";
    const auto bytes = vfs.read(path);
    if (!bytes) {
        writeLine("WARNING: Could not find '" + path + "'.");
        return;
    }
    parseLevelStrings(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), table);
}

void resetClientState(ClientApp& app, const std::string& reason) {
    audio::Mixer& mixer = *app.sound.mixer;
    // The count is read before stopAllSounds, so the log line reports how many voices this reset
    // stopped.
    const int32_t voices = mixer.active();
    stopAllSounds(app);
    mixer.resetLevelSettings();
    mixer.fade(1.0f, 0);

    app.hud.fade = hud::ScreenFade{};
    app.hud.deathTime = 0;
    app.hud.chat = game::MpChatBuffer{};
    // The counter goes up once on every reset.
    ++app.hud.levelCounter;
    app.commands = WorldCommandState{};
    app.loop.timing.ramp = TimeRamp{};
    app.loop.timing.timeScale = 1.0f;
    app.weaponFrame.levelVolumes = LevelChannelVolumes{};
    app.weaponFrame.impulses = game::ViewImpulses{};
    app.weaponFrame.weapon = game::PlayerWeapon{};
    app.weaponFrame.hooksInstalled = false;
    app.worldOutputs = WorldOutputs{};
    app.player.lastEventSequence = 0;
    app.player.prediction.predictor.reset();
    app.player.prediction.weapon.clear();
    app.player.prediction.turret.clear();
    // The new level's server names the weapon once the player spawns; until then he holds none.
    app.player.prediction.weaponName.clear();
    app.player.prediction.selection = netgame::NetWeaponSelection{};

    setSetting(app, "cl_paused", "0");
    setSetting(app, "cl_bypassMouseInput", "0");
    app.loop.history = InterpolationHistory{};
    resetFrameState(app.frame);
    app.net.step.view = netgame::RemoteView{};
    app.net.step.killcamView = game::MpKillcamView{};
    std::printf("[reset] client state (%s): %d voice(s) stopped\n", reason.c_str(), static_cast<int>(voices));
}

void writeFinishedSaves(ClientApp& app) {
    // A world must exist. The list is moved out and then cleared, because a moved-from vector is
    // unspecified, and each save must be written only once.
    game::World& world = *app.world.world;
    std::vector<game::SaveFile> saves = std::move(world.saves.finishedSaves);
    world.saves.finishedSaves.clear();
    for (game::SaveFile& save : saves) {
        const std::optional<std::filesystem::path> path = saveFilePath(app.ui.saveFolder, save.name);
        // A name with no valid path marks the save as failed and skips it.
        if (!path) {
            writeLine("save failed: " + badSaveNameText(save.name));
            world.saves.lastSaveFailed = true;
            continue;
        }
        const bool written = writeSaveBytes(*path, save.bytes);
        // Each save overwrites lastSaveFailed, so with several saves only the last one's outcome
        // remains.
        world.saves.lastSaveFailed = !written;
        writeLine((written ? "saved " : "save failed: ") + path->string());
        if (written) saveWritten(app, world, save.name);
    }
}

void detectFastRestart(ClientApp& app) {
    game::World& world = *app.world.world;
    FastRestartRecord& record = app.level.fastRestart;
    // Outside multiplayer, the record only follows the world serial, with a count of zero.
    if (!world.mpState) {
        record.serial = app.world.serial;
        record.restartCount = 0;
        return;
    }
    const int32_t count = world.mpState->restartCount;
    // A restart is reported only within the same world serial. Example: record {5, 2} with serial
    // 5 and count 3 prints "fast restart 3 of <map>" and clears the per-life state. A new serial
    // only records its count.
    if (record.serial == app.world.serial && count != record.restartCount) {
        const std::string text = std::to_string(count) + " of " + app.level.currentMap;
        writeLine("fast restart " + text);
        if (app.connection.client) log::event("life", "map_restart " + text);
        app.loop.history = InterpolationHistory{};
        app.weaponFrame.weapon = game::PlayerWeapon{};
        app.weaponFrame.hooksInstalled = false;
        app.weaponFrame.desiredWeapon.clear();
        app.weaponFrame.previousDesired.clear();
        app.weaponFrame.hudWeapon.clear();
        app.worldOutputs.lastDamageEvent = 0;
        app.worldOutputs.indicators = {};
        app.player.lastEventSequence = 0;
        app.weaponFrame.impulses = game::ViewImpulses{};
    }
    record.serial = app.world.serial;
    record.restartCount = count;
}

void rotateMap(ClientApp& app) {
    game::World& world = *app.world.world;
    ClientLevel& level = app.level;
    // Rotation happens once per world serial, and only after the level ended and while no change
    // is queued.
    if (!world.mpState || !world.mpState->levelEnded || level.fastRestart.rotatedSerial == app.world.serial ||
        level.pendingLevelChange)
        return;
    // The serial is recorded before mapRotate, so a result naming an absent map is not retried for
    // this world.
    level.fastRestart.rotatedSerial = app.world.serial;
    const game::MapRotateResult result =
        game::mapRotate(settingGetter(app), settingSetter(app));
    // The rotation's lines are written as they are, with no newline added.
    for (const std::string& line : result.log) writeText(line);
    // A restart result reloads the current map. Otherwise, the result's map is queued as
    // "mp/<map>" only when "maps/mp/<map>.d3dbsp" exists.
    if (result.restart == 1) {
        level.pendingLevelChange = PendingLevelChange{level.currentMap, false};
    } else if (app.files.vfs.exists("maps/mp/" + result.map + ".d3dbsp")) {
        level.pendingLevelChange = PendingLevelChange{"mp/" + result.map, false};
    } else {
        writeLine("Can't find map " + result.map);
    }
}

void takeDueChange(ClientApp& app) {
    ClientLevel& level = app.level;
    const std::optional<game::LevelChange> change = app.world.world->takeDueLevelChange();
    if (!change) return;
    const std::string last = getSetting(app, "sv_lastSaveGame");
    // loadLastSave needs a non-empty sv_lastSaveGame that names an existing save. readPendingLoad
    // then reads that save later in this same pass.
    if (change->loadLastSave && !last.empty() && namedSaveExists(app.ui.saveFolder, last)) {
        level.pendingLoad = last;
        level.loadingSave = true;
        level.continueOnFailure = true;
        return;
    }
    // A victory screen queues no change.
    if (change->victoryScreen) return;
    level.pendingLevelChange = PendingLevelChange{change->map, change->restart};
    // A restart is never persistent, even when the world asks for persistence.
    level.persistentChange = change->persistent && !change->restart;
}

void leaveGame(ClientApp& app) {
    ClientLevel& level = app.level;
    if (!level.disconnectRequested) return;
    level.disconnectRequested = false;
    const game::World* world = app.world.world.get();
    // Whether this was a network game is decided before endJoining, the disconnect and
    // closeListenServer, so it reflects the state from before the teardown.
    const bool networkGame = app.connection.client || app.connection.joining || app.net.listenServer ||
                             (world && world->isMultiplayer());
    endJoining(app);
    if (app.connection.client) {
        app.connection.client->disconnect();
        app.connection.client.reset();
    }
    closeListenServer(app);
    level.pendingLevelChange.reset();
    level.persistentChange = false;
    // Multiplayer settings are carried before destroyWorld frees the world they come from.
    carryMultiplayerSettings(app);
    destroyWorld(app);
    level.currentMap.clear();
    resetClientState(app, "disconnect");
    // Leaving a network game while the menus are not in multiplayer mode records a menu mode
    // request.
    if (networkGame && !app.ui.multiplayer) app.menuData.modeRequest = {true, true};
    closeAllMenus(app);
    openMenu(app, "main");
    level.levelChangePhase = 0;
}

void pollConnectLookup(ClientApp& app, int64_t nowMs) {
    net::Resolver& lookup = app.net.lookup;
    // An idle resolver is not polled. States other than done and failed keep being polled on later
    // passes.
    if (lookup.state == net::Resolver::kIdle) return;
    const int32_t state = lookup.poll(nowMs);
    if (state == net::Resolver::kDone) {
        // The address is copied before the resolver is reset, because the reset discards ip and
        // port.
        const net::NetAddress address{lookup.ip, lookup.port};
        lookup = net::Resolver{};
        connectToServer(app, address);
        return;
    }
    if (state != net::Resolver::kFailed) return;
    // Control bytes in the typed address are escaped before being printed to stderr.
    std::fprintf(stderr, "error: bad address %s\n", util::escapeControlBytes(lookup.text).c_str());
    lookup = net::Resolver{};
    app.connection.pendingDialog = netgame::errorDialog(false, "\x14" "EXE_BADSERVERADDRESS");
}

void closeCreateServerExtras(ClientApp& app) {
    // Applies only while the menus are in multiplayer mode and a stack exists.
    if (!app.ui.multiplayer || !app.ui.stack) return;
    bool createServer = false;
    bool extension = false;
    bool settings = false;
    for (const ui::Menu* menu : app.ui.stack->stack) {
        createServer = createServer || menu->name == "createserver";
        extension = extension || menu->name == "tlm_createserver_ext";
        // rfind with position 0 matches only at the start, so this tests for the "settings_"
        // prefix.
        settings = settings || menu->name == "createserver_serversettings" || menu->name.rfind("settings_", 0) == 0;
    }
    // The extension menu closes when "createserver" is absent or a settings menu is open. The
    // extension button closes whenever "createserver" is absent.
    if (extension && (!createServer || settings)) app.ui.stack->close("tlm_createserver_ext");
    if (!createServer) app.ui.stack->close("tlm_createserver_extbutton");
}

void runPendingConsoleText(ClientApp& app) {
    if (app.level.pendingConsoleText.empty()) return;
    // The text is taken out and cleared before it runs, so console text that queues new pending
    // text keeps it for the next pass instead of losing it.
    const std::string text = std::move(app.level.pendingConsoleText);
    app.level.pendingConsoleText.clear();
    runConsole(app, text);
}

void readPendingLoad(ClientApp& app) {
    ClientLevel& level = app.level;
    if (!level.pendingLoad) return;
    const std::string name = *level.pendingLoad;
    game::LoadedSave save;
    const std::string error = readNamedSave(app.ui.saveFolder, name, save);
    // On success, the change goes to the save's map and loadingSave stays as it was; after
    // takeDueChange it is still true, so runLevelChange builds in this same pass.
    if (error.empty()) {
        level.pendingLevelChange = PendingLevelChange{save.info.mapName, false};
        level.loadedSave = std::move(save);
        level.continueOnFailure = false;
    } else {
        const std::optional<std::filesystem::path> path = saveFilePath(app.ui.saveFolder, name);
        writeLine((path ? path->string() : name) + ": " + error);
        // With continueOnFailure and a current map, that map restarts. Otherwise, the error is
        // shown and a running world is disconnected; leaveGame already ran this pass, so that
        // happens on the next one.
        if (level.continueOnFailure && !level.currentMap.empty()) {
            writeLine("loadgame_continue: no usable save, restarting " + level.currentMap);
            level.pendingLevelChange = PendingLevelChange{level.currentMap, true};
        } else {
            reportLoadError(app, error);
            if (app.world.world) level.disconnectRequested = true;
        }
        level.loadingSave = false;
        level.continueOnFailure = false;
    }
    // pendingLoad is cleared whether the read worked or failed, so each request is read once.
    level.pendingLoad.reset();
}

bool runLevelChange(ClientApp& app) {
    ClientLevel& level = app.level;
    if (!level.pendingLevelChange) return false;
    // For a fresh level, phase 0 tears down, shows the load screen and returns false, so the build
    // waits for the next pass. A save load falls through and builds right away.
    if (level.levelChangePhase == 0) {
        tearDownForChange(app);
        if (!level.loadingSave) {
            showLoadScreen(app, level.pendingLevelChange->map);
            level.levelChangePhase = 1;
            return false;
        }
    }
    return buildLevel(app);
}

bool runLevelLifecycle(ClientApp& app) {
    // The world-dependent steps run only while a world exists.
    if (app.world.world) {
        writeFinishedSaves(app);
        detectFastRestart(app);
        rotateMap(app);
        takeDueChange(app);
    }
    leaveGame(app);
    reloadMenus(app);
    pollConnectLookup(app, clockMs());
    pollJoiningServer(app);
    showErrorDialog(app);
    closeCreateServerExtras(app);
    runPendingConsoleText(app);
    // readPendingLoad runs after takeDueChange and before runLevelChange, so a last-save load that
    // takeDueChange requests is read and built in the same pass.
    readPendingLoad(app);
    return runLevelChange(app);
}

}  // namespace tlm::client
