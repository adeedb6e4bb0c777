/*
 * Applies the fixed hide tables to a menu as it loads. Each rule picks items by name, text or dvar
 * and removes them, along with named companions or items on the same row. It then moves the items
 * below up to close the gap, and can widen, move or hide server-list columns. applyHideRules picks
 * the table by the file's folder. For multiplayer files it first drops hidden menus and the ingame
 * execKeys "3" and "4", and after the rules it removes any item whose scripts still open a hidden
 * menu. The rule builders only fill HideRule rows; applyRule does the work and logs each removal
 * before erasing it.
 */
#include "ui/menuhide.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "util/ascii.hpp"

namespace tlm::ui {

namespace {

// A rule for a settings row found by dvar (and by text when given). It also removes items at the
// same spot, and each item in the same column lying up to 400 below a removed row moves up 15 for
// each such row.
HideRule rowRule(std::string_view menu, std::string_view dvar, std::string_view text = {}) {
    HideRule rule;
    rule.menu = menu;
    rule.dvar = dvar;
    rule.text = text;
    rule.alsoRow = true;
    rule.shift = 15;
    rule.range = 400;
    rule.sameColumn = true;
    return rule;
}

// Only matches; shift stays 0, so removed items leave their gap.
HideRule plainRule(std::string_view menu, std::string_view item, std::string_view text, std::string_view dvar) {
    HideRule rule;
    rule.menu = menu;
    rule.item = item;
    rule.text = text;
    rule.dvar = dvar;
    return rule;
}

// Like plainRule, but closes the gap: items within `range` below a removed row move up by `shift`,
// and only those in the removed item's column when `sameColumn` is set.
HideRule shiftRule(std::string_view menu, std::string_view item, std::string_view text, std::string_view dvar,
                   float shift, float range, bool sameColumn) {
    HideRule rule = plainRule(menu, item, text, dvar);
    rule.shift = shift;
    rule.range = range;
    rule.sameColumn = sameColumn;
    return rule;
}

// The server list loses one column: the server name widens, the columns right of it move.
HideRule serverListRule(std::string_view item, std::vector<std::string_view> alsoItems,
                        const std::vector<std::string_view>& moved, int32_t hideColumn,
                        const std::vector<int32_t>& movedColumns) {
    // The serverColumn and server items grow 20 wider and each `moved` item moves 20 right. In the
    // serverlist item, column 2 grows 20 wider, each of `movedColumns` moves its position by 20,
    // and `hideColumn` is marked hidden.
    HideRule rule = plainRule("joinserver", item, {}, {});
    rule.alsoItems = std::move(alsoItems);
    rule.adjust = {{"serverColumn", 0, 0, 20}, {"server", 0, 0, 20}};
    for (std::string_view name : moved) rule.adjust.push_back({name, 20, 0, 0});
    rule.listItem = "serverlist";
    rule.hideColumn = hideColumn;
    rule.columnShifts = {{2, 0, 20}};
    for (int32_t column : movedColumns) rule.columnShifts.push_back({column, 20, 0});
    return rule;
}

// Positions are floats read from menu text, so they count as equal within 0.01.
bool near(float a, float b) { return std::fabs(a - b) < 0.01f; }

// When the rule names an item, the item needs that name and, if a text is given, that text too.
// Otherwise a given text must match the item's text. A rule with no item, text or dvar matches
// nothing. A given dvar must then equal the item's dvar or dvarTest.
bool matches(const HideRule& rule, const Item& item) {
    if (!rule.item.empty()) {
        if (!same(item.name, rule.item)) return false;
        if (!rule.text.empty() && !same(item.text, rule.text)) return false;
    } else if (!rule.text.empty()) {
        if (!same(item.text, rule.text)) return false;
    } else if (rule.dvar.empty()) {
        return false;
    }
    return rule.dvar.empty() || same(item.dvar, rule.dvar) || same(item.dvarTest, rule.dvar);
}

void applyRule(Menu& menu, const HideRule& rule, const HideLog& log) {
    std::set<const Item*> removed;
    std::vector<float> rows;
    float refX = 0;
    for (const auto& item : menu.items) {
        if (!matches(rule, *item)) continue;
        removed.insert(item.get());
        rows.push_back(item->rect.y);
        // refX is the x of the last matched item, and the alsoRow and sameColumn tests compare
        // against it alone.
        refX = item->rect.x;
    }
    // Companions and row mates are removed only when at least one item matched directly.
    if (removed.empty()) return;

    // Items removed in this pass add no rows, so only direct matches open gaps below them.
    for (const auto& item : menu.items) {
        const bool named = std::any_of(rule.alsoItems.begin(), rule.alsoItems.end(),
                                       [&](std::string_view name) { return same(item->name, name); });
        const bool sameRow = rule.alsoRow && near(item->rect.x, refX) &&
                             std::any_of(rows.begin(), rows.end(), [&](float y) { return near(item->rect.y, y); });
        if (named || sameRow) removed.insert(item.get());
    }
    // Duplicates are dropped so that two matches on one row count as one gap.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());

    for (const auto& item : menu.items) {
        if (removed.count(item.get())) continue;
        if (rule.shift != 0) {
            int n = 0;
            for (float y : rows) {
                // Each removed row above the item and within range counts once, and the item moves
                // up by shift times that count. E.g. rows 100 and 115, an item at 130, shift 15,
                // range 400: n is 2 and the item moves to 100. An item exactly on a removed row
                // does not move.
                const bool below = item->rect.y > y + 0.01f && item->rect.y <= y + rule.range;
                if (below && (!rule.sameColumn || near(item->rect.x, refX))) ++n;
            }
            item->rect.y -= rule.shift * static_cast<float>(n);
        }
        for (const HideRule::Adjust& adjust : rule.adjust) {
            if (!same(item->name, adjust.name)) continue;
            item->rect.x += adjust.dx;
            item->rect.y += adjust.dy;
            item->rect.w += adjust.dw;
        }
        if (!rule.listItem.empty() && same(item->name, rule.listItem)) {
            // Column indexes outside the list's columns are skipped rather than used.
            const auto valid = [&](int32_t index) {
                return index >= 0 && static_cast<size_t>(index) < item->columns.size();
            };
            for (const HideRule::ColumnShift& shift : rule.columnShifts) {
                if (!valid(shift.column)) continue;
                item->columns[static_cast<size_t>(shift.column)].pos += shift.dpos;
                item->columns[static_cast<size_t>(shift.column)].width += shift.dwidth;
            }
            if (valid(rule.hideColumn)) item->columns[static_cast<size_t>(rule.hideColumn)].hidden = true;
        }
    }

    // Logged in menu order before erase_if, while the items still exist.
    for (const auto& item : menu.items) {
        if (removed.count(item.get())) {
            log(menu.name + " item name=" + item->name + " text=" + item->text + " dvar=" + item->dvar);
        }
    }
    std::erase_if(menu.items, [&](const auto& item) { return removed.count(item.get()) != 0; });
}

// A command counts when it has at least two words, the first is "open" and the second names a
// hidden menu, ignoring case.
bool opensHidden(const Script& script) {
    return std::any_of(script.begin(), script.end(), [](const Command& command) {
        return command.size() >= 2 && same(command[0], "open") && menuIsHidden(command[1]);
    });
}

}  // namespace

// Multiplayer rules, applied in order, so each later rule sees the positions the earlier ones
// left. The "*" rule removes items tied to cl_updateavailable from every menu without closing
// gaps.
const std::array<HideRule, 15> kRules = {
    shiftRule("ingame", "button_callvote", {}, {}, 24, 30, true),
    shiftRule("ingame", "button_muteplayer", {}, {}, 24, 30, true),
    rowRule("options_multi", "vote yes"),
    rowRule("options_multi", "vote no"),
    rowRule("createserver_serversettings", "g_allowvote"),
    rowRule("settings_sw", "g_allowvote"),
    rowRule("options_multi", "+talk"),
    rowRule("createserver_serversettings", "sv_voice"),
    shiftRule("options_menu", {}, "@MENU_VOICECHAT", {}, 15, 30, true),
    rowRule("options_multi", "rate"),
    shiftRule("joinserver", "dataratesetting", {}, {}, 15, 30, true),
    plainRule("*", {}, {}, "cl_updateavailable"),
    serverListRule("voice", {"voiceicon", "voiceColumn"},
                   {"mapColumn", "map", "playerColumn", "Players", "typeColumn", "Type"}, 6, {3, 4, 5}),
    serverListRule("Mod", {"modicon", "modColumn"},
                   {"mapColumn", "map", "playerColumn", "Players", "typeColumn", "Type", "pureColumn", "pure",
                    "pureicon"},
                   8, {3, 4, 5, 7}),
    shiftRule("filter_popmenu", {}, {}, "ui_browserMod", 15, 60, false),
};

// Single-player rules; the options_sound and options_menu ones remove items and leave their gaps.
const std::array<HideRule, 11> kSpRules = {
    rowRule("options_graphics", "ui_r_texturemode"),
    rowRule("options_graphics", "ui_r_rendererpreference"),
    rowRule("options_graphics", "r_multigpu"),
    rowRule("options_graphics", "ui_r_aspectratio"),
    rowRule("options_graphics", "ui_sc_enable"),
    rowRule("options_game", {}, "@MENU_ENABLE_CONSOLE"),
    plainRule("options_sound", {}, {}, "ui_snd_khz"),
    plainRule("options_sound", {}, "@MENU_SOUND_QUALITY", {}),
    plainRule("options_sound", {}, {}, "ui_mss_3d_provider"),
    plainRule("options_sound", {}, "@MENU_SOUND_PROVIDER", {}),
    plainRule("options_menu", {}, "@MENU_RESET_SYSTEM_DEFAULTS", {}),
};

bool same(std::string_view text, std::string_view name) { return util::equalsIgnoreAsciiCase(text, name); }

bool menuIsHidden(std::string_view name) {
    return std::any_of(kHiddenMenus.begin(), kHiddenMenus.end(), [&](std::string_view hidden) { return same(name, hidden); });
}

// Checks seven item scripts and then every execKey script.
bool opensHiddenMenu(const Item& item) {
    for (const Script* script : {&item.action, &item.mouseEnter, &item.mouseExit, &item.onFocus, &item.leaveFocus,
                                 &item.accept, &item.doubleClick}) {
        if (opensHidden(*script)) return true;
    }
    return std::any_of(item.execKey.begin(), item.execKey.end(),
                       [](const ExecKey& key) { return opensHidden(key.script); });
}

// "*" is compared exactly; any other menu name is compared ignoring case.
void applyRules(Menu& menu, const HideRule* rules, size_t count, const HideLog& log) {
    for (size_t i = 0; i < count; ++i) {
        if (rules[i].menu == "*" || same(menu.name, rules[i].menu)) applyRule(menu, rules[i], log);
    }
}

// The closure puts the file name in front of each message and does nothing when `log` is null.
bool applyHideRules(Menu& menu, const std::string& fileName, std::vector<std::string>* log) {
    const HideLog write = [&](const std::string& message) {
        if (log) log->push_back(fileName + ": " + message);
    };
    // Folder prefixes are matched with case; a file in neither folder is kept unchanged.
    if (fileName.starts_with("ui_mp/")) {
        if (menuIsHidden(menu.name)) {
            write("menu " + menu.name + " dropped");
            return false;
        }
        if (same(menu.name, "ingame")) {
            std::erase_if(menu.execKey, [&](const ExecKey& key) {
                if (key.key != "3" && key.key != "4") return false;
                write(menu.name + " execKey " + key.key);
                return true;
            });
        }
        // The rules run before the opener sweep, so the sweep sees only the items the rules left.
        applyRules(menu, kRules.data(), kRules.size(), write);
        std::erase_if(menu.items, [&](const auto& item) {
            if (!opensHiddenMenu(*item)) return false;
            write(menu.name + " item " + item->name + " opens a hidden menu");
            return true;
        });
        return true;
    }
    if (fileName.starts_with("ui/")) applyRules(menu, kSpRules.data(), kSpRules.size(), write);
    return true;
}

}  // namespace tlm::ui
