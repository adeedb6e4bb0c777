// The game server checked from outside: Python scripts with only the standard library talk
// to the test server program over UDP on 127.0.0.1.

#include "support/child_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace outside_check_test {

tlm::test::ChildResult runScript(const std::string& script, const std::vector<std::string>& programs,
                                 const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(TLM_SOURCE_DIR) + "/tests/net/" + script};
    for (const std::string& p : programs) argv.push_back(tlm::test::testProgram(p));
    argv.insert(argv.end(), extra.begin(), extra.end());
    tlm::test::ChildOptions options;
    options.timeout = std::chrono::milliseconds(100000);
    return tlm::test::runChild(argv, options);
}

TEST(OutsideCheck, PythonClientGetsTheRepliesOfTheProtocol) {
    const auto result = runScript("outside_check.py", {"console_server_prog"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("outside check passed"), std::string::npos) << result.out;
}

TEST(OutsideCheck, SoakExcusesGapsOnlyTheWaitsForAProcessor) {
    const auto result = runScript("soak_judge_test.py", {});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
}

TEST(OutsideCheck, ClientKeepsPlayingThroughAnAttack) {
    // 4 s of play; bench/soak plays the full 10 s.
    const auto result = runScript("soak.py", {"console_server_prog", "soak_client_prog"}, {"4"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("soak passed"), std::string::npos) << result.out;
}

}  // namespace outside_check_test
