/*
 * Checks the objective builtins on the campaign's objective slots, indexed 0 to 15. Each slot
 * keeps a state, text, icon, ring flag, change time and eight positions. The tests drive
 * objective_add, state, string, current, position, ring and delete from script, then compare slot
 * contents and the client commands each call queues, including what happens when a call fails.
 * getkeybinding is also checked against the campaign's key bindings.
 */
#include "level_script.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tlm::game;
using tlm::script::Value;
using tlm::script::Vec3;
using tlm::test::Commands;

namespace {

class ObjectivesTest : public tlm::test::LevelScriptTest {};

TEST_F(ObjectivesTest, AddMakesCurrentOnceAndNotifies) {
    world->levelTime = 1000;
    // The add sets the state, records levelTime as the change time, stores the key text, the first
    // position and the icon, and queues a notify followed by the text update.
    run("objective_add(3, \"CURRENT\", &\"OBJ_TAKE_HILL\", (1, 2, 3), \"icon_star\");");
    const Objective& o = world->campaign.objectives[3];
    EXPECT_EQ(o.state, kObjectiveCurrent);
    EXPECT_EQ(o.changeTime, 1000);
    EXPECT_EQ(o.text, "OBJ_TAKE_HILL");
    EXPECT_TRUE(o.positions[0] == (Vec3{1, 2, 3}));
    EXPECT_EQ(o.icon, "icon_star");
    EXPECT_EQ(takeCommands(), (Commands{{"menu_show_notify", "2"}, {"obj_update", "OBJ_TAKE_HILL"}}));

    world->levelTime = 1050;
    // A second add at 1050 keeps the earlier change time, and only the notify is queued; the state
    // name matches regardless of case.
    run("objective_add(3, \"current\", &\"OBJ_TAKE_HILL\");");
    EXPECT_EQ(world->campaign.objectives[3].changeTime, 1000);
    EXPECT_EQ(takeCommands(), (Commands{{"menu_show_notify", "2"}}));
}

TEST_F(ObjectivesTest, AddWithTwoArgumentsNotifiesByState) {
    // Each case reuses slot 0, so the state changes each time. Every add sends the notify, done
    // and failed send fixed keys, active sends an update key, and empty and invisible send nothing
    // more.
    const std::pair<const char*, Commands> cases[] = {
        {"done", {{"menu_show_notify", "2"}, {"obj_complete", "GAME_OBJECTIVECOMPLETED"}}},
        {"failed", {{"menu_show_notify", "2"}, {"obj_update", "GAME_OBJECTIVEFAILED"}}},
        {"active", {{"menu_show_notify", "2"}, {"obj_update", "GAME_OBJECTIVESUPDATED"}}},
        {"empty", {{"menu_show_notify", "2"}}},
        {"invisible", {{"menu_show_notify", "2"}}},
    };
    for (const auto& [state, commands] : cases) {
        run(std::string("objective_add(0, \"") + state + "\");");
        EXPECT_EQ(takeCommands(), commands) << state;
    }
    // A position that is not a vector is ignored; the text is kept.
    run("objective_add(1, \"active\", \"7\", 5);");
    EXPECT_EQ(world->campaign.objectives[1].text, "7");
    EXPECT_TRUE(world->campaign.objectives[1].positions[0] == (Vec3{0, 0, 0}));
}

TEST_F(ObjectivesTest, BadIndexesAndStatesFail) {
    // Valid indexes are 0 to 15 and position indexes are 0 to 7. The mixed-case "Done_Now" is
    // rejected. None of these failures queue a command.
    const std::pair<const char*, const char*> cases[] = {
        {"objective_add(16, \"active\");", "index 16 is an illegal objective index. Valid indexes are 0 to 15"},
        {"objective_add(-1, \"active\");", "index -1 is an illegal objective index. Valid indexes are 0 to 15"},
        {"objective_add(0, \"Done_Now\");",
         "Illegal objective state \"Done_Now\". Valid states are \"empty\", \"active\", \"invisible\", \"done\", "
         "\"current\", \"failed\""},
        {"objective_add(0);", "objective_add needs at least 2 parameters"},
        {"objective_state(20, \"active\");", "index 20 is an illegal objective index"},
        {"objective_additionalposition(0, 8, (0, 0, 0));",
         "objective_additionalposition: position index must be 0 to 7"},
        {"objective_additionalposition(0, -1, (0, 0, 0));",
         "objective_additionalposition: position index must be 0 to 7"},
        {"objective_position(0, 5);", "type int is not a vector"},
        {"objective_current(1, 99);", "index 99 is an illegal objective index"},
    };
    for (const auto& [script, message] : cases) {
        // Clears the captured lines so that failedWith judges only this script's run.
        lines.clear();
        run(script);
        EXPECT_TRUE(failedWith(message)) << script << " -> " << lastError();
        EXPECT_TRUE(takeCommands().empty()) << script;
    }
    // objective_current checks every index before it changes anything.
    EXPECT_EQ(world->campaign.objectives[1].state, kObjectiveEmpty);
}

TEST_F(ObjectivesTest, StringJoinsParametersWithSeparator) {
    // The 0x1f and 0x14 bytes come after letters, so the joined text shows them as dots.
    world->vm.level->set("odd", std::string("a\x1f" "b\x14", 4));
    run("objective_add(2, \"active\");");
    takeCommands();
    run("objective_string(2, &\"OBJ_COUNT\", 5, \"men\", level.odd);");
    // Parameters are joined with 0x1f: the key, then 5, "men" and the cleaned level.odd.
    EXPECT_EQ(world->campaign.objectives[2].text, "OBJ_COUNT\x1f" "5\x1f" "men\x1f" "a.b.");
    EXPECT_EQ(takeCommands(), (Commands{{"obj_update", world->campaign.objectives[2].text}}));

    run("objective_string_nomessage(2, \"9\");");
    EXPECT_EQ(world->campaign.objectives[2].text, "9");
    EXPECT_TRUE(takeCommands().empty());

    // A done objective takes the text silently.
    run("objective_state(2, \"done\");");
    takeCommands();
    run("objective_string(2, &\"OBJ_DONE\");");
    EXPECT_EQ(world->campaign.objectives[2].text, "OBJ_DONE");
    EXPECT_TRUE(takeCommands().empty());
}

// Both objectives become current at time 100; then levelTime moves to 500.
TEST_F(ObjectivesTest, CurrentMovesTheOthersToActive) {
    world->levelTime = 100;
    run("objective_add(0, \"current\"); objective_add(1, \"current\");");
    world->levelTime = 500;
    takeCommands();
    // Slot 0 was current but is not listed, so it drops to active. Slot 1 stays current and keeps
    // time 100, while slot 4 becomes current at 500. A single updated-key command is queued.
    run("objective_current(1, 4);");
    EXPECT_EQ(world->campaign.objectives[0].state, kObjectiveActive);
    EXPECT_EQ(world->campaign.objectives[1].state, kObjectiveCurrent);
    EXPECT_EQ(world->campaign.objectives[1].changeTime, 100);
    EXPECT_EQ(world->campaign.objectives[4].state, kObjectiveCurrent);
    EXPECT_EQ(world->campaign.objectives[4].changeTime, 500);
    EXPECT_EQ(takeCommands(), (Commands{{"obj_update", "GAME_OBJECTIVESUPDATED"}}));

    // With no arguments every current objective drops to active.
    run("objective_current();");
    EXPECT_EQ(world->campaign.objectives[1].state, kObjectiveActive);
    EXPECT_EQ(world->campaign.objectives[4].state, kObjectiveActive);
}

TEST_F(ObjectivesTest, AdditionalCurrentStopsAtABadIndex) {
    world->levelTime = 700;
    // Unlike objective_current, the indexes are applied one by one: 2 and 3 become current at 700
    // before 40 fails, 5 is never reached, and no command is queued.
    run("objective_additionalcurrent(2, 3, 40, 5);");
    EXPECT_TRUE(failedWith("index 40 is an illegal objective index"));
    EXPECT_EQ(world->campaign.objectives[2].state, kObjectiveCurrent);
    EXPECT_EQ(world->campaign.objectives[3].changeTime, 700);
    EXPECT_EQ(world->campaign.objectives[5].state, kObjectiveEmpty);
    EXPECT_TRUE(takeCommands().empty());
}

TEST_F(ObjectivesTest, IconPositionsRingAndDelete) {
    world->levelTime = 900;
    run("objective_add(6, \"current\", &\"K\");\n"
        "objective_icon(6, \"ic\");\n"
        "objective_position(6, (4, 5, 6));\n"
        "objective_additionalposition(6, 7, (7, 8, 9));\n"
        "objective_ring(6);");
    Objective& o = world->campaign.objectives[6];
    EXPECT_EQ(o.icon, "ic");
    EXPECT_TRUE(o.positions[0] == (Vec3{4, 5, 6}));
    EXPECT_TRUE(o.positions[7] == (Vec3{7, 8, 9}));
    EXPECT_TRUE(o.ring);
    world->levelTime = 950;
    // A toggle turns the ring off and records levelTime as the change time.
    run("objective_ring(6);");
    EXPECT_FALSE(o.ring);
    EXPECT_EQ(o.changeTime, 950);
    run("objective_ring(6);");

    // Delete resets every field, including the change time to -1 and all eight positions.
    run("objective_delete(6);");
    EXPECT_EQ(o.state, kObjectiveEmpty);
    EXPECT_EQ(o.text, "");
    EXPECT_EQ(o.icon, "");
    EXPECT_FALSE(o.ring);
    EXPECT_EQ(o.changeTime, -1);
    EXPECT_TRUE(o.positions[0] == (Vec3{0, 0, 0}));
    EXPECT_TRUE(o.positions[7] == (Vec3{0, 0, 0}));
}

TEST_F(ObjectivesTest, KeyBindings) {
    // "+attack" has three keys bound, but only the first two are read, and count is reported as 2.
    world->campaign.keyBindings["+attack"] = {"MOUSE1", "CTRL", "F"};
    world->campaign.keyBindings["+use"] = {"E"};
    run("a = getkeybinding(\"+attack\"); level.a = a[\"key1\"] + \"|\" + a[\"key2\"] + \"|\" + a[\"count\"];\n"
        "b = getkeybinding(\"+use\"); level.b = b[\"key1\"] + \"|\" + b[\"key2\"] + \"|\" + b[\"count\"];\n"
        "c = getkeybinding(\"+ATTACK\"); level.c = c[\"key1\"] + \"|\" + c[\"key2\"] + \"|\" + c[\"count\"];");
    EXPECT_EQ(lastError(), "(no error)");
    EXPECT_TRUE(world->vm.level->get("a") == Value("MOUSE1|CTRL|2"));
    EXPECT_TRUE(world->vm.level->get("b") == Value("E||1"));
    EXPECT_TRUE(world->vm.level->get("c") == Value("KEY_UNBOUND||0"));
}

}  // namespace
