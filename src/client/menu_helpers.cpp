/*
 * Connects the menu stack to client state: whether mouse input passes through an open menu, the
 * toggle that opens or closes the script main menu, and loading of the favourites file. The mouse
 * check and the menu name are read from the profile, with the multiplayer-menus flag passed along.
 * Favourites are cleared before each load, so the list never mixes old and new entries.
 */
#include "client/menu_helpers.hpp"

#include "client/client_app.hpp"
#include "client/client_files.hpp"
#include "net/browser.hpp"

namespace tlm::client {

namespace {

bool multiplayerMenus(const ClientApp& app) { return app.ui.multiplayer; }

}  // namespace

bool menuPassesMouse(const ClientApp& app) {
    const ui::MenuStack* stack = app.ui.stack.get();
    // With no stack, an empty stack or a full-screen top menu, the answer is false without reading
    // the setting.
    if (!stack || stack->stack.empty() || stack->stack.back()->fullscreen) return false;
    return getSetting(app.profile, "cl_bypassMouseInput", multiplayerMenus(app)) == "1";
}

void toggleScriptMainMenu(ClientApp& app) {
    ui::MenuStack* stack = app.ui.stack.get();
    if (!stack) return;
    if (!stack->stack.empty()) {
        stack->close(stack->stack.back()->name);
        return;
    }
    // The cursor is reset to (320, 240) each time a menu is opened this way.
    app.ui.cursorX = 320;
    app.ui.cursorY = 240;
    const std::string name = getSetting(app.profile, "g_scriptMainMenu", multiplayerMenus(app));
    // An unregistered name is loaded from its file first. If the second find still fails, "main"
    // opens instead.
    if (!name.empty() && !app.ui.menus->find(name)) app.ui.menus->loadFile("ui_mp/scriptmenus/" + name + ".menu");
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
    // The default server port is handed to the parser.
    if (const auto text = readTextFile(favoritesPath(app))) app.ui.favorites.parse(*text, net::kDefaultServerPort);
}

}  // namespace tlm::client
