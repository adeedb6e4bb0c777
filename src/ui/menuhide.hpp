#pragma once

// Fixed rules that take menus, items and key bindings out of the game's menu files while
// they load: voting, kicking, muting, voice chat, updates and mods.

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/menu_records.hpp"

namespace tlm::ui {

// One row of a rule table. Texts are compared ignoring case.
struct HideRule {
    struct Adjust {
        std::string_view name;
        float dx = 0;
        float dy = 0;
        float dw = 0;
    };

    struct ColumnShift {
        int32_t column = 0;
        int32_t dpos = 0;
        int32_t dwidth = 0;
    };

    std::string_view menu;  // "*" for every menu
    std::string_view item;
    std::string_view text;
    std::string_view dvar;  // matched against the item's dvar or dvarTest
    bool alsoRow = false;   // also remove items at the position of a removed one
    float shift = 0;        // how far items below a removed row move up
    float range = 0;        // how far below a removed row an item still moves
    bool sameColumn = false;
    std::vector<std::string_view> alsoItems;
    std::vector<Adjust> adjust;
    std::string_view listItem;  // empty: no list changes
    int32_t hideColumn = -1;
    std::vector<ColumnShift> columnShifts;
};

using HideLog = std::function<void(const std::string&)>;

// Rules of multiplayer menus (files under "ui_mp/") and of single-player ones ("ui/").
extern const std::array<HideRule, 15> kRules;
extern const std::array<HideRule, 11> kSpRules;

// The menus that are never loaded nor opened.
inline constexpr std::array<std::string_view, 9> kHiddenMenus = {
    "callvote", "changemap", "changegametype", "kickplayer", "muteplayer",
    "auto_update", "auconfirm", "options_voice", "mods_menu",
};

bool menuIsHidden(std::string_view name);

// Applies the rules of the file's folder; false when the whole menu is dropped. Every
// removal is appended to `log` (when not null) as the file name, ": " and a message.
bool applyHideRules(Menu& menu, const std::string& fileName, std::vector<std::string>* log);

// Applies `count` rules in order to one menu.
void applyRules(Menu& menu, const HideRule* rules, size_t count, const HideLog& log);

// Equal ignoring ASCII case.
bool same(std::string_view text, std::string_view name);

// True when a script of the item holds "open" of a hidden menu.
bool opensHiddenMenu(const Item& item);

}  // namespace tlm::ui
