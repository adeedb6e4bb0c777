/*
 * Tests applyTraceSwitches, which parses a text of trace switch words, sets the recognised ones in
 * the environment, counts them and returns one message per word, and traceLineOf, which reads the
 * value of the first "trace=" line from a settings file. TraceSwitchTest removes every name in
 * kTraceSwitches before each test through ScopedEnv guards, which put the earlier values back when
 * the fixture is destroyed, so switches set by one test cannot leak into the next.
 */
#include "log/trace.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "log/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tlm::log {
namespace {

using tlm::test::ScopedEnv;

// Clears every trace switch for one test and restores them afterwards.
class TraceSwitchTest : public ::testing::Test {
protected:
    // Each switch starts unset, so env() reports "(unset)" for every switch the call under test
    // did not set.
    void SetUp() override {
        for (const char* name : kTraceSwitches) guards.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    }
    // A missing variable maps to "(unset)" so that it can be told apart from one set to the empty
    // string.
    static std::string env(const char* name) {
        const char* value = std::getenv(name);
        return value ? value : "(unset)";
    }
    // Held through unique_ptr because ScopedEnv deletes its copy operations and so has no move
    // either, and vector elements must be movable.
    std::vector<std::unique_ptr<ScopedEnv>> guards;
};

// Words are split on commas, semicolons, spaces, tabs and line ends, and "#" comments out the rest
// of its line, so TLM_BOB_TRACE is neither set nor reported. A bare name is set to "1", and
// "NAME=value" takes everything after the first "=", giving "a=b"; lower-case names and the other
// rejected words are reported as ignored.
TEST_F(TraceSwitchTest, WordsCommentsAndValues) {
    int count = -1;
    std::vector<std::string> messages = applyTraceSwitches(
        "TLM_NET_TRACE, TLM_KILLCAM_TRACE=2 #TLM_VM_TRACE TLM_BOB_TRACE\n"
        "tlm_sound_log;TLM_HINT_LOG=\tTLM_WEAPON_TRACE=a=b\r\nTLM_NOT_A_SWITCH=1",
        &count);
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "TLM_NET_TRACE=1", "TLM_KILLCAM_TRACE=2",
                            "ignored tlm_sound_log (not a trace switch)", "ignored TLM_HINT_LOG= (not a trace switch)",
                            "TLM_WEAPON_TRACE=a=b", "ignored TLM_NOT_A_SWITCH=1 (not a trace switch)"}));
    // Only the three applied switches (NET, KILLCAM, WEAPON) are counted; ignored and commented
    // words are not.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(env("TLM_NET_TRACE"), "1");
    EXPECT_EQ(env("TLM_KILLCAM_TRACE"), "2");
    EXPECT_EQ(env("TLM_VM_TRACE"), "(unset)");
    EXPECT_EQ(env("TLM_BOB_TRACE"), "(unset)");
    EXPECT_EQ(env("TLM_HINT_LOG"), "(unset)");
    EXPECT_EQ(env("TLM_WEAPON_TRACE"), "a=b");
    EXPECT_TRUE(tracesSwitchedOn());
}

// A switch already in the environment keeps its value, even when empty, is reported "(from the
// environment)" and still counts toward the total.
TEST_F(TraceSwitchTest, EnvironmentWinsEvenWhenEmpty) {
    ScopedEnv a("TLM_SOUND_LOG", "4");
    ScopedEnv b("TLM_FRAME_TRACE", "");
    int count = 0;
    EXPECT_EQ(applyTraceSwitches("TLM_SOUND_LOG=9 TLM_FRAME_TRACE=1", &count),
              (std::vector<std::string>{"TLM_SOUND_LOG=4 (from the environment)",
                                        "TLM_FRAME_TRACE= (from the environment)"}));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(env("TLM_SOUND_LOG"), "4");
    EXPECT_EQ(env("TLM_FRAME_TRACE"), "");
}

// Separators and comments alone give no messages and a count of 0, and a null count pointer is
// accepted.
TEST_F(TraceSwitchTest, NothingAppliedCountsZero) {
    int count = -1;
    EXPECT_EQ(applyTraceSwitches("# only a comment\n , ;", &count), std::vector<std::string>{});
    EXPECT_EQ(count, 0);
    EXPECT_EQ(applyTraceSwitches("x", nullptr), (std::vector<std::string>{"ignored x (not a trace switch)"}));
}

// Only a line starting exactly "trace=" in lower case matches, the first one wins, a trailing CR
// LF is dropped, and a last line without a line feed still counts; a leading space or "Trace="
// never matches, and a missing file gives "".
TEST(TraceLineOf, FirstTraceLineOfTheSettingsFile) {
    tlm::test::TempDir dir;
    struct Case {
        const char* text;
        const char* value;
    };
    const Case cases[] = {
        {"mainPath=/games/x\r\ntrace=TLM_NET_TRACE TLM_VM_TRACE\r\ntrace=second\r\n", "TLM_NET_TRACE TLM_VM_TRACE"},
        {"trace=", ""},
        {" trace=x\nTrace=y\n", ""},
        {"trace=last line without feed", "last line without feed"},
    };
    // Every case overwrites the same file, so no earlier case's text remains.
    for (const auto& c : cases) {
        tlm::test::writeFile(dir / "settings.cfg", c.text);
        EXPECT_EQ(traceLineOf(dir / "settings.cfg"), c.value) << c.text;
    }
    EXPECT_EQ(traceLineOf(dir / "missing.cfg"), "");
}

}  // namespace
}  // namespace tlm::log
