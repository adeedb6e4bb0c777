/*
 * Runs script_logs_prog as a child process once per environment case and compares its whole stdout
 * with the expected lines, so each case gets a fresh program that reads the log switches anew.
 */
#include "support/child_process.hpp"

#include <gtest/gtest.h>

using tlm::test::ChildOptions;
using tlm::test::runChild;
using tlm::test::testProgram;

TEST(ScriptLogs, NotifyAndFieldLogsFollowTheirSwitches) {
    struct Case {
        std::map<std::string, std::string> env;
        const char* out;
    };
    // Worked cases: "1" logs only the level notify and "all" adds the player's; "orig" keeps only
    // the origin write, while an empty value logs every object field write and none for the local
    // x.
    const Case cases[] = {
        {{}, ""},
        {{{"TLM_NOTIFY_LOG", "1"}}, "[notify 1250ms] level#1 start \"go\"\n"},
        {{{"TLM_NOTIFY_LOG", "all"}}, "[notify 1250ms] level#1 start \"go\"\n[notify 1250ms] player#4 mine\n"},
        {{{"TLM_FIELD_LOG", "orig"}}, "[field 1250ms] player#4.origin = (1, 2, 3) at logs.gsc:5\n"},
        {{{"TLM_FIELD_LOG", ""}},
         "[field 1250ms] player#4.origin = (1, 2, 3) at logs.gsc:5\n[field 1250ms] player#4.angles = 5 at logs.gsc:6\n"
         "[field 1250ms] level#1.owner = player#4 at logs.gsc:7\n"},
    };
    for (const Case& c : cases) {
        ChildOptions options;
        options.setEnv = c.env;
        options.unsetEnv = {"TLM_NOTIFY_LOG", "TLM_FIELD_LOG"};
        // Both switches start in the unset list so the parent's environment cannot reach the
        // child, and a switch the case sets is dropped from that list.
        for (const auto& [name, value] : c.env) std::erase(options.unsetEnv, name);
        auto result = runChild({testProgram("script_logs_prog")}, options);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, c.out);
    }
}
