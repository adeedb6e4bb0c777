/*
 * Checks how message text is built and sent. buildHintString packs a list of key, plain and
 * player-name pieces into one marked byte string, cleans or rejects control bytes, and enforces a
 * length limit. messageArgText turns one script value into a piece. The iprintln builtins queue
 * the packed text as client commands, with the loc_warnings cvars choosing between a warning, a
 * prefixed warning and an error. Objective notices go through a time-based throttle.
 */
#include "game/world/messages.hpp"

#include "level_script.hpp"
#include "support/errors.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using tlm::test::Commands;
using tlm::test::errorOf;

namespace {

// The three helpers differ only in the flags: the first marks a localized key, the third a player
// name.
HintArg key(std::string text) { return {true, std::move(text), false}; }
HintArg plain(std::string text) { return {false, std::move(text), false}; }
HintArg name(std::string text) { return {false, std::move(text), true}; }

// Fixes the label "Game Message", which appears in error text, and a default limit of 1024 bytes.
std::string pack(const std::vector<HintArg>& args, bool warnings = false, bool asErrors = false,
                 std::string* warning = nullptr, size_t max = 1024) {
    return buildHintString(args, "Game Message", warnings, asErrors, warning, max);
}

TEST(HintStringTest, PiecesAreMarkedByKind) {
    struct Case {
        std::vector<HintArg> args;
        std::string bytes;
    };
    // Traced from the cases: a run of plain or name text opens with 0x15 and consecutive plain
    // pieces share that one marker. A key that follows any piece is preceded by 0x14, while a key
    // in first place gets no marker. A lone "-" key is written unchanged.
    const Case cases[] = {
        {{}, ""},
        {{key("KEY_A"), plain("5")}, "KEY_A\x15" "5"},
        {{plain("5"), key("KEY_A")}, "\x15" "5\x14KEY_A"},
        {{plain("1"), plain("-2")}, "\x15" "1-2"},
        {{key("A_1"), key("B_2")}, "A_1\x14" "B_2"},
        {{key("K"), name("Bob^7"), plain("3")}, "K\x15" "Bob^73"},
        {{name("Bob^7"), key("K")}, "\x15" "Bob^7\x14K"},
        {{key("-")}, "-"},
    };
    for (const Case& c : cases) EXPECT_EQ(pack(c.args), c.bytes);
}

TEST(HintStringTest, BytesThatCouldSplitAMessageBecomeDots) {
    // A letter ends the escape scan; what follows is written as '.' when it is a control
    // byte, 0x7F or above.
    EXPECT_EQ(pack({plain(std::string("a\x14" "b\x1f" "c\x7f" "d\x80", 8))}), "\x15" "a.b.c.d.");
    EXPECT_EQ(pack({name(std::string("x\x1f\x15y\x01", 5))}), "\x15" "x..y.");
    // Inside a key the control byte becomes '.' even though no letter comes before it.
    EXPECT_EQ(pack({key(std::string("\x1f", 1))}), ".");
}

TEST(HintStringTest, Failures) {
    // Before any letter, bytes 20 to 22 in plain text are errors instead of dots; a digit such as
    // '1' does not end the scan. Key text is rejected for '-' or a space, even when it is the
    // second key.
    const std::pair<std::vector<HintArg>, std::string> cases[] = {
        {{plain(std::string("\x14" "a", 2))}, "bad escape character (20) present in string"},
        {{plain(std::string("1\x15", 2))}, "bad escape character (21) present in string"},
        {{plain(std::string("\x16", 1))}, "bad escape character (22) present in string"},
        {{key("A-B")}, "Illegal localized string reference: A-B must contain only alpha-numeric characters and "
                       "underscores"},
        {{key("OK"), key("a b")}, "Illegal localized string reference: a b must contain only alpha-numeric "
                                  "characters and underscores"},
    };
    for (const auto& [args, message] : cases) EXPECT_EQ(errorOf([&, &args = args] { pack(args); }), message);
}

TEST(HintStringTest, LengthLimit) {
    const std::string tooLong = "Game Message is too long. Max length is 1024";
    // One marker plus 1022 digits gives 1023 bytes, which passes. One more digit reaches 1024 and
    // fails, so the output must stay below the limit.
    EXPECT_EQ(pack({plain(std::string(1022, '7'))}).size(), 1023u);
    EXPECT_EQ(errorOf([&] { pack({plain(std::string(1023, '7'))}); }), tooLong);
    EXPECT_EQ(pack({key(std::string(1022, 'K'))}).size(), 1022u);
    EXPECT_EQ(errorOf([&] { pack({key(std::string(1023, 'K'))}); }), tooLong);
    // The 1023 bytes here are "K", one 0x15 marker and 1021 name bytes.
    EXPECT_EQ(pack({key("K"), name(std::string(1021, 'n'))}).size(), 1023u);
    EXPECT_EQ(errorOf([&] { pack({key("K"), name(std::string(1022, 'n'))}); }), tooLong);
    // The "UNLOCALIZED: " prefix counts too.
    EXPECT_EQ(pack({plain(std::string(1008, 'a'))}, true).size(), 1022u);
    EXPECT_EQ(errorOf([&] { pack({plain(std::string(1009, 'a'))}, true); }), tooLong);
    // Both the label and the limit come from the caller: one marker plus five digits reaches 6 and
    // fails.
    EXPECT_EQ(errorOf([&] { buildHintString({plain("12345")}, "Hint String", false, false, nullptr, 6); }),
              "Hint String is too long. Max length is 6");
}

TEST(HintStringTest, LettersInPlainTextWarnOrFail) {
    std::string warning;
    // With warnings on, text containing letters gets the prefix and the warning is written to the
    // out-parameter.
    EXPECT_EQ(pack({plain("hello")}, true, false, &warning), "\x15UNLOCALIZED: hello");
    EXPECT_EQ(warning,
              "^3WARNING: Non-localized Game Message string is not allowed to have letters in it. Must be changed "
              "over to a localized string: \"hello\"\n");

    warning.clear();
    // With warnings off the text keeps no prefix, but the warning is still written.
    EXPECT_EQ(pack({plain("hello")}, false, false, &warning), "\x15hello");
    EXPECT_FALSE(warning.empty());

    warning.clear();
    // Digits, a sign and a point count as no letters, so the text passes with no warning.
    EXPECT_EQ(pack({plain("-12.5")}, true, false, &warning), "\x15-12.5");
    EXPECT_EQ(warning, "");

    EXPECT_EQ(errorOf([&] { pack({plain("hello")}, false, true); }),
              "non-localized Game Message strings are not allowed to have letters in them: \"hello\"");
}

TEST(MessageArgTextTest, ValuesAndPlayers) {
    // The VM is built with a callback that returns nothing for every name.
    tlm::script::VM vm([](const std::string&) { return std::nullopt; });
    auto player = vm.newObject("player");
    player->set("classname", "player");
    player->set("name", "Ann");
    auto other = vm.newObject("script_model");
    other->set("classname", "script_model");

    EXPECT_EQ(messageArgText(Value(tlm::script::LocalizedString{"KEY"})), "KEY");
    EXPECT_EQ(messageArgText(Value(int32_t{7})), "7");
    // A player value gives its name field followed by "^7".
    EXPECT_EQ(messageArgText(Value(player)), "Ann^7");
    EXPECT_EQ(errorOf([&] { messageArgText(Value(other)); }), "Entity is not a player");
}

class MessageTest : public tlm::test::LevelScriptTest {};

TEST_F(MessageTest, IprintlnQueuesPackedText) {
    // After the letter 'P', the 0x1f byte in the name is later written as '.'.
    world->player->object->set("name", std::string("P\x1f" "1", 3));
    world->vm.level->set("p", playerValue());
    run("iprintln(&\"KEY_X\", 5);\n"
        "iprintlnbold(5, &\"KEY_X\");\n"
        "iprintln(level.p, \"!\");\n"
        "iprintln();");
    EXPECT_EQ(lastError(), "(no error)");
    // iprintlnbold is sent as "gmb". An iprintln with no arguments still queues a "gm" command
    // with empty text.
    EXPECT_EQ(takeCommands(), (Commands{{"gm", "KEY_X\x15" "5"},
                                        {"gmb", "\x15" "5\x14KEY_X"},
                                        {"gm", "\x15P.1^7!"},
                                        {"gm", ""}}));
}

TEST_F(MessageTest, NonLocalizedTextWarnsThroughThePrintHook) {
    // Discards earlier output so that only this run's lines are compared.
    takeLines();
    run("iprintln(\"abc\");\n"
        "iprintlnbold(&\"KEY_X\", 5);");
    // With neither cvar set, only the plain "abc" warns. Its text is sent without the prefix, and
    // the localized key raises nothing.
    EXPECT_EQ(takeLines(), (std::vector<std::string>{
                               "^3WARNING: Non-localized Game Message string is not allowed to have letters in it. "
                               "Must be changed over to a localized string: \"abc\"\n"}));
}

TEST_F(MessageTest, SettingsDecideWarnings) {
    world->cvars["loc_warnings"] = "1";
    run("iprintln(\"abc\");");
    EXPECT_EQ(takeCommands(), (Commands{{"gm", "\x15UNLOCALIZED: abc"}}));

    // With both cvars set the run fails and nothing is queued.
    world->cvars["loc_warningsAsErrors"] = "1";
    run("iprintln(\"abc\");");
    EXPECT_TRUE(failedWith("non-localized Game Message strings are not allowed to have letters in them: \"abc\""));
    EXPECT_TRUE(takeCommands().empty());
}

TEST_F(MessageTest, FailedMessageQueuesNothing) {
    auto thing = world->spawnEntity("script_model");
    world->vm.level->set("thing", Value(thing->object));
    // The bad second argument fails the call, so even the valid key is never sent.
    run("iprintln(&\"A\", level.thing);");
    EXPECT_TRUE(failedWith("Entity is not a player"));
    EXPECT_TRUE(takeCommands().empty());
}

TEST_F(MessageTest, CurrentNoticesAreThrottled) {
    const auto at = [&](int64_t time, int32_t state, const char* text) {
        world->levelTime = time;
        world->objectiveMessage(state, text);
    };
    at(0, kObjectiveCurrent, "A");  // the first is never held back
    at(50, kObjectiveCurrent, "B");
    at(100, kObjectiveCurrent, "C");
    at(150, kObjectiveActive, "D");  // other states always go, and restart the gap
    at(200, kObjectiveCurrent, "E");
    at(200, kObjectiveDone, "F");
    at(200, kObjectiveFailed, "G");
    at(300, kObjectiveEmpty, "H");
    at(399, kObjectiveCurrent, "I");
    at(500, kObjectiveInvisible, "J");
    at(600, kObjectiveCurrent, "K");
    EXPECT_EQ(takeCommands(), (Commands{{"obj_update", "A"},
                                        {"obj_update", "C"},
                                        {"obj_update", "D"},
                                        {"obj_complete", "GAME_OBJECTIVECOMPLETED"},
                                        {"obj_update", "GAME_OBJECTIVEFAILED"},
                                        {"obj_update", "K"}}));
    EXPECT_EQ(world->campaign.lastObjectiveMessageTime, 600);
}

}  // namespace
