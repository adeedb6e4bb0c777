/*
 * Drives a connected game client once per pass of the main loop. runNetworkClient polls the
 * connection, records watch and trace lines, and starts a level change when a new gamestate
 * arrives. It then answers team menus when auto-join is on, runs the server's reliable commands,
 * updates the ambient sound, and either reports a disconnection or applies snapshots to the world.
 * Per-connection state (gamestate and auto-join marks, watch counters, the reported disconnection,
 * server-written settings) is keyed on app.connection.serial, so a new client starts it afresh
 * without an explicit reset. Settings the server pushes pass a filter and are remembered, so
 * serverWroteSetting can tell them from the player's own.
 */
#include "client/net/net_client.hpp"

#include "client/host/settings.hpp"
#include "client/menus/menu_helpers.hpp"
#include "client/net/connect.hpp"
#include "client/state/client_app.hpp"
#include "game/hud/message_text.hpp"
#include "game/hud/screen_message.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/mp/remote_events.hpp"
#include "game/weapons/weapon_def.hpp"
#include "game/world/world.hpp"
#include "hud/hud_chat.hpp"
#include "hud/hud_text.hpp"
#include "log/events.hpp"
#include "log/trace.hpp"
#include "log/watchers_entity.hpp"
#include "net/game_client.hpp"
#include "net/infostring.hpp"
#include "net/server.hpp"
#include "net/tokenizer.hpp"
#include "netgame/configstrings.hpp"
#include "netgame/snapshot_fields.hpp"
#include "netgame/world_game.hpp"
#include "ui/config_text.hpp"
#include "util/ascii.hpp"
#include "util/clock.hpp"
#include "util/private_setting.hpp"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace tlm::client {

NetClientState::NetClientState() = default;
NetClientState::~NetClientState() = default;

namespace {

// Reads the environment only on the first call; later changes to the variable are not seen.
bool switchSet(std::optional<bool>& flag, const char* name) {
    if (!flag) flag = std::getenv(name) != nullptr;
    return *flag;
}

void watchConnection(ClientApp& app, int64_t now) {
    NetClientState& net = app.net;
    const net::GameClient& client = *app.connection.client;
    if (!log::eventsEnabled() || !client.newest.valid) return;
    // A new connection or a new gamestate restarts both watches and the snapshot marker, so counts
    // never mix across levels or servers.
    if (net.watched.serial != app.connection.serial || net.watched.count != client.gamestateCount) {
        net.watched = {app.connection.serial, client.gamestateCount, 0};
        net.connWatch = log::ConnWatch{};
        net.entityWatch = log::EntityWatch{};
        net.watchedSnapshot = -1;
    }
    log::ConnSample sample;
    sample.snapshots = client.snapshotCount;
    sample.dropped = client.droppedSnapshotCount;
    sample.serverTime = client.newest.serverTime;
    sample.receivedMs = client.newest.receivedAt;
    sample.clockDelta = client.clock.offset;
    sample.extrapolating = client.clock.extrapolated;
    // The ping is not measured here; -1 is passed.
    sample.ping = -1;
    for (const std::string& line : net.connWatch.update(sample, now)) log::event("conn", line);
    // When RemoteView::following holds for the newest snapshot, the entity watch restarts and no
    // entity kinds are collected.
    if (netgame::RemoteView::following(client.newest)) {
        net.entityWatch = log::EntityWatch{};
        return;
    }
    // Entity kinds are gathered once per snapshot message number, not once per pass.
    if (client.newest.messageNum == net.watchedSnapshot) return;
    net.watchedSnapshot = client.newest.messageNum;
    const int32_t typeAt = netgame::snap::entityOffsets().eType;
    std::map<int32_t, std::string> kinds;
    for (const auto& [number, record] : client.newest.entities)
        if (auto kind = log::watchedEntityKind(netgame::snap::readWord(record, typeAt))) kinds[number] = *kind;
    for (const std::string& line : net.entityWatch.update(kinds)) log::event("ent", line);
}

void traceFrame(ClientApp& app, int64_t now, int32_t snapshotsBefore) {
    if (!switchSet(app.net.frameTrace, "TLM_FRAME_TRACE")) return;
    net::GameClient& client = *app.connection.client;
    // The "got" field counts only snapshots that arrived in this pass's poll, since
    // snapshotsBefore is taken before client.poll.
    const int32_t clock = client.commandTime(now);
    const net::ClientSnapshot* a = nullptr;
    const net::ClientSnapshot* b = nullptr;
    float fraction = 0.0f;
    const bool pair = client.interpolation(clock, &a, &b, &fraction);
    const Profiling& prof = app.loop.prof;
    log::tracef("frame",
                "frametrace us=%llu now=%lld clock=%lld a=%d b=%d frac=%.3f newest=%d got=%d delta=%d ext=%d "
                "prevwait=%llu prevframe=%llu\n",
                static_cast<unsigned long long>(app.loop.passStartNs / 1000), static_cast<long long>(now),
                static_cast<long long>(clock), pair ? a->serverTime : -1, pair ? b->serverTime : -1,
                pair ? fraction : 0.0f, client.newest.valid ? client.newest.serverTime : -1,
                client.snapshotCount - snapshotsBefore, client.clock.offset, client.clock.extrapolated ? 1 : 0,
                static_cast<unsigned long long>(prof.lastSwapchainWaitUs),
                static_cast<unsigned long long>(prof.lastFrameUs));
}

void playAmbientChange(ClientApp& app) {
    net::GameClient& client = *app.connection.client;
    // Waits while a level change is pending, so an ambient change is never applied to the world
    // being left.
    if (!client.newest.valid || !app.world.world || app.level.pendingLevelChange) return;
    const auto change = app.net.ambient.update(configstring(client, netgame::kCsAmbient), client.newest.serverTime);
    if (!change || !app.sound.mixer) return;
    audio::ClientSoundHandles& handles = app.world.voices.handles;
    if (change->play) {
        handles.playAmbient(*app.sound.mixer, change->alias, change->fadeMs);
        return;
    }
    // Stopping fades out the playing voice, if any, and forgets its handle and alias, so a later
    // play starts fresh.
    if (handles.ambient != 0) app.sound.mixer->fadeOut(handles.ambient, change->fadeMs);
    handles.ambient = 0;
    handles.ambientAlias.clear();
}

// One trace line per new snapshot: the bodies with a death animation.
void traceKillcam(ClientApp& app) {
    const net::GameClient& client = *app.connection.client;
    if (!switchSet(app.net.killcamTrace, "TLM_KILLCAM_TRACE") || !client.newest.valid) return;
    if (client.newest.messageNum == app.net.killcamTraced) return;
    app.net.killcamTraced = client.newest.messageNum;
    game::World& world = *app.world.world;
    std::string bodies;
    size_t count = 0;
    for (const game::Entity* entity : world.entityIndex.live) {
        if (!entity->object || !entity->object->find("$deathanim")) continue;
        const script::Value* origin = entity->object->find("origin");
        const game::Vec3 at = origin && origin->is<game::Vec3>() ? origin->asVector() : game::Vec3{};
        char place[96];
        std::snprintf(place, sizeof place, " %d@%.0f,%.0f,%.0f", entity->number, at[0], at[1], at[2]);
        bodies += place;
        ++count;
    }
    log::tracef("killcam", "kctrace net t=%d follow=%d own=%d bodies=%zu%s\n", client.newest.serverTime,
                app.net.step.following ? 1 : 0, game::mpClientEntity(world, 64) ? 1 : 0, count, bodies.c_str());
}

// The clock's fraction of a millisecond in its smoothed mode; 0 otherwise.
double clockFraction(const net::ClientClock& clock) {
    // With lastEvenTime 1234.75 and a smoothing window the result is 0.75; a windowMs of 0 or less
    // gives 0.
    return clock.windowMs > 0 ? clock.lastEvenTime - std::trunc(clock.lastEvenTime) : 0.0;
}

void applySnapshots(ClientApp& app, int64_t now, uint64_t nowNs) {
    net::GameClient& client = *app.connection.client;
    NetClientState& net = app.net;
    const int32_t commandTime = client.commandTime(now);
    // The sub-millisecond part of the nanosecond clock, in milliseconds: 2,500,250,000 ns gives
    // 250,000 / 1e6 = 0.25.
    const double tick = static_cast<double>(nowNs % 1000000) / 1e6;
    const double t = remoteViewTime(commandTime, clockFraction(client.clock), tick, net.remoteTime);
    // Pointed at the player's prediction on each pass before networkStep runs.
    net.step.prediction = &app.player.prediction;
    const netgame::SettingWriter write = [&app](const std::string& name, const std::string& value) {
        writeServerSetting(app, name, value);
    };
    netgame::networkStep(client, *app.world.world, net.step, now, t, passViewTime(app), write);
}

}  // namespace

// The first call for a connection only records the mark, so the gamestate that installClient
// already turned into a level change does not start a second one. After that, a level change needs
// a higher gamestate count and a different server id. A pending level change defers the check
// without moving the mark, so it is tried again next pass.
void takeNewGamestate(ClientApp& app) {
    net::GameClient& client = *app.connection.client;
    GamestateMark& mark = app.net.gamestate;
    if (mark.serial != app.connection.serial) {
        mark = {app.connection.serial, client.gamestateCount, client.serverId};
        return;
    }
    if (client.gamestateCount <= mark.count || client.serverId == mark.serverId || app.level.pendingLevelChange)
        return;
    mark.count = client.gamestateCount;
    mark.serverId = client.serverId;
    const std::string map = net::infoValueForKey(configstring(client, netgame::kCsServerInfo), "mapname");
    if (refuseServerMap(app, client, map)) {
        // Marks the disconnection as reported, so reportDisconnection does not put a second dialog
        // over refuseServerMap's.
        app.net.disconnectReported = app.connection.serial;
        app.level.disconnectRequested = true;
        return;
    }
    std::printf("new gamestate, map %s\n", map.c_str());
    log::event("life", "gamestate " + std::to_string(client.gamestateCount) + ", map " + map);
    app.level.pendingLevelChange = PendingLevelChange{"mp/" + map, false};
}

bool autoJoinOn() {
    const char* value = std::getenv("TLM_MP_AUTOJOIN");
    // Any value that reads as 0, including text that is not a number, leaves auto-join off.
    return value && std::atoi(value) != 0;
}

// Team menus always get "autoassign". Otherwise TLM_MP_WEAPON wins, then a fixed weapon per menu:
// "weapon_german" with no variable gives "mp40_mp", and any other menu gives "thompson_mp".
std::string autoJoinResponse(const std::string& menu, const char* weaponVariable) {
    if (menu.starts_with("team_")) return "autoassign";
    if (weaponVariable) return weaponVariable;
    if (menu == "weapon_german") return "mp40_mp";
    if (menu == "weapon_russian") return "ppsh_mp";
    return "thompson_mp";
}

void autoJoinTeam(ClientApp& app) {
    net::GameClient& client = *app.connection.client;
    GamestateMark& mark = app.net.autoJoin;
    if (!autoJoinOn() || !client.newest.valid) return;
    if (mark.serial == app.connection.serial && mark.count == client.gamestateCount) return;
    // Scans menu configstrings upward from kCsMenus until the first missing index. The first
    // "team_" menu gets "mr <serverId> <menu index> autoassign", once per gamestate. When no team
    // menu exists the mark stays, so the scan repeats each pass.
    for (int32_t index = netgame::kCsMenus;; ++index) {
        const auto it = client.configstrings.find(index);
        if (it == client.configstrings.end()) return;
        if (it->second.size() < 5 || !it->second.starts_with("team_")) continue;
        client.addReliableCommand("mr " + std::to_string(client.serverId) + " " +
                                  std::to_string(index - netgame::kCsMenus) + " autoassign");
        mark = {app.connection.serial, client.gamestateCount, 0};
        return;
    }
}

void runServerCommands(ClientApp& app, uint64_t nowNs) {
    // The list is moved out and cleared before any command runs, which leaves the client's list in
    // a known empty state after the move.
    const std::vector<std::string> texts = std::move(app.connection.client->receivedCommands);
    app.connection.client->receivedCommands.clear();
    for (const std::string& text : texts) runServerCommand(app, text, nowNs);
}

void runServerCommand(ClientApp& app, const std::string& text, uint64_t nowNs) {
    net::GameClient& client = *app.connection.client;
    const std::vector<std::string> words = net::tokenize(text);
    // Only commands whose first word is a single letter are handled; any other command is dropped.
    if (words.empty() || words[0].size() != 1) return;
    const char kind = words[0][0];
    const std::string n = words.size() > 1 ? words[1] : std::string();
    switch (kind) {
        case 's': {
            if (words.size() < 2 || !app.world.world) return;
            // The sound number is 1-based: n = 1 gives kCsSounds. Indices outside the sounds range
            // are ignored.
            const int64_t index = int64_t(netgame::kCsSounds) - 1 + util::textToInt(n);
            if (index < netgame::kCsSounds || index >= netgame::kCsEffects) return;
            const auto it = client.configstrings.find(static_cast<int32_t>(index));
            if (it != client.configstrings.end()) game::mpRemoteLocalSound(*app.world.world, it->second);
            return;
        }
        case 't': {
            if (words.size() < 2) return;
            // The menu number is relative to kCsMenus. With auto-join on, team and weapon menus
            // are answered with an "mr" reply instead of being opened.
            const std::string menu = configstring(client, int64_t(netgame::kCsMenus) + util::textToInt(n));
            if (autoJoinOn() && (menu.starts_with("team_") || menu.starts_with("weapon_")))
                client.addReliableCommand("mr " + std::to_string(client.serverId) + " " + n + " " +
                                          autoJoinResponse(menu, std::getenv("TLM_MP_WEAPON")));
            else
                handleScriptPopup(app, "popupopen", n);
            return;
        }
        case 'u':
            handleScriptPopup(app, "popupclose", "");
            return;
        case 'v':
            if (words.size() >= 3) writeServerSetting(app, words[1], words[2]);
            return;
        case 'a':
            app.player.prediction.selection.serverCommand(words, client.configstrings,
                                                          app.player.prediction.weaponName);
            return;
        case 'b':
            // The whole command text is kept for the scoreboard.
            app.hud.scoreboard.scoresText = text;
            return;
        case 'h':
        case 'i':
            if (words.size() >= 2) hud::receiveChatMessage(app.hud, words[0], n);
            return;
        case 'c':
        case 'e':
        case 'f':
        case 'g': {
            if (words.size() < 2) return;
            // The message is printed localized to stdout and added to the screen messages.
            const std::string message = game::printMessageText(n);
            std::printf("[print] %s\n", util::escapeControlBytes(hud::localizeServerText(app.hud, message)).c_str());
            game::addScreenMessage(app.hud.messages, message, false, nowNs);
            return;
        }
        default:
            return;
    }
}

void reportDisconnection(ClientApp& app) {
    net::GameClient& client = *app.connection.client;
    // Runs once per connection, even though the client stays disconnected over many passes.
    if (app.net.disconnectReported == app.connection.serial) return;
    app.net.disconnectReported = app.connection.serial;
    const std::string reason = util::escapeControlBytes(client.error);
    std::fprintf(stderr, "disconnected: %s\n", reason.c_str());
    log::event("net", "disconnected: " + reason + (client.serverDisconnected ? " (by the server)" : ""));
    log::dumpTrace("disconnect");
    const std::string& key = client.errorKey.empty() ? client.error : client.errorKey;
    app.connection.pendingDialog = netgame::errorDialog(client.serverDisconnected, key);
    app.level.disconnectRequested = true;
}

bool serverSettingAllowed(const std::string& name, const std::string& value) {
    const std::string lower = util::asciiLower(name);
    // The private and kept-name checks use the lowercased name; isArchivedCvar gets the name as
    // sent.
    if (lower.empty() || util::privateSetting(lower) || ui::isArchivedCvar(name)) return false;
    for (const char* kept : {"name", "ui_savegame", "sv_lastsavegame", "com_playerprofile", "net_port"})
        if (lower == kept) return false;
    if (lower.starts_with("ui_playerprofile")) return false;
    // "g_scriptmainmenu" is taken only as a plain file name.
    if (lower == "g_scriptmainmenu") return game::isPlainFileName(value);
    return true;
}

void writeServerSetting(ClientApp& app, const std::string& name, const std::string& value) {
    NetClientState& net = app.net;
    // A new connection clears the written and refused names, so each server's settings are judged
    // and logged afresh.
    if (net.serverSettingsSerial != app.connection.serial) {
        net.serverSettings.clear();
        net.refusedSettings.clear();
        net.serverSettingsSerial = app.connection.serial;
    }
    const std::string lower = util::asciiLower(name);
    if (!serverSettingAllowed(name, value)) {
        // The synced settings come again every pass: one event per name and connection.
        if (net.refusedSettings.insert(lower).second)
            log::event("net", "server setting refused: " + util::escapeControlBytes(name));
        return;
    }
    // Names are stored lowercase, matching the lowercase lookup in serverWroteSetting.
    net.serverSettings.insert(lower);
    setSetting(app, name, value);
}

bool serverWroteSetting(const ClientApp& app, const std::string& name) {
    const NetClientState& net = app.net;
    return app.connection.client && net.serverSettingsSerial == app.connection.serial &&
           net.serverSettings.count(util::asciiLower(name)) > 0;
}

double remoteViewTime(int32_t commandTime, double clockFraction, double tickFraction, std::optional<double>& last) {
    double t = double(commandTime) + clockFraction + tickFraction;
    // Holds back steps backward of less than 1 ms; larger ones are taken. With last 1000.6, a new
    // 1000.2 stays at 1000.6, but 999.4 is used as it is.
    if (last && t > *last - 1.0 && t < *last) t = *last;
    last = t;
    return t;
}

void runNetworkClient(ClientApp& app) {
    if (!app.connection.client || !app.world.world) return;
    net::GameClient& client = *app.connection.client;
    const uint64_t nowNs = util::ticksNs();
    // Milliseconds come from the same nanosecond reading as the tick fraction, so the two always
    // agree.
    const int64_t now = static_cast<int64_t>(nowNs / 1000000);
    const int32_t snapshotsBefore = client.snapshotCount;
    client.poll(now, 0);
    watchConnection(app, now);
    traceFrame(app, now, snapshotsBefore);
    takeNewGamestate(app);
    autoJoinTeam(app);
    // The level change closes every menu: the commands of the new level (its team menu) wait
    // for the level's world.
    if (!app.level.pendingLevelChange) runServerCommands(app, nowNs);
    playAmbientChange(app);
    // Commands and ambient run before this check, so the last pass before a disconnection still
    // takes effect; snapshots are applied only while connected.
    if (client.state == net::ClientState::Disconnected) {
        reportDisconnection(app);
        return;
    }
    applySnapshots(app, now, nowNs);
    traceKillcam(app);
}

}  // namespace tlm::client
