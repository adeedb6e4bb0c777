/*
 * Builds each client world. createWorld bumps the world serial, puts the mixer into loading, and
 * splits the map name into its name and a multiplayer flag. It then constructs the World with
 * hooks that reach it through a shared pointer filled in after construction, and applies settings,
 * cheats, the carried game object and the input links. The world is started in one of four ways: a
 * save, a remote mirror when connected, a local match staged from TLM_MP_* environment variables,
 * or the level script. leadingInteger, stagedSayings and quickResponse parse those variables.
 */
#include "client/play/create_world.hpp"

#include "client/host/host_hooks.hpp"
#include "client/menus/profile_keys.hpp"
#include "client/state/client_app.hpp"
#include "game/bots/bots.hpp"
#include "game/mp/chat.hpp"
#include "game/mp/match.hpp"
#include "game/mp/remote_mirror.hpp"
#include "game/save/world_restore.hpp"
#include "game/world/carried_player.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <sstream>

namespace tlm::client {

namespace {


const char* environment(const char* name) { return std::getenv(name); }

// Sets the world's settings: the carried ones in name order, then the command line's.
void applySettings(ClientApp& app, game::World& world) {
    // Later writes overwrite earlier ones, so a command-line pair replaces a carried value of the
    // same name.
    for (const auto& [name, value] : app.world.carriedSettings) world.cvars[name] = value;
    for (const auto& [name, value] : app.options.settingPairs) world.cvars[name] = value;
}

void applyCheats(ClientApp& app, game::World& world, bool multiplayer) {
    const auto cheats = app.world.carriedSettings.find("tlm_cheats");
    // The carried value is read with leadingInteger: "2x" turns cheats on, while "abc" or "0"
    // leaves them off.
    if (cheats == app.world.carriedSettings.end() || leadingInteger(cheats->second) == 0) return;
    // Never on a multiplayer map or while connected to a server, even when the carried setting
    // asks for them.
    if (multiplayer || app.connection.client) return;
    world.cvars["sv_cheats"] = "1";
}

void carryGameObject(const script::ObjectPtr& from, game::World& world) {
    // Does nothing without a previous object or without a `game` object in the new script VM;
    // otherwise each field is set one by one.
    if (!from || !world.vm.game) return;
    for (const auto& [name, value] : from->fields) world.vm.game->set(name, value);
}

void startRemoteMirror(ClientApp& app, game::World& world) {
    game::mpStartRemote(world);
    const auto& configstrings = app.connection.client->configstrings;
    std::vector<std::string> menus;
    // Reads consecutive configstrings from the first menu index and stops at the first missing or
    // empty one. For example, three filled slots followed by an empty fourth give three menus,
    // which replace the precached list.
    for (int32_t index = kScriptMenuConfigstrings;; ++index) {
        const auto found = configstrings.find(index);
        if (found == configstrings.end() || found->second.empty()) break;
        menus.push_back(found->second);
    }
    world.ui.precachedMenus = std::move(menus);
}

// Adds `count` bots, each followed by a frame; a bot that cannot join ends the adding.
void addBots(game::World& world, int32_t count) {
    const char* combat = environment("TLM_MP_BOT_COMBAT");
    // Only a set value that reads as 0 turns combat off; an unset variable leaves each bot as
    // mpAddBot made it.
    const bool noCombat = combat && leadingInteger(combat) == 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t bot = game::mpAddBot(world, "");
        // Bots added before the failure stay in the match.
        if (bot < 0) return;
        if (noCombat) game::mpBotSetCombat(world, bot, false);
        world.frame(true);
    }
}

void stageBots(ClientApp& app, game::World& world) {
    const char* skill = environment("TLM_MP_BOT_SKILL");
    // TLM_MP_BOTS takes precedence over the carried request (count first, skill second);
    // TLM_MP_BOT_SKILL overrides the skill in both cases.
    if (const char* bots = environment("TLM_MP_BOTS")) {
        if (skill) game::mpSetBotSkill(world, leadingInteger(skill));
        addBots(world, leadingInteger(bots));
    } else if (app.world.botRequest) {
        game::mpSetBotSkill(world, skill ? leadingInteger(skill) : app.world.botRequest->second);
        addBots(world, app.world.botRequest->first);
    }
}

void stageLocalMatch(ClientApp& app, game::World& world) {
    // Precedence: TLM_MP_GAMETYPE, then a non-empty carried g_gametype, then "dm".
    std::string gametype = "dm";
    if (const char* forced = environment("TLM_MP_GAMETYPE")) {
        gametype = forced;
    } else {
        const auto carried = app.world.carriedSettings.find("g_gametype");
        if (carried != app.world.carriedSettings.end() && !carried->second.empty()) gametype = carried->second;
    }
    game::mpStart(world, gametype);
    const int32_t slot = game::mpConnect(world, "player");
    game::mpBegin(world, slot);
    // One frame after the local player begins, before any autojoin, bots or chat are staged.
    world.frame(true);

    const char* autojoin = environment("TLM_MP_AUTOJOIN");
    if (autojoin && leadingInteger(autojoin) != 0) {
        const char* weapon = environment("TLM_MP_WEAPON");
        const char* team = environment("TLM_MP_TEAM");
        // Autojoin needs a value that reads as non-zero; a missing weapon or team is passed as an
        // empty string.
        game::mpAutoJoin(world, slot, weapon ? weapon : "", team ? team : "");
    }
    stageBots(app, world);
    if (const char* say = environment("TLM_MP_SAY"))
        for (const std::string& text : stagedSayings(say)) game::mpSay(world, slot, 0, text);
    if (const char* quick = environment("TLM_MP_QUICK")) {
        // For example, "team_x autoassign" answers menu "team_x" with "autoassign". A frame
        // follows so the response takes effect.
        const auto [menu, response] = quickResponse(quick);
        game::mpMenuResponse(world, slot, menu, response);
        world.frame(true);
    }
}

// The level script runs after the carried player has been handed over.
void startLevel(game::World& world, const std::optional<game::CarriedPlayer>& carried) {
    world.prepareStart();
    if (carried) game::applyCarriedPlayer(world, *carried);
    world.runLevelMain();
}

}  // namespace

int32_t leadingInteger(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = std::min<long long>(value * 10 + (text[i] - '0'), static_cast<long long>(INT_MAX) + 1);
    if (negative) value = -value;
    return static_cast<int32_t>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

WorldMapName worldMapName(const std::string& clientMapName) {
    // "mp/dm1" gives {"dm1", true}; "mp" or "MP/x" is a single-player name kept whole.
    if (clientMapName.size() >= 3 && clientMapName.compare(0, 3, "mp/") == 0) return {clientMapName.substr(3), true};
    return {clientMapName, false};
}

std::vector<std::string> stagedSayings(std::string_view value) {
    std::vector<std::string> sayings;
    size_t start = 0;
    // `<=` lets the piece after the last bar be read. For example, "a||b|" yields "\x15a" and
    // "\x15b", and an empty value yields nothing.
    while (start <= value.size()) {
        size_t bar = value.find('|', start);
        if (bar == std::string_view::npos) bar = value.size();
        if (bar > start) sayings.push_back("\x15" + std::string(value.substr(start, bar - start)));
        start = bar + 1;
    }
    return sayings;
}

std::pair<std::string, std::string> quickResponse(std::string_view value) {
    // Words are split on white space, and words past the second are ignored.
    std::istringstream words{std::string(value)};
    std::pair<std::string, std::string> result;
    words >> result.first >> result.second;
    return result;
}

std::unique_ptr<game::World> createWorld(ClientApp& app, const std::string& mapName, const script::ObjectPtr& gameObject,
                                         const game::LoadedSave* save, std::optional<game::CarriedPlayer> carried) {
    // The serial and the mixer's loading flag change before construction, so they stay changed if
    // construction throws; loading is not cleared here.
    ++app.world.serial;
    app.sound.mixer->setLoading(true);
    const WorldMapName map = worldMapName(mapName);

    // The hooks hold this pointer rather than the world itself. It stays null until the line after
    // construction, so a hook called from inside the constructor sees nullptr.
    auto self = std::make_shared<game::World*>(nullptr);
    auto world = std::make_unique<game::World>(app.files.vfs, map.name, map.multiplayer, app.world.scriptNames,
                                               worldHooks(app, self));
    *self = world.get();
    startTrace(app, "world created", 0);
    applySettings(app, *world);
    applyCheats(app, *world, map.multiplayer);
    carryGameObject(gameObject, *world);
    // The world only points at the app's key state, which must outlive this world.
    world->localInput.clientInput = &app.input.keys;
    world->campaign.keyBindings = reverseKeyBindings(app.input.keys.bindings);

    // A save wins even on a multiplayer map; a connected client mirrors the server rather than
    // staging a local match.
    if (save) {
        world->prepareStart();
        game::restoreSave(*world, *save);
    } else if (map.multiplayer && app.connection.client)
        startRemoteMirror(app, *world);
    else if (map.multiplayer)
        stageLocalMatch(app, *world);
    else
        startLevel(*world, carried);
    // The second trace is stamped with the level time the chosen start reached.
    startTrace(app, "world started", world->levelTime);
    return world;
}

}  // namespace tlm::client
