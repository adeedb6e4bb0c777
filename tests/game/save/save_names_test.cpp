/*
 * Tests the pure functions that turn a save name into its file path, pick the save folder and
 * recognise internal save names. Each test is a table of inputs with the exact expected result.
 */
#include "game/save/save_names.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tlm::ui;

// Without dashes, both slash kinds become folder separators. With dashes they become '-', except
// right after a leading lowercase "autosave", which stays a folder. Names over 63 bytes, or names
// with characters other than letters, digits, '_', '-' and the separators, are refused. Without
// dashes, a leading, trailing or doubled separator is refused too.
TEST(SaveNames, FileNames) {
    const struct {
        std::string name;
        bool dashes;
        std::string file;
    } cases[] = {
        {"autosave\\m1-two", false, "save/autosave/m1-two.svg"},
        {"autosave\\m1-two", true, "save/autosave/m1-two.svg"},
        {"Autosave\\m1", true, "save/Autosave-m1.svg"},
        {"Autosave\\m1", false, "save/Autosave/m1.svg"},
        {"a/b\\c", false, "save/a/b/c.svg"},
        {"a/b\\c", true, "save/a-b-c.svg"},
        {"autosave/m1/x", true, "save/autosave/m1-x.svg"},
        {"under_score-Dash09", false, "save/under_score-Dash09.svg"},
        {std::string(63, 'a'), false, "save/" + std::string(63, 'a') + ".svg"},
        {"", false, "save/.svg"},
        // Refused.
        {std::string(64, 'a'), false, ""},
        {"a.b", false, ""},
        {"a b", false, ""},
        {"c:x", false, ""},
        {"caf\xC3\xA9", false, ""},
        {std::string("a\0b", 3), false, ""},
        // Separators that would leave the save folder or name an empty level.
        {"/x", false, ""},
        {"\\x", false, ""},
        {"a//b", false, ""},
        {"a/\\b", false, ""},
        {"x/", false, ""},
        {"/", false, ""},
        {"autosave\\", true, ""},
        // With dashes such separators are plain dashes.
        {"/x", true, "save/-x.svg"},
        {"a//b", true, "save/a--b.svg"},
    };
    // An empty result means the name is refused.
    for (const auto& c : cases) EXPECT_EQ(saveFileName(c.name, c.dashes), c.file) << c.name << " " << c.dashes;
}

TEST(SaveNames, Directory) {
    // A non-empty override is used as given. Otherwise "save" goes under the preference folder, or
    // under the base folder when that is empty too. A null override counts as empty.
    EXPECT_EQ(saveDirectory("/tmp/my saves", "/pref", "/base"), std::filesystem::path("/tmp/my saves"));
    EXPECT_EQ(saveDirectory("", "/pref", "/base"), std::filesystem::path("/pref/save"));
    EXPECT_EQ(saveDirectory(nullptr, "/pref", "/base"), std::filesystem::path("/pref/save"));
    EXPECT_EQ(saveDirectory("", "", "/base"), std::filesystem::path("/base/save"));
    EXPECT_EQ(saveDirectory(nullptr, "", "/base"), std::filesystem::path("/base/save"));
}

TEST(SaveNames, Internal) {
    // A name is internal when some component equals "internal" in any case and is followed by a
    // forward slash. A backslash after it, a missing slash or a longer word does not count.
    const struct {
        const char* name;
        bool internal;
    } cases[] = {
        {"internal/vid_restart", true}, {"Internal/x", true},  {"a/INTERNAL/b", true}, {"a\\internal/b", true},
        {"internal/", true},            {"internal", false},   {"internals/x", false}, {"xinternal/y", false},
        {"a/internal", false},          {"internal\\x", false}, {"", false},           {"autosave/m1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(saveNameInternal(c.name), c.internal) << c.name;
}
