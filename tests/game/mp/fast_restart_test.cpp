/*
 * Tests the fast restart of a multiplayer match and plainCopy, which carries script values across
 * it. plainCopy keeps undefined, numbers, strings, localized strings and vectors, and turns
 * objects, functions and animation references into undefined, leaving their array entries out. It
 * builds every array afresh and leaves out an array met again inside itself. The restart tests
 * call map_restart from script, which sets levelEndRequest, and then run the owner's frame, which
 * rebuilds the match inside the same World. There clients return to their slots, pers survives
 * only as a plain copy after map_restart(true), the per-match queues empty, and random generators,
 * cvars, log lines and script errors go on.
 */
#include "game/mp/fast_restart.hpp"

#include "game/bots/bots.hpp"
#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "log/events.hpp"
#include "mp_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace fast_restart_test {

using tlm::game::MpClient;
using tlm::game::plainCopy;
using tlm::script::AnimRef;
using tlm::script::AnimTreeRef;
using tlm::script::Array;
using tlm::script::ArrayKey;
using tlm::script::ArrayPtr;
using tlm::script::FunctionRef;
using tlm::script::LocalizedString;
using tlm::script::Object;
using tlm::script::Value;
using tlm::script::Vec3;

// An array of (key, value) entries in order; keys are integers or texts.
ArrayPtr arrayOf(const std::vector<std::pair<ArrayKey, Value>>& entries) {
    // Entries are set in order, so a repeated key keeps its last value.
    auto a = std::make_shared<Array>();
    for (const auto& [key, value] : entries) a->set(key, value);
    return a;
}

// Overloads let a case mix integer keys and text keys in one list.
ArrayKey at(int32_t n) { return ArrayKey::ofInt(n); }
ArrayKey at(const char* s) { return ArrayKey::ofString(s); }

// The entries of an array as "key=value" texts, nested arrays in brackets.
std::string shown(const Value& v) {
    // Anything that is not an array is shown through toString, and undefined is spelled out.
    // Arrays recurse, for example "[0=a 2=c n=4]".
    if (!v.is<ArrayPtr>()) return v.isUndefined() ? "undefined" : v.toString();
    std::string out = "[";
    for (const auto& [key, value] : v.get<ArrayPtr>()->entries) {
        // A size above 1 means an entry already follows the opening bracket, so a space goes
        // before the next one.
        if (out.size() > 1) out += " ";
        out += (key.isString ? key.text : std::to_string(key.number)) + "=" + shown(value);
    }
    return out + "]";
}

TEST(PlainCopy, KeepsPlainValuesAndDropsReferences) {
    const auto object = std::make_shared<Object>();
    struct Case {
        const char* what;
        Value value;
        std::string expected;
    };
    // Dropped entries leave gaps, as with 0=a 2=c, and nothing is renumbered. The nested case
    // loses key 0 of its inner array and keeps an empty array as [].
    const std::vector<Case> cases = {
        {"undefined", Value(), "undefined"},
        {"int", Value(int32_t{7}), "7"},
        {"float", Value(1.5f), Value(1.5f).toString()},
        {"string", Value("axis"), "axis"},
        {"localized", Value(LocalizedString{"MP_AXIS"}), Value(LocalizedString{"MP_AXIS"}).toString()},
        {"vector", Value(Vec3{1.0f, 2.0f, 3.0f}), Value(Vec3{1.0f, 2.0f, 3.0f}).toString()},
        {"object", Value(object), "undefined"},
        {"function", Value(FunctionRef{3}), "undefined"},
        {"anim", Value(AnimRef{"stand"}), "undefined"},
        {"animtree", Value(AnimTreeRef{"player"}), "undefined"},
        {"array", Value(arrayOf({{at(0), Value("a")}, {at(1), Value(object)}, {at(2), Value("c")},
                                 {at("fn"), Value(FunctionRef{1})}, {at("n"), Value(int32_t{4})}})),
         "[0=a 2=c n=4]"},
        {"nested", Value(arrayOf({{at("in"), Value(arrayOf({{at(0), Value(object)}, {at(1), Value(int32_t{2})}}))},
                                  {at("empty"), Value(arrayOf({}))}})),
         "[in=[1=2] empty=[]]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown(plainCopy(c.value)), c.expected) << c.what;
        // A value that survives keeps its kind, so a localized string does not become a plain
        // string.
        EXPECT_EQ(plainCopy(c.value).kind(), c.expected == "undefined" ? tlm::script::ValueKind::Undefined
                                                                         : c.value.kind())
            << c.what;
    }
}

TEST(PlainCopy, SharesNoArray) {
    const ArrayPtr inner = arrayOf({{at(0), Value("x")}});
    // Both keys point at the same inner array, but the copy must give each its own array, separate
    // from the original.
    const ArrayPtr outer = arrayOf({{at("a"), Value(inner)}, {at("b"), Value(inner)}});
    const Value copy = plainCopy(Value(outer));
    const ArrayPtr& copied = copy.get<ArrayPtr>();
    ASSERT_NE(copied, outer);
    const Value* a = copied->get(at("a"));
    const Value* b = copied->get(at("b"));
    ASSERT_TRUE(a && b && a->is<ArrayPtr>() && b->is<ArrayPtr>());
    EXPECT_NE(a->get<ArrayPtr>(), inner);
    EXPECT_NE(a->get<ArrayPtr>(), b->get<ArrayPtr>());
    // Changing the original after copying must not show through the copy.
    inner->set(at(0), Value("changed"));
    EXPECT_EQ(shown(copy), "[a=[0=x] b=[0=x]]");
}

TEST(PlainCopy, LeavesOutAnArrayInsideItselfAndCopiesDeepNesting) {
    const ArrayPtr loop = arrayOf({{at(0), Value(int32_t{1})}});
    // The loop runs from the inner array's key 0 back to the outer array. That entry is dropped
    // and the rest is copied.
    loop->set(at(1), Value(arrayOf({{at(0), Value(loop)}, {at(1), Value("deep")}})));
    EXPECT_EQ(shown(plainCopy(Value(loop))), "[0=1 1=[1=deep]]");
    // The arrays hold each other through shared pointers, so the back link is cleared to let them
    // be freed.
    loop->set(at(1), Value());  // breaks the cycle for the leak check

    ArrayPtr deepest = arrayOf({{at(0), Value("bottom")}});
    ArrayPtr top = deepest;
    // Thirty thousand levels of nesting must copy whole down to the bottom array.
    for (int32_t i = 0; i < 30000; ++i) top = arrayOf({{at(0), Value(top)}});
    const Value copy = plainCopy(Value(top));
    const Value* v = &copy;
    for (int32_t i = 0; i < 30000 && v; ++i) v = v->get<ArrayPtr>()->get(at(0));
    ASSERT_TRUE(v && v->is<ArrayPtr>());
    EXPECT_EQ(shown(*v), "[0=bottom]");
}

class FastRestart : public tlm::test::MpFixture {
protected:
    // The events test turns logging on, and turning it off here keeps other tests from printing
    // life lines.
    void TearDown() override { tlm::log::setEventsEnabled(false); }

    // Asks for a restart from script, as a gametype does, and runs the owner's frame.
    void restart(const std::string& call = "map_restart();") {
        // The script call only marks the request. The restart itself happens in the owner's frame.
        run(call);
        ASSERT_EQ(world->mpState->levelEndRequest, 1);
        world->frame(true);
    }

    tlm::game::MpState& mp() { return *world->mpState; }

    // pers is read from the player entity the slot names after the restart, which is a rebuilt
    // one.
    Value persOf(size_t slot) { return client(slot).player->object->get("pers"); }
};

TEST_F(FastRestart, PersIsNewOrAPlainCopy) {
    struct Case {
        const char* call;
        std::string bob;
    };
    // A plain map_restart and map_restart(0) both give an empty pers. With true the level object,
    // function and animation entries are dropped, along with the game object inside nested.
    const std::vector<Case> cases = {
        {"map_restart();", "[]"},
        {"map_restart(0);", "[]"},
        {"map_restart(true);", "[0=first 2=third kills=3 team=axis nested=[1=2]]"},
    };
    for (const Case& c : cases) {
        startMatch();
        const ArrayPtr pers = persOf(1).get<ArrayPtr>();
        pers->set(at(0), Value("first"));
        pers->set(at(1), Value(world->vm.level));
        pers->set(at(2), Value("third"));
        pers->set(at("kills"), Value(int32_t{3}));
        pers->set(at("team"), Value("axis"));
        pers->set(at("fn"), Value(FunctionRef{0}));
        pers->set(at("anim"), Value(AnimRef{"stand"}));
        pers->set(at("nested"), Value(arrayOf({{at(0), Value(world->vm.game)}, {at(1), Value(int32_t{2})}})));
        restart(c.call);
        EXPECT_EQ(shown(persOf(1)), c.bob) << c.call;
        // Even a kept pers is a new array, never the one from before. Cid's pers (slot 2) was
        // never filled and comes back empty.
        EXPECT_NE(persOf(1).get<ArrayPtr>(), pers) << c.call;
        EXPECT_EQ(shown(persOf(2)), "[]") << c.call;
    }
}

TEST_F(FastRestart, GameFieldsKeepOnlyPlainValues) {
    startMatch();
    world->vm.game->set("mode", Value("tdm"));
    world->vm.game->set("rounds", Value(int32_t{4}));
    // The player in holder is dropped, and the player in scores leaves only 1=9. menu_team comes
    // back because the gametype's main sets it again.
    world->vm.game->set("holder", playerOf(1));
    world->vm.game->set("scores", Value(arrayOf({{at(0), playerOf(0)}, {at(1), Value(int32_t{9})}})));
    restart();
    EXPECT_EQ(world->vm.game->get("mode").toString(), "tdm");
    EXPECT_EQ(world->vm.game->get("rounds").toString(), "4");
    EXPECT_TRUE(world->vm.game->get("holder").isUndefined());
    EXPECT_EQ(shown(world->vm.game->get("scores")), "[1=9]");
    EXPECT_EQ(world->vm.game->get("menu_team").toString(), "team_select");
}

TEST_F(FastRestart, ClientsComeBackInTheirSlots) {
    startMatch();
    tlm::game::World* const owned = world.get();
    // Dan connects into the free fourth slot but never begins, so he returns connected (state 1)
    // and is not begun.
    ASSERT_EQ(tlm::game::mpConnect(*world, "Dan"), 3);
    client(1).clientCvars["cg_hint"] = "1";
    mp().teamScores = {5, 7};
    mp().chatLines.emplace_back(1, "hello");
    mp().clientCommands.emplace_back(2, "cmd");
    mp().localSounds.emplace_back(1, "beep");
    mp().serverInfoCvars.push_back("scr_x");
    mp().logLines.push_back("kept log");
    mp().printLines.push_back("kept print");
    world->cvars["scr_friendlyfire"] = "2";
    world->cvars["developer"] = "1";
    world->vm.errors.push_back("old error");
    const std::vector<std::string> errorsBefore = world->vm.errors;
    world->vm.loopBudget = 200000;
    takeCalls();
    const int64_t timeBefore = world->levelTime;
    // The restart must keep the same World and the same script name table, so outside holders of
    // these pointers stay valid.
    const tlm::game::World::ScriptNames* const names = world->scriptNames.get();

    restart();

    ASSERT_EQ(world.get(), owned);
    EXPECT_EQ(world->scriptNames.get(), names);
    struct Slot {
        int32_t state;
        const char* name;
    };
    const std::vector<Slot> expected = {{2, "Ann"}, {2, "Bob"}, {2, "Cid"}, {1, "Dan"}};
    ASSERT_EQ(mp().clients.size(), expected.size());
    for (size_t slot = 0; slot < expected.size(); ++slot) {
        EXPECT_EQ(client(slot).state, expected[slot].state) << slot;
        EXPECT_EQ(client(slot).name, expected[slot].name) << slot;
        ASSERT_NE(client(slot).player, nullptr) << slot;
        EXPECT_EQ(client(slot).player->object->get("name").toString(), expected[slot].name) << slot;
    }
    EXPECT_EQ(client(0).player, world->player);
    EXPECT_EQ(client(1).clientCvars, (std::map<std::string, std::string>{{"cg_hint", "1"}}));
    // main and start run, then every client reconnects in slot order, then only the three who had
    // begun begin again.
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"main", "start", "connect Ann", "connect Bob", "connect Cid",
                                                     "connect Dan", "begin Ann", "begin Bob", "begin Cid"}));
    // Scores and per-match queues are emptied, while log and print lines, cvars, old script errors
    // and the loop budget carry over.
    EXPECT_EQ(mp().teamScores, (std::array<int32_t, 2>{0, 0}));
    EXPECT_TRUE(mp().chatLines.empty());
    EXPECT_TRUE(mp().clientCommands.empty());
    EXPECT_TRUE(mp().localSounds.empty());
    EXPECT_TRUE(mp().serverInfoCvars.empty());
    EXPECT_EQ(mp().logLines, (std::vector<std::string>{"kept log"}));
    EXPECT_EQ(mp().printLines, (std::vector<std::string>{"kept print"}));
    EXPECT_EQ(mp().levelEndRequest, 0);
    EXPECT_FALSE(mp().keepPers);
    EXPECT_EQ(mp().restartCount, 1);
    EXPECT_EQ(world->cvars["scr_friendlyfire"], "2");
    EXPECT_EQ(world->cvars["developer"], "1");
    EXPECT_EQ(world->cvars["g_gametype"], "tiny");
    ASSERT_GE(world->vm.errors.size(), errorsBefore.size());
    EXPECT_TRUE(std::equal(errorsBefore.begin(), errorsBefore.end(), world->vm.errors.begin()));
    EXPECT_EQ(world->vm.loopBudget, 200000u);
    // 50 ms of the owner's frame, 50 of the match start, three times 100 before the clients.
    EXPECT_EQ(world->levelTime, timeBefore + 50 + 50 + 300);

    // The world is whole: the print hook still reaches the owner, and clients and frames work.
    takeLines();
    run("println(\"after\");");
    EXPECT_EQ(takeLines(), (std::vector<std::string>{"after"}));
    // All four slots are full, so Eve is turned away until slot 3 is freed.
    EXPECT_EQ(tlm::game::mpConnect(*world, "Eve"), -1);
    tlm::game::mpDisconnect(*world, 3);
    EXPECT_EQ(tlm::game::mpConnect(*world, "Eve"), 3);
    world->frame(true);
}

TEST_F(FastRestart, LifeLinesCountTheRestarts) {
    startMatch();
    tlm::log::setEventsEnabled(true);
    testing::internal::CaptureStdout();
    restart();
    restart("map_restart(true);");
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    // Each restart prints a life line with its running count and the gametype, and the two must
    // come out in order.
    const size_t first = out.find("[ev] life map_restart 1, m tiny");
    const size_t second = out.find("[ev] life map_restart 2, m tiny");
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_NE(second, std::string::npos) << out;
    EXPECT_LT(first, second) << out;
    EXPECT_EQ(mp().restartCount, 2);
}

// The weapon-binding count goes on rising over restarts, so a weapon simulation bound before
// one binds again after it.
TEST_F(FastRestart, WeaponBindingCountRisesPastEveryEarlierValue) {
    // At least one binding exists after the start, and each restart adds exactly one.
    startMatch();
    const int32_t started = mp().weaponBindings;
    EXPECT_GE(started, 1);
    restart();
    EXPECT_EQ(mp().weaponBindings, started + 1);
    restart();
    EXPECT_EQ(mp().weaponBindings, started + 2);
}

TEST_F(FastRestart, RandomNumbersGoOnWhereTheyWere) {
    startMatch();
    // Drawing once first moves every generator past its starting state, so matching draws show the
    // state was carried over rather than seeded again.
    world->combat.random.draw();
    world->combat.itemRandom.draw();
    world->combat.rng.next();
    world->scriptRandom->next();
    struct Generator {
        const char* what;
        std::function<uint32_t(tlm::game::World&)> draw;
    };
    const std::vector<Generator> generators = {
        {"world", [](tlm::game::World& w) { return static_cast<uint32_t>(w.combat.random.draw()); }},
        {"items", [](tlm::game::World& w) { return static_cast<uint32_t>(w.combat.itemRandom.draw()); }},
        {"engine", [](tlm::game::World& w) { return w.combat.rng.next(); }},
        {"script", [](tlm::game::World& w) { return w.scriptRandom->next(); }},
    };
    // What the old world would have drawn next, from copies of its generators.
    tlm::game::WorldRandom random = world->combat.random;
    tlm::game::WorldRandom itemRandom = world->combat.itemRandom;
    tlm::script::MersenneTwister rng = world->combat.rng;
    tlm::script::MersenneTwister scriptRandom = *world->scriptRandom;
    const std::vector<uint32_t> expected = {static_cast<uint32_t>(random.draw()),
                                            static_cast<uint32_t>(itemRandom.draw()), rng.next(),
                                            scriptRandom.next()};

    restart();

    for (size_t i = 0; i < generators.size(); ++i) {
        EXPECT_EQ(generators[i].draw(*world), expected[i]) << generators[i].what;
    }
}

TEST_F(FastRestart, LoweredSlotCountDropsTheClientsBeyondIt) {
    startMatch();
    // Lowering sv_maxclients to 2 drops Cid. He is neither reconnected nor begun.
    world->cvars["sv_maxclients"] = "2";
    takeCalls();
    restart();
    ASSERT_EQ(mp().clients.size(), 2u);
    EXPECT_EQ(client(0).name, "Ann");
    EXPECT_EQ(client(1).name, "Bob");
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"main", "start", "connect Ann", "connect Bob", "begin Ann", "begin Bob"}));
    world->frame(true);
}

TEST_F(FastRestart, BotsStartOverInTheirSlots) {
    startMatch();
    // A bot added with skill 3 lands in slot 3 and is begun before its state is dirtied.
    tlm::game::mpSetBotSkill(*world, 3);
    const int32_t slot = tlm::game::mpAddBot(*world, "");
    ASSERT_EQ(slot, 3);
    tlm::game::mpBegin(*world, slot);
    tlm::game::BotSystem* const bots = world->botSystem.get();
    tlm::game::MpBot& before = bots->bots.at(0);
    before.kills = 4;
    before.enemy = 1;
    before.path = {1, 2, 3};
    tlm::game::NavGraph nav;
    nav.nodes = {{0.0f, 0.0f, 0.0f}, {64.0f, 0.0f, 0.0f}};
    nav.links = {{{1, 64.0f}}, {{0, 64.0f}}};
    bots->nav = nav;

    restart();

    // The same BotSystem is kept. Its bot keeps client and skill, stands at menu step 2, and loses
    // kills, enemy and path. The nav graph is loaded into the world's path graph.
    ASSERT_EQ(world->botSystem.get(), bots);
    ASSERT_EQ(bots->bots.size(), 1u);
    const tlm::game::MpBot& after = bots->bots[0];
    EXPECT_EQ(after.client, 3);
    EXPECT_EQ(after.skill, 3);
    EXPECT_EQ(after.menuStep, 2);
    EXPECT_EQ(after.kills, 0);
    EXPECT_EQ(after.enemy, -1);
    EXPECT_TRUE(after.path.empty());
    EXPECT_EQ(client(3).state, 2);
    EXPECT_EQ(client(3).name, "bot0");
    EXPECT_EQ(world->pathGraph.positions, nav.nodes);
    ASSERT_EQ(world->pathGraph.links.size(), 2u);
    EXPECT_EQ(world->pathGraph.links[0].size(), 1u);
    world->frame(true);
    EXPECT_EQ(bots->bots.size(), 1u);
}

// A gametype that asks for a restart while it starts: the match's own frames never restart,
// so each owner frame restarts once and returns.
TEST_F(FastRestart, RestartAskedWhileStartingWaitsForTheOwnersFrame) {
    // The gametype counts its starts in game, which survives as a plain copy, and asks for a
    // restart again in every main.
    load({{{"classname", "info_player_start"}, {"origin", "0 0 0"}}}, true);
    tlm::test::addMpScripts(folder);
    folder.add("maps/mp/gametypes/again.gsc",
               "main()\n{\n    level.calls = [];\n    game[\"menu_team\"] = \"team_select\";\n"
               "    if (!isdefined(game[\"starts\"]))\n        game[\"starts\"] = 0;\n"
               "    game[\"starts\"] = game[\"starts\"] + 1;\n"
               "    map_restart();\n}\n");
    world->cvars["sv_maxclients"] = "2";
    // Starting the match leaves the request pending and does not restart by itself.
    tlm::game::mpStart(*world, "again");
    EXPECT_EQ(mp().levelEndRequest, 1);
    EXPECT_EQ(mp().restartCount, 0);
    tlm::game::mpBegin(*world, tlm::game::mpConnect(*world, "Ann"));
    for (int32_t frame = 1; frame <= 3; ++frame) {
        world->frame(true);
        EXPECT_EQ(mp().restartCount, frame);
        EXPECT_EQ(mp().levelEndRequest, 1);
        // Each owner frame restarts exactly once. The new main asks again, so the request stays at
        // 1 and starts reaches frame + 1.
        EXPECT_EQ(world->vm.game->get("starts").toString(), std::to_string(frame + 1));
        EXPECT_EQ(client(0).state, 2);
    }
}

TEST_F(FastRestart, AutoJoinFramesLeaveTheRequestToTheOwner) {
    startMatch();
    run("map_restart();");
    // Auto-join puts the client into play without acting on the pending request. Only the next
    // owner frame restarts and clears it.
    tlm::game::mpAutoJoin(*world, 1, "", "");
    EXPECT_EQ(mp().restartCount, 0);
    EXPECT_EQ(mp().levelEndRequest, 1);
    EXPECT_EQ(client(1).player->object->get("sessionstate").toString(), "playing");
    world->frame(true);
    EXPECT_EQ(mp().restartCount, 1);
    EXPECT_EQ(mp().levelEndRequest, 0);
}

TEST_F(FastRestart, DedicatedWorldStaysWithoutLocalPlayer) {
    load({{{"classname", "info_player_start"}, {"origin", "0 0 0"}}}, true);
    tlm::test::addMpScripts(folder);
    world->cvars["sv_maxclients"] = "2";
    // On a dedicated world there is no local client (-1) and no world player, both before and
    // after the restart.
    mp().dedicated = true;
    tlm::game::mpStart(*world, tlm::test::kMpGametype);
    tlm::game::mpBegin(*world, tlm::game::mpConnect(*world, "Ann"));
    restart();
    EXPECT_TRUE(mp().dedicated);
    EXPECT_EQ(mp().localClient, -1);
    EXPECT_EQ(world->player, nullptr);
    EXPECT_EQ(client(0).state, 2);
    ASSERT_NE(client(0).player, nullptr);
    EXPECT_EQ(client(0).player->object->get("name").toString(), "Ann");
}

// The rebuilt world takes the map bytes of the old one: the host loads nothing.
TEST_F(FastRestart, NeedsNoMapFile) {
    startMatch();
    folder.remove("maps/mp/m.d3dbsp");
    // A new World cannot be built without the map file, but the restart still works because it
    // reuses the old world's map bytes.
    EXPECT_THROW(tlm::game::World(folder.vfs(), "m", true, nullptr), std::runtime_error);
    restart();
    EXPECT_EQ(mp().restartCount, 1);
    EXPECT_EQ(client(2).state, 2);
    EXPECT_EQ(client(2).name, "Cid");
    world->frame(true);
}

TEST_F(FastRestart, FailedMatchStartLeavesTheNewWorld) {
    startMatch();
    // The gametype script is replaced with one that does not parse, so the match start in the
    // restart fails.
    folder.add(std::string("maps/mp/gametypes/") + tlm::test::kMpGametype + ".gsc", "main(\n");
    run("map_restart();");
    // The throw comes after the new world is set up: the restart is counted, the request is
    // cleared and every slot is empty.
    EXPECT_ANY_THROW(world->frame(true));
    EXPECT_EQ(mp().restartCount, 1);
    EXPECT_EQ(mp().levelEndRequest, 0);
    for (const MpClient& c : mp().clients) EXPECT_EQ(c.state, 0);
    // The next frame runs normally, and Eve gets slot 0.
    world->frame(true);
    EXPECT_EQ(tlm::game::mpConnect(*world, "Eve"), 0);
}

}  // namespace fast_restart_test
