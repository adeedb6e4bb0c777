/*
 * Carries out the menus' script calls by name through a table of handlers, and wires ui::MenuEnv's
 * callbacks to the client so menus can read and write settings, play sounds, feed lists and reach
 * those scripts. Handlers work on app.menuData (server browser, favorites, server setup, saves,
 * profiles) and the profile's settings. They pass larger work on as console text, pending loads,
 * connect calls, or bot and dedicated-server requests that the main loop reads later. Every
 * callback captures app by reference, so app must outlive the menu environment.
 */
#include "client/commands/menu_script.hpp"

#include "client/commands/automation.hpp"
#include "client/host/settings.hpp"
#include "client/menus/menu_env.hpp"
#include "client/menus/menu_helpers.hpp"
#include "client/menus/profile_keys.hpp"
#include "client/net/connect.hpp"
#include "client/state/client_app.hpp"
#include "game/bots/weapon_classes.hpp"
#include "game/hud/message_text.hpp"
#include "game/save/save_names.hpp"
#include "netgame/dedicated.hpp"
#include "netgame/dedicated_settings.hpp"
#include "ui/config_text.hpp"
#include "ui/mp_ext.hpp"
#include "util/ascii.hpp"
#include "util/clock.hpp"
#include "util/replace_file.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>

namespace tlm::client {

namespace {

// Favorite names and addresses are cut to this many bytes before they are stored.
constexpr size_t kMaxFavoriteText = 31;

void openScriptMenu(ClientApp& app, const std::string& name) {
    if (app.ui.stack) app.ui.stack->open(name);
}

std::string localizedOr(const ClientApp& app, const std::string& key, const std::string& fallback) {
    const std::string* found = app.ui.strings.find(key);
    return found ? *found : fallback;
}

// The selected row's server; a negative selection counts as the first row.
const net::LanServer* selectedServer(const ClientApp& app) {
    const net::LanBrowser& browser = app.menuData.browser;
    return browser.rowServer(browser.selected < 0 ? 0 : browser.selected);
}

void addFavorite(ClientApp& app, bool create) {
    // Acts only when the browser source being 2 matches create: a new favorite comes from the two
    // ui_favorite settings, and an added one comes from the selected row. With no row selected, an
    // empty name and address still go to favoriteMessage.
    if ((menuNetSource(app) == 2) != create) return;
    std::string name;
    std::string address;
    if (create) {
        name = getSetting(app, "ui_favoriteName");
        address = getSetting(app, "ui_favoriteAddress");
    } else if (const net::LanServer* server = selectedServer(app)) {
        name = server->hostname();
        address = server->address.toString();
    }
    if (name.size() > kMaxFavoriteText) name.resize(kMaxFavoriteText);
    if (address.size() > kMaxFavoriteText) address.resize(kMaxFavoriteText);
    setSetting(app, "ui_favorite_message",
               net::favoriteMessage(app.ui.favorites, name, address, net::kDefaultServerPort));
    writeFavorites(app);
    if (create) refreshLanList(app);
}

void deleteFavorite(ClientApp& app) {
    if (menuNetSource(app) != 2) return;
    // Here the selection is used as it stands; a negative one finds no server, and nothing
    // changes.
    const net::LanServer* server = app.menuData.browser.rowServer(app.menuData.browser.selected);
    if (!server) return;
    app.ui.favorites.remove(server->addressText);
    writeFavorites(app);
    refreshLanList(app);
}

void loadArenas(ClientApp& app) {
    // The map list is set to the row the setup chose. The extension defaults are then filled
    // before the extended create-server menu opens.
    const int row = app.menuData.serverSetup.loadArenas(app.files.vfs, settingGetter(app), settingSetter(app));
    if (app.ui.stack) app.ui.stack->setFeederSelection(kMapList, row);
    ui::mpext::initDefaults(settingGetter(app), settingSetter(app));
    openScriptMenu(app, "tlm_createserver_extbutton");
}

// The map of a start command: its last word, without the line end.
std::string commandLastWord(std::string text) {
    while (!text.empty() && util::isAsciiSpace(text.back())) text.pop_back();
    // For example, "map mp_x\n" gives "mp_x"; text without a blank is returned whole after
    // trimming.
    const size_t space = text.rfind(' ');
    return space == std::string::npos ? text : text.substr(space + 1);
}

void refuseWeapons(ClientApp& app, const std::string& weapons) {
    const game::LocalizeLookup lookup = [&app](const std::string& key) { return app.ui.strings.find(key); };
    setSetting(app, "com_errorTitle", game::localizeTextMessage("MENU_ERROR", lookup));
    // With no weapon class named, the message is the no-weapon text; otherwise it is the nation
    // text. Either falls back to the raw list when the key has no localized string.
    const char* key = noWeaponClassListed(weapons) ? "TLM_ERR_NO_WEAPON" : "TLM_ERR_NATION_WEAPON";
    setSetting(app, "com_errorMessage", localizedOr(app, key, weapons));
    std::printf("start server refused: weapon classes '%s'\n", weapons.c_str());
    // skipNextMain is set before the error popup opens.
    if (app.ui.stack) app.ui.stack->skipNextMain = true;
    openScriptMenu(app, "error_popmenu");
}

int dedicatedPort(const ClientApp& app) {
    // TLM_LISTEN_PORT overrides net_port; an empty net_port gives the default server port.
    if (const char* port = std::getenv("TLM_LISTEN_PORT")) return util::textToInt(port);
    const std::string setting = getSetting(app, "net_port");
    return setting.empty() ? net::kDefaultServerPort : util::textToInt(setting);
}

void startServer(ClientApp& app) {
    const std::string weapons = ui::mpext::weaponList(settingGetter(app));
    game::MpWeaponSelection selection;
    // A non-empty result from parsing the weapon list refuses the start before any command is
    // built.
    if (!game::mpParseWeaponList(weapons, selection).empty()) {
        refuseWeapons(app, weapons);
        return;
    }
    const std::string command = app.menuData.serverSetup.startServer(settingGetter(app), settingSetter(app));
    if (command.empty()) return;
    const std::string map = commandLastWord(command);
    // The map from the command's last word must pass plainGameName before anything else changes.
    if (!netgame::plainGameName(map)) {
        std::printf("start server refused: bad map name\n");
        return;
    }
    app.switches.listen = ui::menuStartListens(std::getenv("TLM_LISTEN"));
    ui::mpext::applyWeaponClasses(settingGetter(app), settingSetter(app));
    const int bots = ui::mpext::botCount(settingGetter(app));
    const int skill = ui::mpext::botSkill(settingGetter(app));
    if (netgame::menuStartIsDedicated(getSetting(app, "dedicated"))) {
        // The dedicated record gets the profile's settings, with four entries overwritten by
        // getSetting's current values. It is handed to the loop, and no console text runs.
        std::map<std::string, std::string> settings = app.profile.settings;
        for (const char* name : {"sv_hostname", "sv_maxclients", "g_password", "g_gametype"})
            settings[name] = getSetting(app, name);
        const netgame::DedicatedSettings record =
            netgame::dedicatedFromMenu(settings, command, bots, skill, dedicatedPort(app));
        std::printf("dedicated server: %s, %s  bots %d skill %d\n", record.gametype.c_str(), record.map.c_str(), bots,
                    skill);
        app.loop.dedicatedRequest = record;
        return;
    }
    // For a local start, bots and skill wait in botRequest, and the setup's command then runs as
    // console text.
    app.world.botRequest = std::make_pair(bots, skill);
    std::printf("start server: %s, %s  bots %d skill %d\n", getSetting(app, "g_gametype").c_str(), map.c_str(), bots,
                skill);
    runConsoleText(app, command);
}

// The selected save is asked for directly: a file name never runs as console text.
void loadSave(ClientApp& app) {
    const std::string name = getSetting(app, "ui_savegame");
    // An empty ui_savegame asks for nothing.
    if (!name.empty()) app.level.pendingLoad = name;
}

void deleteSave(ClientApp& app) {
    const std::string name = getSetting(app, "ui_savegame");
    bool removed = false;
    // A file is removed only when saveFileName accepts the name. The file is name + ".svg" in the
    // save folder.
    if (!name.empty() && !ui::saveFileName(name, false).empty()) {
        std::error_code ec;
        removed = std::filesystem::remove(app.ui.saveFolder / (name + ".svg"), ec);
    }
    std::printf("%s savegame: %s.svg\n", removed ? "Deleted" : "Unable to delete", name.c_str());
    // The save list's scan time is reset to 0 whether or not a file was removed.
    app.menuData.saves.scanNs = 0;
}

void createProfile(ClientApp& app) {
    const std::string name = getSetting(app, "ui_playerProfileNameNew");
    if (name.empty()) return;
    int32_t row = -1;
    const int32_t result = app.menuData.profiles.create(name, row);
    // The typed name is cleared whatever the result. Only Created updates the count and selects
    // the new row; the other results open their popups.
    app.profile.settings["ui_playerProfileNameNew"] = "";
    switch (result) {
    case ui::ProfileList::Created:
        updateProfileCount(app);
        selectProfileRow(app, row);
        break;
    case ui::ProfileList::Full:
        openScriptMenu(app, "profile_create_too_many_popmenu");
        break;
    case ui::ProfileList::Listed:
        openScriptMenu(app, "profile_exists_popmenu");
        break;
    case ui::ProfileList::NotCreated:
        openScriptMenu(app, "profile_create_fail_popmenu");
        break;
    default:
        break;
    }
}

void deleteProfile(ClientApp& app) {
    const std::string name = getSetting(app, "ui_playerProfileSelected");
    int32_t row = -1;
    // A failed removal opens a popup, but the count and selection below are still updated. A
    // negative row clears the selection.
    if (!app.menuData.profiles.remove(name, row)) openScriptMenu(app, "profile_delete_fail_popmenu");
    updateProfileCount(app);
    if (!app.menuData.profiles.exists(name)) {
        if (getSetting(app, "com_playerProfile") == name) app.profile.settings["com_playerProfile"] = "";
        // The active profile's folder is gone: nothing may write it back.
        if (name == app.profile.name) {
            // Empty paths also stop writeFavorites, which returns early when configPath is empty.
            app.profile.folder.clear();
            app.profile.configPath.clear();
        }
    }
    selectProfileRow(app, row);
}

void loadProfileNamed(ClientApp& app) {
    const std::string name = getSetting(app, "ui_playerProfileSelected");
    // Nothing happens for an empty name, an unlisted name, the current profile (compared without
    // regard to case) or a name profileNameUsable rejects.
    if (name.empty() || !app.menuData.profiles.exists(name) || util::equalsIgnoreAsciiCase(name, app.profile.name))
        return;
    if (!profileNameUsable(name)) return;
    if (app.world.world) app.level.disconnectRequested = true;
    // The outgoing profile's config is written before its name, folder and configPath move to the
    // new profile.
    writeProfileConfig(app);
    ClientProfile& profile = app.profile;
    profile.name = name;
    profile.folder = profile.playersFolder / name;
    profile.configPath = profile.folder / "config.cfg";
    std::error_code ec;
    std::filesystem::create_directories(profile.playersFolder, ec);
    const std::filesystem::path active = profile.playersFolder / "active.txt";
    if (!util::replaceFile(active, name + "\n")) std::fprintf(stderr, "warning: cannot write %s\n", active.string().c_str());
    std::map<std::string, std::string> settings;
    if (const auto text = readTextFile(profile.configPath)) settings = ui::parseConfig(*text);
    // The new settings come from the new config file (empty when it cannot be read). Only these
    // four list settings carry over from the old profile, and each is empty if it was unset.
    for (const char* kept : {"ui_playerProfileCount", "ui_playerProfileSelected", "ui_playerProfileNameNew",
                             "ui_playerProfileAlreadyChosen"}) {
        const auto it = profile.settings.find(kept);
        settings[kept] = it == profile.settings.end() ? std::string() : it->second;
    }
    settings["com_playerProfile"] = name;
    profile.settings = std::move(settings);
    // The player name, keys and favorites are loaded only after settings hold the new profile.
    fillPlayerName(profile);
    loadProfileKeys(app, "profile switched");
    loadFavorites(app);
}

using Handler = void (*)(ClientApp&, const std::vector<std::string>&);

struct ScriptRow {
    const char* name;
    Handler run;
};

// Lookup is a linear, case-sensitive match on the name. Unknown names are ignored, and closejoin
// and stoprefresh do nothing.
const ScriptRow kScripts[] = {
    {"quit", [](ClientApp& app, const auto&) { runConsoleText(app, "quit"); }},
    {"startmultiplayer", [](ClientApp& app, const auto&) { app.menuData.modeRequest = {true, true}; }},
    {"startsingleplayer", [](ClientApp& app, const auto&) { app.menuData.modeRequest = {false, true}; }},
    {"refreshservers", [](ClientApp& app, const auto&) { refreshLanList(app); }},
    {"joinserver",
     [](ClientApp& app, const auto&) {
         const std::optional<JoinTarget> target = joinTarget(app);
         if (!target) return;
         // A favorite with no IP is connected by its text; any other row is connected by its
         // address.
         if (target->lookup)
             startConnect(app, target->text);
         else
             connectToServer(app, target->address);
     }},
    {"refreshfilter", [](ClientApp& app, const auto&) { refreshLanList(app); }},
    {"updatefilter",
     [](ClientApp& app, const auto&) {
         const int source = menuNetSource(app);
         // Sources other than 0 and 2 only clear the selection; 0 and 2 refresh the list.
         if (source != 0 && source != 2)
             app.menuData.browser.select(-1);
         else
             refreshLanList(app);
     }},
    {"serversort",
     [](ClientApp& app, const std::vector<std::string>& args) {
         // The sort column is the third argument; with fewer arguments nothing is sorted.
         if (args.size() >= 3) app.menuData.browser.sortBy(util::textToInt(args[2]));
     }},
    {"closejoin", [](ClientApp&, const auto&) {}},
    {"stoprefresh", [](ClientApp&, const auto&) {}},
    {"serverstatus",
     [](ClientApp& app, const auto&) { app.menuData.browser.queryStatus(static_cast<int64_t>(util::ticksMs())); }},
    {"addfavorite", [](ClientApp& app, const auto&) { addFavorite(app, false); }},
    {"createfavorite", [](ClientApp& app, const auto&) { addFavorite(app, true); }},
    {"deletefavorite", [](ClientApp& app, const auto&) { deleteFavorite(app); }},
    {"clearerror", [](ClientApp& app, const auto&) { setSetting(app, "com_errorMessage", ""); }},
    {"loadarenas", [](ClientApp& app, const auto&) { loadArenas(app); }},
    {"startserver", [](ClientApp& app, const auto&) { startServer(app); }},
    {"playerstart",
     [](ClientApp& app, const auto&) {
         setSetting(app, "cl_paused", "0");
         // By fadeCommand's reading, this fades to alpha 0 over 3 seconds.
         runConsoleText(app, "fade 0 0 0 0 3");
         if (app.ui.stack) app.ui.stack->closeAll();
     }},
    {"loadgame", [](ClientApp& app, const auto&) { loadSave(app); }},
    {"delsavegame", [](ClientApp& app, const auto&) { deleteSave(app); }},
    {"addplayerprofiles",
     [](ClientApp& app, const auto&) {
         app.menuData.profiles.refresh();
         updateProfileCount(app);
         selectProfileRow(app, 0);
     }},
    {"sortplayerprofiles",
     [](ClientApp& app, const auto&) {
         app.menuData.profiles.toggleSort();
         selectProfileRow(app, 0);
     }},
    {"selectactiveplayerprofile",
     [](ClientApp& app, const auto&) {
         const int row = app.menuData.profiles.rowOf(getSetting(app, "com_playerProfile"));
         selectProfileRow(app, row < 0 ? 0 : row);
     }},
    {"createplayerprofile", [](ClientApp& app, const auto&) { createProfile(app); }},
    {"deleteplayerprofile", [](ClientApp& app, const auto&) { deleteProfile(app); }},
    {"loadplayerprofile", [](ClientApp& app, const auto&) { loadProfileNamed(app); }},
};

}  // namespace

void runMenuScript(ClientApp& app, const std::string& name, const std::vector<std::string>& args) {
    // The first row whose name matches runs, and the call returns.
    for (const ScriptRow& row : kScripts)
        if (name == row.name) {
            row.run(app, args);
            return;
        }
}

void writeFavorites(ClientApp& app) {
    const std::filesystem::path path = favoritesPath(app);
    // The favorites file is not written while the profile has no config path.
    if (app.profile.configPath.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (!util::replaceFile(path, app.ui.favorites.format()))
        std::fprintf(stderr, "warning: cannot write %s\n", path.string().c_str());
}

void updateProfileCount(ClientApp& app) {
    app.profile.settings["ui_playerProfileCount"] = std::to_string(app.menuData.profiles.names.size());
}

void selectProfileRow(ClientApp& app, int row) {
    const ui::ProfileList& profiles = app.menuData.profiles;
    // An out-of-range row, including -1, clears the selected setting. With a menu stack the row
    // goes through the list feeder; without one the setting is written directly.
    if (row < 0 || row >= static_cast<int>(profiles.names.size())) {
        app.profile.settings["ui_playerProfileSelected"] = "";
    } else if (app.ui.stack) {
        app.ui.stack->setFeederSelection(kProfileList, row);
    } else {
        app.profile.settings["ui_playerProfileSelected"] = profiles.name(row);
    }
}

bool noWeaponClassListed(std::string_view text) {
    for (const ui::mpext::WeaponClass& weaponClass : ui::mpext::weaponClasses())
        if (weaponClass.name != "grenades" && text.find(weaponClass.name) != std::string_view::npos) return false;
    return true;
}

std::optional<JoinTarget> joinTarget(const ClientApp& app) {
    const net::LanServer* server = selectedServer(app);
    if (!server) return std::nullopt;
    JoinTarget target;
    // A favorite with IP 0 has no resolved address, so its text must be looked up; every other row
    // joins by its stored address.
    if (server->fromFavorites && server->address.ip == 0) {
        target.lookup = true;
        target.text = server->addressText;
    } else {
        target.address = server->address;
    }
    return target;
}

void installMenuEnv(ClientApp& app) {
    ui::MenuEnv& env = app.ui.env;
    env.getSetting = [&app](const std::string& name) { return getSetting(app, name); };
    env.setSetting = [&app](const std::string& name, const std::string& value) { setSetting(app, name, value); };
    env.menuResponse = [&app](const std::string& menu, const std::string& response) {
        sendMenuResponse(app, menu, response);
    };
    env.playSound = [&app](const std::string& alias) { playMenuSound(app, alias); };
    env.startLoop = [&app](const std::string& alias) { startMenuSoundLoop(app, alias); };
    env.stopLoop = [&app] { stopMenuSoundLoop(app); };
    env.inGame = [&app] { return menuInGame(app); };
    env.isMultiplayer = [&app] { return worldIsMultiplayer(app); };
    env.lastSaveExists = [&app] { return lastSaveLoadable(app); };
    env.levelLoaded = [&app] { return app.world.world != nullptr; };
    env.uiScript = [&app](const std::string& name, const std::vector<std::string>& args) {
        runMenuScript(app, name, args);
    };
    env.bind = [&app](const std::string& command, const std::string& key) { bindKeyFromMenu(app, command, key); };
    env.enumValues = [](const std::string& setting) { return settingValueList(setting); };
    env.languageIndex = [&app] { return languageIndex(app.files.language); };
    env.textWidth = [&app](const ui::Item& item) { return itemTextWidth(app, item); };
    env.feederCount = [&app](int list) { return feederCount(app, list); };
    env.feederText = [&app](int list, int row, int column) { return feederText(app, list, row, column); };
    env.feederSelect = [&app](int list, int row) { feederSelect(app, list, row); };
    env.ownerDrawActivate = [&app](int id, int step) { return ownerDrawKey(app, id, step); };
    env.ownerDrawSelectable = [&app](int id) { return ownerDrawSelectable(app, id); };
    env.ownerDrawFlagShown = [&app](int flags) { return ownerDrawVisible(app, flags); };
    env.ownerDrawText = [&app](int id) { return ownerDrawText(app, id); };

    app.menuData.profiles.folder = app.profile.playersFolder;
    hud::HudContext& hud = app.hud;
    // Fonts and localization are set only while unset, so a later call keeps the earlier values.
    if (!hud.fonts.vfs) {
        hud.fonts.vfs = &app.files.vfs;
        hud.fonts.language = app.files.language;
    }
    if (!hud.localization) hud.localization = &app.ui.strings;
}

}  // namespace tlm::client
