#pragma once

// Small routines that tie the menus to the client's state: the menu library's reload, the
// error dialog, named menu keys, the client commands the key bindings queue, the script
// menus a world opens, whether the mouse passes an open menu, the in-game menu toggle and
// the favourites file.

#include <filesystem>
#include <string>

namespace tlm::ui {
class MenuLibrary;
}

namespace tlm::client {

struct ClientApp;

// Text for the console through the menus' console slot; nothing while it is empty.
void runConsoleText(ClientApp& app, const std::string& text);

// The include messages and the missing files of the library's loads, on standard error.
void reportMenuMessages(const ui::MenuLibrary& library);
// Carries out a pending switch between the single-player and multiplayer menus.
void reloadMenus(ClientApp& app);
// Shows the pending error dialog once no world runs.
void showErrorDialog(ClientApp& app);
// A key name, "text:", "dbl:" or "uiscript:" word; false when the word is none of them.
bool pressNamedMenuKey(ClientApp& app, const std::string& word);
// The command lines the key bindings queued, in order.
void runClientCommands(ClientApp& app);
// "popupclose" closes the top menu; any other command opens the world's script menu of
// the index in `argument`.
void handleScriptPopup(ClientApp& app, const std::string& command, const std::string& argument);

// A menu is open, the top one is not full screen and "cl_bypassMouseInput" is exactly "1".
bool menuPassesMouse(const ClientApp& app);
// Closes the top menu when one is open; else opens the script main menu or "main".
void toggleScriptMainMenu(ClientApp& app);

// "favorites.txt" beside the active profile's config.cfg.
std::filesystem::path favoritesPath(const ClientApp& app);
// Replaces the favourites with the file's; a file that cannot be read leaves none.
void loadFavorites(ClientApp& app);

}  // namespace tlm::client
