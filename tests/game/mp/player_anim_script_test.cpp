/*
 * Tests the PlayerAnimScript parser and its queries, plus mpAnimScript's once-per-world loading.
 * parse fills the defines, animations and events maps from section text and stops at the first
 * error, returning false. It writes "line N: ..." into the error string when one is given. event
 * and animation take a lower-case name and a PaContext and return the first item whose conditions
 * hold, with defines widening the condition values. mpAnimScript reads mp/playeranim.script at
 * most once per multiplayer world, marks the attempt in animScriptTried and reports a parse
 * failure as one print line.
 */
#include "game/mp/anim_context.hpp"
#include "game/mp/player_anim_script.hpp"
#include "mp_fixture.hpp"
#include "support/player_anim_files.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace player_anim_script_test {

using tlm::game::PaContext;
using tlm::game::PaItem;
using tlm::game::PlayerAnimScript;

// The parse result: "ok" or the error text.
std::string parseResult(PlayerAnimScript& script, const std::string& text) {
    std::string error;
    // Folds success and failure into one comparable string.
    return script.parse(text, &error) ? "ok" : error;
}

// Fails the current test if the text does not parse, and returns the script for further checks.
PlayerAnimScript parsed(const std::string& text) {
    PlayerAnimScript script;
    EXPECT_EQ(parseResult(script, text), "ok") << text;
    return script;
}

// A context with only the move type set and every other field at its default.
PaContext withMoveType(const std::string& moveType) {
    PaContext c;
    c.moveType = moveType;
    return c;
}

TEST(PlayerAnimScript, EveryErrorNamesTheLineOfTheNextToken) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"\n\n  stray", "line 3: text outside a section"},
        {"defines\nset movetype", "line 2: truncated define"},
        {"defines\nset", "line 2: truncated define"},
        {"animations\n\nstate", "line 3: missing state name"},
        {"events\njump\n{\ndefault\n{\nlegs walk\nduration 5\n}\n}", "line 7: expected a body part, got 'duration'"},
        {"events e { default {\n legs\n walk } }", "line 3: missing animation"},
        {"events e { default { legs a turret\n } }", "line 2: missing animation"},
        {"events e { default { legs a duration\n 5 } }", "line 2: missing number"},
        {"events e { default { legs a blendtime", "line 1: missing number"},
        {"events e\n{ default { legs a\nlegs b jump } }", "line 3: unknown command word 'jump'"},
        {"events e { default { legs a , } }", "line 1: unknown command word ','"},
        {"defines\nset a b c", "line 2: expected '='"},
        {"defines\n\nfoo", "line 3: expected 'set'"},
        {"animations\ncombat", "line 2: expected 'state'"},
        {"animations state combat idle", "line 1: expected '{'"},
        {"events\njump", "line 2: expected '{'"},
        {"events\njump\n{\ndefault", "line 4: expected '{'"},
        {"events jump {", "line 1: expected '}'"},
        {"events jump { default { legs a", "line 1: expected '}'"},
        {"animations state combat {\n idle { default { legs a } }\n", "line 2: expected '}'"},
    };
    for (const Case& c : cases) {
        PlayerAnimScript script;
        EXPECT_EQ(parseResult(script, c.text), c.error) << c.text;
    }
}

TEST(PlayerAnimScript, EmptyTextAndCommentsParseToEmptyMaps) {
    // parse clears the maps first, so the stale "old" event is gone even for empty text.
    for (const char* text : {"", "  \n\t// only a comment\n"}) {
        PlayerAnimScript script;
        script.events["old"] = {PaItem{}};
        EXPECT_TRUE(script.parse(text, nullptr)) << text;
        EXPECT_TRUE(script.defines.empty() && script.animations.empty() && script.events.empty()) << text;
    }
}

TEST(PlayerAnimScript, WhatWasReadBeforeAnErrorStaysAndNoErrorTextIsNeeded) {
    PlayerAnimScript script;
    // "wings" is no body part, so event "two" fails. Event "one", read before the error, stays,
    // and a null error pointer is accepted.
    EXPECT_FALSE(script.parse("events one { default { legs a } } two { default { wings b } }", nullptr));
    ASSERT_EQ(script.events.size(), 1u);
    EXPECT_EQ(script.events.at("one").at(0).commands.at(0).parts.at(0).anim, "a");
}

TEST(PlayerAnimScript, OnlyTheCombatStateIsKeptButOtherStatesStillFail) {
    // Only states named combat are stored. Other states are still parsed, so an error inside them
    // fails the whole parse.
    const PlayerAnimScript script = parsed(
        "animations state relaxed { idle { default { legs sit } } }\n"
        "state combat { run { default { legs sprint } } }");
    ASSERT_EQ(script.animations.size(), 1u);
    EXPECT_EQ(script.animations.at("run").at(0).commands.at(0).parts.at(0).anim, "sprint");

    PlayerAnimScript broken;
    EXPECT_EQ(parseResult(broken, "animations state relaxed {\n idle { default { feet sit } } }"),
              "line 2: expected a body part, got 'feet'");
}

TEST(PlayerAnimScript, CommandsReadEveryWordOfTheirLine) {
    // One command line may hold several body-part and animation pairs, then duration, blendtime,
    // the turretanim flag and a sound alias. A turret pair is dropped, and an unset duration or
    // blendtime stays -1. "sound" ending its line leaves the alias empty, and "//" starts a
    // comment even when glued to a word.
    const PlayerAnimScript script = parsed(
        "events e\n{\n  default\n  {\n"
        "    legs walk both run duration 250 blendtime 40 turretanim sound step_alias\n"
        "    turret gun\n"
        "    torso a/b sound\n"
        "    legs c//the rest is a comment\n"
        "  }\n}");
    const std::vector<tlm::game::PaCommand>& commands = script.events.at("e").at(0).commands;
    ASSERT_EQ(commands.size(), 4u);
    ASSERT_EQ(commands[0].parts.size(), 2u);
    EXPECT_EQ(commands[0].parts[0].body, tlm::game::kPaLegs);
    EXPECT_EQ(commands[0].parts[0].anim, "walk");
    EXPECT_EQ(commands[0].parts[1].body, tlm::game::kPaBoth);
    EXPECT_EQ(commands[0].parts[1].anim, "run");
    EXPECT_EQ(commands[0].duration, 250);
    EXPECT_EQ(commands[0].blendTime, 40);
    EXPECT_TRUE(commands[0].turretAnim);
    EXPECT_EQ(commands[0].sound, "step_alias");
    EXPECT_TRUE(commands[1].parts.empty());  // a turret part is dropped
    EXPECT_EQ(commands[1].duration, -1);
    EXPECT_EQ(commands[1].blendTime, -1);
    ASSERT_EQ(commands[2].parts.size(), 1u);
    EXPECT_EQ(commands[2].parts[0].anim, "a/b");
    EXPECT_EQ(commands[2].sound, "");
    EXPECT_EQ(commands[3].parts.at(0).anim, "c");
}

TEST(PlayerAnimScript, NumbersAreReadAsAtoiWithinThe32BitRange) {
    struct Case {
        const char* word;
        int32_t value;
    };
    // Like atoi, a number takes its leading digits, and text without digits gives 0. Values past
    // the int32 range clamp to its ends.
    const Case cases[] = {
        {"12abc", 12},
        {"abc", 0},
        {"-7", -7},
        {"+2147483647", std::numeric_limits<int32_t>::max()},
        {"99999999999999999999", std::numeric_limits<int32_t>::max()},
        {"-99999999999999999999", std::numeric_limits<int32_t>::min()},
    };
    for (const Case& c : cases) {
        const PlayerAnimScript script =
            parsed(std::string("events e { default { legs a duration ") + c.word + " blendtime " + c.word + " } }");
        const tlm::game::PaCommand& command = script.events.at("e").at(0).commands.at(0);
        EXPECT_EQ(command.duration, c.value) << c.word;
        EXPECT_EQ(command.blendTime, c.value) << c.word;
    }
}

TEST(PlayerAnimScript, ConditionsItemsAndLines) {
    // Commas separate conditions and "and" joins a condition's values, so "default" after "and" is
    // kept as a plain value. Each item records the line of its first token, here 4 and 6.
    const PlayerAnimScript script = parsed(
        "events\n"
        "e\n{\n"
        "  movetype walk and run, weaponclass rifle default\n"
        "  { legs a }\n"
        "  default { legs b }\n"
        "}");
    const std::vector<PaItem>& items = script.events.at("e");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].line, 4);
    ASSERT_EQ(items[0].conditions.size(), 2u);
    EXPECT_EQ(items[0].conditions[0].name, "movetype");
    EXPECT_EQ(items[0].conditions[0].values, (std::vector<std::string>{"walk", "run"}));
    EXPECT_EQ(items[0].conditions[1].name, "weaponclass");
    EXPECT_EQ(items[0].conditions[1].values, (std::vector<std::string>{"rifle", "default"}));
    EXPECT_EQ(items[1].line, 6);
    EXPECT_TRUE(items[1].conditions.empty());
}

TEST(PlayerAnimScript, LaterBlocksAndDefinesReplaceEarlierOnes) {
    // A repeated define, event or animation name replaces the earlier entry whole. valueMatches
    // then follows the latest define, so "fast" no longer covers "run".
    const PlayerAnimScript script = parsed(
        "defines set movetype fast = run\nset movetype fast = sprint and dash\n"
        "events jump { default { legs first } } jump { default { legs second } }\n"
        "animations state combat { idle { default { legs one } } idle { default { legs two } } }");
    EXPECT_EQ(script.defines.at("movetype").at("fast"), (std::vector<std::string>{"sprint", "dash"}));
    EXPECT_EQ(script.events.at("jump").size(), 1u);
    EXPECT_EQ(script.events.at("jump").at(0).commands.at(0).parts.at(0).anim, "second");
    EXPECT_EQ(script.animations.at("idle").at(0).commands.at(0).parts.at(0).anim, "two");
    EXPECT_FALSE(script.valueMatches("movetype", "fast", "run"));
    EXPECT_TRUE(script.valueMatches("movetype", "fast", "dash"));
}

TEST(PlayerAnimScript, DefineValuesStopAfterAValueWithoutAnd) {
    // A define's value list may be empty or end on a dangling "and". A value not preceded by
    // "and", like "d", is read as the next statement and must be "set".
    const PlayerAnimScript lone = parsed("defines set a b =");
    EXPECT_TRUE(lone.defines.at("a").at("b").empty());
    const PlayerAnimScript trailing = parsed("defines set a b = c and");
    EXPECT_EQ(trailing.defines.at("a").at("b"), (std::vector<std::string>{"c"}));
    PlayerAnimScript next;
    EXPECT_EQ(parseResult(next, "defines set a b = c d"), "line 1: expected 'set'");
}

TEST(PlayerAnimScript, QueriesTakeTheFirstItemThatHolds) {
    // Condition names and values match regardless of case, so "Movetype Walk" serves "walk", and
    // "moving" stands for walk and run. A movetype with no values or an unknown condition never
    // holds. Bare mounted and firing test the context flags, and every condition in an item must
    // hold.
    const PlayerAnimScript script = parsed(
        "defines set movetype moving = walk and run\n"
        "EVENTS Step\n{\n"
        "  Movetype Walk { legs capital }\n"
        "  movetype moving, weapon_position ads { legs aimed }\n"
        "  movetype moving, strafing left { legs sidestep }\n"
        "  movetype { legs never }\n"
        "  mounted { legs mountedleg }\n"
        "  firing default { legs shooting }\n"
        "  somethingelse anything { legs unknown }\n"
        "  playeranimtype pistol, weaponclass smg { legs small }\n"
        "}\n"
        "animations state combat { run { default { legs run } } }");
    struct Case {
        const char* moveType;
        const char* position;
        const char* strafing;
        bool firing;
        bool mounted;
        const char* animType;
        const char* weaponClass;
        const char* expected;  // "" for no item
    };
    const Case cases[] = {
        {"walk", "hip", "not", false, false, "none", "", "capital"},
        {"run", "ads", "not", false, false, "none", "", "aimed"},
        {"run", "hip", "left", false, false, "none", "", "sidestep"},
        {"run", "hip", "not", false, false, "none", "", ""},
        {"idle", "hip", "not", false, true, "none", "", "mountedleg"},
        {"idle", "hip", "not", true, false, "none", "", "shooting"},
        {"idle", "hip", "not", false, false, "pistol", "smg", "small"},
        {"idle", "hip", "not", false, false, "pistol", "rifle", ""},
    };
    for (const Case& c : cases) {
        PaContext context = withMoveType(c.moveType);
        context.weaponPosition = c.position;
        context.strafing = c.strafing;
        context.firing = c.firing;
        context.mounted = c.mounted;
        context.playerAnimType = c.animType;
        context.weaponClass = c.weaponClass;
        // A null item means no item held, which shows as "".
        const PaItem* item = script.event("step", context);
        const std::string got = item ? item->commands.at(0).parts.at(0).anim : "";
        EXPECT_EQ(got, c.expected) << c.moveType << " " << c.position << " " << c.strafing;
    }
    // Query names are not lower-cased, so "Step" misses the stored "step".
    EXPECT_EQ(script.event("Step", withMoveType("walk")), nullptr);  // names are stored lower-case
    EXPECT_EQ(script.event("missing", withMoveType("walk")), nullptr);
    // animation looks only among animations, so the event name "step" is not found there.
    EXPECT_EQ(script.animation("step", withMoveType("walk")), nullptr);
    ASSERT_NE(script.animation("run", withMoveType("idle")), nullptr);
}

TEST(PlayerAnimScript, DefaultHoldsEverywhereAndIsIgnoredAmongConditions) {
    // "default" alone holds for every context. Beside another condition it is not stored, so item
    // b holds only for "run".
    const PlayerAnimScript script = parsed("events a { default { legs x } } b { default movetype run { legs y } }");
    const PaItem& onlyDefault = script.events.at("a").at(0);
    const PaItem& mixed = script.events.at("b").at(0);
    ASSERT_EQ(mixed.conditions.size(), 1u);
    for (const char* moveType : {"idle", "run", "climbup"}) {
        EXPECT_TRUE(script.holds(onlyDefault, withMoveType(moveType)));
        EXPECT_EQ(script.holds(mixed, withMoveType(moveType)), std::string(moveType) == "run");
    }
}

// Loading the script once per world.
class PlayerAnimScriptLoad : public tlm::test::MpFixture {};

// animScriptTried is set even though nothing was found.
TEST_F(PlayerAnimScriptLoad, AMissingFileGivesNoScriptAndNoLine) {
    startMp(2);
    EXPECT_EQ(tlm::game::mpAnimScript(*world), nullptr);
    EXPECT_TRUE(world->mpState->printLines.empty());
    EXPECT_TRUE(world->mpState->animScriptTried);
}

TEST_F(PlayerAnimScriptLoad, ABrokenFileGivesOneLineAndIsReadOnce) {
    startMp(2);
    // After the first broken read, fixing the file changes nothing and no second line is printed,
    // because the first attempt's result is kept.
    folder.add("mp/playeranim.script", "events\njump {\n default { wings up } }");
    EXPECT_EQ(tlm::game::mpAnimScript(*world), nullptr);
    folder.add("mp/playeranim.script", tlm::test::kPlayerAnimScriptText);
    EXPECT_EQ(tlm::game::mpAnimScript(*world), nullptr);
    EXPECT_EQ(world->mpState->printLines,
              (std::vector<std::string>{"mp/playeranim.script: line 3: expected a body part, got 'wings'"}));
}

TEST_F(PlayerAnimScriptLoad, TheFixtureScriptLoadsOnce) {
    startMp(2);
    tlm::test::addPlayerAnimFiles(folder);
    const PlayerAnimScript* script = tlm::game::mpAnimScript(*world);
    ASSERT_NE(script, nullptr);
    // Once loaded, the same script is returned even after the file is removed.
    folder.remove("mp/playeranim.script");
    EXPECT_EQ(tlm::game::mpAnimScript(*world), script);
    EXPECT_TRUE(world->mpState->printLines.empty());
    EXPECT_EQ(script->animations.count("idle"), 1u);
    EXPECT_EQ(script->events.count("death"), 1u);
}

TEST_F(PlayerAnimScriptLoad, ASinglePlayerWorldHasNoScript) {
    // load without the multiplayer flag makes a single-player world, where no script is given even
    // with the files present.
    load({{{"classname", "info_player_start"}, {"origin", "0 0 0"}}});
    tlm::test::addPlayerAnimFiles(folder);
    EXPECT_EQ(tlm::game::mpAnimScript(*world), nullptr);
}

}  // namespace player_anim_script_test
