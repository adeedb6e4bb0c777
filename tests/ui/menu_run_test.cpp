/*
 * Tests runScript against FakeMenuEnv in one table. Each case sets up settings, the item dvar, the
 * inGame slot and multiplayer, runs a script owned by "owner" and compares the calls the env
 * records. Two more tests check that an env with every slot empty raises no exception, and that
 * keyBindingLabel builds key labels with and without a translator.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/client/fake_menu_env.hpp"
#include "ui/menu_stack.hpp"

namespace menu_run_test {

using Calls = std::vector<std::string>;
using Settings = std::map<std::string, std::string>;

TEST(MenuRun, Commands) {
    struct Case {
        tlm::ui::Script script;
        Calls expected;
        Settings settings = {};
        std::string itemDvar = {};
        std::optional<bool> inGame = false;  // none: the slot is empty
        bool multiplayer = false;
    };
    // The cases show these rules. Command names match regardless of case, and a command without
    // its needed words does nothing. Toggling a 0.5 setting gives 0, and toggling an unset one
    // gives 1. Float checks accept 1.000001 as equal to 1 but reject 1.0001. An int operand too
    // large for an int matches 2147483647. Dvar string checks ignore case. An unknown uiscript
    // passes through with its name in lowercase. For ingameclose, when the inGame slot is empty,
    // the paused setting decides whether the game is unpaused and every menu closed.
    const Case cases[] = {
        {{{"OPEN", "Menu"}}, {"open Menu"}},
        {{{"open"}, {}, {"close", "a"}}, {"close a"}},
        {{{"ingameopen", "m"}}, {"set cl_paused 1", "open m"}},
        {{{"show", "a"}, {"Hide", "g"}}, {"setVisible a 1", "setVisible g 0"}},
        {{{"setfocus", "x"}, {"setfocusbydvar", "ui_x"}}, {"setFocus x", "setFocusByDvar ui_x"}},
        {{{"setdvar", "x"}}, {}},
        {{{"setdvar", "x", "Two Words"}}, {"set x Two Words"}},
        {{{"exec", "toggle x"}}, {"set x 0"}, {{"x", "0.5"}}},
        {{{"execnow", "toggle  x  y"}}, {"set x 1"}},
        {{{"exec", "toggle"}}, {"exec toggle"}},
        {{{"exec", "say hi"}}, {"exec say hi"}},
        {{{"play", "click"}}, {"play click"}},
        {{{"fadein", "a"}, {"fadeout", "b"}}, {"fade a in", "fade b out"}},
        {{{"setitemcolor", "a", "ForeColor", "1", "0.5", "0", "1"}}, {"setItemColor a forecolor 1 0.5 0 1"}},
        {{{"setitemcolor", "a", "forecolor", "1", "0.5", "0"}}, {}},
        {{{"execondvarfloatvalue", "x", "1", "hit"}}, {"exec hit"}, {{"x", "1.000001"}}},
        {{{"execondvarfloatvalue", "x", "1", "hit"}}, {}, {{"x", "1.0001"}}},
        {{{"execnowondvarstringvalue", "x", "Yes", "hit"}}, {"exec hit"}, {{"x", "yes"}}},
        {{{"execondvarintvalue", "x", "99999999999", "hit"}}, {"exec hit"}, {{"x", "2147483647"}}},
        {{{"execondvarintvalue", "x", "2", "hit"}}, {}, {{"x", "3"}}},
        {{{"execondvarintvalue", "x", "2"}}, {}, {{"x", "2"}}},
        {{{"openforgametype", "settings_%s"}}, {"open settings_dm"}, {{"ui_gametype", "dm"}}, "ui_gametype"},
        {{{"openforgametype", "settings_%s"}}, {"open settings_"}, {{"ui_gametype", "dm"}}},
        {{{"closeforgametype", "plain"}}, {"close plain"}},
        {{{"scriptmenuresponse", "autoassign"}}, {"response owner autoassign"}},
        {{{"savegameshow", "load"}, {"savegamehide", "new"}}, {"setVisible load 0", "setVisible new 1"}},
        {{{"nextlevel"}, {"restarthide"}}, {"exec nextlevel"}},
        {{{"uiscript", "update", "ui_setname"}}, {"set name Bob"}, {{"ui_Name", "Bob"}}},
        {{{"uiscript", "Update", "UI_GetName"}}, {"set ui_Name Ann"}, {{"name", "Ann"}}},
        {{{"uiscript", "update", "ui_mousepitch"}}, {"set m_pitch -0.022"}, {{"ui_mousePitch", "1"}}},
        {{{"uiscript", "update", "ui_mousepitch"}}, {"set m_pitch 0.022"}},
        {{{"uiscript", "update", "ui_other"}}, {}},
        {{{"uiscript", "StartServer", "A", "b"}}, {"uiScript startserver A b"}},
        {{{"uiscript", "openMenuOnDvar", "x", "V", "m"}}, {"open m"}, {{"x", "v"}}},
        {{{"uiscript", "openmenuondvarnot", "x", "v", "m"}}, {}, {{"x", "V"}}},
        {{{"uiscript", "closemenuondvar", "x", "v", "m"}}, {"close m"}, {{"x", "v"}}},
        {{{"uiscript", "closemenuondvarnot", "x", "v", "m"}}, {"close m"}},
        {{{"setcolor", "a", "1", "1", "1", "1"}, {"setbackground", "x"}, {"transition", "a", "b"}, {"orbit", "a"},
          {"playlooped", "x"}, {"closeforallgametypes", "x"}, {"setlocalvarbool", "x", "1"}, {"statclearperknew", "1"}},
         {}},
        {{{"ingameclose", "m"}}, {"close m"}, {}, {}, true, true},
        {{{"ingameclose", "m"}}, {"set cl_paused 0", "closeAll"}, {}, {}, true, false},
        {{{"ingameclose", "m"}}, {}, {{"cl_paused", "1"}}, {}, false, true},
        {{{"ingameclose", "m"}}, {"set cl_paused 0", "closeAll"}, {{"cl_paused", "1"}}, {}, std::nullopt, false},
        {{{"ingameclose", "m"}}, {}, {}, {}, std::nullopt, false},
        {{{"ingameclose"}}, {}, {}, {}, true, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        tlm::test::FakeMenuEnv fake;
        fake.settings = c.settings;
        fake.env.itemDvar = c.itemDvar;
        // With no value, the slot itself is cleared, which differs from setting inGame to false.
        if (c.inGame) {
            fake.inGame = *c.inGame;
        } else {
            fake.env.inGame = nullptr;
        }
        fake.isMultiplayer = c.multiplayer;
        tlm::ui::runScript(c.script, "owner", fake.env);
        // Every script in the table has at least one command, so front() is never called on an
        // empty container.
        EXPECT_EQ(fake.calls, c.expected) << "case " << i << ": " << c.script.front().front();
    }
}

TEST(MenuRun, EmptySlotsAreSkipped) {
    // A default MenuEnv leaves every slot empty. The script covers commands that would use those
    // slots, and running it must not throw.
    tlm::ui::MenuEnv empty;
    const tlm::ui::Script script = {{"open", "a"},          {"exec", "toggle x"},    {"uiscript", "update", "ui_setname"},
                                    {"ingameclose", "m"},   {"savegameshow", "a"},   {"execondvarintvalue", "x", "0", "y"},
                                    {"uiscript", "x", "y"}, {"scriptmenuresponse", "r"}};
    EXPECT_NO_THROW(tlm::ui::runScript(script, "m", empty));
}

TEST(MenuRun, KeyBindingLabel) {
    // translate returns nullopt for unknown keys, so SPACE and ENTER keep their names.
    const std::map<std::string, std::string> texts{{"KEY_UNBOUND", "Unbound"}, {"KEY_OR", "or"}, {"MOUSE1", "Mouse 1"}};
    const std::function<std::optional<std::string>(const std::string&)> translate = [&](const std::string& key) {
        const auto found = texts.find(key);
        return found == texts.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    struct Case {
        std::vector<std::string> keys;
        bool translated;
        const char* label;
    };
    // No keys gives the translated KEY_UNBOUND. Of three keys only the first two appear, joined by
    // the translated KEY_OR. With an empty function nothing is translated and the raw names are
    // kept.
    const Case cases[] = {
        {{}, true, "Unbound"},
        {{}, false, "KEY_UNBOUND"},
        {{"MOUSE1"}, true, "Mouse 1"},
        {{"MOUSE1", "SPACE", "ENTER"}, true, "Mouse 1 or SPACE"},
        {{"MOUSE1", "SPACE"}, false, "MOUSE1 KEY_OR SPACE"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tlm::ui::keyBindingLabel(c.keys, c.translated ? translate : std::function<std::optional<std::string>(const std::string&)>()), c.label) << c.label;
    }
}

}  // namespace menu_run_test
