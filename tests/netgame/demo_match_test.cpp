#include "netgame/dedicated.hpp"

#include "fs/vfs.hpp"
#include "support/demo_game.hpp"
#include "support/shared_demo_game.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace demo_match_test {

// The demo game folder run by the dedicated host with two bots for a few seconds.
TEST(DemoMatchTest, TwoBotsPlayTheDemoDeathmatch) {
    const tlm::test::SharedDemoGame& shared = tlm::test::sharedDemoGame();
    tlm::fs::Vfs vfs;
    vfs.mountDirectory(shared.game, "english");
    ::setenv("TLM_NAV_CACHE", shared.navCache.c_str(), 1);

    tlm::netgame::DedicatedSettings s;
    s.port = 0;
    s.console = false;
    s.map = tlm::test::kDemoMap;
    s.gametype = "dm";
    s.bots = 2;
    s.seconds = 4;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = tlm::netgame::runDedicated(vfs, s);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    ::unsetenv("TLM_NAV_CACHE");
    EXPECT_EQ(code, 0) << err;
    EXPECT_EQ(err, "");

    // The gametype's lines in the order the match makes them, around the server's own.
    size_t at = 0;
    for (const std::string line :
         {"Server: mp_demo (dm)\n", "[script] dm: start on mp_demo with 8 spawn points\n", "[script] dm: bot0 connected\n",
          "[script] dm: bot1 connected\n", "tlmserver: mp_demo dm on UDP ", "[script] dm: bot0 spawned\n",
          "[script] dm: bot1 spawned\n"}) {
        const size_t found = out.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << out;
        at = found + line.size();
    }
    EXPECT_EQ(out.find("script error"), std::string::npos) << out;
}

}  // namespace demo_match_test
