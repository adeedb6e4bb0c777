/*
 * Exercises the multiplayer HUD script builtins and the per-frame objective update: the sixteen
 * objective slots with their state, team, icon and position, objectives that track an entity,
 * visibility by the local player's team, local sounds and waypoint marks. The fixture starts a
 * match in SetUp and swaps the world's sound hook for a recorder. Each test then drives scripts
 * through run or errorOf and reads world->campaign.objectives, the recorded sounds or the
 * multiplayer state directly. Tests that call load replace the match with a world that has no
 * multiplayer state.
 */
#include "game/killcam/mp_hud.hpp"

#include "game/mp/mp_fixture.hpp"
#include "game/world/objective.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace mp_hud_test {

using tlm::game::Objective;
using tlm::game::Vec3;
using tlm::script::Value;

class MpHudTest : public tlm::test::MpFixture {
protected:
    void SetUp() override {
        startPlaying();
        // Records each sound request as its alias plus whether an origin was passed, and returns
        // 0; the other arguments are ignored.
        world->hooks.playSound = [this](const std::string& alias, const Vec3* origin, float*, int32_t) {
            played.push_back({alias, origin != nullptr});
            return int32_t{0};
        };
    }

    // Uses at(), so an index past the objective array throws instead of reading out of bounds.
    Objective& objective(size_t index) { return world->campaign.objectives.at(index); }

    // Sounds in the order the hook received them; the sound test clears it before each case.
    std::vector<std::pair<std::string, bool>> played;  // (alias, positioned)
};

TEST_F(MpHudTest, ErrorsOfTheBuiltins) {
    tlm::game::Entity* crate = spawn("script_model");
    const std::string notPlayer = "entity " + std::to_string(crate->number) + " is not a player";
    // Each entry is a statement, the value bound to self (empty for none) and the exact error
    // text, with "(no error)" for a statement expected to succeed. Both 16 and -1 fall outside 0
    // to 15. With index 16 and an unknown state, objective_state reports the state, not the index.
    // Without a self, playlocalsound names entity -1.
    expectErrors({
        {"objective_add(16, \"current\");", {}, "index 16 is an illegal objective index. Valid indexes are 0 to 15"},
        {"objective_add(-1, \"current\");", {}, "index -1 is an illegal objective index. Valid indexes are 0 to 15"},
        {"objective_position(16, (0, 0, 0));", {},
         "index 16 is an illegal objective index. Valid indexes are 0 to 15"},
        {"objective_team(-1, \"axis\");", {},
         "index -1 is an illegal objective index. Valid indexes are 0 to 15\n"},
        {"objective_add(1);", {},
         "objective_add needs at least the first two parameters out of its parameter list of: index state "
         "position iconshader"},
        {"objective_state(0, \"done\");", {},
         "Illegal objective state \"done\". Valid states are \"empty\", \"invisible\", \"current\""},
        {"objective_state(16, \"Done\");", {},
         "Illegal objective state \"Done\". Valid states are \"empty\", \"invisible\", \"current\""},
        {"objective_team(0, \"spectator\");", {}, "Illegal team string 'spectator'. Must be allies, axis, or none."},
        {"objective_team(0, \"AXES\");", {}, "Illegal team string 'AXES'. Must be allies, axis, or none."},
        {"objective_onentity(0, 5);", {}, "objective_onEntity: not an entity"},
        {"self playlocalsound(\"hit\");", of(crate), notPlayer.c_str()},
        {"self playlocalsound(\"hit\");", {}, "entity -1 is not a player"},
        {"objective_add(2, \"current\", (1, 2, 3), \"icon\");", {}, "(no error)"},
    });
}

TEST_F(MpHudTest, StatesAndTeamsAreReadInAnyCase) {
    struct Case {
        const char* statement;
        int32_t state;
        const char* team;
    };
    // State names map to numbers in any case: current 4, invisible 2, empty 0; teams are stored
    // lower-cased.
    for (const Case c : {Case{"objective_state(4, \"Current\");", 4, ""},
                         Case{"objective_state(4, \"INVISIBLE\");", 2, ""},
                         Case{"objective_state(4, \"empty\");", 0, ""},
                         Case{"objective_team(4, \"Allies\");", 0, "allies"},
                         Case{"objective_team(4, \"NONE\");", 0, "none"},
                         Case{"objective_team(4, \"axis\");", 0, "axis"}}) {
        SCOPED_TRACE(c.statement);
        // Starts each case from a default slot, state 0 and team empty, so no case can pass on a
        // previous case's value.
        objective(4) = Objective{};
        EXPECT_EQ(errorOf(c.statement), "(no error)");
        EXPECT_EQ(objective(4).state, c.state);
        EXPECT_EQ(objective(4).team, c.team);
    }
    // A refused state or team changes nothing.
    objective(4).state = 4;
    objective(4).team = "axis";
    run("objective_state(4, \"done\"); ");
    run("objective_team(4, \"spectator\");");
    EXPECT_EQ(objective(4).state, 4);
    EXPECT_EQ(objective(4).team, "axis");
}

TEST_F(MpHudTest, AddResetsTheSlotBeforeItSetsIt) {
    // Fills every field of slot 3 with a non-default value, including a link to player 1, so the
    // checks below show which fields objective_add overwrote.
    auto fill = [this] {
        Objective& o = objective(3);
        o.state = 5;
        o.text = "old";
        o.positions[0] = {9, 9, 9};
        o.positions[7] = {8, 8, 8};
        o.icon = "old_icon";
        o.ring = true;
        o.changeTime = 1234;
        o.team = "axis";
        o.entityNumber = playerEntity(1).number;
    };
    fill();
    run("objective_add(3, \"current\", (1, 2, 3), \"compass_flag\");");
    Objective expected;
    expected.state = 4;
    expected.positions[0] = {1, 2, 3};
    expected.icon = "compass_flag";
    // Only state, the first position and the icon come from the call; text, ring, team and later
    // positions return to defaults, and changeTime and entityNumber to -1.
    EXPECT_EQ(objective(3).state, expected.state);
    EXPECT_EQ(objective(3).text, "");
    EXPECT_EQ(objective(3).positions, expected.positions);
    EXPECT_EQ(objective(3).icon, expected.icon);
    EXPECT_FALSE(objective(3).ring);
    EXPECT_EQ(objective(3).changeTime, -1);
    EXPECT_EQ(objective(3).team, "");
    EXPECT_EQ(objective(3).entityNumber, -1);

    fill();
    // The state "done" is refused, yet the slot has already been cleared: state 0, positions[7]
    // zero, no entity.
    EXPECT_NE(errorOf("objective_add(3, \"done\", (1, 2, 3));"), "(no error)");
    EXPECT_EQ(objective(3).state, 0) << "a bad state comes after the reset";
    EXPECT_EQ(objective(3).positions[7], (Vec3{0, 0, 0}));
    EXPECT_EQ(objective(3).entityNumber, -1);
}

TEST_F(MpHudTest, ObjectivesFollowEntitiesUntilPlaced) {
    tlm::game::Entity* flag = spawn("script_model", {{"origin", Value(Vec3{10, 20, 30})}});
    world->vm.level->set("flag", of(flag));
    // objective_onentity copies the entity's origin into positions[0] at once, without waiting for
    // a frame.
    run("objective_add(5, \"current\"); objective_onentity(5, level.flag);");
    EXPECT_EQ(objective(5).entityNumber, flag->number);
    EXPECT_EQ(objective(5).positions[0], (Vec3{10, 20, 30})) << "taken at once";

    flag->object->set("origin", Value(Vec3{40, 50, 60}));
    world->frame(true);
    EXPECT_EQ(objective(5).positions[0], (Vec3{40, 50, 60})) << "followed in the frame";

    // An origin that is no vector keeps the position and the frame goes on.
    flag->object->set("origin", Value(std::string("nowhere")));
    world->frame(true);
    EXPECT_EQ(objective(5).positions[0], (Vec3{40, 50, 60}));
    EXPECT_EQ(objective(5).entityNumber, flag->number);
    // The link survived the bad origin, so linking again after a vector is restored picks up the
    // new origin.
    flag->object->set("origin", Value(Vec3{1, 1, 1}));
    run("objective_onentity(5, level.flag);");
    EXPECT_EQ(objective(5).positions[0], (Vec3{1, 1, 1}));

    // objective_position drops the link (entityNumber -1), so later frames no longer move the
    // slot.
    run("objective_position(5, (7, 8, 9));");
    EXPECT_EQ(objective(5).entityNumber, -1);
    flag->object->set("origin", Value(Vec3{70, 80, 90}));
    world->frame(true);
    EXPECT_EQ(objective(5).positions[0], (Vec3{7, 8, 9})) << "placed objectives stay";
}

TEST_F(MpHudTest, ObjectivesWhoseEntityIsGoneKeepTheirPosition) {
    tlm::game::Entity* flag = spawn("script_model", {{"origin", Value(Vec3{10, 20, 30})}});
    world->vm.level->set("flag", of(flag));
    run("objective_add(6, \"current\"); objective_onentity(6, level.flag); level.flag delete();");
    // mpHudFrame alone unlinks a slot whose entity was deleted, clearing entityNumber to -1 but
    // keeping the last copied position.
    tlm::game::mpHudFrame(*world);
    EXPECT_EQ(objective(6).entityNumber, -1);
    EXPECT_EQ(objective(6).positions[0], (Vec3{10, 20, 30}));

    objective(7).entityNumber = 1000000;  // no such entity
    objective(7).positions[0] = {3, 3, 3};
    // A number with no entity behind it is treated like a deleted entity.
    tlm::game::mpHudFrame(*world);
    EXPECT_EQ(objective(7).entityNumber, -1);
    EXPECT_EQ(objective(7).positions[0], (Vec3{3, 3, 3}));
}

TEST_F(MpHudTest, VisibilityByTheLocalPlayersTeam) {
    struct Case {
        const char* objectiveTeam;
        const char* localTeam;
        bool visible;
    };
    // An objective team of "none" or empty shows to everyone; any other team shows only when it
    // equals the local player's sessionteam, so spectators and team "none" never see team-bound
    // objectives.
    for (const Case c : {Case{"allies", "allies", true}, Case{"allies", "axis", false},
                         Case{"allies", "spectator", false}, Case{"axis", "axis", true},
                         Case{"none", "axis", true}, Case{"", "spectator", true}, Case{"allies", "none", false}}) {
        SCOPED_TRACE(std::string(c.objectiveTeam) + " seen by " + c.localTeam);
        Objective o;
        o.team = c.objectiveTeam;
        world->player->object->set("sessionteam", c.localTeam);
        EXPECT_EQ(tlm::game::mpObjectiveVisible(*world, o), c.visible);
    }
    Objective allies;
    allies.team = "allies";
    world->mpState->localClient = -1;
    EXPECT_FALSE(tlm::game::mpObjectiveVisible(*world, allies)) << "no local player is team 0";

    // A map with only a start point leaves mpState null, and then every objective counts as
    // visible, whatever its team.
    load({{{"classname", "info_player_start"}, {"origin", "0 0 0"}}});
    ASSERT_FALSE(world->mpState);
    EXPECT_TRUE(tlm::game::mpObjectiveVisible(*world, allies));
}

TEST_F(MpHudTest, LocalSoundsPlayHereOrQueueForTheirClient) {
    struct Case {
        size_t slot;
        std::vector<std::pair<std::string, bool>> played;
        std::vector<std::pair<int32_t, std::string>> queued;
    };
    // Slot 0 is the local client: its sound plays at once with no origin. Other slots play nothing
    // here and are queued as (client, alias) in localSounds.
    for (const Case& c : {Case{0, {{"mp_hit", false}}, {}}, Case{1, {}, {{1, "mp_hit"}}},
                          Case{2, {}, {{2, "mp_hit"}}}}) {
        SCOPED_TRACE(c.slot);
        played.clear();
        world->mpState->localSounds.clear();
        EXPECT_EQ(errorOf("self playlocalsound(\"mp_hit\");", playerOf(c.slot)), "(no error)");
        EXPECT_EQ(played, c.played);
        EXPECT_EQ(world->mpState->localSounds, c.queued);
    }
}

TEST_F(MpHudTest, WaypointMarksTheElement) {
    struct Case {
        const char* statement;
        int32_t constant;
    };
    for (const Case c : {Case{"self setwaypoint();", 0}, Case{"self setwaypoint(1);", 1}}) {
        SCOPED_TRACE(c.statement);
        tlm::game::Entity* marker = spawn("script_origin");
        EXPECT_EQ(errorOf(c.statement, of(marker)), "(no error)");
        // setwaypoint stores its marks as script fields on the entity: $waypoint reads back as
        // "1", and $waypointconst is an int32, 0 without an argument and the argument otherwise.
        EXPECT_EQ(marker->object->get("$waypoint").toString(), "1");
        const Value constant = marker->object->get("$waypointconst");
        ASSERT_TRUE(constant.is<int32_t>());
        EXPECT_EQ(constant.asInt(), c.constant);
    }
}

}  // namespace mp_hud_test
