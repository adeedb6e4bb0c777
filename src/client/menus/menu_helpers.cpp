/*
 * Drives the loading of the menu library and the client commands that open menus. reloadMenus acts
 * only on a pending mode request: it resets the stack, clears the library and loads the
 * single-player or multiplayer lists. showErrorDialog sets the error settings and may queue a
 * multiplayer request just before calling it. Script menus are loaded lazily by name from "ui" or
 * "ui_mp". Queued key-binding commands run through runClientCommand, most of them only in a
 * multiplayer world. pressNamedMenuKey turns words into key, text, double-click or ui-script
 * events on the menu stack.
 */
#include "client/menus/menu_helpers.hpp"

#include "client/host/host_hooks.hpp"
#include "client/host/settings.hpp"
#include "client/menus/menu_env.hpp"
#include "client/state/client_app.hpp"
#include "game/hud/message_text.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/weapons/weapon_def.hpp"
#include "net/browser.hpp"
#include "ui/menuhide.hpp"
#include "ui/mp_ext.hpp"
#include "ui/talmora_options.hpp"
#include "util/ascii.hpp"
#include "util/clock.hpp"

#include <cstdio>
#include <sstream>

namespace tlm::client {

namespace {

// Loads "<folder>/scriptmenus/<name>.menu" unless the library has the menu; names from
// servers and scripts that could leave the folder read nothing.
void loadScriptMenu(ClientApp& app, const std::string& folder, const std::string& name) {
    if (app.ui.menus->find(name) || !game::isPlainFileName(name)) return;
    app.ui.menus->loadFile(folder + "/scriptmenus/" + name + ".menu");
}

void placeMenuCursor(ClientApp& app, float x, float y) {
    app.ui.cursorX = x;
    app.ui.cursorY = y;
}

// The quickmessage menu file is loaded only while the library lacks it, and its three submenus are
// loaded before it opens.
void openQuickMessage(ClientApp& app) {
    ui::MenuLibrary& menus = *app.ui.menus;
    if (!menus.find("quickmessage")) menus.loadFile("ui_mp/wm_quickmessage.menu");
    for (const char* name : {"quickcommands", "quickstatements", "quickresponses"}) loadScriptMenu(app, "ui_mp", name);
    app.ui.stack->open("quickmessage");
}

// Counts as in play only when the local client's entity has a "sessionstate" of "playing" or
// "dead". A missing entity, object or field gives false.
bool localPlayerInPlay(const ClientApp& app) {
    const game::World& world = *app.world.world;
    const game::Entity* entity = game::mpClientEntity(world, world.mpState->localClient);
    if (!entity || !entity->object) return false;
    const script::Value* state = entity->object->find("sessionstate");
    if (!state) return false;
    const std::string text = state->toString();
    return text == "playing" || text == "dead";
}

void runClientCommand(ClientApp& app, const std::string& line) {
    std::istringstream words(line);
    std::string command, a, b;
    // Only the first three words are read, so a script menu response keeps just its first word.
    // The command is lowercased but its arguments are not.
    words >> command >> a >> b;
    command = util::asciiLower(command);
    // "dumptrace" is the one command that works without a multiplayer world.
    if (command == "dumptrace") {
        runConsoleText(app, "dumptrace");
        return;
    }
    if (!worldIsMultiplayer(app)) return;
    ChatField& chat = app.input.chat;
    if (command == "togglemenu") {
        toggleScriptMainMenu(app);
    } else if (command == "chatmodepublic" || command == "chatmodeteam") {
        // Each chat command toggles the chat field, clears its text and sets the team flag from
        // the command.
        chat.team = command == "chatmodeteam";
        chat.text.clear();
        chat.open = !chat.open;
    } else if (command == "openscriptmenu") {
        if (!b.empty())
            game::mpOpenScriptMenu(*app.world.world, a, b);
        else
            std::printf("USAGE: openscriptmenu <parent menu name> <script menu response>\n");
    } else if (command == "mp_quickmessage") {
        // The quick message opens only when no menu is open and the local player is in play.
        if (app.ui.stack && app.ui.stack->stack.empty() && localPlayerInPlay(app)) openQuickMessage(app);
    }
}

// The script menu name of the index: the server's when connected, else the world's.
std::string scriptMenuName(const ClientApp& app, int index) {
    // While connected, the name is the configstring at the base plus the index; otherwise it comes
    // from the world's precached list, and an index past its end gives an empty name.
    if (const net::GameClient* client = app.connection.client.get())
        return configstring(*client, int64_t{kScriptMenuConfigstrings} + index);
    const auto& menus = app.world.world->ui.precachedMenus;
    return static_cast<size_t>(index) < menus.size() ? menus[static_cast<size_t>(index)] : std::string();
}

}  // namespace

void runConsoleText(ClientApp& app, const std::string& text) {
    if (app.ui.env.execText) app.ui.env.execText(text);
}

void reportMenuMessages(const ui::MenuLibrary& library) {
    // Only errors mentioning "include" and notes beginning "menu file not found: " are printed.
    for (const std::string& error : library.errors)
        if (error.find("include") != std::string::npos) std::fprintf(stderr, "menu: %s\n", error.c_str());
    for (const std::string& note : library.notes)
        if (note.rfind("menu file not found: ", 0) == 0) std::fprintf(stderr, "WARNING: %s\n", note.c_str());
}

void reloadMenus(ClientApp& app) {
    MenuModeRequest& request = app.menuData.modeRequest;
    if (!request.pending || !app.ui.menus || !app.ui.stack) return;
    // The mode is copied and the request cleared before loading. Resetting the stack and clearing
    // the library means every menu is loaded again from its lists.
    const bool multiplayer = request.multiplayer;
    app.ui.multiplayer = multiplayer;
    request.pending = false;
    app.ui.stack->reset();
    ui::MenuLibrary& menus = *app.ui.menus;
    menus.clear();
    if (multiplayer) {
        menus.loadList("ui_mp/menus.txt");
        menus.parseSource(ui::mpext::menuSource(), "talmora/createserver_ext.menu");
        // Loading the gametypes also returns report lines, which are printed.
        for (const std::string& line : app.menuData.serverSetup.loadGametypes(app.files.vfs))
            std::printf("%s\n", line.c_str());
    } else {
        menus.loadList("ui/menus.txt");
        menus.loadList("ui/ingame.txt");
    }
    // Options are added in both modes. "ui_multiplayer" then mirrors the mode, and "main" opens
    // last.
    ui::addTalmoraOptions(menus, multiplayer);
    reportMenuMessages(menus);
    setSetting(app, "ui_multiplayer", multiplayer ? "1" : "0");
    app.ui.stack->open("main");
}

void showErrorDialog(ClientApp& app) {
    std::optional<netgame::ErrorDialog>& dialog = app.connection.pendingDialog;
    // The dialog stays pending until no world runs and no level change is pending.
    if (!dialog || !dialog->pending || app.world.world || app.level.pendingLevelChange) return;
    const game::LocalizeLookup lookup = [&app](const std::string& key) { return findLocalizedString(app, key); };
    setSetting(app, "com_errorTitle", game::localizeTextMessage("\x14" + dialog->title, lookup));
    setSetting(app, "com_errorMessage", game::localizeTextMessage(dialog->message, lookup));
    std::printf("error dialog: %s: %s\n", util::escapeControlBytes(getSetting(app, "com_errorTitle")).c_str(),
                util::escapeControlBytes(getSetting(app, "com_errorMessage")).c_str());
    // The mode flag is copied before the reset. Menus switch to multiplayer only when the dialog
    // came from multiplayer while single-player menus are loaded; without a request, reloadMenus
    // does nothing.
    const bool multiplayer = dialog->multiplayer;
    dialog.reset();
    if (!app.ui.multiplayer && multiplayer) app.menuData.modeRequest = {true, true};
    reloadMenus(app);
    if (ui::MenuStack* stack = app.ui.stack.get()) {
        // Closing everything and opening "main" before "error_popmenu" leaves the popup on top of
        // the main menu.
        stack->skipNextMain = false;
        stack->closeAll();
        stack->open("main");
        stack->open("error_popmenu");
    }
}

bool pressNamedMenuKey(ClientApp& app, const std::string& word) {
    ui::MenuStack* stack = app.ui.stack.get();
    if (!stack) return false;
    // Key names are tried first, so a word that names a key is never read as a prefixed word.
    if (const auto key = ui::MenuStack::keyNamed(word)) {
        stack->key(*key);
        return true;
    }
    if (word.rfind("text:", 0) == 0) {
        stack->textInput(std::string_view(word).substr(5));
        return true;
    }
    if (word.rfind("dbl:", 0) == 0) {
        const std::string_view rest = std::string_view(word).substr(4);
        const size_t slash = rest.find('/');
        const float x = util::textToFloat(rest.substr(0, slash));
        // "dbl:100/50" gives x 100 and y 50; without a slash y is 0. Each of the two click-release
        // pairs follows a tick with the current milliseconds, so the stack sees them as one double
        // click.
        const float y = slash == std::string_view::npos ? 0.0f : util::textToFloat(rest.substr(slash + 1));
        placeMenuCursor(app, x, y);
        stack->mouseMove(x, y);
        for (int i = 0; i < 2; ++i) {
            stack->tick(static_cast<int32_t>(util::ticksMs()));
            stack->click(x, y);
            stack->release();
        }
        return true;
    }
    if (word.rfind("uiscript:", 0) == 0) {
        // The script name after the prefix is lowercased and gets no arguments; the word counts as
        // handled even when no ui-script slot is set.
        if (app.ui.env.uiScript) app.ui.env.uiScript(util::asciiLower(word.substr(9)), {});
        return true;
    }
    return false;
}

void runClientCommands(ClientApp& app) {
    std::vector<std::string> lines;
    // The swap empties the queue before running, so lines queued during the loop wait for the next
    // call.
    lines.swap(app.input.keys.pendingCommands);
    for (const std::string& line : lines) runClientCommand(app, line);
}

void handleScriptPopup(ClientApp& app, const std::string& command, const std::string& argument) {
    ui::MenuStack* stack = app.ui.stack.get();
    if (!stack) return;
    if (command == "popupclose") {
        if (!stack->stack.empty()) stack->close(stack->stack.back()->name);
        return;
    }
    const int index = util::textToInt(argument);
    // A negative index or no world opens nothing; in multiplayer, hidden menus are also ignored.
    if (!app.world.world || index < 0) return;
    const std::string name = scriptMenuName(app, index);
    if (name.empty()) return;
    const bool multiplayer = worldIsMultiplayer(app);
    if (multiplayer && ui::menuIsHidden(name)) return;
    loadScriptMenu(app, multiplayer ? "ui_mp" : "ui", name);
    // The cursor is centred at 320,240 before the script menu opens.
    placeMenuCursor(app, 320, 240);
    if (!stack->open(name)) std::fprintf(stderr, "warning: script menu %s not found\n", name.c_str());
}

bool menuPassesMouse(const ClientApp& app) {
    const ui::MenuStack* stack = app.ui.stack.get();
    // Mouse input passes only over a non-fullscreen top menu; no stack or an empty stack gives
    // false.
    if (!stack || stack->stack.empty() || stack->stack.back()->fullscreen) return false;
    return getSetting(app, "cl_bypassMouseInput") == "1";
}

void toggleScriptMainMenu(ClientApp& app) {
    ui::MenuStack* stack = app.ui.stack.get();
    if (!stack) return;
    if (!stack->stack.empty()) {
        stack->close(stack->stack.back()->name);
        return;
    }
    placeMenuCursor(app, 320, 240);
    const std::string name = getSetting(app, "g_scriptMainMenu");
    // A script main menu that cannot be loaded falls back to "main".
    if (!name.empty()) loadScriptMenu(app, "ui_mp", name);
    if (!name.empty() && app.ui.menus->find(name))
        stack->open(name);
    else
        stack->open("main");
}

std::filesystem::path favoritesPath(const ClientApp& app) {
    return app.profile.configPath.parent_path() / "favorites.txt";
}

void loadFavorites(ClientApp& app) {
    app.ui.favorites.entries.clear();
    // Entries are cleared first; addresses without a port get the default server port.
    if (const auto text = readTextFile(favoritesPath(app))) app.ui.favorites.parse(*text, net::kDefaultServerPort);
}

}  // namespace tlm::client
