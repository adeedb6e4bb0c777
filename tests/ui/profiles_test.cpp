// Profile folders, the active profile's player name and the archived settings of config.cfg.

#include "ui/profiles.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace profiles_test {

namespace fsys = std::filesystem;
using tlm::test::TempDir;
using tlm::test::writeFile;
using tlm::ui::ProfileList;

// Reads the names back row by row through name(), so the result follows the current sort direction
// rather than the stored order of names.
std::vector<std::string> rows(const ProfileList& list) {
    std::vector<std::string> out;
    for (int32_t row = 0; row < static_cast<int32_t>(list.order.size()); ++row) out.push_back(list.name(row));
    return out;
}

// create_directories also makes the players folder itself, so an empty folders list still gives an
// existing, empty folder. folder must be set before refresh() reads it.
ProfileList listOf(const TempDir& dir, const std::vector<std::string>& folders) {
    for (const std::string& name : folders) fsys::create_directories(dir / "players" / name);
    ProfileList list;
    list.folder = dir / "players";
    list.refresh();
    return list;
}

// Only cg_blood, mis_01 and R_Gamma are kept, in the map's byte order, so R_Gamma comes first
// because upper-case letters sort before lower-case ones. name is dropped, and so are mis_1,
// MIS_AB and, below, mis_123: among these only the two-digit mis_ form is archived.
TEST(ConfigFormat, KeepsArchivedSettingsOnly) {
    const std::map<std::string, std::string> settings = {
        {"cg_blood", "1"}, {"name", "x"}, {"mis_01", "2"}, {"mis_1", "3"}, {"MIS_AB", "4"}, {"R_Gamma", "1.2"}};
    EXPECT_EQ(tlm::ui::formatConfig(settings), "seta R_Gamma \"1.2\"\nseta cg_blood \"1\"\nseta mis_01 \"2\"\n");
    EXPECT_TRUE(tlm::ui::isArchivedCvar("TLM_KEYSVER"));
    EXPECT_FALSE(tlm::ui::isArchivedCvar("mis_123"));
}

// CR and LF are dropped from the value instead of ending the line, so the embedded seta cannot
// become a second setting. Reading the text back yields one key whose value runs to the line's
// last quote, inner quotes included.
TEST(ConfigFormat, LineBreakInValueStaysOneLine) {
    const std::string text = tlm::ui::formatConfig({{"cg_blood", "1\nseta sensitivity \"9\"\r"}});
    EXPECT_EQ(text, "seta cg_blood \"1seta sensitivity \"9\"\"\n");
    const auto back = tlm::ui::parseConfig(text);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back.at("cg_blood"), "1seta sensitivity \"9\"");
}

TEST(ProfileList, SortsIgnoringCaseAndToggles) {
    TempDir dir;
    writeFile(dir / "players" / "active.txt", "b\n");
    ProfileList list = listOf(dir, {"bob", "Alice", "al", "carl"});
    // Sorting ignores case, and al comes before Alice because it is a prefix of alice.
    EXPECT_EQ(rows(list), (std::vector<std::string>{"al", "Alice", "bob", "carl"}));
    EXPECT_EQ(list.rowOf("ALICE"), 1);
    EXPECT_EQ(list.rowOf("nobody"), -1);
    // Rows outside 0 to size-1 give an empty name instead of failing.
    EXPECT_EQ(list.name(4), "");
    EXPECT_EQ(list.name(-1), "");
    // toggleSort flips to descending order. exists still matches case-blind and refuses the plain
    // file active.txt and the empty name.
    list.toggleSort();
    EXPECT_EQ(rows(list), (std::vector<std::string>{"carl", "bob", "Alice", "al"}));
    EXPECT_TRUE(list.exists("BOB"));
    EXPECT_FALSE(list.exists("active.txt"));
    EXPECT_FALSE(list.exists(""));
}

// A folder that does not exist gives an empty list. Of 65 folders on disk only 64 are listed, and
// create then reports Full and sets row to -1.
TEST(ProfileList, UnreadableFolderIsEmptyAndLimitIs64) {
    TempDir dir;
    ProfileList missing;
    missing.folder = dir / "none";
    missing.refresh();
    EXPECT_TRUE(missing.names.empty());

    std::vector<std::string> many;
    for (int i = 0; i < 65; ++i) many.push_back("p" + std::to_string(i));
    ProfileList list = listOf(dir, many);
    EXPECT_EQ(list.names.size(), 64u);
    int32_t row = 0;
    EXPECT_EQ(list.create("new", row), ProfileList::Full);
    EXPECT_EQ(row, -1);
}

TEST(ProfileList, CreateResults) {
    TempDir dir;
    ProfileList list = listOf(dir, {"bob"});
    // hidden is made after refresh, so it exists on disk but is not listed. create returns
    // NotCreated for it, not Listed, while Bob matches the listed bob ignoring case.
    fsys::create_directories(dir / "players" / "hidden");
    struct Case {
        std::string name;
        int32_t result;
    };
    const Case cases[] = {
        {"", ProfileList::EmptyName},     {"Bob", ProfileList::Listed},     {"hidden", ProfileList::NotCreated},
        {"a/b", ProfileList::NotCreated}, {"a\\b", ProfileList::NotCreated}, {".", ProfileList::NotCreated},
        {"..", ProfileList::NotCreated},  {"tab\there", ProfileList::NotCreated},
    };
    // row starts at 7 so the test proves each refused create writes -1. Names with either slash, a
    // dot name or a tab are all refused.
    for (const Case& c : cases) {
        int32_t row = 7;
        EXPECT_EQ(list.create(c.name, row), c.result) << c.name;
        EXPECT_EQ(row, -1) << c.name;
    }
    EXPECT_EQ(rows(list), std::vector<std::string>{"bob"});

    int32_t row = -1;
    // A 40-character name is cut to 31 characters on disk, and its row is 1 because x sorts after
    // bob. Aaron then lands at row 0.
    const std::string longName(40, 'x');
    EXPECT_EQ(list.create(longName, row), ProfileList::Created);
    EXPECT_TRUE(fsys::is_directory(dir / "players" / std::string(31, 'x')));
    EXPECT_EQ(row, 1);
    EXPECT_EQ(list.create("Aaron", row), ProfileList::Created);
    EXPECT_EQ(row, 0);
}

// No players folder exists before create, which makes it along with the profile.
TEST(ProfileList, CreateMakesThePlayersFolder) {
    TempDir dir;
    ProfileList list;
    list.folder = dir / "players";
    list.refresh();
    int32_t row = -1;
    EXPECT_EQ(list.create("first", row), ProfileList::Created);
    EXPECT_EQ(row, 0);
    EXPECT_TRUE(fsys::is_directory(dir / "players" / "first"));
}

// Removing the last row selects the new last row (with c gone, row 1 is b). Removing the first
// selects row 0, and removing the only profile leaves row -1. A folder is deleted even with a
// config.cfg inside.
TEST(ProfileList, RemoveSelectsTheRowBeforeTheLast) {
    TempDir dir;
    ProfileList list = listOf(dir, {"a", "b", "c"});
    writeFile(dir / "players" / "c" / "config.cfg", "seta name \"c\"\n");
    int32_t row = -1;
    EXPECT_TRUE(list.remove("c", row));
    EXPECT_EQ(row, 1);
    EXPECT_FALSE(fsys::exists(dir / "players" / "c"));
    EXPECT_EQ(rows(list), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(list.remove("a", row));
    EXPECT_EQ(row, 0);
    EXPECT_TRUE(list.remove("b", row));
    EXPECT_EQ(row, -1);
    EXPECT_TRUE(list.order.empty());
    EXPECT_TRUE(list.remove("anything", row));
}

// Names that are empty, dots, path-like, or present on disk but unlisted are refused with row -1,
// and neither folder is touched.
TEST(ProfileList, RemoveDeletesOnlyListedChildren) {
    TempDir dir;
    ProfileList list = listOf(dir, {"a"});
    fsys::create_directories(dir / "players" / "unlisted");
    for (const std::string name : {"", ".", "..", "unlisted", "../players"}) {
        int32_t row = 5;
        EXPECT_FALSE(list.remove(name, row)) << name;
        EXPECT_EQ(row, -1);
    }
    EXPECT_TRUE(fsys::is_directory(dir / "players" / "unlisted"));
    EXPECT_TRUE(fsys::is_directory(dir / "players" / "a"));

    // Once a listed folder is gone from disk, remove fails for it too.
    fsys::remove(dir / "players" / "a");
    int32_t row = 0;
    EXPECT_FALSE(list.remove("a", row));
}

// A directory link counts as a profile. Removing it deletes the link itself, checked with
// symlink_status, while the file in its target survives.
TEST(ProfileList, RemovesALinkNotItsTarget) {
    TempDir dir;
    fsys::create_directories(dir / "outside");
    writeFile(dir / "outside" / "keep.txt", "x");
    fsys::create_directories(dir / "players");
    fsys::create_directory_symlink(dir / "outside", dir / "players" / "link");
    ProfileList list = listOf(dir, {});
    ASSERT_EQ(rows(list), std::vector<std::string>{"link"});
    int32_t row = -1;
    EXPECT_TRUE(list.remove("link", row));
    EXPECT_FALSE(fsys::exists(fsys::symlink_status(dir / "players" / "link")));
    EXPECT_TRUE(fsys::exists(dir / "outside" / "keep.txt"));
}

// The first line of active.txt, trimmed of trailing spaces and CR, names the folder. Its config
// name wins, the override beats both, and an empty config name falls back to the folder name. A
// missing, empty or path-like entry gives player, and default gives player unless its config sets
// a name.
TEST(ProfilePlayerName, Cases) {
    struct Case {
        std::string active;  // "-": no active.txt
        std::string config;  // "-": no config.cfg
        std::string override;
        std::string expected;
    };
    const Case cases[] = {
        {"bob\r\n", "seta name \"Bobby\"\n", "", "Bobby"},
        {"bob\r\n", "seta name \"Bobby\"\n", "Over", "Over"},
        {"bob  \nother\n", "-", "", "bob"},
        {"bob", "seta name \"\"\n", "", "bob"},
        {"default", "-", "", "player"},
        {"default", "seta name \"Dee\"\n", "", "Dee"},
        {"-", "-", "", "player"},
        {"\n", "-", "", "player"},
        {"..", "-", "", "player"},
        {"a/b", "-", "", "player"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fsys::path players = dir / "players";
        fsys::create_directories(players);
        if (c.active != "-") writeFile(players / "active.txt", c.active);
        if (c.config != "-") {
            // The folder is the active text up to its first CR, LF or space, the same trimmed name
            // the function is expected to find.
            const std::string folder = c.active.substr(0, c.active.find_first_of("\r\n "));
            fsys::create_directories(players / folder);
            writeFile(players / folder / "config.cfg", c.config);
        }
        EXPECT_EQ(tlm::ui::profilePlayerName(players, c.override), c.expected) << c.active << " " << c.config;
    }
}

// An active entry of .. must not lead to the config.cfg one level above the players folder.
TEST(ProfilePlayerName, ParentConfigIsNotRead) {
    TempDir dir;
    fsys::create_directories(dir / "players");
    writeFile(dir / "players" / "active.txt", "..\n");
    writeFile(dir / "config.cfg", "seta name \"Parent\"\n");
    EXPECT_EQ(tlm::ui::profilePlayerName(dir / "players", ""), "player");
}

// Only a path running through a bundle's Contents/MacOS counts; a folder merely named .app does
// not.
TEST(AppBundle, PathTest) {
    EXPECT_TRUE(tlm::ui::runsInAppBundle("/Applications/Talmora.app/Contents/MacOS/talmora"));
    EXPECT_FALSE(tlm::ui::runsInAppBundle("/opt/talmora.app/bin"));
}

}  // namespace profiles_test
