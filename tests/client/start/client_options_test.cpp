// The command line of talmora: the mode choice and the option parser's results and exits.

#include "client/start/client_options.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace client_options_test {

using tlm::client::ClientMode;
using tlm::client::ClientOptions;
using tlm::client::chooseMode;
using tlm::client::parseClientOptions;
using tlm::client::parseFloats;
using tlm::client::usageText;

// The first argument picks the mode. No arguments, or a lone `-psn_` argument, start the game
// without options, and a leading `--no-intro` starts it with options. A leading `+connect`, a
// folder or another hyphen word gives the viewer. A `-psn_` argument followed by anything more
// also gives the viewer, so it is passed over only when it stands alone.
TEST(ClientOptions, ModeFollowsTheFirstArgument) {
    struct Case {
        std::vector<std::string> args;
        ClientMode mode;
    };
    const std::vector<Case> cases = {
        {{}, ClientMode::GameWithoutOptions},
        {{"-psn_0_12345"}, ClientMode::GameWithoutOptions},
        {{"-psn_0_12345", "x"}, ClientMode::Viewer},
        {{"--no-intro", "+connect", "1.2.3.4"}, ClientMode::GameWithOptions},
        {{"+connect", "1.2.3.4"}, ClientMode::Viewer},
        {{"/games/main", "mp_demo"}, ClientMode::Viewer},
        {{"-x"}, ClientMode::Viewer},
    };
    // The first argument is printed with a failing row so the row can be found; an empty list
    // prints nothing.
    for (const auto& c : cases) EXPECT_EQ(chooseMode(c.args), c.mode) << (c.args.empty() ? "" : c.args[0]);
}

// Each row runs the parser on fresh default options. It expects the parser either to go on, and
// then checks the fields, or to end with a known exit code and a message with a known start.
TEST(ClientOptions, EdgeCasesOfTheOptionLoop) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;         // -1: the program goes on
        std::string message;  // start of the message when it ends
        // Runs only when the parser goes on; an empty function skips the field checks.
        std::function<void(const ClientOptions&)> check;
    };
    // Exit 2 with the usage text follows when a folder has no map, `+connect` address or `--menu`,
    // or when there is no folder at all. A lone width in `--size` gives a square, and `1280x720`
    // splits at the lower-case x only, so `1280X720` is again 1280 square. Packing the size as
    // width*10000+height checks both numbers in one comparison. A leading blank and a tail are
    // accepted in floats, and `1e39`, beyond float's range, is an error.
    const std::vector<Case> cases = {
        {"connect without folder", {"+connect", "1.2.3.4"}, 2, usageText(), {}},
        {"folder and connect need no map", {"/m", "+connect", "1.2.3.4"}, -1, "",
         [](const ClientOptions& o) { EXPECT_EQ(o.connectAddress, "1.2.3.4"); }},
        {"folder with menu", {"/m", "--menu"}, -1, "", [](const ClientOptions& o) { EXPECT_TRUE(o.menu); }},
        {"folder alone", {"/m"}, 2, usageText(), {}},
        {"size without x", {"/m", "map", "--size", "1280"}, -1, "",
         [](const ClientOptions& o) { EXPECT_EQ(o.width * 10000 + o.height, 1280 * 10000 + 1280); }},
        {"size with x", {"/m", "map", "--size", "1280x720"}, -1, "",
         [](const ClientOptions& o) { EXPECT_EQ(o.width * 10000 + o.height, 1280 * 10000 + 720); }},
        {"size with capital X", {"/m", "map", "--size", "1280X720"}, -1, "",
         [](const ClientOptions& o) { EXPECT_EQ(o.width * 10000 + o.height, 1280 * 10000 + 1280); }},
        {"size without number", {"/m", "map", "--size", "x720"}, 2, "error: ", {}},
        {"setting pairs", {"/m", "map", "--cvar", "cheats", "--cvar", "a=b=c", "--cvar", "password=one", "--cvar",
                           "password=two"},
         -1, "",
         [](const ClientOptions& o) {
             // `cheats` with no `=` becomes the pair (cheats, 1), and `a=b=c` splits at its first
             // `=` only. Both password pairs are kept, four pairs in all.
             ASSERT_EQ(o.settingPairs.size(), 4u);
             EXPECT_EQ(o.settingPairs[0], (std::pair<std::string, std::string>{"cheats", "1"}));
             EXPECT_EQ(o.settingPairs[1], (std::pair<std::string, std::string>{"a", "b=c"}));
             // password() gives the value of the last password pair, so a later one overrides an
             // earlier one.
             EXPECT_EQ(o.password(), "two");
         }},
        {"position with two numbers", {"/m", "map", "--pos", "1,2"}, 2, "error: ", {}},
        {"weights with three numbers", {"/m", "map", "--lm-weights", "1,2,3"}, 2, "error: ", {}},
        {"position with four numbers", {"/m", "map", "--pos", "1,2,3,4"}, -1, "",
         [](const ClientOptions& o) {
             // Four numbers are accepted where two give an error; the first three become the view
             // position, and the flag marks it as given.
             EXPECT_TRUE(o.viewPosSet);
             EXPECT_EQ(o.viewPos, (std::array<float, 3>{1, 2, 3}));
         }},
        {"stance is case-sensitive", {"/m", "map", "--stance", "Prone"}, -1, "",
         [](const ClientOptions& o) { EXPECT_EQ(o.eyeHeight, 60); }},
        {"stance prone and crouch", {"/m", "map", "--stance", "crouch", "--stance", "prone"}, -1, "",
         [](const ClientOptions& o) { EXPECT_EQ(o.eyeHeight, 11); }},
        {"value beginning with a hyphen", {"/m", "--language", "--menu"}, 2, usageText(), {}},
        {"hyphen value is kept", {"/m", "map", "--language", "--menu"}, -1, "",
         [](const ClientOptions& o) {
             // A value-taking option takes the next word even when it begins with a hyphen, so
             // `--menu` here is the language and not an option. Without the map after the folder,
             // the same words leave only the folder and end with the usage text.
             EXPECT_EQ(o.language, "--menu");
             EXPECT_FALSE(o.menu);
         }},
        {"last option without value", {"/m", "map", "--yaw"}, 2, "error: missing value for --yaw\n", {}},
        {"misspelt option is the map", {"/m", "--no-audoi"}, -1, "",
         [](const ClientOptions& o) {
             // A word that is no known option is taken as positional, here the map, and audio
             // keeps its default of on.
             EXPECT_EQ(o.mapName(), "--no-audoi");
             EXPECT_TRUE(o.audio);
         }},
        {"bad float", {"/m", "map", "--yaw", "abc"}, 2, "error: ", {}},
        {"derived frames and ride", {"/m", "map", "--sim-seconds", "1.26", "--ride", "0.5,-1", "--no-audio"}, -1, "",
         [](const ClientOptions& o) {
             // 1.26 seconds give 25 frames; the ride values 0.5 and -1 become 63 and -127.
             EXPECT_EQ(o.simFrames, 25);
             EXPECT_EQ(o.rideMove, (std::array<int, 2>{63, -127}));
             EXPECT_FALSE(o.audio);
         }},
        {"huge seconds saturate", {"/m", "map", "--sim-seconds", "1e30"}, -1, "",
         [](const ClientOptions& o) { EXPECT_GT(o.simFrames, 2000000000); }},
        {"negative huge seconds saturate", {"/m", "map", "--sim-seconds", "-1e30"}, -1, "",
         [](const ClientOptions& o) { EXPECT_EQ(o.simFrames, INT32_MIN); }},
        {"float too large", {"/m", "map", "--yaw", "1e39"}, 2, "error: ", {}},
        {"infinity written out", {"/m", "map", "--yaw", " -Inf"}, -1, "",
         [](const ClientOptions& o) { EXPECT_TRUE(std::isinf(o.viewYaw) && o.viewYaw < 0); }},
        {"float with blanks and a tail", {"/m", "map", "--pitch", " 2.5deg"}, -1, "",
         [](const ClientOptions& o) { EXPECT_EQ(o.viewPitch, 2.5f); }},
        {"bad int", {"/m", "map", "--shoot", "x1"}, 2, "error: ", {}},
        {"sign without digits", {"/m", "map", "--shoot", "-"}, 2, "error: ", {}},
        {"int too large", {"/m", "map", "--shoot", "2147483648"}, 2, "error: ", {}},
        {"int too small", {"/m", "map", "--follow-vehicle", "-2147483649"}, 2, "error: ", {}},
        {"ints at the range's ends", {"/m", "map", "--shoot", "+002147483647", "--follow-vehicle", " -2147483648"}, -1,
         "",
         [](const ClientOptions& o) {
             // Both ends of the 32-bit range pass, written with a plus sign and leading zeros or
             // with a leading blank; one past either end is an error, and a tail such as `.9` is
             // dropped.
             EXPECT_EQ(o.shoot, INT32_MAX);
             EXPECT_EQ(o.followVehicle, INT32_MIN);
         }},
        {"int with a tail", {"/m", "map", "--shoot", "12.9"}, -1, "", [](const ClientOptions& o) { EXPECT_EQ(o.shoot, 12); }},
    };
    // SCOPED_TRACE adds the row's name to every failure inside the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClientOptions options;
        const auto exit = parseClientOptions(c.args, options);
        if (c.exitCode < 0) {
            // The streamed message is read only when the assertion fails, which is when an exit
            // was returned, so the empty result is never dereferenced.
            ASSERT_FALSE(exit) << exit->message;
            if (c.check) c.check(options);
        } else {
            ASSERT_TRUE(exit);
            EXPECT_EQ(exit->code, c.exitCode);
            // Only the start of the message is compared, since usage and error texts go on with
            // details; every exit message must end in a newline.
            EXPECT_EQ(exit->message.substr(0, c.message.size()), c.message);
            EXPECT_EQ(exit->message.back(), '\n');
        }
    }
}

// The last `sv_cheats` pair decides, read as an integer with a tail dropped. ` -2x` counts as -2
// and turns cheats on, `on` holds no number and leaves them off, and a later `0` undoes an earlier
// `1`.
TEST(ClientOptions, TheLastSvCheatsPairTurnsCheatsOn) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> pairs;
        bool on;
    };
    const std::vector<Case> cases = {
        {{}, false},
        {{{"sv_cheats", "1"}}, true},
        {{{"sv_cheats", "1"}, {"sv_cheats", "0"}}, false},
        {{{"sv_cheats", "0"}, {"sv_cheats", " -2x"}}, true},
        {{{"sv_cheats", "on"}}, false},
        {{{"sv_cheats", "99999999999"}}, true},  // saturates rather than overflows
    };
    for (const Case& c : cases) {
        ClientOptions options;
        options.settingPairs = c.pairs;
        EXPECT_EQ(options.cheatsOnCommandLine(), c.on) << (c.pairs.empty() ? "none" : c.pairs.back().second);
    }
}

// The parser writes only the fields its arguments name, so the folder, language and menu set
// before the call survive a game-mode command line.
TEST(ClientOptions, GameModeDefaultsStayUnderOptions) {
    ClientOptions options;
    options.positional = {"/games/main"};
    options.language = "german";
    options.menu = true;
    ASSERT_FALSE(parseClientOptions({"--no-intro", "+connect", "10.0.0.1"}, options));
    EXPECT_EQ(options.positional, (std::vector<std::string>{"/games/main"}));
    EXPECT_EQ(options.language, "german");
    EXPECT_TRUE(options.noIntro);
    EXPECT_EQ(options.connectAddress, "10.0.0.1");
}

// Each comma-separated piece is read as a float, with a leading blank and a tail allowed and
// hexadecimal accepted (`0x10` is 16). A trailing comma adds nothing, and an empty string gives an
// empty list.
TEST(ClientOptions, FloatListsSplitAtCommas) {
    EXPECT_EQ(parseFloats("1,2.5, 3x"), (std::vector<float>{1, 2.5f, 3}));
    EXPECT_EQ(parseFloats("4,"), (std::vector<float>{4}));
    EXPECT_TRUE(parseFloats("").empty());
    // An empty piece between commas or a piece with no number throws std::invalid_argument. A
    // value beyond float's range, such as 1e99 or 2 to the 200th, throws std::out_of_range.
    EXPECT_THROW(parseFloats("1,,2"), std::invalid_argument);
    EXPECT_THROW(parseFloats("a"), std::invalid_argument);
    EXPECT_THROW(parseFloats("1e99"), std::out_of_range);
    EXPECT_THROW(parseFloats("1,0x1p200"), std::out_of_range);
    EXPECT_EQ(parseFloats("0x10,-1.5e1"), (std::vector<float>{16, -15}));
}

}  // namespace client_options_test
