/*
 * Checks the script menu builtins on a level-script fixture: precaching menu names, opening and
 * closing them on the player, freezing controls, and turning menu responses into notifies that a
 * waiting script thread receives. Each test runs script text, sometimes with a chosen self, and
 * then inspects the world's UI state, the client commands queued by the run, or the error it
 * raised.
 */
#include "level_script.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tlm::game;
using tlm::script::Value;
using tlm::test::Commands;

namespace {

class MenuTest : public tlm::test::LevelScriptTest {};

TEST_F(MenuTest, PrecacheKeepsTheFirstSpellingAndOpenFindsAnyCase) {
    // The two "Briefing" spellings differ only by case, so the second is dropped and list order
    // follows first appearance.
    run("precachemenu(\"Briefing\"); precachemenu(\"briefing\"); precachemenu(\"map\"); precachemenu(\"Pause\");");
    EXPECT_EQ(world->ui.precachedMenus, (std::vector<std::string>{"Briefing", "map", "Pause"}));

    // "BRIEFING" matches index 0 and "pause" matches index 2. The no-mouse variant adds a second
    // argument of 1, and closemenu sends empty arguments.
    run("self openmenu(\"BRIEFING\"); self openmenunomouse(\"pause\"); self closemenu();", playerValue());
    EXPECT_EQ(lastError(), "(no error)");
    EXPECT_EQ(takeCommands(), (Commands{{"popupopen", "0"}, {"popupopen", "2 1"}, {"popupclose", ""}}));
}

TEST_F(MenuTest, AtMostThirtyTwoMenus) {
    std::string script;
    for (int i = 0; i < 32; ++i) script += "precachemenu(\"menu" + std::to_string(i) + "\");\n";
    // "MENU31" repeats "menu31" under the case-insensitive match, so a full list accepts it
    // without error.
    run(script + "precachemenu(\"MENU31\");");
    EXPECT_EQ(lastError(), "(no error)");
    EXPECT_EQ(world->ui.precachedMenus.size(), 32u);
    run("precachemenu(\"one_more\");");
    EXPECT_TRUE(failedWith("Too many menus precached. Max allowed menus is 32"));
    EXPECT_EQ(world->ui.precachedMenus.size(), 32u);
}

TEST_F(MenuTest, OpenFailures) {
    Entity* thing = world->spawnEntity("script_model");
    run("precachemenu(\"known\");");
    // A non-player entity is named by its number, while a self that is not an object at all is
    // reported as entity -1.
    const std::pair<Value, std::string> cases[] = {
        {playerValue(), "Menu 'unknown' was not precached"},
        {Value(thing->object), "entity " + std::to_string(thing->number) + " is not a player"},
        {Value(int32_t{3}), "entity -1 is not a player"},
    };
    for (const auto& [self, message] : cases) {
        // Clears the captured lines so that each case is judged only by the output of its own run.
        lines.clear();
        run("self openmenu(\"unknown\");", self);
        EXPECT_TRUE(failedWith(message)) << lastError();
    }
    lines.clear();
    run("self closemenu();", Value(thing->object));
    EXPECT_TRUE(failedWith("is not a player"));
    // An undefined self leaves the freeze flag unset and queues no command.
    run("self freezecontrols(1);", Value());
    EXPECT_FALSE(world->ui.controlsFrozen);
    EXPECT_TRUE(takeCommands().empty());
}

TEST_F(MenuTest, FreezeControls) {
    run("self freezecontrols(1);", playerValue());
    EXPECT_TRUE(world->ui.controlsFrozen);
    run("self freezecontrols(0);", playerValue());
    EXPECT_FALSE(world->ui.controlsFrozen);
}

TEST_F(MenuTest, ResponsesReachThePlayer) {
    run("precachemenu(\"a\"); precachemenu(\"b\");");
    run("self waittill(\"menuresponse\", menu, response); level.got = menu + \"/\" + response;\n"
        "self waittill(\"menuresponse\", menu, response); level.got2 = menu + \"/\" + response;",
        playerValue());
    // Index 1 names the second precached menu, "b". drainReady lets the woken thread reach its
    // assignment.
    world->menuResponse(1, "go");
    world->vm.drainReady();
    EXPECT_TRUE(world->vm.level->get("got") == Value("b/go"));
    // An index past the two precached menus gives an empty menu name, so the response arrives as
    // "/late".
    world->menuResponse(5, "late");
    world->vm.drainReady();
    EXPECT_TRUE(world->vm.level->get("got2") == Value("/late"));

    world->player = nullptr;
    world->menuResponse(0, "nobody");  // without a player nothing happens
}

}  // namespace
