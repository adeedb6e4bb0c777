/*
 * Tests the multiplayer script builtins inside a started match from MpFixture, which has three
 * begun clients with slot 0 as the local player. Each test runs script text with a chosen self and
 * then reads back what the builtin left in mpState: per-slot client command texts, print lines,
 * server-info cvar names, log lines and level-end flags. It also reads the local-only commands
 * through takeCommands. Commands pile up until they are taken, so tests drain both lists before a
 * run. Failures come back as text through errorOf, failedWith and lastError.
 */
#include "game/mp/mp_builtins.hpp"

#include "game/mp/clients.hpp"
#include "game/mp/mp_fixture.hpp"
#include "game/world/object_keys.hpp"
#include "log/events.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;

namespace mp_builtins_test {

using SlotCommands = std::vector<std::pair<int32_t, std::string>>;

class MpBuiltinsTest : public tlm::test::MpFixture {
protected:
    // ExitLevelOnce switches event lines on, and switching them off here keeps that setting from
    // outlasting the test.
    void TearDown() override { tlm::log::setEventsEnabled(false); }

    // The level object as a script value, used as a self that is no client's player.
    Value level() const { return Value(world->vm.level); }

    // The commands queued for clients, taken out of the state.
    SlotCommands takeClientCommands() {
        SlotCommands out;
        // Swapping leaves the state's list empty, so each call returns only what was queued since
        // the previous take.
        out.swap(world->mpState->clientCommands);
        return out;
    }
};

TEST_F(MpBuiltinsTest, ReplacedNameNeverReachesTheSinglePlayerBody) {
    startMatch();
    world->ui.precachedMenus = {"team"};
    // The single-player openmenu takes the level's player for any player self and would
    // queue "popupopen" for the owner; the replacement asks for a client's player.
    const Value noClient(world->spawnEntity("script_origin")->object);
    // With level as self the error names entity -1, while the spawned script_origin reports its
    // own entity number.
    EXPECT_EQ(errorOf("self openmenu(\"team\");", level()), "entity -1 is not a player");
    EXPECT_EQ(errorOf("self openmenu(\"team\");", noClient),
              "entity " + std::to_string(world->entityOf(noClient)->number) + " is not a player");
    // Drains the owner's commands so the check after the run sees only what that run queued.
    takeCommands();
    run("self openmenu(\"team\");", playerOf(2));
    EXPECT_TRUE(takeCommands().empty());
    // "team" is precached menu 0, so slot 2 gets "t 0". Slot 2 is remote, so nothing reaches the
    // owner's command list.
    EXPECT_EQ(takeClientCommands(), (SlotCommands{{2, "t 0"}}));
}

TEST_F(MpBuiltinsTest, PrintLinesAndTheLocalScreen) {
    startMatch();
    struct Case {
        Value self;
        const char* statement;
        std::string line;  // empty: none queued
        bool local;        // the single-player body showed the message
    };
    // The line column is the queued text: the builtin name, the target slot in brackets (-1 for
    // every client), then the joined arguments, so "all" and 5 give "all5". The local column is
    // true for prints to every client and for prints to slot 0.
    const Case cases[] = {
        {level(), "iprintln(\"all\", 5);", "iprintln[-1] \x15" "all5", true},
        {playerOf(1), "self iprintln(\"bob\");", "iprintln[1] \x15" "bob", false},
        {playerOf(2), "self iprintlnbold(\"cid\");", "iprintlnbold[2] \x15" "cid", false},
        {playerOf(0), "self iprintlnbold(\"ann\");", "iprintlnbold[0] \x15" "ann", true},
        {level(), "level iprintln(\"x\");", "", false},  // a defined self that is no client's player
    };
    for (const Case& c : cases) {
        // Print lines accumulate across runs, so each case starts from an empty list.
        world->mpState->printLines.clear();
        takeCommands();
        run(c.statement, c.self);
        const std::vector<std::string> lines = c.line.empty() ? std::vector<std::string>{}
                                                               : std::vector<std::string>{c.line};
        EXPECT_EQ(world->mpState->printLines, lines) << c.statement;
        // Only level-wide prints and prints to the local slot also send one command to the owner's
        // screen.
        EXPECT_EQ(takeCommands().size(), c.local ? 1u : 0u) << c.statement;
    }
    // The last case, a method call on level, failed with this error rather than printing to
    // everyone.
    EXPECT_TRUE(failedWith("entity -1 is not a player"));
}

TEST_F(MpBuiltinsTest, CommandTextsForRemoteAndLocalClients) {
    startMatch();
    world->ui.precachedMenus = {"a", "B"};
    struct Case {
        size_t slot;
        const char* statement;
        const char* command;
        tlm::test::Commands owner;
    };
    // Slot 1 is remote and slot 0 is local. Both get the same client command text, but only the
    // local slot also gets popup commands on the owner list. "b" matches the precached "B" at
    // index 1, giving "t 1", and the no-mouse variant appends " 1". closeingamemenu queues only
    // "K".
    const Case cases[] = {
        {1, "self setclientcvar(\"Name\", \"val\");", "v Name \"val\"", {}},
        {1, "self openmenu(\"b\");", "t 1", {}},
        {1, "self openmenunomouse(\"b\");", "t 1 1", {}},
        {1, "self closemenu();", "u", {}},
        {1, "self closeingamemenu();", "K", {}},
        {0, "self setclientcvar(\"Name\", \"val\");", "v Name \"val\"", {}},
        {0, "self openmenu(\"b\");", "t 1", {{"popupopen", "1"}}},
        {0, "self openmenunomouse(\"b\");", "t 1 1", {{"popupopen", "1 1"}}},
        {0, "self closemenu();", "u", {{"popupclose", ""}}},
        {0, "self closeingamemenu();", "K", {}},
    };
    for (const Case& c : cases) {
        takeCommands();
        run(c.statement, playerOf(c.slot));
        EXPECT_EQ(takeClientCommands(), (SlotCommands{{static_cast<int32_t>(c.slot), c.command}})) << c.statement;
        EXPECT_EQ(takeCommands(), c.owner) << c.statement;
    }
    // "(no error)" is what lastError reports when none of the runs failed.
    EXPECT_EQ(lastError(), "(no error)");
}

TEST_F(MpBuiltinsTest, MenusByCaseFirstMatchAndUnknown) {
    startMatch();
    // "Team" and "TEAM" both match "tEAm" regardless of case, and the first one, index 0, wins,
    // giving "t 0". "weapon" sits at index 1.
    world->ui.precachedMenus = {"Team", "weapon", "TEAM"};
    run("self openmenu(\"tEAm\");", playerOf(1));
    // The client's menu keeps the name as the script wrote it, not the precached spelling.
    EXPECT_EQ(client(1).menu, "tEAm");
    run("self openmenunomouse(\"WEAPON\");", playerOf(1));
    EXPECT_EQ(takeClientCommands(), (SlotCommands{{1, "t 0"}, {1, "t 1 1"}}));
    EXPECT_EQ(client(1).menu, "WEAPON");
    // An unknown name fails the same way for both variants and leaves the recorded menu unchanged.
    EXPECT_EQ(errorOf("self openmenu(\"nope\");", playerOf(1)), "openmenu: menu nope was not precached");
    EXPECT_EQ(errorOf("self openmenunomouse(\"nope\");", playerOf(1)), "openmenu: menu nope was not precached");
    EXPECT_EQ(client(1).menu, "WEAPON");
    run("self closemenu();", playerOf(1));
    // closemenu clears the recorded menu to the empty string.
    EXPECT_EQ(client(1).menu, "");
}

TEST_F(MpBuiltinsTest, ServerInfoSettingsKeepTheirValues) {
    startMatch();
    world->cvars["keep"] = "set";
    world->cvars["blank"] = "";
    // A value is set only when the cvar is absent or empty. "keep" stays "set" even after "z",
    // "blank" takes "y", and "fresh" keeps the first value "5" rather than "w". A localized string
    // stores its key text. With no value, "bare" is registered but never created. With no
    // arguments the call raises no error and registers nothing.
    run("makecvarserverinfo(\"keep\", \"x\");\n"
        "makecvarserverinfo(\"blank\", \"y\");\n"
        "makecvarserverinfo(\"fresh\", 5);\n"
        "makecvarserverinfo(\"loc\", &\"GAME_KEY\");\n"
        "makecvarserverinfo(\"bare\");\n"
        "makecvarserverinfo(\"keep\", \"z\");\n"
        "makecvarserverinfo(\"fresh\", \"w\");\n"
        "makecvarserverinfo();\n",
        level());
    EXPECT_EQ(lastError(), "(no error)");
    EXPECT_EQ(world->cvars["keep"], "set");
    EXPECT_EQ(world->cvars["blank"], "y");
    EXPECT_EQ(world->cvars["fresh"], "5");
    EXPECT_EQ(world->cvars["loc"], "GAME_KEY");
    EXPECT_EQ(world->cvars.count("bare"), 0u);
    // Each name is recorded once, in the order of its first call.
    EXPECT_EQ(world->mpState->serverInfoCvars, (std::vector<std::string>{"keep", "blank", "fresh", "loc", "bare"}));
}

TEST_F(MpBuiltinsTest, ClientSettingValues) {
    startMatch();
    // A value holding a quote, a carriage return and a line feed, used by the last case.
    world->vm.level->set("bad", std::string("a\"b\r\nc"));
    struct Case {
        const char* statement;
        const char* key;
        std::string value;
        std::string command;
    };
    // The stored key is lower-cased while the command keeps the written case. Further arguments
    // are joined with spaces, or with the separator byte after a localized string. A player
    // argument becomes its name plus "^7", and numbers turn into their text, so 2.5 becomes "2.5".
    const Case cases[] = {
        {"self setclientcvar(\"MixedCase\", \"text\", 12);", "mixedcase", "text 12", "v MixedCase \"text 12\""},
        {"self setclientcvar(\"loc\", &\"GAME_X\", \"a\", 3);", "loc", "GAME_X\x15" "a\x15" "3",
         "v loc \"GAME_X\x15" "a\x15" "3\""},
        {"self setclientcvar(\"who\", \"by\", self);", "who", "by Ann^7", "v who \"by Ann^7\""},
        {"self setclientcvar(\"only\");", "only", "", "v only \"\""},
        {"self setclientcvar(2.5, 1.5);", "2.5", "1.5", "v 2.5 \"1.5\""},
        // Quotes and line breaks never reach the client's command line.
        {"self setclientcvar(level.bad, level.bad, level.bad);", "abc", "abc abc", "v abc \"abc abc\""},
    };
    for (const Case& c : cases) {
        run(c.statement, playerOf(0));
        // mpLocalCvar reads the value stored for the local client in slot 0.
        EXPECT_EQ(mpLocalCvar(*world, c.key), c.value) << c.statement;
        EXPECT_EQ(takeClientCommands(), (SlotCommands{{0, c.command}})) << c.statement;
    }
    EXPECT_EQ(lastError(), "(no error)");
    // A further part that is an object other than a player fails before anything changes.
    EXPECT_EQ(errorOf("self setclientcvar(\"who\", \"x\", level);", playerOf(1)), "Entity is not a player");
    EXPECT_EQ(errorOf("self setclientcvar(\"who\", \"x\");", level()), "entity -1 is not a player");
    // Neither failing call queued a command or stored a value for slot 1.
    EXPECT_TRUE(takeClientCommands().empty());
    EXPECT_TRUE(client(1).clientCvars.empty());
}

TEST_F(MpBuiltinsTest, ExitLevelOnce) {
    startMatch();
    tlm::log::setEventsEnabled(true);
    testing::internal::CaptureStdout();
    // The second exitlevel in the same run is ignored: the event prints once and the request stays
    // 2.
    run("exitlevel(); exitlevel(false);", level());
    // Flushes stdout so buffered event text is part of the captured output.
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = "[ev] life exitlevel (the level ends)";
    ASSERT_NE(out.find(line), std::string::npos) << out;
    // Searching again from one past the first match proves there is no second event line.
    EXPECT_EQ(out.find(line, out.find(line) + 1), std::string::npos) << out;
    EXPECT_TRUE(world->mpState->levelEnded);
    EXPECT_EQ(world->mpState->levelEndRequest, 2);

    // A restart asked for first stays asked for.
    startMatch();
    // A restart request of 1 made earlier is not replaced by exitlevel's 2, yet the level is still
    // marked ended.
    world->mpState->levelEndRequest = 1;
    run("exitlevel();", level());
    EXPECT_EQ(world->mpState->levelEndRequest, 1);
    EXPECT_TRUE(world->mpState->levelEnded);
}

TEST_F(MpBuiltinsTest, SmallClientBuiltins) {
    startMatch();
    // getguid answers 0 for a client, and issplitscreen answers 0.
    EXPECT_EQ(eval("self getguid()", playerOf(2)).asInt(), 0);
    EXPECT_EQ(eval("issplitscreen()").asInt(), 0);
    EXPECT_EQ(errorOf("self getguid();", level()), "entity -1 is not a player");
    // setspawnweapon stores the name lower-cased on the player. logprint appends its text as
    // given, newline included, and self.name here is "Bob".
    run("self setspawnweapon(\"KAR98K_mp\"); logprint(\"K;1;\" + self.name + \"\\n\");", playerOf(1));
    EXPECT_EQ(keys::kWeapon.get(*client(1).player->object), "kar98k_mp");
    EXPECT_EQ(world->mpState->logLines, (std::vector<std::string>{"K;1;Bob\n"}));
    EXPECT_EQ(errorOf("self setspawnweapon(\"x\");", level()), "entity -1 is not a player");
}

TEST_F(MpBuiltinsTest, ClientAndTeamHudElements) {
    startMatch();
    // newclienthudelem(self) records the owner's slot, and newteamhudelem records the team with no
    // owner.
    run("level.own = newclienthudelem(self); level.team = newteamhudelem(\"axis\");", playerOf(2));
    const tlm::script::ObjectPtr own = world->vm.level->get("own").asObject();
    const tlm::script::ObjectPtr team = world->vm.level->get("team").asObject();
    // The owner is stored as an int, while kOwner reads it back as the float 2.0.
    EXPECT_TRUE(own->get(keys::kOwner.name).is<int32_t>());
    EXPECT_EQ(keys::kOwner.get(*own), 2.0f);
    EXPECT_EQ(keys::kTeam.get(*team), "axis");
    EXPECT_EQ(keys::kOwner.get(*team), std::nullopt);
    EXPECT_EQ(world->ui.hudElements, (std::vector<tlm::script::ObjectPtr>{own, team}));
    // A non-client argument fails and adds no element, so the count stays 2.
    EXPECT_EQ(errorOf("newclienthudelem(level);"), "newClientHudElem: the argument is not a client");
    EXPECT_EQ(world->ui.hudElements.size(), 2u);
    // Freeing slot 2's HUD removes only the element it owns.
    mpFreeClientHud(*world, 2);
    EXPECT_EQ(world->ui.hudElements, (std::vector<tlm::script::ObjectPtr>{team}));
}

TEST_F(MpBuiltinsTest, ButtonsOfRemoteClients) {
    startMatch();
    struct Case {
        uint32_t buttons;
        const char* builtin;
        int32_t pressed;
    };
    // Remote clients answer from their slot's button bits. Use holds for 0x8 or 0x20, attack for
    // 0x1 and melee for 0x4, and any other bit gives 0.
    const Case cases[] = {
        {0x8, "usebuttonpressed", 1},     {0x20, "usebuttonpressed", 1},   {0x10, "usebuttonpressed", 0},
        {0x1, "attackbuttonpressed", 1},  {0x4, "attackbuttonpressed", 0}, {0x4, "meleebuttonpressed", 1},
        {0x1, "meleebuttonpressed", 0},
    };
    for (const Case& c : cases) {
        client(1).buttons = c.buttons;
        EXPECT_EQ(eval(std::string("self ") + c.builtin + "()", playerOf(1)).asInt(), c.pressed)
            << c.builtin << " " << c.buttons;
    }
    // The local player's answer comes from the local input, not from its slot.
    client(0).buttons = 0x1;
    // Slot 0's bits are set but the held input is empty, so the answer is 0.
    world->localInput.heldButtons = 0;
    EXPECT_EQ(eval("self attackbuttonpressed()", playerOf(0)).asInt(), 0);
    // With the bits swapped, the held input alone makes the answer 1.
    world->localInput.heldButtons = 0x1;
    client(0).buttons = 0;
    EXPECT_EQ(eval("self attackbuttonpressed()", playerOf(0)).asInt(), 1);
}

}  // namespace mp_builtins_test
