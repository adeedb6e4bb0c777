/*
 * Checks the sound builtins against stub playSound, stopSound and soundExists hooks that record
 * each call, hand out handles counting up from 7 and report a length chosen per case. A played
 * sound can schedule a named end notify on its object, due at levelTime plus the reported length
 * in milliseconds, which a later world frame delivers. The position and entity number given to the
 * hook depend on the kind of caller, looping sounds keep their handle on the object, and each
 * alias used is recorded once. Ambient, music and fade builtins queue commands and write
 * world->sound.ambientState instead of calling playSound.
 */
#include "level_script.hpp"
#include "net/infostring.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using tlm::script::Vec3;
using tlm::test::Commands;

namespace {

// One call of the playSound hook.
struct Played {
    std::string alias;
    // Empty when the hook got no origin pointer, that is, for an unpositioned sound.
    std::optional<Vec3> origin;
    int32_t entity = 0;
};

class SoundTest : public tlm::test::LevelScriptTest {
protected:
    void SetUp() override {
        LevelScriptTest::SetUp();
        world->hooks.playSound = [this](const std::string& alias, const Vec3* origin, float* length, int32_t entity) {
            played.push_back({alias, origin ? std::optional<Vec3>(*origin) : std::nullopt, entity});
            // The length is written only when the caller asks for it and the case set one;
            // otherwise the builtin's own value stands, which the nullopt case shows adds no
            // delay.
            if (length && hookLength) *length = *hookLength;
            // Handles run 7, 8 and on, so the loop-sound test can tell which sound was stopped.
            return nextHandle++;
        };
        world->hooks.stopSound = [this](int32_t handle) { stopped.push_back(handle); };
        // rfind at position 0 is a prefix test: aliases starting with "unknown" do not exist and
        // every other one does.
        world->hooks.soundExists = [](const std::string& alias) { return alias.rfind("unknown", 0) != 0; };
        // The player's origin, which in single player only playsoundasmaster passes on for the
        // player.
        world->player->object->set("origin", Vec3{1, 2, 3});
    }

    std::vector<Played> played;
    std::vector<int32_t> stopped;
    std::optional<float> hookLength;
    int32_t nextHandle = 7;
};

TEST_F(SoundTest, EndNotifyIsDueAfterTheLengthTheHookReports) {
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    // Due is levelTime 1000 plus the length in milliseconds, so 1.25 s gives 2250. A missing,
    // negative, NaN or sub-millisecond length adds nothing (0.0004 s is 0.4 ms), and 1e30 s is
    // capped at 2147483647 ms, which is why due is an int64_t that can hold the sum.
    const std::pair<std::optional<float>, int64_t> cases[] = {
        {1.25f, 2250},       {std::nullopt, 1000}, {-3.0f, 1000},
        {kNan, 1000},        {0.0004f, 1000},      {1.0e30f, 1000 + int64_t{2147483647}},
    };
    for (const auto& [length, due] : cases) {
        // Cleared, with levelTime reset, each round so that exactly one fresh notify is examined.
        world->frameState.pendingNotifies.clear();
        world->levelTime = 1000;
        hookLength = length;
        run("self playsound(\"snd_a\", \"done\");", playerValue());
        ASSERT_EQ(world->frameState.pendingNotifies.size(), 1u) << (length ? *length : -1.0f);
        EXPECT_EQ(world->frameState.pendingNotifies[0].due, due) << (length ? *length : -1.0f);
        EXPECT_EQ(world->frameState.pendingNotifies[0].name, "done");
        EXPECT_EQ(world->frameState.pendingNotifies[0].target, world->player->object);
    }
    world->frameState.pendingNotifies.clear();
    // No notify is scheduled here: the first call has no notify name, the second has no caller to
    // notify and the third is a local sound.
    run("self playsound(\"snd_a\"); playsound(\"snd_b\", \"done\"); self playlocalsound(\"snd_c\");",
        playerValue());
    EXPECT_EQ(lastError(), "(no error)");
    EXPECT_TRUE(world->frameState.pendingNotifies.empty());
}

TEST_F(SoundTest, TheFrameDeliversTheEndNotify) {
    hookLength = 0.1f;
    // The text closes the function body that run places it in and opens listen(), a second
    // function that waits for done.
    run("level.heard = 0; self thread listen(); self playsound(\"snd_a\", \"done\");\n}\n"
        "listen()\n{\nself waittill(\"done\");\nlevel.heard = 1;",
        playerValue());
    // With a length of 0.1 s the first frame leaves level.heard at 0, and the second delivers
    // done, wakes listen and empties the queue.
    world->frame(true);
    EXPECT_TRUE(world->vm.level->get("heard") == Value(int32_t{0}));
    world->frame(true);
    EXPECT_TRUE(world->vm.level->get("heard") == Value(int32_t{1}));
    EXPECT_TRUE(world->frameState.pendingNotifies.empty());
}

TEST_F(SoundTest, PositionAndEntityOfPlayedSounds) {
    Entity* thing = world->spawnEntity("script_origin");
    thing->object->set("origin", Vec3{5, 6, 7});
    const int32_t playerNumber = world->player->number;
    struct Case {
        const char* script;
        Value self;
        std::optional<Vec3> origin;
        int32_t entity;
    };
    // With the player as caller, playsound is unpositioned under the player's number while
    // playsoundasmaster passes its origin. A script entity gives its origin and number, the level
    // or a plain int gives neither (entity -1), and playlocalsound gives no origin and -1 even on
    // an entity.
    const Case cases[] = {
        {"self playsound(\"a\");", playerValue(), std::nullopt, playerNumber},
        {"self playsoundasmaster(\"a\");", playerValue(), Vec3{1, 2, 3}, playerNumber},
        {"self playsound(\"a\");", Value(thing->object), Vec3{5, 6, 7}, thing->number},
        {"self playsound(\"a\");", Value(world->vm.level), std::nullopt, -1},
        {"self playsound(\"a\");", Value(int32_t{4}), std::nullopt, -1},
        {"self playlocalsound(\"a\");", Value(thing->object), std::nullopt, -1},
    };
    for (const Case& c : cases) {
        played.clear();
        run(c.script, c.self);
        ASSERT_EQ(played.size(), 1u) << c.script;
        EXPECT_EQ(played[0].origin, c.origin) << c.script << " on " << c.self.toString();
        EXPECT_EQ(played[0].entity, c.entity) << c.script << " on " << c.self.toString();
    }
    // Once the level object has an origin field that origin is passed, but the entity number stays
    // -1 because level is no entity.
    world->vm.level->set("origin", Vec3{9, 9, 9});
    played.clear();
    run("self playsound(\"a\");", Value(world->vm.level));
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].origin, (Vec3{9, 9, 9}));
    EXPECT_EQ(played[0].entity, -1);
}

TEST_F(SoundTest, LoopingSoundStartsOnceAndStops) {
    Entity* thing = world->spawnEntity("script_origin");
    const Value self(thing->object);
    // Repeating the alias that is already looping starts nothing new; the handle and alias are
    // kept in the $loopsound and $loopalias fields.
    run("self playloopsound(\"loop_a\"); self playloopsound(\"loop_a\");", self);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_TRUE(thing->object->get("$loopsound") == Value(int32_t{7}));
    EXPECT_TRUE(thing->object->get("$loopalias") == Value("loop_a"));

    // A different alias stops handle 7 before playing the new one, which gets handle 8 and is
    // passed with entity -1.
    run("self playloopsound(\"loop_b\");", self);
    EXPECT_EQ(stopped, std::vector<int32_t>{7});
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[1].alias, "loop_b");
    EXPECT_EQ(played[1].entity, -1);
    EXPECT_TRUE(thing->object->get("$loopsound") == Value(int32_t{8}));

    // The second stoploopsound finds no handle, so only 8 is added to stopped, and both fields
    // become undefined.
    run("self stoploopsound(); self stoploopsound();", self);
    EXPECT_EQ(stopped, (std::vector<int32_t>{7, 8}));
    EXPECT_TRUE(thing->object->get("$loopsound").isUndefined());
    EXPECT_TRUE(thing->object->get("$loopalias").isUndefined());

    // Not an object: only the alias is noted.
    run("self playloopsound(\"loop_c\"); self stoploopsound();", Value(int32_t{1}));
    EXPECT_EQ(lastError(), "(no error)");
    EXPECT_EQ(played.size(), 2u);
    // Aliases are recorded in first-use order, including loop_c from the non-object caller that
    // played nothing.
    EXPECT_EQ(world->assetLists.usedAssets["sound"].names, (std::vector<std::string>{"loop_a", "loop_b", "loop_c"}));
}

TEST_F(SoundTest, PlayedAliasesAreRecordedOnce) {
    // b is recorded once despite two uses, and neither the empty alias nor a missing argument is
    // recorded, which leaves b, a, c.
    run("playsound(\"b\"); self playsound(\"a\"); playlocalsound(\"b\"); playsound(\"\"); playsound();"
        "playsoundasmaster(\"c\"); playlocalsound();",
        playerValue());
    EXPECT_EQ(world->assetLists.usedAssets["sound"].names, (std::vector<std::string>{"b", "a", "c"}));
    // Without an argument the alias is the text of undefined, played but not recorded.
    EXPECT_EQ(played.back().alias, "undefined");
}

TEST_F(SoundTest, MusicAmbientAndFadeCommands) {
    world->levelTime = 4000;
    struct Case {
        const char* script;
        Commands commands;
        const char* ambient;
    };
    // soundfade sends the target level with six decimals and the time in milliseconds, passing
    // -0.25 s through as -250 and capping 1e11 s at 2147483647. ambientplay stores the alias under
    // n and levelTime plus the fade under t, so 4000 + 1500 gives 5500 and the capped fade gives
    // 2147487647, beyond int32; ambientstop writes only t and queues nothing. musicstop rounds to
    // whole milliseconds (1234.5 up to 1235, 0.4 down to 0), and the rumble and achievement
    // builtins do nothing.
    const Case cases[] = {
        {"soundfade(0.5, 2);", {{"snd_fade", "0.500000 2000"}}, ""},
        {"soundfade(1);", {{"snd_fade", "1.000000 0"}}, ""},
        {"soundfade(1, -0.25);", {{"snd_fade", "1.000000 -250"}}, ""},
        {"soundfade(0, 100000000000.0);", {{"snd_fade", "0.000000 2147483647"}}, ""},
        {"ambientplay(\"amb_x\", 1.5);", {{"ambient_play", "amb_x 1500"}}, "n\\amb_x\\t\\5500"},
        {"ambientplay(\"amb_y\");", {{"ambient_play", "amb_y 0"}}, "n\\amb_y\\t\\4000"},
        {"ambientplay(\"amb_z\", 100000000000.0);", {{"ambient_play", "amb_z 2147483647"}}, "n\\amb_z\\t\\2147487647"},
        {"ambientstop(2);", {}, "t\\6000"},
        {"ambientstop();", {}, "t\\4000"},
        {"ambientstop(100000000000.0);", {}, "t\\2147487647"},
        {"musicplay(\"mu_a\");", {{"mu_play", "mu_a"}}, ""},
        {"musicstop(0.0004);", {{"mu_stop", "0"}}, ""},
        {"musicstop(1.2345);", {{"mu_stop", "1235"}}, ""},
        {"musicstop();", {{"mu_stop", "0"}}, ""},
        {"musicstop(100000000000.0);", {{"mu_stop", "2147483647"}}, ""},
        {"playrumble(\"x\"); giveachievement(\"x\"); stoprumble(); playrumbleonpos(1, 2); playlooprumble();", {}, ""},
    };
    for (const Case& c : cases) {
        // Cleared per case so the expected state is only what this script wrote.
        world->sound.ambientState.clear();
        run(c.script);
        EXPECT_EQ(lastError(), "(no error)") << c.script;
        EXPECT_EQ(takeCommands(), c.commands) << c.script;
        EXPECT_EQ(world->sound.ambientState, c.ambient) << c.script;
    }
    // None of these builtins goes through the playSound hook.
    EXPECT_TRUE(played.empty());
}

TEST_F(SoundTest, FailuresQueueNothing) {
    // Negative fade times, wrong argument counts, an empty ambient alias and aliases the
    // soundExists hook rejects all fail before any command is queued.
    const std::pair<const char*, const char*> cases[] = {
        {"ambientplay(\"\", 1);", "ambientPlay: alias name cannot be the empty string... use stop or fade version\n"},
        {"ambientplay(\"amb\", -1);", "ambientPlay: fade time must be >= 0\n"},
        {"ambientplay(\"amb\", 1, 2);", "Incorrect number of parameters\n"},
        {"ambientplay();", "Incorrect number of parameters\n"},
        {"ambientplay(\"unknown_amb\");", "unknown sound alias 'unknown_amb'"},
        {"ambientstop(1, 2);", "Incorrect number of parameters\n"},
        {"ambientstop(-0.5);", "ambientStop: fade time must be >= 0\n"},
        {"musicplay(\"unknown_mu\");", "unknown sound alias 'unknown_mu'"},
        {"musicstop(-1);", "musicStop: fade time must be >= 0\n"},
        {"musicstop(1, 2);", "Incorrect number of parameters\n"},
        {"soundfade(\"loud\");", "type string is not a float"},
    };
    // A known state that every failing call must leave as it was.
    world->sound.ambientState = "t\\1";
    for (const auto& [script, message] : cases) {
        lines.clear();
        run(script);
        EXPECT_TRUE(failedWith(message)) << script << ": " << lastError();
        EXPECT_TRUE(takeCommands().empty()) << script;
        EXPECT_EQ(world->sound.ambientState, "t\\1") << script;
    }
    // soundexists gives 0 for the rejected alias and 1 for the known one, so x is 0 + 10 * 1 = 10.
    run("x = soundexists(\"unknown_a\") + 10 * soundexists(\"known\"); level.exists = x;");
    EXPECT_TRUE(world->vm.level->get("exists") == Value(int32_t{10}));
}

// In multiplayer the world's player is the local one: its own sound goes to the hook without an
// origin, while another player's sound carries that player's origin, and both carry their own
// entity number.
TEST(SoundMultiplayer, OnlyTheLocalPlayerHearsItsOwnSoundsUnpositioned) {
    tlm::test::GameFolder folder;
    folder.addEntityMap("mp_m", {}, true);
    // true selects multiplayer, matching the map added with the multiplayer flag.
    World world(folder.vfs(), "mp_m", true, nullptr);
    std::vector<Played> played;
    world.hooks.playSound = [&](const std::string& alias, const Vec3* origin, float*, int32_t entity) {
        played.push_back({alias, origin ? std::optional<Vec3>(*origin) : std::nullopt, entity});
        return int32_t{0};
    };
    Entity* local = world.spawnEntity("player");
    Entity* remote = world.spawnEntity("player");
    local->isPlayer = remote->isPlayer = true;
    local->object->set("origin", Vec3{1, 1, 1});
    remote->object->set("origin", Vec3{2, 2, 2});
    world.player = local;
    folder.add("maps/mp/s.gsc", "main()\n{\n    self playsound(\"a\");\n}\n");
    // vm.start runs main straight away with the given player as self, so played is filled before
    // the assertions.
    world.vm.start("maps/mp/s.gsc", "main", {}, Value(local->object));
    world.vm.start("maps/mp/s.gsc", "main", {}, Value(remote->object));
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0].origin, std::nullopt);
    EXPECT_EQ(played[0].entity, local->number);
    EXPECT_EQ(played[1].origin, (Vec3{2, 2, 2}));
    EXPECT_EQ(played[1].entity, remote->number);
}

TEST_F(SoundTest, AmbientAliasCannotForgeStateKeys) {
    world->levelTime = 1000;
    // Backslashes, quotes and newlines are dropped from the alias, so "amb\t\999" becomes
    // "ambt999" and cannot add its own t key, while the plain alias is unchanged.
    const std::pair<std::string, const char*> cases[] = {
        {"amb\\t\\999", "n\\ambt999\\t\\1000"},
        {"\\n\\x\"y\nz", "n\\nxyz\\t\\1000"},
        {"amb_plain", "n\\amb_plain\\t\\1000"},
    };
    for (const auto& [alias, state] : cases) {
        world->vm.level->set("alias", Value(alias));
        run("ambientplay(level.alias);");
        EXPECT_EQ(lastError(), "(no error)") << alias;
        EXPECT_EQ(world->sound.ambientState, state) << alias;
        // Parsing the state back still yields t as levelTime 1000.
        EXPECT_EQ(tlm::net::infoValueForKey(world->sound.ambientState, "t"), "1000") << alias;
        // Drains the queued ambient_play so commands do not pile up across cases.
        takeCommands();
    }
}

}  // namespace
