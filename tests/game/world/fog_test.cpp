/*
 * Tests the script fog and environment built-ins. setexpfog and setcullfog validate their
 * arguments, queue a "fog" command text, keep that text in world->fog.fogCommand and set the
 * squared sight limit. setreverb, deactivatereverb and setblur queue their own texts, and
 * setshadowhint writes entity bits. Any failed check leaves every piece of state and the command
 * queue untouched.
 */
#include "game/world/builtins_fog.hpp"

#include "level_script.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace tlm::game;
using tlm::script::Value;
using tlm::test::Commands;

namespace {

// Exponential fog and the untouched state both use the largest float as the squared sight limit,
// meaning no limit.
constexpr float kMaxFloat = std::numeric_limits<float>::max();

class FogTest : public tlm::test::LevelScriptTest {};

TEST_F(FogTest, FogCommandsAndTheSightLimit) {
    struct Case {
        const char* script;
        const char* text;
        float sightLimitSq;
    };
    // setexpfog(d, r, g, b, s) becomes "0 1 d r g b ms", and setcullfog(n, f, r, g, b, s) becomes
    // "n f 1 r g b ms". Seconds turn into ms, with 0.0016 s giving "2". Cull fog limits sight to
    // near + 0.828*(far-near), which is 100 + 828 = 928 for the second case, and the limit is
    // stored squared.
    const Case cases[] = {
        {"setexpfog(0.0005, 0.5, 0.5, 0.5, 2);", "0 1 0.0005 0.5 0.5 0.5 2000", kMaxFloat},
        {"setcullfog(100, 1100, 0, 0, 0, 0.5);", "100 1100 1 0 0 0 500", 928.0f * 928.0f},
        {"setcullfog(0, 250.5, 1, 0.25, 1, 0);", "0 250.5 1 1 0.25 1 0", (250.5f * 0.828f) * (250.5f * 0.828f)},
        {"setexpfog(0.5, 0, 1, 0, 0.0016);", "0 1 0.5 0 1 0 2", kMaxFloat},
    };
    for (const Case& c : cases) {
        // The limit is reset to 1 before each call, so a case can only pass if the call rewrites
        // it.
        world->fog.fogSightLimitSq = 1.0f;
        run(c.script);
        EXPECT_EQ(lastError(), "(no error)") << c.script;
        EXPECT_EQ(takeCommands(), (Commands{{"fog", c.text}})) << c.script;
        EXPECT_EQ(world->fog.fogCommand, c.text) << c.script;
        EXPECT_EQ(world->fog.fogSightLimitSq, c.sightLimitSq) << c.script;
    }
}

TEST_F(FogTest, EnvironmentCommands) {
    // A level priority maps to 1 and shellshock to 2, and the room name is quoted. Missing numbers
    // become 1, 0.5 and 0. setblur truncates seconds to ms, so 0.0019 s gives 1, and clamps 1e11 s
    // to 2147483647. It prints the blur with six decimals.
    const std::pair<const char*, Commands> cases[] = {
        {"self setreverb(\"snd_enveffectsprio_level\", \"stoneroom\");", {{"reverb", "1 \"stoneroom\" 1 0.5 0"}}},
        {"self setreverb(\"snd_enveffectsprio_shellshock\", \"hall\", 0.25, 0.75, 1.5);",
         {{"reverb", "2 \"hall\" 0.25 0.75 1.5"}}},
        {"self deactivatereverb(\"snd_enveffectsprio_shellshock\", 2);", {{"deactivatereverb", "2 2"}}},
        {"self deactivatereverb(\"snd_enveffectsprio_level\");", {{"deactivatereverb", "1 0"}}},
        {"setblur(3, 0.25);", {{"scr_blur", "250 3.000000 0 1"}}},
        {"setblur(0, 0);", {{"scr_blur", "0 0.000000 0 1"}}},
        {"setblur(1, 0.0019);", {{"scr_blur", "1 1.000000 0 1"}}},
        {"setblur(1, 100000000000.0);", {{"scr_blur", "2147483647 1.000000 0 1"}}},
    };
    for (const auto& [script, commands] : cases) {
        run(script, playerValue());
        EXPECT_EQ(lastError(), "(no error)") << script;
        EXPECT_EQ(takeCommands(), commands) << script;
    }
    // setculldist only stores the distance and writes no fog command text.
    run("setculldist(2000);");
    EXPECT_EQ(world->fog.cullDistance, 2000.0f);
    EXPECT_TRUE(world->fog.fogCommand.empty());
}

TEST_F(FogTest, FailuresChangeNothing) {
    Entity* thing = world->spawnEntity("script_model");
    const Value other(thing->object);
    const std::string notPlayer = ": entity is not a player";
    struct Case {
        const char* script;
        Value self;
        std::string message;
    };
    // Each check reports its own message. setexpfog needs a density strictly between 0 and 1. When
    // several arguments are bad, as in the -1/0 cull case, the near-distance check is reported
    // first.
    const Case cases[] = {
        {"setexpfog(1, 0, 0, 0, 0);", {}, "setExpFog: distance must be greater than 0 and less than 1"},
        {"setexpfog(0.5, 1.5, 0, 0, 0);", {}, "setExpFog: red/green/blue color components must be in the range [0, 1]"},
        {"setexpfog(0.5, 0, 0, 0, -1);", {}, "setExpFog: transition time must be >= 0 seconds"},
        {"setexpfog(0.5, 0, 0, 0);", {}, "Incorrect number of parameters\n"},
        {"setexpfog(0.5, 0, \"red\", 0, 0);", {}, "type string is not a float"},
        {"setcullfog(500, 500, 0, 0, 0, 0);", {}, "setCullFog: near distance must be less than far distance"},
        {"setcullfog(-1, 0, 5, 5, 5, -5);", {}, "setCullFog: near distance must be >= 0"},
        {"setcullfog(0, 10, 0, 0, -0.1, 0);", {}, "setCullFog: red/green/blue color components"},
        {"setcullfog(0, 10, 0, 0, 0);", {}, "Incorrect number of parameters\n"},
        {"setculldist(2000, 1);", {}, "Incorrect number of parameters\n"},
        {"self setreverb(\"snd_enveffectsprio_level\", \"room\");", other, "setreverb" + notPlayer},
        {"self deactivatereverb(\"snd_enveffectsprio_level\");", Value(world->vm.level), "deactivatereverb" + notPlayer},
        {"self setreverb(\"level\", \"room\");", playerValue(), "priority must be 'snd_enveffectsprio_level' or "
                                                               "'snd_enveffectsprio_shellshock'\n"},
        {"self setreverb(\"snd_enveffectsprio_level\");", playerValue(), "Incorrect number of parameters\n"},
        {"self setreverb(\"snd_enveffectsprio_level\", \"r\", 1, 1, 1, 1);", playerValue(),
         "Incorrect number of parameters\n"},
        {"self deactivatereverb();", playerValue(), "Incorrect number of parameters\n"},
        {"self deactivatereverb(\"snd_enveffectsprio_level\", 1, 2);", playerValue(),
         "Incorrect number of parameters\n"},
        {"setblur(-1, 1);", {}, "Blur value must be greater than 0"},
        {"setblur(-1, -1);", {}, "Time must be positive"},
    };
    // A marker text shows that no failing call overwrites the stored fog command.
    world->fog.fogCommand = "before";
    for (const Case& c : cases) {
        lines.clear();
        run(c.script, c.self);
        EXPECT_TRUE(failedWith(c.message)) << c.script << ": " << lastError();
        EXPECT_TRUE(takeCommands().empty()) << c.script;
        EXPECT_EQ(world->fog.fogCommand, "before") << c.script;
        EXPECT_EQ(world->fog.fogSightLimitSq, kMaxFloat) << c.script;
        EXPECT_EQ(world->fog.cullDistance, 0.0f) << c.script;
    }
}

TEST(FogArguments, ChecksInOrderAndRejectNaN) {
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float start, end, red, green, blue, seconds;
        const char* error;
    };
    // The checks run in the order near >= 0, near < far, colours, then time, and only the first
    // failure is reported. An empty string means all checks passed. Each comparison rejects NaN,
    // so NaN in any field fails the check for that field.
    const Case cases[] = {
        {0, 1, 0, 0.5f, 1, 0, ""},
        {-1, -2, 2, 2, 2, -1, "f: near distance must be >= 0"},
        {5, 5, 2, 0, 0, -1, "f: near distance must be less than far distance"},
        {0, 1, 0, 0, 1.01f, -1, "f: red/green/blue color components must be in the range [0, 1]"},
        {0, 1, 0, 0, 0, -0.001f, "f: transition time must be >= 0 seconds"},
        {kNan, 1, 0, 0, 0, 0, "f: near distance must be >= 0"},
        {0, kNan, 0, 0, 0, 0, "f: near distance must be less than far distance"},
        {0, 1, kNan, 0, 0, 0, "f: red/green/blue color components must be in the range [0, 1]"},
        {0, 1, 0, 0, 0, kNan, "f: transition time must be >= 0 seconds"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fogArgError("f", c.start, c.end, c.red, c.green, c.blue, c.seconds), c.error) << c.error;
    }
}

TEST_F(FogTest, ShadowHints) {
    Entity* thing = world->spawnEntity("script_model");
    const Value self(thing->object);
    // The words map to hint bits in steps of 0x2000, and "normal" clears them. Before each word
    // the hint is set to all ones, so the expected value also shows that the other bits are
    // cleared.
    const std::pair<const char*, uint32_t> words[] = {
        {"never", 0x2000}, {"low_priority", 0x4000}, {"high_priority", 0x6000},
        {"always", 0x8000}, {"receiver", 0xA000}, {"normal", 0x0000},
    };
    for (const auto& [word, bits] : words) {
        thing->shadowHint = 0xFFFFFFFFu;
        run("self setshadowhint(\"" + std::string(word) + "\");", self);
        EXPECT_EQ(thing->shadowHint, bits) << word;
    }
    const std::string wordMessage =
        "setshadowhint argument must be \"normal\", \"never\", \"high_priority\", \"low_priority\", \"always\", "
        "or \"receiver\".";
    // Matching is exact, so a capital letter or a trailing space fails. A self that is the level
    // object or an int fails with the not-an-entity message instead.
    const std::pair<Value, std::string> failures[] = {
        {self, "Receiver"}, {self, "receiver "}, {Value(world->vm.level), "receiver"}, {Value(int32_t{3}), "never"},
    };
    thing->shadowHint = 0x8000;
    for (const auto& [target, word] : failures) {
        lines.clear();
        run("self setshadowhint(\"" + word + "\");", target);
        EXPECT_TRUE(failedWith(target == self ? wordMessage : "setshadowhint: not an entity"))
            << word << ": " << lastError();
    }
    EXPECT_EQ(thing->shadowHint, 0x8000u);
    uint32_t bits = 7;
    // On an unknown word shadowHintBits returns false and leaves its out-parameter as it was.
    EXPECT_FALSE(shadowHintBits("NEVER", bits));
    EXPECT_EQ(bits, 7u);
}

TEST_F(FogTest, HugeAndInfiniteTransitionTimesStayInTheIntRange) {
    // Infinite and huge seconds clamp to 2147483647 ms. 2147483.647 s lands exactly on that bound,
    // and 2147483 s gives 2147483000.
    const std::pair<float, const char*> cases[] = {
        {std::numeric_limits<float>::infinity(), "2147483647"},
        {1.0e27f, "2147483647"},
        {2147483.647f, "2147483647"},
        {2147483.0f, "2147483000"},
    };
    for (const auto& [seconds, ms] : cases) {
        world->vm.level->set("t", Value(seconds));
        run("setexpfog(0.5, 0, 0, 0, level.t); setcullfog(10, 20, 0, 0, 0, level.t);");
        EXPECT_EQ(lastError(), "(no error)") << seconds;
        const Commands expected = {{"fog", std::string("0 1 0.5 0 0 0 ") + ms},
                                   {"fog", std::string("10 20 1 0 0 0 ") + ms}};
        EXPECT_EQ(takeCommands(), expected) << seconds;
        // Both commands are queued in order, and the stored fog text is the one from the later
        // call, setcullfog.
        EXPECT_EQ(world->fog.fogCommand, expected[1].second) << seconds;
    }
}

TEST_F(FogTest, ReverbRoomNameStaysOneQuotedField) {
    // Double quotes, newlines, carriage returns, tabs and DEL are removed from the room name, so
    // it stays one quoted field. Backslashes and UTF-8 bytes are kept, and a name of only quotes
    // becomes an empty pair.
    const std::pair<std::string, const char*> cases[] = {
        {"stone\" 0 0 100 \"x", "1 \"stone 0 0 100 x\" 1 0.5 0"},
        {"hall\nreverb 2 \"cave\r\t\x7F", "1 \"hallreverb 2 cave\" 1 0.5 0"},
        {"\"\"", "1 \"\" 1 0.5 0"},
        {"room \\ 9\xC3\xA9", "1 \"room \\ 9\xC3\xA9\" 1 0.5 0"},
    };
    for (const auto& [room, args] : cases) {
        world->vm.level->set("room", Value(room));
        run("self setreverb(\"snd_enveffectsprio_level\", level.room);", playerValue());
        EXPECT_EQ(lastError(), "(no error)") << room;
        EXPECT_EQ(takeCommands(), (Commands{{"reverb", args}})) << room;
    }
}

}  // namespace
