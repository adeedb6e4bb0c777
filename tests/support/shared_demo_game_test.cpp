// The shared demo game folder: made by one process while the others wait, then reused. The
// tests take the small map, whose graph is made at once; the fixture run of
// shared_demo_game_prog makes the real map's.

#include "support/child_process.hpp"
#include "support/demo_game.hpp"
#include "support/shared_demo_game.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace shared_demo_game_test {

using tlm::test::ChildResult;

std::set<std::string> sharedNamesIn(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

TEST(SharedDemoGame, ProcessesStartedTogetherMakeTheGraphOnce) {
    tlm::test::TempDir dir;
    const std::string root = (dir / "run").string();
    std::vector<ChildResult> results(3);
    std::vector<std::thread> threads;
    for (ChildResult& result : results) {
        threads.emplace_back([&result, &root] {
            tlm::test::ChildOptions options;
            options.timeout = std::chrono::milliseconds(90000);
            result = tlm::test::runChild({tlm::test::testProgram("shared_demo_game_prog"), "--small", root}, options);
        });
    }
    for (std::thread& thread : threads) thread.join();
    int made = 0;
    for (const ChildResult& r : results) {
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.out.substr(0, r.out.find("\nnav ")), "game " + root + "/game") << r.out;
        if (r.out.find("\nmade\n") != std::string::npos) ++made;
    }
    EXPECT_EQ(made, 1);

    // The packs are the writer's, the cache holds one graph, and no temporary file is left.
    for (const tlm::test::DemoPack& pack : tlm::test::demoGamePacks(true))
        EXPECT_EQ(tlm::test::readFile(dir / "run/game" / pack.name), pack.bytes) << pack.name;
    EXPECT_EQ(sharedNamesIn(dir / "run/game").size(), tlm::test::demoPackNames().size());
    const std::set<std::string> nav = sharedNamesIn(dir / "run/nav");
    ASSERT_EQ(nav.size(), 1u);
    EXPECT_EQ(std::filesystem::path(*nav.begin()).extension(), ".nav");
    EXPECT_EQ(sharedNamesIn(dir / "run"), (std::set<std::string>{"game", "lock", "nav", "ready"}));
}

TEST(SharedDemoGame, ReusesAMatchingStampAndMendsWhatChanged) {
    tlm::test::TempDir dir;
    const auto prepare = [&dir](bool fresh = false) { return tlm::test::prepareDemoGame(dir / "run", fresh, true); };
    const tlm::test::SharedDemoGame first = prepare();
    EXPECT_TRUE(first.made);
    const std::filesystem::path navFile = first.navCache / *sharedNamesIn(first.navCache).begin();
    const auto navTime = std::filesystem::last_write_time(navFile);

    EXPECT_FALSE(prepare().made);
    EXPECT_EQ(std::filesystem::last_write_time(navFile), navTime);

    // A pack that changed is written again; the graph of the same map is reused.
    const std::string pack = tlm::test::demoPackNames().front();
    tlm::test::writeFile(first.game / pack, "changed");
    tlm::test::writeFile(dir / "run/ready", "0000000000000000 " + navFile.filename().string() + "\n");
    EXPECT_FALSE(prepare().made);
    EXPECT_EQ(tlm::test::readFile(first.game / pack), tlm::test::demoGamePacks(true).front().bytes);

    // A missing graph is made again, and a fresh run always makes it.
    std::filesystem::remove(navFile);
    EXPECT_TRUE(prepare().made);
    EXPECT_TRUE(std::filesystem::exists(navFile));
    EXPECT_TRUE(prepare(true).made);
    EXPECT_EQ(sharedNamesIn(first.navCache).size(), 1u);
}

}  // namespace shared_demo_game_test
