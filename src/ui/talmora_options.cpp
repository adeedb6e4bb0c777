/*
 * Adds a "tlm_options" page to the game's options menu. talmoraMenuSource writes the page as menu
 * source text. addTalmoraOptions parses it into the library, copies the options menu's
 * game-options button into a new button just below it and moves the buttons under it down one row.
 * It then makes each options item that opens a page also close the other option pages.
 * talmoraStrings and talmoraStringOverrides supply the localized texts. The page is added only
 * once: a later call finds it and returns.
 */
#include "ui/talmora_options.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "ui/menu_records.hpp"
#include "util/ascii.hpp"

namespace tlm::ui {

namespace {

constexpr std::string_view kPage = "tlm_options";
constexpr std::string_view kOptionsMenu = "options_menu";
constexpr std::string_view kSiblingPrefix = "options_";
// The height of one button row; the page's rows are also this far apart.
constexpr float kRowStep = 15;
// Buttons at or below this y are not moved.
constexpr float kMoveLimitY = 340;

const char* const kHeader =
    "{\n"
    "menuDef\n"
    "{\n"
    "\tname tlm_options\n"
    "\tfullScreen 0\n"
    "\trect 0 0 370 480\n"
    "\tfocusColor .98 .827 .58 1\n"
    "\tonOpen { setdvar ui_background_gradient_show \"1\"; }\n"
    "\tonESC { close options_menu; }\n"
    "\titemDef\n"
    "\t{\n"
    "\t\tname tlm_title\n"
    "\t\ttype 0\n"
    "\t\ttext \"@TLM_OPT_TITLE\"\n"
    "\t\torigin 48 64\n"
    "\t\ttextscale .5\n"
    "\t\tforecolor 1 1 1 1\n"
    "\t\tvisible 1\n"
    "\t\tdecoration\n"
    "\t}\n";

const char* const kLogButton =
    "\titemDef\n"
    "\t{\n"
    "\t\tname tlm_openlogs\n"
    "\t\ttype 1\n"
    "\t\ttext \"@TLM_OPT_OPENLOGS\"\n"
    "\t\trect 0 140 200 13\n"
    "\t\torigin 50 120\n"
    "\t\ttextstyle 3\n"
    "\t\ttextalignx 0\n"
    "\t\ttextaligny 11\n"
    "\t\ttextscale .25\n"
    "\t\tstyle 1\n"
    "\t\tbackcolor 0 0 0 0\n"
    "\t\tforecolor .9 .9 .9 1\n"
    "\t\tvisible 1\n"
    "\t\taction { play \"mouse_click\"; exec \"tlm_openlogs\"; }\n"
    "\t\tmouseEnter { play \"mouse_over\"; }\n"
    "\t}\n";

const char* const kCommon =
    "\t\torigin 50 120\n"
    "\t\ttextstyle 3\n"
    "\t\ttextaligny 11\n"
    "\t\ttextscale .25\n"
    "\t\tstyle 1\n"
    "\t\tbackcolor 0 0 0 0\n"
    "\t\tforecolor .9 .9 .9 1\n"
    "\t\tvisible 1\n";

// The first line hides an item when tlm_cheats is "1", and the second shows it only then, so the
// two notes appear for opposite cheat states.
const char* const kCheatsHidden = "\t\tdvartest \"tlm_cheats\"\n\t\thideDvar { \"1\" }\n";
const char* const kCheatsShown = "\t\tdvartest \"tlm_cheats\"\n\t\tshowDvar { \"1\" }\n";

// SinglePlayerOnly hides the item when ui_multiplayer is "1", CheatsOnly reuses the cheats-shown
// lines, and None adds nothing.
std::string gateLines(Gate gate) {
    switch (gate) {
        case Gate::SinglePlayerOnly: return "\t\tdvartest \"ui_multiplayer\"\n\t\thideDvar { \"1\" }\n";
        case Gate::CheatsOnly: return kCheatsShown;
        case Gate::None: break;
    }
    return {};
}

// Writes two items at the same y: a decoration label text-aligned at 0, and a control of `type`
// bound to `setting`, 320 wide with its text at 170, so the value shows to the right of the label.
// `extra` becomes one more line in the control, such as a value list. Both items get the gate, so
// label and control hide together.
std::string row(std::string_view name, std::string_view label, int type, std::string_view setting,
                std::string_view extra, int y, Gate gate) {
    const std::string ys = std::to_string(y);
    const std::string gateText = gateLines(gate);
    std::string out = "\titemDef\n\t{\n\t\tname " + std::string(name) + "_label\n\t\ttype 1\n\t\ttext \"" +
                      std::string(label) + "\"\n\t\trect 0 " + ys + " 1 13\n\t\ttextalignx 0\n" + kCommon + gateText +
                      "\t\tdecoration\n\t}\n";
    out += "\titemDef\n\t{\n\t\tname " + std::string(name) + "\n\t\ttype " + std::to_string(type) +
           "\n\t\ttext \" \"\n\t\tdvar \"" + std::string(setting) + "\"\n";
    if (!extra.empty()) out += "\t\t" + std::string(extra) + "\n";
    out += "\t\trect 0 " + ys + " 320 13\n\t\ttextalignx 170\n" + kCommon + gateText +
           "\t\taction { play \"mouse_click\"; }\n\t\tmouseEnter { play \"mouse_over\"; }\n\t}\n";
    return out;
}

// `gate` is inserted as raw lines; an empty gate leaves the note always visible.
std::string note(std::string_view name, int y, std::string_view gate) {
    return "\titemDef\n\t{\n\t\tname " + std::string(name) + "\n\t\ttype 0\n\t\ttext \"@TLM_OPT_NOTE\"\n\t\trect 0 " +
           std::to_string(y) +
           " 300 13\n\t\torigin 50 120\n\t\ttextalignx 0\n\t\ttextaligny 11\n\t\ttextscale .22\n" + std::string(gate) +
           "\t\tforecolor .7 .7 .7 1\n\t\tautowrapped\n\t\tvisible 1\n\t\tdecoration\n\t}\n";
}

// The word is compared lower-cased, so `word` must be given in lower case.
bool isWord(const Command& command, size_t index, std::string_view word) {
    return command.size() > index && util::asciiLower(command[index]) == word;
}

// The last "@MENU_GAME_OPTIONS" button at x 400.
Item* findAnchor(Menu& options) {
    for (auto it = options.items.rbegin(); it != options.items.rend(); ++it) {
        Item& item = **it;
        if (item.type == 1 && util::asciiLower(item.text) == "@menu_game_options" && item.rect.x == 400) return &item;
    }
    return nullptr;
}

// An open of tlm_options or of any "options_" page counts, except the three named targets, which
// get no sibling closes.
bool opensPage(const Command& command) {
    if (command.size() < 2 || !isWord(command, 0, "open")) return false;
    const std::string target = util::asciiLower(command[1]);
    if (target == "options_graphics_defaults" || target == "options_control_defaults" ||
        target == "options_graphics_texture")
        return false;
    return target.starts_with(kSiblingPrefix) || target == kPage;
}

bool closes(const Script& script, std::string_view menu) {
    return std::any_of(script.begin(), script.end(), [&](const Command& c) {
        return c.size() >= 2 && isWord(c, 0, "close") && util::equalsIgnoreAsciiCase(c[1], menu);
    });
}

// Before each open of a page, closes of the other pages that the script does not close yet.
void closeSiblingsOnOpen(Script& script, const std::vector<std::string>& pages) {
    // Inserting before index i moves the open to i + 1, and ++i follows it. Each page is checked
    // against the whole script, so a close that is already there, or was inserted for an earlier
    // open, is not added again. {open options_graphics} with pages {tlm_options, options_graphics,
    // options_sound} becomes {close tlm_options, close options_sound, open options_graphics}.
    for (size_t i = 0; i < script.size(); ++i) {
        if (!opensPage(script[i])) continue;
        // A copy, because the inserts below can reallocate the script and leave a reference
        // dangling.
        const std::string target = script[i][1];
        for (const std::string& page : pages) {
            if (util::equalsIgnoreAsciiCase(page, target) || closes(script, page)) continue;
            script.insert(script.begin() + static_cast<std::ptrdiff_t>(i), Command{"close", page});
            ++i;
        }
    }
}

}  // namespace

// Rows are 15 apart from y 0. Single player adds cheats at 30 and key rows at 45, 60 and 75. Its
// first note at 62 shows only while the key rows are hidden, and the keys' note at 97 only while
// they show. Multiplayer gets the first two rows and one ungated note. The closing braces end the
// menuDef and the outer brace that kHeader opens.
std::string talmoraMenuSource(bool multiplayer) {
    std::string out = kHeader;
    out += row("tlm_hitmarker", "@TLM_OPT_HITMARKER", 12, "tlm_hitMarker",
               "dvarFloatList { \"@MENU_YES\" 1 \"@TLM_OPT_HITMARKER_KILL\" 2 \"@MENU_NO\" 0 }", 0, Gate::None);
    out += row("tlm_showfps", "@TLM_OPT_SHOWFPS", 11, "tlm_showFps", "", 15, Gate::None);
    if (!multiplayer) {
        out += row("tlm_cheats", "@TLM_OPT_CHEATS", 11, "tlm_cheats", "", 30, Gate::SinglePlayerOnly);
        out += row("tlm_key_fullbright", "@TLM_OPT_KEY_FULLBRIGHT", 14, "tlm_fullbright", "", 45, Gate::CheatsOnly);
        out += row("tlm_key_god", "@TLM_OPT_KEY_GOD", 14, "tlm_godmode", "", 60, Gate::CheatsOnly);
        out += row("tlm_key_noclip", "@TLM_OPT_KEY_NOCLIP", 14, "tlm_noclip", "", 75, Gate::CheatsOnly);
        out += note("tlm_note", 62, kCheatsHidden);
        out += note("tlm_note_keys", 97, kCheatsShown);
    } else {
        out += note("tlm_note", 62, "");
    }
    out += kLogButton;
    out += "}\n}\n";
    return out;
}

// Returns false without changes when options_menu or its game-options button is missing, and true
// without changes when the page already exists. It returns false after parsing if either menu
// cannot then be found.
bool addTalmoraOptions(MenuLibrary& library, bool multiplayer) {
    Menu* options = library.find(kOptionsMenu);
    if (!options) return false;
    if (library.find(kPage)) return true;
    const Item* anchor = findAnchor(*options);
    if (!anchor) return false;
    // The anchor is copied, and `options` is looked up again after parseSource, so nothing relies
    // on pointers taken before the library changed.
    const Item anchorCopy = *anchor;

    library.parseSource(talmoraMenuSource(multiplayer), "talmora/options.menu");
    options = library.find(kOptionsMenu);
    if (!options || !library.find(kPage)) return false;

    // Moves type-1 items in the anchor's column from one row below it down to y 340, opening a gap
    // for the new button. With the anchor at y 200, items at 215 to 339 move down 15, and the
    // button takes 215.
    const float y0 = anchorCopy.rect.y + kRowStep;
    for (auto& item : options->items) {
        if (item->type == 1 && item->rect.x == anchorCopy.rect.x && item->rect.y >= y0 && item->rect.y < kMoveLimitY)
            item->rect.y += kRowStep;
    }

    // The button keeps the anchor's x, size and actions; only its opens are pointed at
    // tlm_options.
    auto button = std::make_unique<Item>(anchorCopy);
    button->name = "tlm_options_button";
    button->text = "@TLM_OPT_TITLE";
    button->rect.y = y0;
    for (Command& command : button->action)
        if (command.size() >= 2 && isWord(command, 0, "open")) command[1] = std::string(kPage);
    options->items.push_back(std::move(button));

    // Holds tlm_options and every other menu whose name starts with "options_", except
    // options_menu, with the library's case and order.
    std::vector<std::string> pages = {std::string(kPage)};
    for (const auto& menu : library.menus) {
        const std::string lower = util::asciiLower(menu->name);
        if (lower.starts_with(kSiblingPrefix) && lower != kOptionsMenu) pages.push_back(menu->name);
    }
    // Runs over every item of options_menu, the new button included, so opening any page closes
    // the others.
    for (auto& item : options->items) closeSiblingsOnOpen(item->action, pages);

    // Closing the options menu also closes the page.
    options->onClose.push_back({"close", std::string(kPage)});
    return true;
}

LocalizedPairs talmoraStrings(std::string_view language) {
    static const std::vector<LocalizedRow> rows = {
        {"TLM_OPT_TITLE", "Talmora", "Talmora"},
        {"TLM_OPT_HITMARKER", "Hit marker", "Znacznik trafienia"},
        {"TLM_OPT_HITMARKER_KILL", "Red on kill", "Czerwony przy zabiciu"},
        {"TLM_OPT_CHEATS", "Cheats (single player)", "Kody (jeden gracz)"},
        {"TLM_OPT_KEY_FULLBRIGHT", "Fullbright", "Pełna jasność"},
        {"TLM_OPT_KEY_GOD", "God mode", "Tryb Boga"},
        {"TLM_OPT_KEY_NOCLIP", "Noclip (walk / fly)", "Chodzenie / latanie"},
        {"TLM_OPT_SHOWFPS", "Show FPS", "Pokaż FPS"},
        {"TLM_OPT_OPENLOGS", "Open log folder", "Otwórz folder logów"},
        {"TLM_OPT_NOTE", "These settings are Talmora additions and differ from the original game.",
         "Te ustawienia to dodatki Talmora i różnią się od oryginalnej gry."},
    };
    return localizedPairs(rows, language);
}

// Replaces two of the game's own keys only for Polish; any other language gets no pairs and keeps
// the game's texts.
LocalizedPairs talmoraStringOverrides(std::string_view language) {
    static const std::vector<LocalizedRow> rows = {
        {"MENU_STEADY_SNIPER_RIFLE", "", "Wstrzymaj oddech (snajper)"},
        {"MENU_TOGGLE_AIM_DOWN_THE_SIGHT", "", "Stałe celowanie przez przyrządy"},
    };
    return isPolish(language) ? localizedPairs(rows, language) : LocalizedPairs{};
}

}  // namespace tlm::ui
