/*
 * Checks the hook that guards writes to a player's sessionteam and sessionstate fields and traces
 * some field changes as event lines. A refused word raises a script error built from a quote, the
 * written value and one of the fixed suffixes below, and the field keeps its old value. Writes to
 * other objects, or writes by index, pass unchecked. The event tests switch tracing on and read
 * what a statement prints on standard output.
 */
#include "game/mp/player_field_hook.hpp"

#include "game/mp/mp_fixture.hpp"
#include "log/events.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tlm::game;
using tlm::script::Value;

namespace player_field_hook_test {

// Tests put a quote and the written value before this text, so writing Allies expects the error to
// begin with 'Allies; the check is case-sensitive, since allies is accepted below.
const char* const kTeamRefused = "' is an illegal sessionteam string. Must be allies, axis, none, or spectator.";
const char* const kStateRefused =
    "' is an illegal sessionstate string. Must be playing, dead, spectator, or intermission.";

class PlayerFieldHookTest : public tlm::test::MpFixture {
protected:
    // Switches event tracing off after each test, so a test that turned it on cannot print into
    // the next one.
    void TearDown() override { tlm::log::setEventsEnabled(false); }

    // The event lines that the statement wrote on standard output.
    std::string eventsOf(const std::string& statement, const Value& self) {
        testing::internal::CaptureStdout();
        run(statement, self);
        // Flushes anything still buffered by C stdio, so it lands in the capture before the
        // capture ends.
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    static size_t count(const std::string& text, const std::string& part) {
        size_t n = 0;
        // The search resumes one character past each hit, so overlapping matches are each counted.
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
};

TEST_F(PlayerFieldHookTest, RefusesUnknownWords) {
    startMp(2);
    Entity& player = occupy(1, "spectator", "spectator");
    const Value self = of(&player);
    const std::string team = std::string("'Allies") + kTeamRefused;
    const std::string one = std::string("'1") + kStateRefused;
    const std::string undef = std::string("'undefined") + kStateRefused;
    expectErrors({
        {"self.sessionteam = \"Allies\";", self, team.c_str()},
        {"self.sessionstate = 1;", self, one.c_str()},
        {"self.sessionstate = undefined;", self, undef.c_str()},
    });
    EXPECT_EQ(player.object->get("sessionteam").toString(), "spectator");  // kept
    EXPECT_EQ(player.object->get("sessionstate").toString(), "spectator");

    // Each accepted word is stored exactly as it was written.
    for (const char* word : {"axis", "allies", "none", "spectator"}) {
        EXPECT_EQ(errorOf(std::string("self.sessionteam = \"") + word + "\";", self), "(no error)") << word;
        EXPECT_EQ(player.object->get("sessionteam").toString(), word);
    }
    for (const char* word : {"dead", "playing", "spectator", "intermission"})
        EXPECT_EQ(errorOf(std::string("self.sessionstate = \"") + word + "\";", self), "(no error)") << word;
}

TEST_F(PlayerFieldHookTest, LeavesOtherObjectsAndIndexedWritesAlone) {
    startMp(2);
    Entity& player = occupy(1, "spectator", "spectator");
    Entity* other = spawn("script_origin");
    expectErrors({
        {"level.sessionteam = \"Allies\";", Value(), "(no error)"},
        {"self.sessionstate = 1;", of(other), "(no error)"},
        {"p = self; p[\"sessionteam\"] = \"Allies\";", of(&player), "(no error)"},
    });
    // The indexed write skips the check, so the refused word is stored as written.
    EXPECT_EQ(player.object->get("sessionteam").toString(), "Allies");
    EXPECT_EQ(other->object->get("sessionstate").asInt(), 1);
}

TEST_F(PlayerFieldHookTest, IntermissionIsLoggedOnce) {
    startMp(2);
    const Value a = of(&occupy(0, "playing"));
    const Value b = of(&occupy(1, "playing"));
    tlm::log::setEventsEnabled(true);
    const std::string first = eventsOf("self.sessionstate = \"intermission\";", a);
    EXPECT_EQ(count(first, "[ev] life intermission"), 1u) << first;
    const std::string later = eventsOf("self.sessionstate = \"intermission\";", a) +
                              eventsOf("self.sessionstate = \"intermission\";", b);
    // Once intermission has been logged, later intermission writes print no intermission line at
    // all, whether they come from the same player or another one.
    EXPECT_EQ(count(later, "intermission"), 0u) << later;
}

TEST_F(PlayerFieldHookTest, KillcamTrace) {
    startMp(2);
    const Value a = of(&occupy(1, "playing"));
    EXPECT_EQ(eventsOf("self.killcamentity = 5;", a), "");  // events off: nothing traced
    tlm::log::setEventsEnabled(true);
    // Writing the same entity twice traces once, so only changes are traced; -1 ends the follow.
    const std::string out = eventsOf("self.killcamentity = 7; self.killcamentity = 7; self.killcamentity = -1;", a);
    EXPECT_EQ(count(out, "[ev] killcam client 1 follows entity 7"), 1u) << out;
    EXPECT_EQ(count(out, "[ev] killcam client 1 ends"), 1u) << out;
    // A string value traces nothing, even one that spells the same number.
    EXPECT_EQ(eventsOf("self.killcamentity = \"7\";", a), "");
}

}  // namespace player_field_hook_test
