/*
 * Supplies the create-server extension: the seven weapon classes, bot count and skill, the
 * settings that record which classes are allowed, and how those settings become server settings.
 * It also provides the extension's localized texts and the menu text that shows them. The setting
 * for each class is kAllowPrefix plus the class name, read by allowed. weaponList,
 * applyWeaponClasses, initDefaults and the menu rows all derive it from weaponClasses. menuSource
 * builds its menu text once from the same table, so a class added there gets its own row.
 */
#include "ui/mp_ext.hpp"

#include <algorithm>

#include "util/ascii.hpp"

namespace tlm::ui::mpext {

namespace {

// One setting per class, e.g. "ui_tlm_allow_smg"; the menu rows bind to the same names.
const std::string kAllowPrefix = "ui_tlm_allow_";
constexpr std::string_view kGrenades = "grenades";
constexpr int kMaxBotSkill = 3;

// Unset or non-zero: allowed.
bool allowed(const SettingGet& get, std::string_view name) {
    const std::string value = get(kAllowPrefix + std::string(name));
    // An unset setting counts as allowed, so every class is on before initDefaults runs; any text
    // that parses to 0 turns it off.
    return value.empty() || util::textToFloat(value) != 0.0f;
}

void setDefault(const SettingGet& get, const SettingSet& set, const std::string& name, const std::string& value) {
    // Only empty values are filled, so values that are already set stay.
    if (get(name).empty()) set(name, value);
}

// One itemDef block of the menu text, its lines two tabs deep.
std::string itemBlock(const std::vector<std::string>& lines) {
    // Items sit two tabs deep and their lines three, inside the menuDef that menuHead opens.
    std::string out = "\t\titemDef\n\t\t{\n";
    for (const std::string& line : lines) out += "\t\t\t" + line + "\n";
    return out + "\t\t}\n";
}

// The head lines of one of the two menus.
std::string menuHead(std::string_view name, std::string_view rect) {
    // Opens a menuDef without its closing brace; its onEsc closes createserver.
    return "\tmenuDef\n\t{\n\t\tname \"" + std::string(name) +
           "\"\n\t\tfullscreen 0\n\t\tfocusColor 0.98 0.827 0.58 1\n\t\trect " + std::string(rect) +
           "\n\t\tvisible 1\n\t\tonEsc { close createserver; }\n";
}

// A label item and its control item.
std::string settingRow(const std::string& name, std::string_view label, int y, int type, std::string_view setting,
                       std::string_view values) {
    const std::string ys = std::to_string(y);
    // The label is a decoration. The control spans x 50 to 370 and draws its value 170 in, to the
    // right of the 160-wide label.
    std::string out = itemBlock({"name \"" + name + "_label\"", "text \"" + std::string(label) + "\"", "type 1",
                                 "decoration", "rect 50 " + ys + " 160 13", "textaligny 11", "textscale .25",
                                 "textstyle 3", "forecolor .9 .9 .9 1", "visible 1"});
    std::vector<std::string> control = {"name \"" + name + "\"", "text \" \"", "type " + std::to_string(type),
                                        "dvar \"" + std::string(setting) + "\""};
    // An empty `values` adds no line.
    if (!values.empty()) control.emplace_back(values);
    control.push_back("rect 50 " + ys + " 320 13");
    for (const char* line : {"textalignx 170", "textaligny 11", "textscale .25", "textstyle 3", "forecolor .9 .9 .9 1",
                             "visible 1", "mouseEnter { play \"mouse_over\"; }", "action { play \"mouse_click\"; }"})
        control.emplace_back(line);
    return out + itemBlock(control);
}

std::string buildMenuSource() {
    // Both menus sit inside one outer brace pair; the "\t}" before the second head closes the
    // first menuDef.
    std::string out = "{\n" + menuHead("tlm_createserver_extbutton", "0 415 640 100");
    // The button closes the gametype's settings menu and the server settings menu before it opens
    // the extension menu.
    out += itemBlock({"name \"tlm_button_ext\"", "text \"@TLM_BOTS_WEAPONS\"", "type 1", "dvar \"ui_netGametypeName\"",
                      "rect 400 0 130 22", "textalignx 0", "textaligny 18", "textscale .35", "textstyle 3",
                      "forecolor .9 .9 .9 1", "visible 1", "mouseEnter { play \"mouse_over\"; }",
                      "action { play \"mouse_click\"; closeForGameType \"settings_%s\"; "
                      "close createserver_serversettings; open tlm_createserver_ext; }"});
    out += "\t}\n" + menuHead("tlm_createserver_ext", "0 2 370 400");
    out += itemBlock({"name \"tlm_heading\"", "text \"@TLM_BOTS_WEAPONS_TITLE\"", "type 1", "decoration",
                      "rect 52.5 105 265 10", "textalign 1", "textalignx 132", "textaligny 10", "textscale .35",
                      "forecolor .75 .75 .75 1", "visible 1"});
    // The bot choices skip 9, 11, 13 and 14, but botCount takes any number the setting holds.
    out += settingRow("tlm_bots", "@TLM_BOTS", 120, 12, "ui_tlm_bots",
                      "dvarFloatList { \"0\" 0 \"1\" 1 \"2\" 2 \"3\" 3 \"4\" 4 \"5\" 5 \"6\" 6 \"7\" 7 \"8\" 8 "
                      "\"10\" 10 \"12\" 12 \"15\" 15 }");
    out += settingRow("tlm_botskill", "@TLM_BOT_SKILL", 135, 12, "ui_tlm_botskill",
                      "dvarFloatList { \"@TLM_SKILL_EASY\" 0 \"@TLM_SKILL_MEDIUM\" 1 \"@TLM_SKILL_HARD\" 2 "
                      "\"@TLM_SKILL_VETERAN\" 3 }");
    // Class rows start below the skill row and step 15, so the seven rows run from y 158 to 248.
    int y = 158;
    for (const WeaponClass& c : weaponClasses()) {
        const std::string name(c.name);
        out += settingRow("tlm_allow_" + name, c.label, y, 11, kAllowPrefix + name, "");
        y += 15;
    }
    return out + "\t}\n}\n";
}

}  // namespace

const std::vector<WeaponClass>& weaponClasses() {
    // Static, so the returned reference and the string_views stay valid for the program.
    // applyWeaponClasses treats the entry named "grenades" apart.
    static const std::vector<WeaponClass> classes = {
        {"rifle", "@TLM_CLASS_RIFLE"}, {"bolt", "@TLM_CLASS_BOLT"},       {"smg", "@TLM_CLASS_SMG"},
        {"sniper", "@TLM_CLASS_SNIPER"}, {"mg", "@TLM_CLASS_MG"},         {"shotgun", "@TLM_CLASS_SHOTGUN"},
        {"grenades", "@TLM_CLASS_GRENADES"},
    };
    return classes;
}

std::string weaponList(const SettingGet& get) {
    std::string list;
    for (const WeaponClass& c : weaponClasses()) {
        // Grenades are included here, unlike in the tlm_weaponclasses list.
        if (!allowed(get, c.name)) continue;
        if (!list.empty()) list += ',';
        list += c.name;
    }
    return list;
}

void applyWeaponClasses(const SettingGet& get, const SettingSet& set) {
    // When no class besides grenades is allowed, tlm_weaponclasses gets "none" rather than an
    // empty value.
    std::string list;
    for (const WeaponClass& c : weaponClasses()) {
        const bool on = allowed(get, c.name);
        // Grenades drive two separate settings instead of joining the list.
        if (c.name == kGrenades) {
            set("scr_allow_fraggrenades", on ? "1" : "0");
            set("scr_allow_smokegrenades", on ? "1" : "0");
        } else if (on) {
            if (!list.empty()) list += ',';
            list += c.name;
        }
    }
    set("tlm_weaponclasses", list.empty() ? "none" : list);
}

void initDefaults(const SettingGet& get, const SettingSet& set) {
    for (const WeaponClass& c : weaponClasses()) setDefault(get, set, kAllowPrefix + std::string(c.name), "1");
    setDefault(get, set, "ui_tlm_bots", "0");
    setDefault(get, set, "ui_tlm_botskill", "1");
}

int botCount(const SettingGet& get) {
    // A negative bot count becomes 0, and an unset sv_maxclients sets no cap. E.g. 15 bots with
    // sv_maxclients 8 gives 7, and a maxclients of 1 or less gives 0.
    const int bots = std::max(0, util::textToInt(get("ui_tlm_bots")));
    const std::string maxClients = get("sv_maxclients");
    if (maxClients.empty()) return bots;
    const int slots = util::textToInt(maxClients);
    return std::min(bots, slots <= 1 ? 0 : slots - 1);
}

// Out-of-range skills are clamped, e.g. 5 gives 3 and -1 gives 0.
int botSkill(const SettingGet& get) { return std::clamp(util::textToInt(get("ui_tlm_botskill")), 0, kMaxBotSkill); }

LocalizedPairs localizedStrings(std::string_view language) {
    // Each row holds the key without "@", then the English and the Polish text; the rows go to
    // localizedPairs with `language`.
    static const std::vector<LocalizedRow> rows = {
        {"TLM_BOTS_WEAPONS", "Bots & weapons", "Boty i broń"},
        {"TLM_BOTS_WEAPONS_TITLE", "Bots & weapons (talmora)", "Boty i broń (talmora)"},
        {"TLM_BOTS", "Bots:", "Boty:"},
        {"TLM_BOT_SKILL", "Bot skill:", "Poziom botów:"},
        {"TLM_SKILL_EASY", "Easy", "Łatwy"},
        {"TLM_SKILL_MEDIUM", "Medium", "Średni"},
        {"TLM_SKILL_HARD", "Hard", "Trudny"},
        {"TLM_SKILL_VETERAN", "Veteran", "Weteran"},
        {"TLM_CLASS_RIFLE", "Semi-auto rifles:", "Karabiny samopowtarzalne:"},
        {"TLM_CLASS_BOLT", "Bolt-action rifles:", "Karabiny powtarzalne:"},
        {"TLM_CLASS_SMG", "Submachine guns:", "Pistolety maszynowe:"},
        {"TLM_CLASS_SNIPER", "Sniper rifles:", "Karabiny snajperskie:"},
        {"TLM_CLASS_MG", "Automatic rifles / MG:", "Karabiny automatyczne:"},
        {"TLM_CLASS_SHOTGUN", "Shotgun:", "Strzelba:"},
        {"TLM_CLASS_GRENADES", "Grenades:", "Granaty:"},
        {"TLM_ERR_NO_WEAPON",
         "Allow at least one weapon class besides grenades. With no weapon to choose, nobody could join the game.",
         "Zezwól na co najmniej jedną klasę broni poza granatami. Bez broni do wyboru nikt nie mógłby dołączyć do gry."},
        {"TLM_ERR_NATION_WEAPON",
         "Every nation needs a weapon to choose. Allow more weapon classes (for example rifles, submachine guns or "
         "sniper rifles).",
         "Każda nacja musi mieć broń do wyboru. Zezwól na więcej klas broni (na przykład karabiny, pistolety "
         "maszynowe lub karabiny snajperskie)."},
    };
    return localizedPairs(rows, language);
}

const char* menuSource() {
    // Built on the first call; the static string keeps the returned pointer valid for later calls.
    static const std::string source = buildMenuSource();
    return source.c_str();
}

}  // namespace tlm::ui::mpext
