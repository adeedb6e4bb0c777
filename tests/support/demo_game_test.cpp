/*
 * Checks the demo game folder two ways. The folder written in-process must pass the game-folder
 * checks, and Python's zipfile must read all 27 of its packs with good CRCs. The standalone tool
 * program, run twice into separate folders, must write the same files byte for byte, and must fail
 * with its usage and error exit codes.
 */
#include "support/demo_game.hpp"

#include "fs/gamedir.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace demo_game_test {

namespace stdfs = std::filesystem;

// Sorted, so comparisons do not depend on the order the directory is listed in.
std::vector<std::string> folderFiles(const stdfs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DemoGameTest, EveryPackIsASoundZipAndTheFolderIsAMainFolder) {
    tlm::test::TempDir dir;
    tlm::test::writeDemoGame(dir / "game");

    const tlm::fs::GameDirCheck check = tlm::fs::checkGameDir(dir / "game");
    // The streamed message is only evaluated when the expectation fails, i.e. when `missing` is
    // not empty, so front() is never called on an empty list.
    EXPECT_TRUE(check.missing.empty()) << check.missing.front();
    EXPECT_EQ(check.language, "english");
    EXPECT_EQ(tlm::fs::mainDirError(dir / "game"), "");

    // Python's zipfile reads every pack and checks each member's CRC; the first pack's
    // member names come back for the content check.
    const char* const script =
        "import sys, zipfile\n"
        "for path in sys.argv[1:]:\n"
        "    with zipfile.ZipFile(path) as z:\n"
        "        bad = z.testzip()\n"
        "        if bad is not None:\n"
        "            sys.exit(path + ': bad member ' + bad)\n"
        "        if path.endswith('zk_00.zkd'):\n"
        "            print('\\n'.join(z.namelist()))\n";
    std::vector<std::string> argv{"/usr/bin/python3", "-c", script};
    const std::vector<std::string> packs = tlm::test::demoPackNames();
    ASSERT_EQ(packs.size(), 27u);
    for (const std::string& pack : packs) argv.push_back((dir / "game" / pack).string());
    // One child checks every pack. sys.exit with a string exits nonzero and prints the string to
    // stderr, so `err` names the bad pack.
    const auto result = tlm::test::runChild(argv, {});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const char* member : {"maps/mp/mp_demo.d3dbsp", "maps/mp/gametypes/_callbacksetup.gsc",
                               "maps/mp/gametypes/dm.gsc", "weapons/mp/thompson_mp", "weapons/mp/m1garand_mp",
                               "soundaliases/demo.csv", "sound/ambient/demo_yard.wav",
                               "sound/weapons/thompson_fire.wav", "sound/weapons/m1garand_fire.wav", "default_mp.cfg",
                               "language.cfg", "config_mp_server.cfg"}) {
        // The trailing newline limits the match to whole names; print adds the last newline.
        EXPECT_NE(result.out.find(std::string(member) + "\n"), std::string::npos) << member << "\n" << result.out;
    }
}

TEST(DemoGameTest, TheProgramWritesTheSameBytesOnEveryRun) {
    // The tool is found relative to the test binary's folder.
    const std::string program = std::string(TLM_TEST_BIN_DIR) + "/../../tlm_demo_game";
    tlm::test::TempDir dir;
    for (const char* name : {"one", "two"}) {
        const auto result = tlm::test::runChild({program, (dir / name).string()}, {});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "demo game folder: " + (dir / name).string() + "\n");
    }
    const std::vector<std::string> names = folderFiles(dir / "one");
    // Both runs must produce the 27 files, with the same names.
    ASSERT_EQ(names.size(), 27u);
    EXPECT_EQ(folderFiles(dir / "two"), names);
    for (const std::string& name : names) {
        EXPECT_EQ(tlm::test::readFile(dir / "one" / name), tlm::test::readFile(dir / "two" / name)) << name;
    }

    const auto usage = tlm::test::runChild({program}, {});
    // With no folder argument the tool prints its usage and exits with 2.
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.err.find("usage: "), std::string::npos) << usage.err;

    // A folder that cannot be made: a file stands in its place.
    tlm::test::writeFile(dir / "file", "x");
    // A path under a regular file cannot be made a folder, so writing throws and the tool exits
    // with 1, printing the exception's text.
    const auto blocked = tlm::test::runChild({program, (dir / "file" / "game").string()}, {});
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_NE(blocked.err.find("demo game: "), std::string::npos) << blocked.err;
}

}  // namespace demo_game_test
