/*
 * Tests the rotation parser: rotationToken splits one token off a text, and mapRotate reads and
 * writes settings through two callbacks. Settings backs both callbacks with a std::map, so a test
 * can see every setting mapRotate writes, including the rest of the list it leaves in
 * sv_mapRotationCurrent. Each expected log is the three-line head plus the lines of its case. The
 * last test follows a rotated name into World and mpStart to show that both refuse it.
 */
#include "game/mp/map_rotation.hpp"

#include "mp_fixture.hpp"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace map_rotation_test {

using tlm::game::MapRotateResult;
using tlm::game::mapRotate;
using tlm::game::rotationToken;
using Lines = std::vector<std::string>;

// Settings held in a map, with the calls of mapRotate over them.
struct Settings {
    // Reading a missing name through operator[] inserts and returns an empty string, so unset
    // settings read as empty.
    std::map<std::string, std::string> values;

    // Runs one mapRotate; both lambdas capture this, so reads and writes go to values.
    MapRotateResult rotate() {
        return mapRotate([this](const std::string& name) { return values[name]; },
                         [this](const std::string& name, const std::string& value) { values[name] = value; });
    }
};

// The lines every rotation logs first, echoing both settings as they were read.
Lines head(const std::string& rotation, const std::string& current) {
    return {"map_rotate...\n", "\"sv_mapRotation\" is:\"" + rotation + "\"\n",
            "\"sv_mapRotationCurrent\" is:\"" + current + "\"\n"};
}

Lines withHead(const std::string& rotation, const std::string& current, const Lines& tail) {
    Lines out = head(rotation, current);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Messages for a list without any map, or ending in map or gametype with no argument; each comes
// with restart 1.
const std::string kNoMap = "No map specified in sv_mapRotation - forcing map_restart.\n";
const std::string kNoMapAfter = "No map specified after 'map' keyword in sv_mapRotation - forcing map_restart.\n";
const std::string kNoGametype =
    "No gametype specified after 'gametype' keyword in sv_mapRotation - forcing map_restart.\n";

TEST(RotationToken, TakesBareAndQuotedTokens) {
    struct Case {
        std::string text;
        bool found;
        std::string token;
        std::string rest;
    };
    // Whitespace and the control byte \x01 are skipped, and a quote inside a bare token stays part
    // of it. A leading quote takes text up to the next quote or the end, and an empty quoted token
    // still counts as found. rest starts right after the token, keeping its leading space, and a
    // byte above 0x7f stays in the token.
    const std::vector<Case> cases = {
        {"", false, "", ""},
        {" \t\n\x01", false, "", ""},
        {"map mp_a", true, "map", " mp_a"},
        {"  mp_a", true, "mp_a", ""},
        {"a\"b c", true, "a\"b", " c"},
        {"\"two words\" next", true, "two words", " next"},
        {"\"\" x", true, "", " x"},
        {"\"open to end", true, "open to end", ""},
        {"  \"", true, "", ""},
        {std::string("x\x80y z"), true, std::string("x\x80y"), " z"},
    };
    for (const Case& c : cases) {
        // Starting both at "old" shows they are overwritten on every call, with empty strings when
        // nothing is found.
        std::string token = "old", rest = "old";
        EXPECT_EQ(rotationToken(c.text, token, rest), c.found) << c.text;
        EXPECT_EQ(token, c.token) << c.text;
        EXPECT_EQ(rest, c.rest) << c.text;
    }
}

TEST(MapRotate, WalksTheListAndStartsAgain) {
    const std::string list = "gametype dm map mp_a map mp_b";
    Settings s{{{"sv_mapRotation", list}, {"g_gametype", "tdm"}}};
    struct Step {
        int32_t restart;
        std::string map;
        bool gametypeChanged;
        Lines log;
        std::string left;
    };
    // An empty current starts from the full list, and the gametype is set and logged each time it
    // is passed. gametypeChanged is true only on the first pass, where tdm becomes dm. After mp_b
    // nothing is left, so the third call starts again at mp_a.
    const std::vector<Step> steps = {
        {0, "mp_a", true, withHead(list, "", {"Setting g_gametype: dm.\n", "Setting map: mp_a.\n"}), " map mp_b"},
        {0, "mp_b", false, withHead(list, " map mp_b", {"Setting map: mp_b.\n"}), ""},
        {0, "mp_a", false, withHead(list, "", {"Setting g_gametype: dm.\n", "Setting map: mp_a.\n"}), " map mp_b"},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const MapRotateResult r = s.rotate();
        EXPECT_EQ(r.restart, steps[i].restart) << i;
        EXPECT_EQ(r.map, steps[i].map) << i;
        EXPECT_EQ(r.gametypeChanged, steps[i].gametypeChanged) << i;
        EXPECT_EQ(r.log, steps[i].log) << i;
        EXPECT_EQ(s.values["sv_mapRotationCurrent"], steps[i].left) << i;
        EXPECT_EQ(s.values["g_gametype"], "dm") << i;
    }
}

TEST(MapRotate, OneCallOverEachList) {
    struct Case {
        std::string rotation;
        std::string current;
        std::string gametypeBefore;
        int32_t restart;
        std::string map;
        bool gametypeChanged;
        Lines tail;
        std::string gametypeAfter;
        std::string left;
    };
    // A current that holds any token is used in place of the rotation, while whitespace alone
    // counts as empty. Keywords match in any case, but the gametype keeps its spelling, and TDM
    // over tdm is not a change. Unknown words, even an empty quoted one, are logged and skipped. A
    // gametype set before a failure stays set.
    const std::vector<Case> cases = {
        {"", "", "dm", 1, "", false, {kNoMap}, "dm", ""},
        {"   ", "", "dm", 1, "", false, {kNoMap}, "dm", ""},
        {"map mp_a map", "map", "dm", 1, "", false, {kNoMapAfter}, "dm", ""},
        {"map mp_a", "gametype tdm gametype", "dm", 1, "", true, {"Setting g_gametype: tdm.\n", kNoGametype}, "tdm", ""},
        {"MAP mp_a", "GameType tdm MAP mp_b", "dm", 0, "mp_b", true,
         {"Setting g_gametype: tdm.\n", "Setting map: mp_b.\n"}, "tdm", ""},
        {"map mp_a", "foo map mp_b", "dm", 0, "mp_b", false, {"Unknown keyword 'foo' in sv_mapRotation.\n",
         "Setting map: mp_b.\n"}, "dm", ""},
        {"map mp_a", "foo bar", "dm", 1, "", false, {"Unknown keyword 'foo' in sv_mapRotation.\n",
         "Unknown keyword 'bar' in sv_mapRotation.\n", kNoMap}, "dm", ""},
        {"map \"my map\" map mp_b", "", "dm", 0, "my map", false, {"Setting map: my map.\n"}, "dm", " map mp_b"},
        {"map mp_a", "\"\" map mp_b", "dm", 0, "mp_b", false, {"Unknown keyword '' in sv_mapRotation.\n",
         "Setting map: mp_b.\n"}, "dm", ""},
        {"gametype TDM map mp_a", "", "tdm", 0, "mp_a", false, {"Setting g_gametype: TDM.\n", "Setting map: mp_a.\n"},
         "TDM", ""},
        {"map mp_a", "  \t ", "dm", 0, "mp_a", false, {"Setting map: mp_a.\n"}, "dm", ""},
    };
    for (const Case& c : cases) {
        Settings s{{{"sv_mapRotation", c.rotation}, {"sv_mapRotationCurrent", c.current}, {"g_gametype", c.gametypeBefore}}};
        const MapRotateResult r = s.rotate();
        const std::string what = c.rotation + " | " + c.current;
        EXPECT_EQ(r.restart, c.restart) << what;
        EXPECT_EQ(r.map, c.map) << what;
        EXPECT_EQ(r.gametypeChanged, c.gametypeChanged) << what;
        EXPECT_EQ(r.log, withHead(c.rotation, c.current, c.tail)) << what;
        EXPECT_EQ(s.values["g_gametype"], c.gametypeAfter) << what;
        EXPECT_EQ(s.values["sv_mapRotationCurrent"], c.left) << what;
    }
}

class MapRotationNames : public tlm::test::MpFixture {};

// Rotation entries can come from a remote console; names that are not plain are refused where
// the world or the match takes them.
TEST_F(MapRotationNames, BadNamesAreRefusedWhereUsed) {
    load({{{"classname", "info_player_start"}, {"origin", "0 0 0"}}}, true);
    tlm::test::addMpScripts(folder);
    Settings s{{{"sv_mapRotation", "gametype ../x map ../x"}}};
    const MapRotateResult r = s.rotate();
    // The rotation passes "../x" through unchanged as both map and gametype.
    ASSERT_EQ(r.map, "../x");
    try {
        // ADD_FAILURE is reached only if the World constructor returns instead of throwing.
        tlm::game::World next(folder.vfs(), r.map, true, nullptr);
        ADD_FAILURE() << "the world took the map name";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "bad map name: ../x");
    }
    try {
        tlm::game::mpStart(*world, s.values["g_gametype"]);
        ADD_FAILURE() << "the match took the gametype name";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "bad gametype name: ../x");
    }
}

}  // namespace map_rotation_test
