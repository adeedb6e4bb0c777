/*
 * Checks the game-folder helpers. checkGameDir reports which of the sixteen base packs and eleven
 * localized packs are absent, and which language is complete. mainDirError explains why a folder
 * cannot serve as the main folder. readMainPath and writeMainPath read and rewrite the mainPath
 * line of a settings file. Each case works in a fresh temporary folder filled with empty files;
 * the helpers build the expected pack names, so expected lists follow checkGameDir's own order:
 * base packs first, then localized ones.
 */
#include "fs/gamedir.hpp"

#include "support/temp_dir.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

using tlm::fs::checkGameDir;
using tlm::fs::mainDirError;
using tlm::fs::readMainPath;
using tlm::fs::writeMainPath;
using tlm::test::readFile;
using tlm::test::TempDir;
using tlm::test::writeFile;
namespace stdfs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

// Yields zk_00.zkd to zk_15.zkd in ascending order, minus the numbers in skip. For example,
// basePacks({3, 12}) gives fourteen names. The 16-byte buffer holds the longest name, which is 9
// characters plus the terminator.
Names basePacks(std::initializer_list<int> skip = {}) {
    Names names;
    for (int n = 0; n < 16; ++n) {
        if (std::find(skip.begin(), skip.end(), n) != skip.end()) continue;
        char name[16];
        std::snprintf(name, sizeof name, "zk_%02d.zkd", n);
        names.push_back(name);
    }
    return names;
}

// The range is inclusive at both ends and numbers are zero-padded to two digits. For example,
// ("english", 7, 10) gives the four names zk07 through zk10.
Names localizedPacks(const std::string& language, int from, int to) {
    Names names;
    for (int n = from; n <= to; ++n) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "_zk%02d.zkd", n);
        names.push_back("localized_" + language + suffix);
    }
    return names;
}

// Keeps each part's order, since results are compared as whole vectors.
Names join(std::initializer_list<Names> parts) {
    Names all;
    for (const Names& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The names in the folder, sorted.
Names namesIn(const stdfs::path& folder) {
    // directory_iterator gives no defined order, so the names are sorted before comparison.
    Names names;
    for (const auto& entry : stdfs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void makeEmptyFiles(const stdfs::path& folder, const Names& names) {
    // Creates the folder even when names is empty, so an empty folder still exists.
    stdfs::create_directories(folder);
    for (const std::string& name : names) writeFile(folder / name, "");
}

TEST(CheckGameDir, ReportsMissingPacksAndTheCompleteLanguage) {
    struct Case {
        const char* label;
        Names files;
        Names missing;
        std::string language;
    };
    // Matching ignores case, and the language may contain an underscore. With two complete
    // languages, or with equally incomplete ones, the expected language is english. With none
    // complete, the absent list names the packs of the language holding the most, e.g. german 0–8
    // lacks 9 and 10. Malformed localized names (zk11, one digit, an empty language, .zip, a
    // non-digit) count for nothing. When no localized pack exists, the placeholder "<language>"
    // stands in for the language.
    const Case cases[] = {
        {"complete english", join({basePacks(), localizedPacks("english", 0, 10)}), {}, "english"},
        {"names in capitals", join({{"ZK_07.ZKD", "LOCALIZED_ENGLISH_ZK03.ZKD"}, basePacks({7}),
                                    localizedPacks("english", 0, 2), localizedPacks("english", 4, 10)}),
         {}, "english"},
        {"two complete languages",
         join({basePacks(), localizedPacks("french", 0, 10), localizedPacks("english", 0, 10)}), {}, "english"},
        {"language holding an underscore", join({basePacks(), localizedPacks("pt_br", 0, 10)}), {}, "pt_br"},
        {"seven english and seven german",
         join({basePacks(), localizedPacks("english", 0, 6), localizedPacks("german", 0, 6)}),
         localizedPacks("english", 7, 10), ""},
        {"more german than english",
         join({basePacks(), localizedPacks("english", 0, 3), localizedPacks("german", 0, 8)}),
         localizedPacks("german", 9, 10), ""},
        {"odd localized names ignored",
         join({basePacks(), localizedPacks("english", 0, 9),
               {"localized_english_zk11.zkd", "localized_english_zk5.zkd", "localized__zk00.zkd",
                "localized_english_zk10.zip", "localized_english_zk1x.zkd"}}),
         localizedPacks("english", 10, 10), ""},
        {"base packs missing", join({basePacks({3, 12}), localizedPacks("english", 0, 10)}),
         {"zk_03.zkd", "zk_12.zkd"}, "english"},
        {"no localized packs", basePacks(), localizedPacks("<language>", 0, 10), ""},
        {"empty folder", {}, join({basePacks(), localizedPacks("<language>", 0, 10)}), ""},
    };
    for (const Case& c : cases) {
        // A new TempDir per case keeps files from earlier cases out of this one.
        TempDir dir;
        makeEmptyFiles(dir / "main", c.files);
        tlm::fs::GameDirCheck check = checkGameDir(dir / "main");
        EXPECT_EQ(check.missing, c.missing) << c.label;
        EXPECT_EQ(check.language, c.language) << c.label;
    }
}

TEST(CheckGameDir, OnlyRegularFilesCountAndAbsentFoldersLackEverything) {
    TempDir dir;
    makeEmptyFiles(dir / "main", join({basePacks({0}), localizedPacks("english", 0, 10)}));
    // A folder carrying a pack's name does not count as that pack.
    stdfs::create_directories(dir / "main" / "zk_00.zkd");
    EXPECT_EQ(checkGameDir(dir / "main").missing, Names{"zk_00.zkd"});

    writeFile(dir / "real.zkd", "");
    stdfs::remove(dir / "main" / "zk_00.zkd");
    // A symbolic link to a regular file does count, so links are followed.
    stdfs::create_symlink(dir / "real.zkd", dir / "main" / "zk_00.zkd");
    EXPECT_TRUE(checkGameDir(dir / "main").missing.empty());

    // A folder that does not exist lacks every pack and has no language.
    tlm::fs::GameDirCheck absent = checkGameDir(dir / "absent");
    EXPECT_EQ(absent.missing, join({basePacks(), localizedPacks("<language>", 0, 10)}));
    EXPECT_EQ(absent.language, "");
}

TEST(MainDirError, ExplainsWhyAFolderIsUnusable) {
    struct Case {
        const char* label;
        std::function<void(const stdfs::path&)> make;
        std::string suffix;  // empty when the folder is usable
    };
    const std::string notMain = ": not a Varrowfield 2 main folder (no zk_*.zkd packs)";
    // An empty suffix means the folder is usable. One zk_ pack in any case is enough, even
    // "zk_1.zkd". Localized packs alone are not enough, and neither is a folder named like a pack.
    const Case cases[] = {
        {"absent", [](const stdfs::path&) {}, ": folder does not exist"},
        {"regular file", [](const stdfs::path& p) { writeFile(p, "x"); }, ": not a folder"},
        {"empty folder", [](const stdfs::path& p) { stdfs::create_directories(p); }, notMain},
        {"name too short", [](const stdfs::path& p) { makeEmptyFiles(p, {"zk_.zkd"}); }, notMain},
        {"other extension", [](const stdfs::path& p) { makeEmptyFiles(p, {"zk_00.zip", "localized_english_zk00.zkd"}); },
         notMain},
        {"pack name on a folder", [](const stdfs::path& p) { stdfs::create_directories(p / "zk_00.zkd"); }, notMain},
        {"one pack in capitals", [](const stdfs::path& p) { makeEmptyFiles(p, {"readme.txt", "ZK_03.ZKD"}); }, ""},
        {"shortest pack name", [](const stdfs::path& p) { makeEmptyFiles(p, {"zk_1.zkd"}); }, ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        stdfs::path folder = dir / "main";
        c.make(folder);
        // Error messages start with the folder's native path, so the expected text is built from
        // the same path.
        std::string expected = c.suffix.empty() ? "" : folder.native() + c.suffix;
        EXPECT_EQ(mainDirError(folder), expected) << c.label;
    }
}

TEST(ReadMainPath, TakesTheFirstNonEmptyMainPathLine) {
    // The key is case-sensitive and must begin the line, so "mainpath" and " MainPath" never
    // match. Only one trailing "\r" is removed, which is why "/two\r\r\n" keeps one. An empty
    // value is skipped in favour of a later line. The last line needs no line end.
    const std::pair<std::string, std::optional<stdfs::path>> cases[] = {
        {"trace=all\nmainPath=/games/v2/main\n", "/games/v2/main"},
        {"mainPath=/with spaces/main\r\ntrace=1\r\n", "/with spaces/main"},
        {"mainPath=/two\r\r\n", "/two\r"},
        {"mainPath=/no/line/end", "/no/line/end"},
        {"mainPath=\nmainPath=/second\n", "/second"},
        {"mainPath=\n", std::nullopt},
        {"mainPath=\r\n", std::nullopt},
        {"mainpath=/lower\n MainPath=/x\n", std::nullopt},
        {"", std::nullopt},
    };
    TempDir dir;
    for (const auto& [text, expected] : cases) {
        writeFile(dir / "settings.cfg", text);
        EXPECT_EQ(readMainPath(dir / "settings.cfg"), expected) << text;
    }
    // An absent file gives no path rather than an error.
    EXPECT_EQ(readMainPath(dir / "absent.cfg"), std::nullopt);
}

TEST(WriteMainPath, PutsTheNewLineFirstAndKeepsTheOthers) {
    // Every old mainPath line is dropped and the new one goes first. Other lines keep their order
    // and their own "\r". A last line without a line end gains one.
    const std::pair<std::string, std::string> cases[] = {
        {"trace=all\nmainPath=/old\n", "mainPath=/new/main\ntrace=all\n"},
        {"trace=all\nmainPath=/old\nother=1\r\nmainPath=/older\nlast", "mainPath=/new/main\ntrace=all\nother=1\r\nlast\n"},
        {"", "mainPath=/new/main\n"},
    };
    TempDir dir;
    for (const auto& [before, after] : cases) {
        writeFile(dir / "settings.cfg", before);
        EXPECT_TRUE(writeMainPath(dir / "settings.cfg", "/new/main")) << before;
        EXPECT_EQ(readFile(dir / "settings.cfg"), after) << before;
        EXPECT_EQ(readMainPath(dir / "settings.cfg"), stdfs::path("/new/main"));
    }
    // After rewriting, the folder holds only settings.cfg, so any intermediate file the write used
    // has been removed.
    EXPECT_EQ(namesIn(dir.path()), Names{"settings.cfg"}) << "no temporary file left";
}

TEST(WriteMainPath, CreatesMissingFolders) {
    TempDir dir;
    stdfs::path file = dir / "share" / "Talmora" / "settings.cfg";
    // Parent folders that do not exist yet are created before writing.
    EXPECT_TRUE(writeMainPath(file, "/games/main"));
    EXPECT_EQ(readFile(file), "mainPath=/games/main\n");
}

TEST(WriteMainPath, ReportsFailureAndLeavesTheFileAlone) {
    TempDir dir;
    // The parent folder cannot be made: a file holds its name.
    writeFile(dir / "blocked", "x");
    EXPECT_FALSE(writeMainPath(dir / "blocked" / "settings.cfg", "/new"));

    // The settings name is taken by a folder: the rename cannot replace it.
    stdfs::create_directories(dir / "taken.cfg" / "inside");
    EXPECT_FALSE(writeMainPath(dir / "taken.cfg", "/new"));
    // The folder that held the name is untouched, contents included.
    EXPECT_TRUE(stdfs::is_directory(dir / "taken.cfg" / "inside"));
    EXPECT_EQ(namesIn(dir.path()), (Names{"blocked", "taken.cfg"})) << "no temporary file left";

    // A line break would split the folder over two lines.
    writeFile(dir / "settings.cfg", "mainPath=/old\ntrace=all\n");
    EXPECT_FALSE(writeMainPath(dir / "settings.cfg", "/new\ntrace=none"));
    // A value containing a line break is refused before anything is written, leaving the old file
    // byte for byte.
    EXPECT_EQ(readFile(dir / "settings.cfg"), "mainPath=/old\ntrace=all\n");
}

TEST(WriteMainPath, RefusesToReplaceASettingsFileItCannotRead) {
    TempDir dir;
    // A write-only special file stays unreadable even for the superuser.
    stdfs::create_symlink("/proc/sys/vm/drop_caches", dir / "settings.cfg");
    // The target is a Linux file; where it opens for reading or does not exist, this situation
    // cannot be set up.
    if (std::ifstream(dir / "settings.cfg") || !stdfs::exists(dir / "settings.cfg"))
        GTEST_SKIP() << "no unreadable file can be made here";
    EXPECT_FALSE(writeMainPath(dir / "settings.cfg", "/new"));
    // The link itself survives, so the unreadable settings file was not replaced.
    EXPECT_TRUE(stdfs::is_symlink(dir / "settings.cfg"));
}

}  // namespace
