#pragma once

// Small routines that tie the menus to the client's state: whether the mouse passes an open
// menu, the in-game menu toggle and the favourites file.

#include <filesystem>

namespace tlm::client {

struct ClientApp;

// A menu is open, the top one is not full screen and "cl_bypassMouseInput" is exactly "1".
bool menuPassesMouse(const ClientApp& app);
// Closes the top menu when one is open; else opens the script main menu or "main".
void toggleScriptMainMenu(ClientApp& app);

// "favorites.txt" beside the active profile's config.cfg.
std::filesystem::path favoritesPath(const ClientApp& app);
// Replaces the favourites with the file's; a file that cannot be read leaves none.
void loadFavorites(ClientApp& app);

}  // namespace tlm::client
