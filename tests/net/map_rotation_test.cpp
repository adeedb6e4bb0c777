/*
 * Tests the map_rotate console command at two levels. The first is rotateMap alone: it takes one
 * step from the remaining rotation text, rewrites that text, and returns the map, gametype and log
 * it found. The second is ServerConsole running the command against a FakeConsoleHost, whose
 * recorded calls (cvar changes, map loads, restarts) are compared in order. Every log starts with
 * the text head builds, so the cases give only what follows it.
 */
#include "net/server_console.hpp"

#include "support/fake_console_host.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace map_rotation_test {

using tlm::net::RotationStep;
using tlm::net::ServerConsole;
using tlm::test::FakeConsoleHost;
using Lines = std::vector<std::string>;

// The start of every map_rotate log: the echoed command, then both cvars as they stood before the
// step, so head("map a", "") shows sv_mapRotationCurrent as an empty quoted value.
std::string head(const std::string& rotation, const std::string& remaining) {
    return "map_rotate...\n\n\"sv_mapRotation\" is:\"" + rotation + "\"\n\n\"sv_mapRotationCurrent\" is:\"" + remaining +
           "\"\n\n";
}

// Logged whenever a step ends without a map; several cases expect it after other lines of the same
// step.
const std::string kNoMap = "No map specified in sv_mapRotation - forcing map_restart.\n";

TEST(MapRotation, StepsParseTheRemainingRotation) {
    struct Case {
        std::string rotation;
        std::string remaining;
        std::optional<std::string> map;
        std::optional<std::string> gametype;
        std::string logTail;
        std::string left;
    };
    const std::string full = "gametype tdm map mp_town map mp_harbor";
    // Each row gives the rotation, the remaining text before the step, the expected map and
    // gametype, the log after head, and the remaining text after. In the first row the empty
    // remaining text falls back to the whole rotation: that yields gametype tdm and map mp_town
    // and leaves "map mp_harbor". The "x" row shows that a non-empty remaining text is used
    // instead of the rotation, and the "   " row that a blank one counts as empty.
    const std::vector<Case> cases = {
        {full, "", "mp_town", "tdm", "Setting g_gametype: tdm.\nSetting map: mp_town.\n", "map mp_harbor"},
        {full, "map mp_harbor", "mp_harbor", std::nullopt, "Setting map: mp_harbor.\n", ""},
        {full, "   ", "mp_town", "tdm", "Setting g_gametype: tdm.\nSetting map: mp_town.\n", "map mp_harbor"},
        {"", "", std::nullopt, std::nullopt, kNoMap, ""},
        {"map", "", std::nullopt, std::nullopt,
         "No map specified after 'map' keyword in sv_mapRotation - forcing map_restart.\n", ""},
        {"map mp_town gametype", "gametype", std::nullopt, std::nullopt,
         "No gametype specified after 'gametype' keyword in sv_mapRotation - forcing map_restart.\n", ""},
        {"x", "gametype sd", std::nullopt, "sd", "Setting g_gametype: sd.\n" + kNoMap, ""},
        {"GameType Dm MAP mp_Farm", "", "mp_Farm", "Dm", "Setting g_gametype: Dm.\nSetting map: mp_Farm.\n", ""},
        {"", "foo bar map mp_farm rest", "mp_farm", std::nullopt,
         "Unknown keyword 'foo' in sv_mapRotation.\nUnknown keyword 'bar' in sv_mapRotation.\nSetting map: mp_farm.\n",
         "rest"},
        {"", "foo", std::nullopt, std::nullopt, "Unknown keyword 'foo' in sv_mapRotation.\n" + kNoMap, ""},
        {"map \"mp two\"", "", "mp two", std::nullopt, "Setting map: mp two.\n", ""},
    };
    for (const Case& c : cases) {
        // rotateMap rewrites the remaining text through this reference, so each case works on its
        // own copy.
        std::string remaining = c.remaining;
        const RotationStep step = tlm::net::rotateMap(remaining, c.rotation);
        EXPECT_EQ(step.map, c.map) << c.rotation << " / " << c.remaining;
        EXPECT_EQ(step.gametype, c.gametype) << c.rotation << " / " << c.remaining;
        EXPECT_EQ(step.log, head(c.rotation, c.remaining) + c.logTail) << c.rotation << " / " << c.remaining;
        EXPECT_EQ(remaining, c.left) << c.rotation << " / " << c.remaining;
    }
}

TEST(MapRotation, ThreeStepsGoRoundTheRotation) {
    FakeConsoleHost host;
    ServerConsole console(host);
    const std::string rotation = "gametype tdm map mp_town map mp_harbor";
    console.cvars["sv_mapRotation"] = rotation;
    // The first step starts from an empty sv_mapRotationCurrent and takes the whole rotation. The
    // second takes the last map and leaves it empty, so the third wraps round and repeats the
    // first. Each step sets sv_mapRotationCurrent before it loads the map.
    const std::vector<Lines> expected = {
        {"cvarChanged sv_mapRotationCurrent map mp_harbor", "cvarChanged g_gametype tdm", "loadMap mp_town"},
        {"cvarChanged sv_mapRotationCurrent ", "loadMap mp_harbor"},
        {"cvarChanged sv_mapRotationCurrent map mp_harbor", "cvarChanged g_gametype tdm", "loadMap mp_town"},
    };
    const std::vector<std::string> remainingBefore = {"", "map mp_harbor", ""};
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::string text = console.capture("map_rotate");
        // Only the head is compared here; the step lines after it are covered by
        // StepsParseTheRemainingRotation.
        EXPECT_EQ(text.substr(0, head(rotation, remainingBefore[i]).size()), head(rotation, remainingBefore[i])) << i;
        EXPECT_EQ(host.takeCalls(), expected[i]) << i;
    }
    // After the third step, the gametype set by the first and third steps stands and mp_town is
    // the loaded map.
    EXPECT_EQ(console.cvar("g_gametype"), "tdm");
    EXPECT_EQ(host.map, "mp_town");
}

TEST(MapRotation, WithoutAUsableMapTheCurrentMapRestarts) {
    struct Case {
        std::string rotation;
        bool running;
        std::string outputTail;
        Lines calls;
    };
    // With no map found, restartMap follows when the host is running. When it is not, there is
    // only the cvar change and a "Server is not running." line. A named map is loaded, and
    // restartMap is still expected right after it.
    const std::vector<Case> cases = {
        {"", true, kNoMap, {"cvarChanged sv_mapRotationCurrent ", "restartMap"}},
        {"", false, kNoMap + "Server is not running.\n", {"cvarChanged sv_mapRotationCurrent "}},
        {"map mp_gone", true, "Setting map: mp_gone.\n", {"cvarChanged sv_mapRotationCurrent ", "loadMap mp_gone", "restartMap"}},
        {"map", true, "No map specified after 'map' keyword in sv_mapRotation - forcing map_restart.\n",
         {"cvarChanged sv_mapRotationCurrent ", "restartMap"}},
    };
    for (const Case& c : cases) {
        FakeConsoleHost host;
        host.isRunning = c.running;
        ServerConsole console(host);
        console.cvars["sv_mapRotation"] = c.rotation;
        EXPECT_EQ(console.capture("map_rotate"), head(c.rotation, "") + c.outputTail) << c.rotation;
        EXPECT_EQ(host.takeCalls(), c.calls) << c.rotation;
    }
}

}  // namespace map_rotation_test
