/*
 * Runs parsed menu scripts against a MenuEnv whose callbacks are all optional. runScript walks a
 * script's commands, and runCommand picks the handler from the lower-cased command name; a command
 * whose callback is unset does nothing. MenuStack::runItem wraps each run: it bounds nesting and
 * points scriptMenu at the running menu, so names in commands resolve there. runItemAction also
 * sets env.itemDvar to the item's dvar for the run, which the openforgametype and closeforgametype
 * commands read.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "ui/menu_stack.hpp"
#include "util/ascii.hpp"

namespace tlm::ui {

namespace {

// conditionHolds picks the comparison by whether the name contains "int" or "float"; the two
// string forms contain neither, so they compare text.
constexpr std::array<std::string_view, 6> kConditionalExecs = {
    "execondvarintvalue",    "execondvarstringvalue",    "execondvarfloatvalue",
    "execnowondvarintvalue", "execnowondvarstringvalue", "execnowondvarfloatvalue",
};

// With no getSetting callback every setting reads as empty text.
std::string setting(const MenuEnv& env, const std::string& name) {
    return env.getSetting ? env.getSetting(name) : std::string();
}

void call(const std::function<void(const std::string&)>& slot, const std::string& text) {
    if (slot) slot(text);
}

// "toggle <setting>" flips the setting between "0" and "1"; anything else is console text.
void exec(const std::string& text, MenuEnv& env) {
    // Finds the first word and the start of the second. When the text has one word, firstEnd and
    // second are npos, so it goes to execText whole.
    const size_t first = text.find_first_not_of(" \t\n\v\f\r");
    const size_t firstEnd = text.find_first_of(" \t\n\v\f\r", first);
    const size_t second = text.find_first_not_of(" \t\n\v\f\r", firstEnd);
    if (first != std::string::npos && second != std::string::npos &&
        util::asciiLower(text.substr(first, firstEnd - first)) == "toggle") {
        // Only the word after "toggle" names the setting; later words are ignored. For "toggle
        // r_x" with r_x at "0.5", the value is nonzero, so it becomes "0"; at "0" or unset it
        // becomes "1".
        const std::string name = text.substr(second, text.find_first_of(" \t\n\v\f\r", second) - second);
        const bool set = util::textToFloat(setting(env, name)) != 0;
        if (env.setSetting) env.setSetting(name, set ? "0" : "1");
        return;
    }
    call(env.execText, text);
}

// Integer forms compare the parsed ints, and float forms allow a difference below 0.00001 ("0.5"
// matches "0.500001"). String forms ignore ASCII case.
bool conditionHolds(const std::string& command, const std::string& value, const std::string& wanted) {
    if (command.find("int") != std::string::npos) return util::textToInt(value) == util::textToInt(wanted);
    if (command.find("float") != std::string::npos) {
        return std::fabs(static_cast<double>(util::textToFloat(value)) - static_cast<double>(util::textToFloat(wanted))) <
               0.00001;
    }
    return util::equalsIgnoreAsciiCase(value, wanted);
}

// When inGame is provided it decides; otherwise the command only acts while the setting cl_paused
// parses to a nonzero int. A menu name is still required.
void ingameClose(const Command& words, MenuEnv& env) {
    if (env.inGame) {
        if (!env.inGame()) return;
    } else if (!env.getSetting || util::textToInt(env.getSetting("cl_paused")) == 0) {
        return;
    }
    if (words.size() < 2) return;
    // In multiplayer only the named menu closes. Otherwise the game unpauses and every menu
    // closes, whatever the name.
    if (env.isMultiplayer && env.isMultiplayer()) {
        call(env.close, words[1]);
        return;
    }
    if (env.setSetting) env.setSetting("cl_paused", "0");
    if (env.closeAll) env.closeAll();
}

// runCommand only gets here with at least two words, so words[1] exists.
void uiScript(const Command& words, MenuEnv& env) {
    const std::string name = util::asciiLower(words[1]);
    const bool openForm = name == "openmenuondvar" || name == "openmenuondvarnot";
    const bool closeForm = name == "closemenuondvar" || name == "closemenuondvarnot";
    // Takes setting, value and menu. For example, "uiScript openMenuOnDvar ui_x 1 foo" opens foo
    // when ui_x is "1" in any case. The "not" forms act when the values differ.
    if (words.size() >= 5 && (openForm || closeForm)) {
        const bool equal = util::asciiLower(setting(env, words[2])) == util::asciiLower(words[3]);
        if (equal != name.ends_with("not")) call(openForm ? env.open : env.close, words[4]);
        return;
    }
    if (words.size() >= 3 && name == "update") {
        const std::string update = util::asciiLower(words[2]);
        if (!env.setSetting) return;
        if (update == "ui_setname") {
            env.setSetting("name", setting(env, "ui_Name"));
        } else if (update == "ui_getname") {
            env.setSetting("ui_Name", setting(env, "name"));
        } else if (update == "ui_mousepitch") {
            // A nonzero ui_mousePitch selects the inverted pitch value.
            env.setSetting("m_pitch", util::textToFloat(setting(env, "ui_mousePitch")) != 0 ? "-0.022" : "0.022");
        }
        return;
    }
    // Any other sub-command, including "update" with too few words, goes to env.uiScript
    // lower-cased, with the words after it.
    if (env.uiScript) env.uiScript(name, std::vector<std::string>(words.begin() + 2, words.end()));
}

void runCommand(const Command& words, const std::string& menuName, MenuEnv& env) {
    const std::string name = util::asciiLower(words[0]);
    const size_t n = words.size();
    // nextlevel and ingameclose run before the two-word check; every other command needs an
    // argument.
    if (name == "nextlevel") {
        call(env.execText, "nextlevel");
    } else if (name == "ingameclose") {
        ingameClose(words, env);
    } else if (n < 2) {
        return;
    } else if (name == "open") {
        call(env.open, words[1]);
    } else if (name == "close") {
        call(env.close, words[1]);
    } else if (name == "ingameopen") {
        if (env.setSetting) env.setSetting("cl_paused", "1");
        call(env.open, words[1]);
    } else if (name == "show" || name == "hide") {
        if (env.setVisible) env.setVisible(words[1], name == "show");
    } else if (name == "setfocus") {
        call(env.setFocus, words[1]);
    } else if (name == "setfocusbydvar") {
        call(env.setFocusByDvar, words[1]);
    } else if (name == "setdvar") {
        if (n >= 3 && env.setSetting) env.setSetting(words[1], words[2]);
    } else if (name == "exec" || name == "execnow") {
        // Only the first argument is executed; extra words are dropped.
        exec(words[1], env);
    } else if (name == "play") {
        call(env.playSound, words[1]);
    } else if (name == "fadein" || name == "fadeout") {
        if (env.fade) env.fade(words[1], name == "fadeout");
    } else if (name == "setitemcolor") {
        // Needs the item name, the colour field (lower-cased here, since setItemColor matches
        // lower-case names) and four channel values.
        if (n < 7 || !env.setItemColor) return;
        const Color color{util::textToFloat(words[3]), util::textToFloat(words[4]), util::textToFloat(words[5]),
                          util::textToFloat(words[6])};
        env.setItemColor(words[1], util::asciiLower(words[2]), color);
    } else if (name == "openforgametype" || name == "closeforgametype") {
        const std::string value = env.itemDvar.empty() ? std::string() : setting(env, env.itemDvar);
        std::string target = words[1];
        // Only the first "%s" is replaced. For example, "menu_%s" with the item's dvar at "dm"
        // opens "menu_dm"; with no item dvar it opens "menu_".
        if (const size_t at = target.find("%s"); at != std::string::npos) target.replace(at, 2, value);
        call(name == "openforgametype" ? env.open : env.close, target);
    } else if (std::find(kConditionalExecs.begin(), kConditionalExecs.end(), name) != kConditionalExecs.end()) {
        if (n >= 4 && conditionHolds(name, setting(env, words[1]), words[2])) call(env.execText, words[3]);
    } else if (name == "scriptmenuresponse") {
        if (env.menuResponse) env.menuResponse(menuName, words[1]);
    } else if (name == "savegameshow" || name == "savegamehide") {
        const bool exists = env.lastSaveExists && env.lastSaveExists();
        // savegameshow shows the items when a last save exists; savegamehide shows them when none
        // exists.
        if (env.setVisible) env.setVisible(words[1], name == "savegameshow" ? exists : !exists);
    } else if (name == "uiscript") {
        uiScript(words, env);
    }
}

}  // namespace

// Empty commands are skipped, so runCommand can always read words[0].
void runScript(const Script& script, const std::string& menuName, MenuEnv& env) {
    for (const Command& command : script) {
        if (!command.empty()) runCommand(command, menuName, env);
    }
}

void MenuStack::runItem(const Menu& menu, const Script& script) {
    // Runs nested deeper than kMaxScriptDepth are dropped. The outermost run refills the
    // allowance, and each nested run takes one from it, so one outer run allows kMaxNestedRuns
    // nested runs in all.
    if (script.empty() || scriptDepth_ >= kMaxScriptDepth) return;
    if (scriptDepth_ == 0) {
        nestedRunsLeft_ = kMaxNestedRuns;
    } else if (nestedRunsLeft_-- <= 0) {
        return;
    }
    // The destructor puts back the previous scriptMenu and depth, even when the script leaves by
    // an exception. Commands that open or close other menus run their scripts nested inside this
    // one.
    struct Restore {
        MenuStack& stack;
        const Menu* menu;
        ~Restore() {
            stack.scriptMenu = menu;
            --stack.scriptDepth_;
        }
    };
    const Restore restore{*this, scriptMenu};
    ++scriptDepth_;
    scriptMenu = &menu;
    runScript(script, menu.name, env);
}

void MenuStack::runItemAction(const Menu& menu, const Item& item) {
    struct Restore {
        MenuEnv& env;
        std::string itemDvar;
        ~Restore() { env.itemDvar = std::move(itemDvar); }
    };
    // Saves the outer item's dvar and restores it afterwards, so a nested action does not leave
    // its own dvar behind.
    const Restore restore{env, env.itemDvar};
    env.itemDvar = item.dvar;
    runItem(menu, item.action);
}

// A key with no translation, or with no translate callback, shows as itself. Only the first two
// keys appear: {"A","B"} without translate gives "A KEY_OR B", and no keys gives the text for
// "KEY_UNBOUND".
std::string keyBindingLabel(const std::vector<std::string>& keys,
                            const std::function<std::optional<std::string>(const std::string&)>& translate) {
    const auto text = [&](const std::string& key) {
        std::optional<std::string> translated = translate ? translate(key) : std::nullopt;
        return translated ? *translated : key;
    };
    if (keys.empty()) return text("KEY_UNBOUND");
    std::string label = text(keys[0]);
    if (keys.size() >= 2) label += " " + text("KEY_OR") + " " + text(keys[1]);
    return label;
}

}  // namespace tlm::ui
