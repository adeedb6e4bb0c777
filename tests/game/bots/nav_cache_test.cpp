/*
 * Checks the navigation graph cache format against a Python script. The script writes valid and
 * malformed files for loadNavGraph and dumps files written by saveNavGraph. Both sides are
 * compared through a text dump that prints every float as its bit pattern, so a round trip must be
 * exact. Further tests cover several save cases: missing folders are made, an older file is
 * replaced, a symbolic link at a temporary name is refused, and the temporary file is removed when
 * the rename fails. navCacheDir is checked choosing its folder from the environment.
 */
#include "game/bots/nav_cache.hpp"

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "util/replace_file.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::test::TempDir;

namespace nav_cache_test {

namespace fs = std::filesystem;

// The key the Python script writes.
constexpr uint64_t kKey = 0x9DEADBEEFull;

// Prints the float's bits as eight hex digits, so 1.0f gives 3f800000, and values that print alike
// as decimals still differ.
std::string hex(float v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", std::bit_cast<uint32_t>(v));
    return text;
}

// The script's dump format.
std::string dump(const NavGraph& g, uint64_t key) {
    // Writes the key, then the step and origin, the node and primary counts, each node, and
    // finally each node's link count and links. This is the same line format the script's dump
    // command prints.
    char line[64];
    std::snprintf(line, sizeof line, "key %llx\n", static_cast<unsigned long long>(key));
    std::string out = line;
    out += "step " + hex(g.step) + " origin " + hex(g.originX) + " " + hex(g.originY) + "\n";
    out += "nodes " + std::to_string(g.nodes.size()) + " primary " + std::to_string(g.primaryCount) + "\n";
    for (size_t i = 0; i < g.nodes.size(); ++i)
        out += "node " + std::to_string(i) + " " + hex(g.nodes[i][0]) + " " + hex(g.nodes[i][1]) + " " +
               hex(g.nodes[i][2]) + "\n";
    for (size_t i = 0; i < g.links.size(); ++i) {
        out += "links " + std::to_string(i) + " " + std::to_string(g.links[i].size()) + "\n";
        for (const NavLink& l : g.links[i])
            out += "link " + std::to_string(l.target) + " " + hex(l.cost) + " " + std::to_string(l.kind) + " " +
                   hex(l.yaw) + "\n";
    }
    return out;
}

tlm::test::ChildResult script(const std::string& command, const fs::path& path) {
    // Runs the script with a command and a path; the result carries its exit code, standard output
    // and standard error.
    return tlm::test::runChild({"/usr/bin/python3", std::string(TLM_SOURCE_DIR) + "/tests/game/bots/nav_cache.py",
                                command, path.string()});
}

// A graph with a node of 64 links, one without links, every kind bit and a secondary node.
NavGraph sample(size_t linksOfNode1 = 64) {
    // An originY of one third is not exact in binary, so a round trip must keep all its bits. Node
    // 1's links cycle through targets 0 to 3 and kind bits 1 to 32; link 7, for example, goes to
    // node 3 with cost 8.75, kind 2 and yaw 35. Node 2 has no links, and node 3 lies past
    // primaryCount.
    NavGraph g;
    g.step = 24.0f;
    g.originX = -4096.0f;
    g.originY = 1.0f / 3.0f;
    g.nodes = {{-4096, 1, 12.5f}, {100.25f, -7, -1024}, {0, 0, 0}, {3e5f, -3e5f, 0.001f}};
    g.links.resize(g.nodes.size());
    g.links[0] = {{1, 4124.5f, 0, 0.0f}, {3, 1.5f, 0x3F, -179.75f}};
    for (size_t i = 0; i < linksOfNode1; ++i)
        g.links[1].push_back({uint32_t(i % 4), float(i) * 1.25f, uint8_t(1u << (i % 6)), float(i) * 5.0f});
    g.links[3] = {{0, 2.0f, kNavJump | kNavMantle, 45.0f}};
    g.primaryCount = 3;
    return g;
}

std::set<std::string> filesIn(const fs::path& dir) {
    // Lists the names in a folder so tests can see that no temporary file was left behind.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// The files that the script writes, made once for the suite.
class NavCacheFiles : public ::testing::Test {
protected:
    // The script writes every case file once for the whole suite. Each test's SetUp then asserts
    // that the run succeeded and shows its error output if it did not.
    static void SetUpTestSuite() {
        dir = new TempDir;
        written = new tlm::test::ChildResult(script("write", dir->path()));
    }
    static void TearDownTestSuite() {
        delete written;
        delete dir;
    }
    void SetUp() override { ASSERT_EQ(written->exitCode, 0) << written->err; }

    static TempDir* dir;
    static tlm::test::ChildResult* written;
};

TempDir* NavCacheFiles::dir = nullptr;
tlm::test::ChildResult* NavCacheFiles::written = nullptr;

}  // namespace nav_cache_test

using namespace nav_cache_test;

TEST_F(NavCacheFiles, ValidFileLoadsAsWritten) {
    const std::optional<NavGraph> g = loadNavGraph(*dir / "valid.nav", kKey);
    ASSERT_TRUE(g);
    // The loaded graph dumps to exactly the text the script printed while writing.
    EXPECT_EQ(dump(*g, kKey), written->out);
    // The index is rebuilt: nodes 0 and 2 share a cell.
    ASSERT_EQ(g->cells.size(), 2u);
    EXPECT_EQ(g->cells.at(navCellKey(2, -1)), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(g->nearest({1.5f, -2.25f, 3.0f}, 8.0f, false), 0);

    // A different key or a missing file loads nothing.
    EXPECT_FALSE(loadNavGraph(*dir / "valid.nav", kKey + 1));
    EXPECT_FALSE(loadNavGraph(*dir / "missing.nav", kKey));
}

TEST_F(NavCacheFiles, MalformedFilesLoadNothing) {
    const char* cases[] = {
        "empty", "version3", "magic7", "magic8", "magic1", "count-above-limit", "primary-above-count", "links65",
        "target-count", "step0", "step-negative", "step-nan", "step-inf", "origin-nan", "origin-inf", "node-nan",
        "node-inf", "cost-nan", "yaw-inf", "cut-magic", "cut-version", "cut-key", "cut-step", "cut-originX",
        "cut-originY", "cut-count", "cut-primary", "cut-x", "cut-y", "cut-z", "cut-links", "cut-target", "cut-cost",
        "cut-kind", "cut-yaw",
    };
    // Each case names a file the script wrote, and every one must be refused.
    for (const char* name : cases) {
        const fs::path file = *dir / (std::string(name) + ".nav");
        ASSERT_TRUE(fs::exists(file)) << name;
        EXPECT_FALSE(loadNavGraph(file, kKey)) << name;
    }
    EXPECT_EQ(filesIn(dir->path()).size(), std::size(cases) + 1);  // no case left untested
}

TEST(NavCache, SavedFileReadsBackInPython) {
    TempDir dir;
    const NavGraph g = sample();
    const fs::path file = dir / "deep/er/mp_test_0123abcd.nav";  // folders are made
    ASSERT_TRUE(saveNavGraph(file, g, 0x912345678ull));
    const auto read = script("dump", file);
    ASSERT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(read.out, dump(g, 0x912345678ull));

    const std::optional<NavGraph> loaded = loadNavGraph(file, 0x912345678ull);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(dump(*loaded, 0x912345678ull), dump(g, 0x912345678ull));
    // Only the final file remains in its folder.
    EXPECT_EQ(filesIn(file.parent_path()), (std::set<std::string>{"mp_test_0123abcd.nav"}));
}

TEST(NavCache, NodeWith65LinksSavesButNeverLoads) {
    TempDir dir;
    const fs::path file = dir / "big.nav";
    // Saving does not enforce the 64 links per node that loading requires.
    ASSERT_TRUE(saveNavGraph(file, sample(65), 1));
    EXPECT_FALSE(loadNavGraph(file, 1));
}

TEST(NavCache, SaveReplacesAnOlderFile) {
    TempDir dir;
    const fs::path file = dir / "m.nav";
    NavGraph first = sample();
    ASSERT_TRUE(saveNavGraph(file, first, 7));
    first.nodes.resize(1);
    first.links.assign(1, {});
    first.primaryCount = 1;
    // The second, one-node save replaces the first and leaves no other file.
    ASSERT_TRUE(saveNavGraph(file, first, 7));
    const std::optional<NavGraph> loaded = loadNavGraph(file, 7);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->nodes.size(), 1u);
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"m.nav"}));
}

TEST(NavCache, SaveNeverFollowsAPlantedLink) {
    TempDir dir;
    const fs::path file = dir / "m.nav";
    // Temporary names are the target path, the process id, a serial and .tmp. The test plants
    // links to a victim file at the next eight serials.
    const std::string prefix = file.string() + "." + std::to_string(::getpid()) + ".";
    // Links at the temporary names that the next writes of this process take.
    const uint64_t next = tlm::util::nextTemporarySerial();
    for (uint64_t serial = next; serial < next + 8; ++serial) {
        fs::create_symlink(dir / "victim", prefix + std::to_string(serial) + ".tmp");
    }
    tlm::test::writeFile(dir / "victim", "keep");
    // The save fails rather than writing through a link: the victim keeps its text and the target
    // is never made.
    EXPECT_FALSE(saveNavGraph(file, sample(), 1));
    EXPECT_EQ(tlm::test::readFile(dir / "victim"), "keep");
    EXPECT_FALSE(fs::exists(file));
}

TEST(NavCache, FailedRenameRemovesTheTemporaryFile) {
    TempDir dir;
    const fs::path file = dir / "taken";
    // A non-empty folder at the target makes the final rename fail, and only that folder must
    // remain.
    fs::create_directories(file / "inside");  // a folder that a file cannot replace
    EXPECT_FALSE(saveNavGraph(file, sample(), 1));
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"taken"}));
}

TEST(NavCache, CacheFolder) {
    struct Case {
        const char* name;
        const char* navCache;
        const char* xdg;
        const char* home;
        std::string expected;
    };
    // TLM_NAV_CACHE wins when it is set and non-empty. Otherwise an absolute XDG_CACHE_HOME gets a
    // fixed subfolder, and failing that HOME gets .cache with the same subfolder. With neither,
    // the answer is empty.
    const Case cases[] = {
        {"switch first", "/srv/nav", "/x", "/home/u", "/srv/nav"},
        {"empty switch", "", "/x", "/home/u", "/x/talmora/nav"},
        {"relative XDG folder", nullptr, "rel", "/home/u", "/home/u/.cache/talmora/nav"},
        {"home", nullptr, "", "/home/u", "/home/u/.cache/talmora/nav"},
        {"nothing", nullptr, nullptr, "", ""},
    };
    const auto set = [](const char* name, const char* value) {
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    };
    const char* names[] = {"TLM_NAV_CACHE", "XDG_CACHE_HOME", "HOME"};
    std::vector<std::optional<std::string>> saved;
    // The three variables are saved here and restored after the cases, so later tests see the
    // original environment.
    for (const char* name : names) saved.push_back(std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt);
    for (const Case& c : cases) {
        set("TLM_NAV_CACHE", c.navCache);
        set("XDG_CACHE_HOME", c.xdg);
        set("HOME", c.home);
        EXPECT_EQ(navCacheDir(), c.expected) << c.name;
    }
    for (size_t i = 0; i < saved.size(); ++i) set(names[i], saved[i] ? saved[i]->c_str() : nullptr);
}
