#pragma once

// The menus of the run: the localized strings, the HUD's menu library and the game's.

#include "assets/localization.hpp"
#include "ui/menu_records.hpp"

#include <filesystem>
#include <memory>

namespace tlm::client {

struct ClientUi {
    assets::Localization strings;
    int codePage = 1252;
    std::unique_ptr<ui::MenuLibrary> hudMenus;
    std::unique_ptr<ui::MenuLibrary> menus;
    float cursorX = 320;
    float cursorY = 240;
    bool multiplayer = false;
    std::filesystem::path saveFolder;
};

// The folder of save games: `TLM_SAVE_DIR` when set and not empty, else "save" in the
// base when there is one, else "save" in the main folder.
std::filesystem::path saveDirectory(const char* saveDirVariable, const std::filesystem::path& base,
                                    const std::filesystem::path& mainFolder);

}  // namespace tlm::client
