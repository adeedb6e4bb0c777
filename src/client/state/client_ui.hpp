#pragma once

// The menus of the run: the localized strings, the HUD's menu library and the game's.

#include "assets/localization.hpp"
#include "net/favorites.hpp"
#include "ui/menu_env.hpp"
#include "ui/menu_records.hpp"
#include "ui/menu_stack.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace tlm::client {

// The menus and items of the HUD's own library that the HUD pass draws; each is null when
// the file lacks it.
struct HudRefs {
    const ui::Item* deadQuote = nullptr;
    const ui::Item* mantleHint = nullptr;
    const ui::Item* invalidCmdHint = nullptr;
    std::optional<ui::Point> objectivePos;
    const ui::Menu* objectiveInfo = nullptr;
    const ui::Item* objectiveCheckbox = nullptr;
    const ui::Item* objectiveHeader = nullptr;
    const ui::Item* holdBreathHint = nullptr;
    const ui::Item* weaponName = nullptr;
    const ui::Item* ammoCounterBack = nullptr;
    const ui::Item* ammoTexture = nullptr;
    const ui::Item* weaponFireMode = nullptr;
    const ui::Item* cursorHint = nullptr;
    const ui::Menu* compass = nullptr;
};

// The last item of the name in the named menu, or null.
const ui::Item* hudItem(const ui::MenuLibrary& library, std::string_view menu, std::string_view item);
// The references taken right after the HUD menus load.
void takeEarlyHudRefs(const ui::MenuLibrary& library, HudRefs& refs);
// The weapon, cursor hint and compass references, taken at the end of the set-up.
void takeLateHudRefs(const ui::MenuLibrary& library, HudRefs& refs);

struct ClientUi {
    assets::Localization strings;
    int codePage = 1252;
    std::unique_ptr<ui::MenuLibrary> hudMenus;
    HudRefs hud;
    ui::MenuEnv env;
    std::unique_ptr<ui::MenuLibrary> menus;
    std::unique_ptr<ui::MenuStack> stack;  // on the menus and the environment
    float cursorX = 320;
    float cursorY = 240;
    bool multiplayer = false;
    std::filesystem::path saveFolder;
    net::FavoriteList favorites;
};

// The folder of save games: `TLM_SAVE_DIR` when set and not empty, else "save" in the
// base when there is one, else "save" in the main folder.
std::filesystem::path saveDirectory(const char* saveDirVariable, const std::filesystem::path& base,
                                    const std::filesystem::path& mainFolder);

}  // namespace tlm::client
