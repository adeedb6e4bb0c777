/*
 * Exercises the multiplayer gametype builtins: team scores, spawn point placement, telefrag
 * checks, trigger teams and claims, weapon and ground flags, and map_restart. Each test starts a
 * match with startMp and sets slots or entities directly on the world. It then runs script text
 * against a chosen self and reads back the state the builtins write. Failures are checked through
 * lastError, errorOf and expectErrors, both for the message and for leaving state as it was.
 */
#include "game/mp/gametype.hpp"

#include "game/mp/mp_fixture.hpp"
#include "game/world/object_keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;

namespace gametype_test {

class GametypeTest : public tlm::test::MpFixture {
protected:
    // Wraps the VM's level object as a script value, used as a self that is not an entity.
    Value level() const { return Value(world->vm.level); }

    // A playing, living player in the slot, standing at `at`.
    Entity& stand(size_t slot, const Vec3& at, const std::string& sessionstate = "playing") {
        Entity& e = occupy(slot, sessionstate);
        e.object->set("origin", at);
        // Health is set after occupy so the entity counts as alive at a known place; TelefragBoxes
        // depends on a living player.
        e.object->set("health", int32_t{100});
        return e;
    }
};

TEST_F(GametypeTest, TeamScoresByWord) {
    startMp(2);
    // The axis score 12.9 is stored as 12, truncated rather than rounded, as the check on
    // teamScores[1] shows.
    run("setteamscore(\"axis\", 12.9); setteamscore(\"allies\", -3);");
    EXPECT_EQ(lastError(), "(no error)");
    EXPECT_EQ(world->mpState->teamScores[0], -3);  // allies first
    EXPECT_EQ(world->mpState->teamScores[1], 12);
    EXPECT_EQ(eval("getteamscore(\"axis\")").asInt(), 12);
    EXPECT_EQ(eval("getteamscore(\"allies\")").asInt(), -3);
    // mpTeamScore matches only the exact words "axis" and "allies" and answers 0 for anything
    // else, including the empty word and "Axis", where the script builtin raises an error.
    const std::pair<const char*, int32_t> words[] = {{"axis", 12}, {"allies", -3}, {"Axis", 0}, {"none", 0}, {"", 0}};
    for (const auto& [word, score] : words) EXPECT_EQ(mpTeamScore(*world, word), score) << word;

    // Team words are case sensitive in both builtins, and setteamscore refuses a string score
    // rather than converting it.
    expectErrors({
        {"getteamscore(\"Axis\");", {}, "Illegal team string 'Axis'. Must be allies, or axis."},
        {"getteamscore(\"none\");", {}, "Illegal team string 'none'. Must be allies, or axis."},
        {"getteamscore(\"Allies\");", {}, "Illegal team string 'Allies'. Must be allies, or axis."},
        {"setteamscore(\"none\", 5);", {}, "Illegal team string 'none'. Must be allies, or axis."},
        {"setteamscore(\"axis\", \"7\");", {}, "type string is not an int"},
    });
    EXPECT_EQ(world->mpState->teamScores[1], 12);  // unchanged by the failed calls
}

TEST_F(GametypeTest, TeamScoreWithoutMultiplayerState) {
    // This world is loaded without startMp, so it has no multiplayer state; mpTeamScore still
    // answers 0 for both teams.
    load({{{"classname", "info_player_start"}, {"origin", "0 0 0"}}});
    EXPECT_EQ(mpTeamScore(*world, "axis"), 0);
    EXPECT_EQ(mpTeamScore(*world, "allies"), 0);
}

TEST_F(GametypeTest, SpawnPointDropsToTheFloor) {
    // Floor top at z 0; a solid pillar from x 100 to 200.
    startMp(2, tlm::test::MapBuilder().room({-500, -500, 0}, {500, 500, 500}, 16).box({100, -50, 0}, {200, 50, 300}));
    // Three spawn points: one over open floor, one whose origin is not a vector, and one inside
    // the pillar.
    Entity* free = spawn("mp_dm_spawn", {{"origin", Vec3{-200.0f, 10.0f, 40.0f}}});
    Entity* none = spawn("mp_dm_spawn", {{"origin", "nowhere"}});
    Entity* solid = spawn("mp_dm_spawn", {{"origin", Vec3{150.7f, -20.9f, 100.2f}}});
    // Clears earlier output so that only the placement warning is compared below.
    takeLines();
    for (Entity* e : {free, none, solid}) run("self placespawnpoint();", of(e));
    EXPECT_EQ(lastError(), "(no error)");

    const Vec3 landed = free->object->get("origin").asVector();
    EXPECT_FLOAT_EQ(landed[0], -200.0f);
    EXPECT_FLOAT_EQ(landed[1], 10.0f);
    // The free point keeps x and y and drops to the floor top at z 0, within a quarter unit.
    EXPECT_NEAR(landed[2], 0.0f, 0.25f);
    // A non-vector origin starts at the map's origin.
    EXPECT_NEAR(none->object->get("origin").asVector()[2], 0.0f, 0.25f);
    // In solid: reported with integer coordinates and moved all the same.
    const Vec3 stuck = solid->object->get("origin").asVector();
    // The warning truncates x and y toward zero (150.7 gives 150, -20.9 gives -20) and prints z
    // from the moved origin, so the expected text is built from stuck[2].
    EXPECT_EQ(takeLines(), std::vector<std::string>{"WARNING: Spawn point entity " + std::to_string(solid->number) +
                                                    " is in solid at (150, -20, " +
                                                    std::to_string(static_cast<int>(stuck[2])) + ")\n"});
    EXPECT_FLOAT_EQ(stuck[0], 150.7f);
    // The point in solid is still moved, never upward: its z ends at or below the starting 100.2.
    EXPECT_LE(stuck[2], 100.2f);

    // Not an entity: nothing, no error.
    run("level placespawnpoint();", level());
    EXPECT_EQ(lastError(), "(no error)");
}

TEST_F(GametypeTest, SpawnPointFarOutside) {
    // A solid block far beyond the integer range, and open space at 1e30.
    startMp(2, tlm::test::MapBuilder().box({3e9f, -3e9f, -1e6f}, {4e9f, -2e9f, 1e6f}));
    const struct {
        Vec3 at;
        const char* place;  // the warning's coordinates; empty: no warning
    } cases[] = {
        {{3.5e9f, -2.5e9f, 0.0f}, "(2147483647, -2147483648, "},
        {{1e30f, -1e30f, 1e30f}, ""},
        {{-1e30f, 1e30f, -1e30f}, ""},
    };
    // The first case lies inside the block beyond the int32_t range, so its x and y print clamped
    // to 2147483647 and -2147483648; the 1e30 points are in open space and must not warn.
    for (const auto& c : cases) {
        Entity* e = spawn("mp_dm_spawn", {{"origin", c.at}});
        takeLines();
        run("self placespawnpoint();", of(e));
        EXPECT_EQ(lastError(), "(no error)");
        const std::vector<std::string> warnings = takeLines();
        // Testing the first character makes an empty place select the no-warning branch.
        if (!*c.place) {
            EXPECT_TRUE(warnings.empty()) << warnings.front();
        } else {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_NE(warnings[0].find(std::string(" is in solid at ") + c.place), std::string::npos) << warnings[0];
            // Bounds the line length so that clamped huge coordinates still give a short warning.
            EXPECT_LE(warnings[0].size(), 159u);
        }
        // Whatever the input, the origin is still a vector after placement.
        EXPECT_TRUE(e->object->get("origin").is<Vec3>());
    }
}

TEST_F(GametypeTest, TelefragBoxes) {
    startMp(4);
    stand(1, {100.0f, 0.0f, 0.0f});
    const struct {
        Vec3 at;
        int32_t hit;
    } cases[] = {
        {{130.0f, 0.0f, 0.0f}, 1},   {{130.5f, 0.0f, 0.0f}, 0},   {{70.0f, 0.0f, 0.0f}, 1},
        {{69.5f, 0.0f, 0.0f}, 0},    {{100.0f, 30.0f, 0.0f}, 1},  {{100.0f, -30.5f, 0.0f}, 0},
        {{100.0f, 0.0f, 70.0f}, 1},  {{100.0f, 0.0f, 70.5f}, 0},  {{100.0f, 0.0f, -70.0f}, 1},
        {{100.0f, 0.0f, -70.5f}, 0}, {{129.0f, 29.0f, 69.0f}, 1},
    };
    // A hit reaches exactly 30 units on x and y and 70 on z each way from the player at x 100,
    // bounds included. So 130 and 70 on x hit, 130.5 and 69.5 miss, z 70 hits, 70.5 misses, and
    // the corner 129, 29, 69 hits.
    for (const auto& c : cases) {
        world->vm.level->set("p", c.at);
        EXPECT_EQ(eval("positionwouldtelefrag(level.p)").asInt(), c.hit) << c.at[0] << " " << c.at[1] << " " << c.at[2];
    }

    // Dead, spectating and free slots never count.
    world->vm.level->set("p", Vec3{100.0f, 0.0f, 0.0f});
    // Health 0 makes slot 1 a dead player.
    client(1).player->object->set("health", int32_t{0});
    EXPECT_EQ(eval("positionwouldtelefrag(level.p)").asInt(), 0);
    stand(2, {100.0f, 0.0f, 0.0f}, "spectator");
    EXPECT_EQ(eval("positionwouldtelefrag(level.p)").asInt(), 0);
    // The sessionstate test is case sensitive: "Playing" does not count, while "playing" does.
    stand(3, {100.0f, 0.0f, 0.0f}).object->set("sessionstate", "Playing");
    EXPECT_EQ(eval("positionwouldtelefrag(level.p)").asInt(), 0);
    client(3).player->object->set("sessionstate", "playing");
    EXPECT_EQ(eval("positionwouldtelefrag(level.p)").asInt(), 1);
    // State 0 marks the slot as free, which removes it even though its player is playing and
    // alive.
    client(3).state = 0;
    EXPECT_EQ(eval("positionwouldtelefrag(level.p)").asInt(), 0);

    EXPECT_EQ(errorOf("positionwouldtelefrag(5);"), "type int is not a vector");
}

TEST_F(GametypeTest, TeamForTrigger) {
    startMp(2);
    Entity* use = spawn("trigger_use");
    Entity* touch = spawn("trigger_use_touch");
    // allies is stored as 2, axis as 1 and none as 0, and $triggerTeam and keys::kTriggerTeam read
    // the same value.
    const std::pair<const char*, int32_t> teams[] = {{"allies", 2}, {"axis", 1}, {"none", 0}};
    for (Entity* trigger : {use, touch}) {
        for (const auto& [word, number] : teams) {
            run(std::string("self setteamfortrigger(\"") + word + "\");", of(trigger));
            EXPECT_EQ(trigger->object->get("$triggerTeam").asInt(), number) << word;
            EXPECT_EQ(keys::kTriggerTeam.get(*trigger->object), number);
        }
    }
    const std::string wrongSelf = "setteamfortrigger: trigger entity must be of type trigger_use or trigger_use_touch";
    const std::string wrongTeam = "setteamfortrigger: invalid team used must be allies, axis or none";
    // Setting axis first lets the last check show that none of the failed calls changed the team
    // from 1.
    run("self setteamfortrigger(\"axis\");", of(use));
    // Only trigger_use and trigger_use_touch may be self, and the team word is case sensitive,
    // with spectator refused.
    expectErrors({
        {"self setteamfortrigger(\"allies\");", of(spawn("trigger_multiple")), wrongSelf.c_str()},
        {"self setteamfortrigger(\"allies\");", level(), wrongSelf.c_str()},
        {"self setteamfortrigger(\"Allies\");", of(use), wrongTeam.c_str()},
        {"self setteamfortrigger(\"spectator\");", of(use), wrongTeam.c_str()},
    });
    EXPECT_EQ(keys::kTriggerTeam.get(*use->object), 1);
}

TEST_F(GametypeTest, ClaimAndReleaseInTurn) {
    startMp(6);
    occupy(3, "playing");
    occupy(5, "playing");
    Entity* trigger = spawn("trigger_use");
    const Value three = playerOf(3);
    const Value five = playerOf(5);
    world->vm.level->set("t", of(trigger));
    // Slot 3 claims; a claim or release by slot 5 while 3 holds changes nothing; a second claim by
    // the holder keeps it; release by the holder clears it to undefined, and a repeat release is
    // harmless; then slot 5 can claim.
    const struct {
        const Value& claimer;
        const char* call;
        Value holder;
    } steps[] = {
        {three, "clientclaimtrigger", Value(int32_t{3})},
        {five, "clientclaimtrigger", Value(int32_t{3})},  // held by another: nothing
        {five, "clientreleasetrigger", Value(int32_t{3})},
        {three, "clientclaimtrigger", Value(int32_t{3})},  // again by the holder
        {three, "clientreleasetrigger", Value()},
        {three, "clientreleasetrigger", Value()},
        {five, "clientclaimtrigger", Value(int32_t{5})},
    };
    for (const auto& s : steps) {
        run(std::string("self ") + s.call + "(level.t);", s.claimer);
        EXPECT_EQ(lastError(), "(no error)");
        const Value held = trigger->object->get("$claimedBy");
        EXPECT_EQ(held.toString(), s.holder.toString()) << s.call;
        // Comparing kinds as well as text tells an int 3 from a float 3 or a string "3".
        EXPECT_EQ(held.kind(), s.holder.kind()) << s.call;
    }
    // A holder stored as a float counts by its integer value; a non-number is nobody.
    trigger->object->set("$claimedBy", 3.0f);
    run("self clientclaimtrigger(level.t);", five);
    // Slot 5 cannot claim over 3.0, which counts as slot 3, and the stored value stays a float.
    EXPECT_EQ(trigger->object->get("$claimedBy").asFloat(), 3.0f);
    run("self clientreleasetrigger(level.t);", three);
    // Slot 3 can release it because 3.0 matches its number.
    EXPECT_TRUE(trigger->object->get("$claimedBy").isUndefined());
    trigger->object->set("$claimedBy", "3");
    run("self clientreleasetrigger(level.t);", three);
    // A string "3" is nobody's claim, so slot 3 cannot release it, yet slot 5 can claim over it
    // and replace it with the int 5.
    EXPECT_EQ(trigger->object->get("$claimedBy").toString(), "3");
    run("self clientclaimtrigger(level.t);", five);
    EXPECT_EQ(trigger->object->get("$claimedBy").asInt(), 5);
}

TEST_F(GametypeTest, ClaimErrorsNameTheBuiltin) {
    startMp(2);
    occupy(1, "playing");
    world->vm.level->set("t", of(spawn("trigger_use_touch")));
    world->vm.level->set("o", of(spawn("script_origin")));
    // Both builtins share the same checks and put their own name at the front of each message.
    for (const std::string name : {"clientclaimtrigger", "clientreleasetrigger"}) {
        const std::string wrongClaimer = name + ": claimer must be a client.";
        const std::string wrongTrigger = name + ": trigger entity must be of type trigger_use or trigger_use_touch";
        // The claimer must be a client, so the level and a script_origin are refused; the argument
        // must be an entity of one of the two trigger classes.
        expectErrors({
            {("self " + name + "(level.t);").c_str(), level(), wrongClaimer.c_str()},
            {("self " + name + "(level.t);").c_str(), world->vm.level->get("o"), wrongClaimer.c_str()},
            {("self " + name + "(level);").c_str(), playerOf(1), "not an entity"},
            {("self " + name + "(level.o);").c_str(), playerOf(1), wrongTrigger.c_str()},
        });
    }
    // None of the refused calls left a claim on the trigger.
    EXPECT_TRUE(world->vm.level->get("t").asObject()->get("$claimedBy").isUndefined());
}

TEST_F(GametypeTest, WeaponSwitchAndGround) {
    startMp(3);
    occupy(0, "playing");  // the local player
    occupy(2, "playing");
    run("self disableweapon();", playerOf(2));
    // disableweapon sets the flag only on its self client.
    EXPECT_TRUE(client(2).weaponDisabled);
    EXPECT_FALSE(client(0).weaponDisabled);
    run("self enableweapon();", playerOf(2));
    EXPECT_FALSE(client(2).weaponDisabled);
    // Not a player: nothing, no error.
    for (const Value& self : {level(), of(spawn("script_origin"))}) {
        run("self disableweapon(); self enableweapon();", self);
        EXPECT_EQ(lastError(), "(no error)");
    }

    // The local player reads the world's flag, a remote client its latest command's value.
    for (const bool onGround : {false, true}) {
        world->localInput.onGround = onGround;
        // groundEntity is set against the flag to show that the local player's answer ignores it.
        client(0).animInput.groundEntity = onGround ? 0 : 1;
        EXPECT_EQ(eval("self isonground()", playerOf(0)).asInt(), onGround ? 1 : 0);
    }
    // With the local flag cleared, the remote answers come from animInput alone.
    world->localInput.onGround = false;
    // For a remote client any groundEntity other than 0 counts as on ground: -1 and 1 give 1,
    // while 0 gives 0.
    const std::pair<int32_t, int32_t> stored[] = {{-1, 1}, {0, 0}, {1, 1}};
    for (const auto& [ground, answer] : stored) {
        client(2).animInput.groundEntity = ground;
        EXPECT_EQ(eval("self isonground()", playerOf(2)).asInt(), answer) << ground;
    }
    Entity* other = spawn("script_origin");
    // The level is reported as entity -1.
    expectErrors({
        {"self isonground();", level(), "entity -1 is not a player"},
        {"self isonground();", of(other), ("entity " + std::to_string(other->number) + " is not a player").c_str()},
    });
}

TEST_F(GametypeTest, MapRestartOncePerWorld) {
    startMp(2);
    // A second map_restart in the same world is refused. The first call, with true, set
    // levelEndRequest to 1 and keepPers to true.
    EXPECT_EQ(errorOf("map_restart(true); map_restart();"), "map_restart already called");
    EXPECT_EQ(world->mpState->levelEndRequest, 1);
    EXPECT_TRUE(world->mpState->keepPers);

    // No argument or 0 clears keepPers, and 1 sets it. levelEndRequest is reset before each call
    // so that the call is allowed again.
    const struct {
        const char* call;
        bool keep;
    } keeps[] = {{"map_restart();", false}, {"map_restart(0);", false}, {"map_restart(1);", true}};
    for (const auto& k : keeps) {
        world->mpState->levelEndRequest = 0;
        world->mpState->keepPers = !k.keep;
        EXPECT_EQ(errorOf(k.call), "(no error)");
        EXPECT_EQ(world->mpState->keepPers, k.keep) << k.call;
        EXPECT_EQ(world->mpState->levelEndRequest, 1);
    }

    // In a fresh match exitlevel sets levelEndRequest to 2. map_restart is then refused and
    // changes neither field.
    startMp(2);
    run("exitlevel();", level());
    EXPECT_EQ(errorOf("map_restart(true);"), "exitlevel already called");
    EXPECT_EQ(world->mpState->levelEndRequest, 2);
    EXPECT_FALSE(world->mpState->keepPers);
}

}  // namespace gametype_test
