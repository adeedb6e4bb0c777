/*
 * Tests the string table that Localization builds from localized string files. FakeFiles writes
 * named files into a temporary directory, mounts it as a virtual file system, and
 * Localization::load reads it for one language. Keys join the file's upper-cased base name and the
 * upper-cased reference with an underscore, so game.str with REFERENCE HELLO gives GAME_HELLO. One
 * table-driven test walks the line grammar of a single file. The others check which files are read
 * and in what order, that loading adds to existing entries, and how add, set and find treat the
 * case of a key.
 */
#include "assets/localization.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_writer.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

using tlm::assets::Localization;

namespace {

// A game folder of loose files, mounted in a real file system. A file without bytes is
// put into a pack with a damaged member, so that reading it fails.
struct FakeFiles {
    // Maps a path relative to the game folder to its contents. A disengaged optional makes the
    // file present but unreadable, not absent.
    std::map<std::string, std::optional<std::string>> files;

    // Files with bytes become loose files. Every unreadable file goes into one shared pack,
    // zk_00.zkd, at the folder root. The whole folder is mounted under the empty prefix.
    tlm::fs::Vfs mount(const tlm::test::TempDir& dir) const {
        std::vector<tlm::test::ZipMember> broken;
        for (const auto& [name, bytes] : files) {
            if (bytes) tlm::test::writeFile(dir / name, *bytes);
            else broken.push_back({name, "REFERENCE X\nLANG_ENGLISH \"damaged\"\n", tlm::test::ZipMethod::Stored});
        }
        // No pack is written when every file has bytes, so such tests see only loose files.
        if (!broken.empty()) {
            std::string zip = tlm::test::makeZip(broken);
            // The member is stored uncompressed, so its text appears verbatim in the archive and
            // find can locate it. Changing that byte alters the data but leaves the member listed
            // under its name.
            zip[zip.find("damaged")] = 'D';  // the stored CRC no longer matches
            tlm::test::writeFile(dir / "zk_00.zkd", zip);
        }
        tlm::fs::Vfs vfs;
        vfs.mountDirectory(dir.path(), "");
        return vfs;
    }
};

// The temporary folder is removed when this returns, so the entries checked afterwards must not
// depend on the files still existing.
void loadFiles(Localization& table, const FakeFiles& files, std::string_view language) {
    tlm::test::TempDir dir;
    table.load(files.mount(dir), language);
}

// The text always becomes localizedstrings/game.str, so every key it yields starts with GAME_.
std::map<std::string, std::string> loadOne(std::string_view text, std::string_view language) {
    FakeFiles files;
    files.files["localizedstrings/game.str"] = std::string(text);
    Localization table;
    loadFiles(table, files, language);
    return table.entries();
}

using Entries = std::map<std::string, std::string>;

}  // namespace

TEST(Localization, EntriesOfOneFile) {
    struct Case {
        const char* what;
        std::string_view text;
        std::string_view language;
        Entries expected;
    };
    // Each expected map is the whole table, so {} means no entry at all rather than an empty one.
    // The cases pin these rules: the chosen language wins over English, matched
    // case-insensitively; English fills in only while nothing else is stored; an empty value
    // stores nothing; exactly "#same" copies the English text seen so far, so an earlier #same
    // gives ""; a value runs from the first quote to the last; only backslash-n is turned into a
    // line feed; lines before any REFERENCE, and lower-case keywords, are ignored.
    const Case cases[] = {
        {"chosen language", "REFERENCE HELLO\nLANG_ENGLISH \"Hello\"\nLANG_GERMAN \"Hallo\"\n", "german",
         {{"GAME_HELLO", "Hallo"}}},
        {"language name in any case", "REFERENCE HELLO\nLANG_GERMAN \"Hallo\"\n", "GerMan",
         {{"GAME_HELLO", "Hallo"}}},
        {"English fallback", "REFERENCE HELLO\nLANG_ENGLISH \"Hello\"\nLANG_FRENCH \"Salut\"\n", "german",
         {{"GAME_HELLO", "Hello"}}},
        {"empty English gives nothing", "REFERENCE HELLO\nLANG_ENGLISH \"\"\n", "german", {}},
        {"English language", "REFERENCE HELLO\nLANG_ENGLISH \"Hello\"\n", "english", {{"GAME_HELLO", "Hello"}}},
        {"#same takes the English text",
         "REFERENCE A\nLANG_ENGLISH \"Yes\"\nLANG_GERMAN \"#same\"\n", "german", {{"GAME_A", "Yes"}}},
        {"#SAME is a text", "REFERENCE A\nLANG_ENGLISH \"Yes\"\nLANG_GERMAN \"#SAME\"\n", "german",
         {{"GAME_A", "#SAME"}}},
        {"# same is a text", "REFERENCE A\nLANG_ENGLISH \"Yes\"\nLANG_GERMAN \"# same\"\n", "german",
         {{"GAME_A", "# same"}}},
        {"#same before the English line stores the empty text",
         "REFERENCE A\nLANG_GERMAN \"#same\"\nLANG_ENGLISH \"Yes\"\n", "german", {{"GAME_A", ""}}},
        {"empty value keeps the fallback", "REFERENCE A\nLANG_ENGLISH \"Yes\"\nLANG_GERMAN \"\"\n", "german",
         {{"GAME_A", "Yes"}}},
        {"a lone quote gives an empty value", "REFERENCE A\nLANG_ENGLISH \"Yes\"\nLANG_GERMAN \"Ja\n", "german",
         {{"GAME_A", "Yes"}}},
        {"inner quotes stay", "REFERENCE A\nLANG_GERMAN \"Er sagt \"ja\" laut\" ; note\n", "german",
         {{"GAME_A", "Er sagt \"ja\" laut"}}},
        {"reference trimmed and upper-cased, inner spaces kept",
         "REFERENCE    my entry  \t\nLANG_GERMAN \"x\"\n", "german", {{"GAME_MY ENTRY", "x"}}},
        {"leading white space and CRLF", "  REFERENCE A\r\n\tLANG_GERMAN \"x\"\r\n", "german", {{"GAME_A", "x"}}},
        {"last line without line feed", "REFERENCE A\nLANG_ENGLISH \"x\"", "german", {{"GAME_A", "x"}}},
        {"line breaks", "REFERENCE A\nLANG_GERMAN \"one\\ntwo\\\\n\\t end\\\"\n", "german",
         {{"GAME_A", "one\ntwo\\\n\\t end\\"}}},
        {"no reference adds nothing", "VERSION \"1\"\nLANG_ENGLISH \"Hello\"\nLANG_GERMAN \"Hallo\"\n", "german",
         {}},
        {"words are case-sensitive", "reference A\nLANG_GERMAN \"x\"\n", "german", {}},
        {"later lines replace earlier ones",
         "REFERENCE A\nLANG_GERMAN \"one\"\nLANG_GERMAN \"two\"\nREFERENCE B\nLANG_ENGLISH \"b\"\n"
         "REFERENCE A\nLANG_GERMAN \"three\"\nENDMARKER\n",
         "german", {{"GAME_A", "three"}, {"GAME_B", "b"}}},
        {"a stored entry gets no fallback over it",
         "REFERENCE A\nLANG_GERMAN \"Ja\"\nLANG_ENGLISH \"Yes\"\n", "german", {{"GAME_A", "Ja"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(loadOne(c.text, c.language), c.expected) << c.what;
    }
}

TEST(Localization, FilesInNameOrderLaterWins) {
    FakeFiles files;
    files.files["localizedstrings/b.str"] = "REFERENCE X\nLANG_ENGLISH \"from b\"\n";
    files.files["localizedstrings/a.str"] = "REFERENCE X\nLANG_ENGLISH \"from a\"\n";
    files.files["localizedstrings/menu.str"] = "REFERENCE X\nLANG_ENGLISH \"menu\"\n";
    files.files["localizedstrings/readme.txt"] = "REFERENCE X\nLANG_ENGLISH \"txt\"\n";
    // This file's read fails inside the pack. The load still completes and the file adds no
    // entries.
    files.files["localizedstrings/broken.str"] = std::nullopt;
    files.files["other/c.str"] = "REFERENCE X\nLANG_ENGLISH \"elsewhere\"\n";
    Localization table;
    loadFiles(table, files, "english");
    // Nothing comes from readme.txt, other/c.str or broken.str. Only .str files under
    // localizedstrings/ are read, and a file that fails to read is skipped.
    EXPECT_EQ(table.entries(), (Entries{{"A_X", "from a"}, {"B_X", "from b"}, {"MENU_X", "menu"}}));

    // Both files give the prefix A because only the base name counts. zz/a.str sorts after
    // sub/a.str by full path, so its value replaces the earlier one.
    FakeFiles same;
    same.files["localizedstrings/sub/a.str"] = "REFERENCE X\nLANG_ENGLISH \"early\"\n";
    same.files["localizedstrings/zz/a.str"] = "REFERENCE X\nLANG_ENGLISH \"late\"\n";
    Localization merged;
    loadFiles(merged, same, "english");
    EXPECT_EQ(merged.entries(), (Entries{{"A_X", "late"}}));
}

TEST(Localization, LoadAddsToTheTable) {
    FakeFiles files;
    files.files["localizedstrings/game.str"] = "REFERENCE NEW\nLANG_ENGLISH \"new\"\n";
    Localization table;
    // set also turns the two characters backslash-n into a line feed and upper-cases the key. The
    // later load keeps this entry beside the new one.
    table.set("game_old", "old\\n");
    loadFiles(table, files, "english");
    EXPECT_EQ(table.entries(), (Entries{{"GAME_NEW", "new"}, {"GAME_OLD", "old\n"}}));
}

TEST(Localization, FindAddAndSetUpperCaseTheKey) {
    Localization table;
    table.add("menu_Start", "Start");
    ASSERT_NE(table.find("MENU_START"), nullptr);
    EXPECT_EQ(*table.find("MENU_START"), "Start");
    // find upper-cases its argument, so both spellings reach the same stored string and return
    // equal pointers.
    EXPECT_EQ(table.find("menu_start"), table.find("MENU_START"));
    EXPECT_EQ(table.find("menu_stop"), nullptr);

    // add keeps the first value when the upper-cased key already exists. set, below, overwrites
    // it.
    table.add("MENU_START", "Other");
    EXPECT_EQ(*table.find("menu_start"), "Start");
    table.set("Menu_Start", "Go");
    EXPECT_EQ(*table.find("menu_start"), "Go");
    // Three spellings of the key collapse into a single entry.
    EXPECT_EQ(table.entries().size(), 1u);
}
