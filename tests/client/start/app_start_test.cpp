// The game-folder step without a dialog: the stored folder, a complete `main` in the
// preference folder, the warning and first-run texts and the typed answers.

#include "client/start/app_start.hpp"
#include "fs/gamedir.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace app_start_test {

using tlm::client::AppStart;
using tlm::client::chooseGameFolder;
using tlm::client::FolderChoice;
using tlm::client::FolderPrompt;
using tlm::test::readFile;
using tlm::test::TempDir;
using tlm::test::writeFile;

// A main folder with the english packs, leaving out the named ones.
void writeMainFolder(const std::filesystem::path& folder, const std::vector<std::string>& leftOut = {}) {
    std::filesystem::create_directories(folder);
    std::vector<std::string> names;
    char name[64];
    for (int i = 0; i <= 15; ++i) {
        std::snprintf(name, sizeof name, "zk_%02d.zkd", i);
        names.push_back(name);
    }
    for (int i = 0; i <= 10; ++i) {
        std::snprintf(name, sizeof name, "localized_english_zk%02d.zkd", i);
        names.push_back(name);
    }
    for (const auto& n : names)
        if (std::find(leftOut.begin(), leftOut.end(), n) == leftOut.end()) writeFile(folder / n, "PK");
}

struct StepRun {
    FolderChoice choice;
    AppStart start;
    std::string out;
    std::string err;
    int boxes = 0;
};

StepRun runStep(const std::filesystem::path& pref, bool terminal, const std::string& typed) {
    std::istringstream in(typed);
    std::ostringstream out, err;
    StepRun run;
    FolderPrompt prompt{terminal, &in, &out, &err, [&run](const std::string&, bool) { ++run.boxes; }};
    run.start.prefPath = pref;
    run.choice = chooseGameFolder(run.start, prompt);
    run.out = out.str();
    run.err = err.str();
    return run;
}

TEST(AppStart, CompleteMainInThePreferenceFolderIsTakenUnasked) {
    TempDir dir;
    writeMainFolder(dir / "main");
    const StepRun run = runStep(dir.path(), false, "");
    ASSERT_EQ(run.choice, FolderChoice::Accepted);
    EXPECT_EQ(run.start.mainPath, dir / "main");
    EXPECT_EQ(run.start.language, "english");
    EXPECT_EQ(run.boxes, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("game folder: " + (dir / "main").string() + ", language english\n"), std::string::npos);
    EXPECT_EQ(tlm::fs::readMainPath(dir / "settings.cfg"), dir / "main");
}

TEST(AppStart, IncompleteStoredFolderListsTheMissingPacks) {
    struct Case {
        std::vector<std::string> leftOut;
        std::vector<std::string> listed;
        std::string more;  // the further-names line, or ""
    };
    std::vector<std::string> many;
    for (int i = 0; i <= 15; ++i) many.push_back((i < 10 ? "zk_0" : "zk_1") + std::to_string(i % 10) + ".zkd");
    for (int i = 0; i <= 8; ++i) many.push_back("localized_english_zk0" + std::to_string(i) + ".zkd");
    const std::vector<Case> cases = {
        {{"zk_03.zkd", "zk_11.zkd"}, {"zk_03.zkd", "zk_11.zkd"}, ""},
        {many, {many.begin(), many.begin() + 20}, "  ... and 5 more\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto game = dir / "game";
        writeMainFolder(game, c.leftOut);
        writeFile(dir / "settings.cfg", "mainPath=" + game.string() + "\ntrace=x\n");
        const std::string before = readFile(dir / "settings.cfg");

        // On a terminal the warning is followed by the question; an empty answer quits.
        const StepRun asked = runStep(dir.path(), true, "\n");
        EXPECT_EQ(asked.choice, FolderChoice::Quit);
        std::string listing;
        for (const auto& name : c.listed) listing += "  " + name + "\n";
        EXPECT_NE(asked.err.find("is not a complete Varrowfield 2 `main` folder. Missing:\n" + listing + c.more +
                                 "\nYou need"),
                  std::string::npos)
            << asked.err;
        EXPECT_EQ(asked.err.find("  ... and"), c.more.empty() ? std::string::npos : asked.err.find(c.more));
        EXPECT_EQ(asked.out.find("Talmora plays"), std::string::npos);
        EXPECT_EQ(readFile(dir / "settings.cfg"), before);

        // Without a terminal: the warning with the how-to text, in a box too, and exit 1.
        const StepRun alone = runStep(dir.path(), false, "");
        EXPECT_EQ(alone.choice, FolderChoice::NoAnswer);
        EXPECT_NE(alone.err.find("Missing:\n" + listing), std::string::npos);
        EXPECT_NE(alone.err.find("\"mainPath=<folder>\""), std::string::npos);
        EXPECT_EQ(alone.boxes, 1);
        EXPECT_EQ(readFile(dir / "settings.cfg"), before);
    }
}

TEST(AppStart, FirstRunAsksOnTheTerminal) {
    TempDir dir;
    const auto pref = dir / "pref";
    std::filesystem::create_directories(pref);
    const auto good = dir / "good";
    const auto bad = dir / "bad";
    writeMainFolder(good);
    writeMainFolder(bad, {"zk_00.zkd"});

    // End of input is Quit, with the first-run text before the question.
    const StepRun quit = runStep(pref, true, "");
    EXPECT_EQ(quit.choice, FolderChoice::Quit);
    EXPECT_NE(quit.out.find(tlm::client::firstRunText(true)), std::string::npos);
    EXPECT_NE(quit.out.find("Type below the path"), std::string::npos);
    EXPECT_EQ(quit.out.find("next window"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(pref / "settings.cfg"));

    // A wrong answer warns and asks again; the next one is accepted and stored.
    const StepRun chosen = runStep(pref, true, bad.string() + "\n" + good.string() + "\n");
    ASSERT_EQ(chosen.choice, FolderChoice::Accepted);
    EXPECT_NE(chosen.err.find("Missing:\n  zk_00.zkd\n"), std::string::npos);
    EXPECT_EQ(chosen.start.mainPath, good);
    EXPECT_EQ(tlm::fs::readMainPath(pref / "settings.cfg"), good);

    // A folder typed relative to the working folder is stored whole, to hold from anywhere.
    const auto fresh = dir / "fresh";
    std::filesystem::create_directories(fresh);
    const auto wasIn = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const StepRun relative = runStep(fresh, true, "good\n");
    std::filesystem::current_path(wasIn);
    ASSERT_EQ(relative.choice, FolderChoice::Accepted);
    EXPECT_NE(relative.out.find("Type below the path"), std::string::npos);  // it was asked
    EXPECT_EQ(relative.start.mainPath, good);
    EXPECT_EQ(tlm::fs::readMainPath(fresh / "settings.cfg"), good);

    // Nobody to ask: the first-run text and the how-to go to standard error.
    TempDir other;
    const StepRun alone = runStep(other.path(), false, "");
    EXPECT_EQ(alone.choice, FolderChoice::NoAnswer);
    EXPECT_NE(alone.err.find("Talmora plays Varrowfield 2"), std::string::npos);
    EXPECT_NE(alone.err.find("To set the game folder"), std::string::npos);
    EXPECT_NE(alone.err.find(tlm::client::firstRunText(false)), std::string::npos);
    EXPECT_EQ(alone.err.find("next window"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(other / "settings.cfg"));
}

}  // namespace app_start_test
