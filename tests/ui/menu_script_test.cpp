/*
 * Tests parseScript, which splits a flat list of words into commands, and pushCommand, which
 * appends parsed words to a script. shown writes each command's words with blanks between them and
 * separates commands with " | ", so the grouping can be compared as one string.
 */
#include "ui/menu_script.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace menu_script_test {

using Words = std::vector<std::string>;

// The script's commands, each command's words joined by blanks, commands by " | ".
std::string shown(const tlm::ui::Script& script) {
    std::string out;
    for (const auto& command : script) {
        if (!out.empty()) out += " | ";
        for (size_t i = 0; i < command.size(); ++i) out += (i ? " " : "") + command[i];
    }
    return out;
}

// The cases show these rules. A known command name starts a new command, whatever its case. ";"
// ends a command, and empty commands are dropped. Braces and commas do not split. Words that a
// command still needs, such as the value of setdvar, stay with it even if they look like a command
// name. After uiScript with an unknown name, the rest of the words stay with it. A command name as
// the last word stays an argument, as the SaveGameShow case shows.
TEST(MenuScript, WordsBecomeCommands) {
    const struct {
        Words words;
        std::string commands;
    } cases[] = {
        {{"open", "a", "close", "b"}, "open a | close b"},
        {{"setdvar", "x", "1", "open", "m"}, "setdvar x 1 | open m"},
        {{"exec", "a", "b"}, "exec a b"},
        {{"Open", "Menu", "SHOW", "item"}, "Open Menu | SHOW item"},
        {{"uiScript", "startserver", "close", "createserver"}, "uiScript startserver | close createserver"},
        {{"uiScript", "joinServer", "5"}, "uiScript joinServer 5"},
        {{"uiScript", "someother", "open", "m"}, "uiScript someother open m"},
        {{"uiScript"}, "uiScript"},
        {{";", ";"}, ""},
        {{}, ""},
        {{"play", "mouse_click", ";", "close", "createserver_serversettings", ";", "open", "some_menu"},
         "play mouse_click | close createserver_serversettings | open some_menu"},
        {{"open", "a", ";", ";", "close", "b", ";"}, "open a | close b"},
        {{"setcolor", "1", "open", "m"}, "setcolor 1 open m"},
        {{"open", "a", "hide", "b", "show", "c", "setdvar", "x", "y", "play", "s"},
         "open a | hide b | show c | setdvar x y | play s"},
        {{"open", "a", "{", "close", "b", "}"}, "open a { close b }"},
        {{"open", "a", ",", "close", "b"}, "open a , close b"},
        {{"close"}, "close"},
        {{"setdvar", "x", "open", "m"}, "setdvar x open m"},
        {{"open", "a", "savegamehide", "b", "SaveGameShow"}, "open a | savegamehide b SaveGameShow"},
    };
    for (const auto& c : cases) {
        std::string words;
        for (const auto& w : c.words) words += w + " ";
        EXPECT_EQ(shown(tlm::ui::parseScript(c.words)), c.commands) << words;
    }
}

// Each of the 28 names, with its first letter made upper case, must start a second command after
// "close m". The letter is upper-cased by arithmetic, which works only if every name starts with a
// lowercase a to z.
TEST(MenuScript, EveryCommandNameEndsAFixedCommand) {
    ASSERT_EQ(tlm::ui::kCommandNames.size(), 28u);
    for (const auto name : tlm::ui::kCommandNames) {
        const std::string upper(1, static_cast<char>(name[0] - 'a' + 'A'));
        const Words words = {"close", "m", upper + std::string(name.substr(1)), "x"};
        EXPECT_EQ(tlm::ui::parseScript(words).size(), 2u) << name;
    }
}

// The added words are parsed into two commands of their own rather than joined to "open a".
TEST(MenuScript, PushCommandAppends) {
    tlm::ui::Script script = {{"open", "a"}};
    tlm::ui::pushCommand(script, {"show", "b", "hide", "c"});
    EXPECT_EQ(shown(script), "open a | show b | hide c");
}

}  // namespace menu_script_test
