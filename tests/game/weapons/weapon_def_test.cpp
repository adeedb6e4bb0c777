/*
 * Checks the weapon file parser and its value helpers directly, without a world. parseWeaponFile
 * turns a WEAPONFILE text into a map from lowercased keys to values, or gives nullopt when the
 * header is wrong, and adds the two damage range defaults to every map it returns. weaponValueInt
 * and weaponValueFloat read numbers from the start of a value, and isPlainFileName decides which
 * names may be used as file names.
 */
#include "game/weapons/weapon_def.hpp"

#include "support/weapon_writer.hpp"
#include "util/ascii.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

using namespace tlm::game;

namespace weapon_def_test {

// The definition with the two range defaults that a file without those keys gets.
WeaponDef withDefaults(WeaponDef def) {
    // try_emplace leaves a range that the case already gives untouched, so a case can state its
    // own value.
    def.try_emplace("maxdamagerange", "999999.0");
    def.try_emplace("mindamagerange", "999999.25");
    return def;
}

}  // namespace weapon_def_test

using weapon_def_test::withDefaults;

TEST(WeaponDefTest, ParsesTokensBetweenBackslashes) {
    const struct {
        std::string text;
        std::optional<WeaponDef> def;
    } cases[] = {
        {tlm::test::weaponFile({{"displayName", "Kar 98k"}, {"clipSize", "8"}, {"fireTime", "0.1"}}),
         withDefaults({{"displayname", "Kar 98k"}, {"clipsize", "8"}, {"firetime", "0.1"}})},
        // The header and a key without a value.
        {"WEAPONFILE\\clipsize", withDefaults({})},
        {"WEAPONFILE", withDefaults({})},
        // A later key wins, whatever its case.
        {"WEAPONFILE\\Clipsize\\5\\CLIPSIZE\\6", withDefaults({{"clipsize", "6"}})},
        // Line breaks, tabs and spaces stay inside their tokens; only A to Z are lowered.
        {"WEAPONFILE\\fireTime\\0.1\r\n\\ Name\xC4\t\\A b\t", withDefaults({{"firetime", "0.1\r\n"}, {" name\xC4\t", "A b\t"}})},
        // Empty keys and values are kept; a text ending in a backslash ends in an empty token.
        {"WEAPONFILE\\\\\\a\\", withDefaults({{"", ""}, {"a", ""}})},
        {"WEAPONFILE\\a\\b\\", withDefaults({{"a", "b"}})},
        // The header is exactly ten characters.
        {"WEAPONFILE\n\\clipsize\\5", std::nullopt},
        {" WEAPONFILE\\clipsize\\5", std::nullopt},
        {"weaponfile\\clipsize\\5", std::nullopt},
        {"WEAPONFILEX", std::nullopt},
        {"", std::nullopt},
        {"\\WEAPONFILE", std::nullopt},
    };
    // Tokens after the header alternate key and value; a final key with no value is dropped, as
    // the WEAPONFILE\clipsize case shows.
    for (const auto& c : cases) EXPECT_EQ(parseWeaponFile(c.text), c.def) << c.text;
}

TEST(WeaponDefTest, DamageRangesDefaultWhenNotAboveZero) {
    const struct {
        const char* key;    // as written in the file
        const char* value;  // null: the key is absent
        const char* stored;
    } cases[] = {
        {"maxDamageRange", "0", "999999.0"},     {"maxdamagerange", "-5", "999999.0"},
        {"maxdamagerange", nullptr, "999999.0"}, {"maxdamagerange", "", "999999.0"},
        {"maxdamagerange", "far", "999999.0"},   {"maxdamagerange", "nan", "999999.0"},
        {"maxdamagerange", "12abc", "12abc"},    {"minDamageRange", "0", "999999.25"},
        {"mindamagerange", nullptr, "999999.25"}, {"mindamagerange", "0.5", "0.5"},
        {"mindamagerange", "-0.1", "999999.25"},
    };
    // A value that is not above zero, is empty, or is not a number (far, nan) is replaced by the
    // default; 12abc is kept as written because it starts with 12.
    for (const auto& c : cases) {
        tlm::test::WeaponKeys keys;
        if (c.value) keys.emplace_back(c.key, c.value);
        const std::optional<WeaponDef> def = parseWeaponFile(tlm::test::weaponFile(keys));
        ASSERT_TRUE(def);
        // Only the two range keys can be present here, so the size is 2 whether or not the case
        // wrote one.
        EXPECT_EQ(def->size(), 2u);
        EXPECT_EQ(def->at(tlm::util::asciiLower(c.key)), c.stored) << c.key << " " << (c.value ? c.value : "(absent)");
    }
}

TEST(WeaponDefTest, NumbersAreReadFromTheStartOfTheText) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    // Integers skip leading whitespace, take an optional sign and stop at the first non-digit.
    // Values out of range clamp to the int32 limits, and a sign followed by a space reads as 0.
    const std::pair<const char*, int32_t> ints[] = {
        {"", 0},          {"abc", 0},          {"  42xyz", 42},          {"\t-7", -7},
        {"+3", 3},        {"3.9", 3},          {"- 3", 0},               {"2147483647", kMax},
        {"2147483648", kMax}, {"99999999999999999999999", kMax}, {"-2147483648", kMin},
        {"-2147483649", kMin}, {"-99999999999999999999999", kMin},
    };
    for (const auto& [text, value] : ints) EXPECT_EQ(weaponValueInt(text), value) << text;

    // Floats are read the same way and accept exponents: 2.5e1x gives 25.
    const std::pair<const char*, float> floats[] = {
        {"", 0.0f}, {"x", 0.0f}, {"0.1", 0.1f}, {"  2.5e1x", 25.0f}, {"-.5", -0.5f}, {"7", 7.0f},
    };
    for (const auto& [text, value] : floats) EXPECT_EQ(weaponValueFloat(text), value) << text;
}

TEST(WeaponDefTest, PlainFileNames) {
    // A name is plain when it is non-empty and has no slash, backslash, colon, pair of dots or
    // control byte including 0x7F; spaces and a high byte such as 0xC4 are allowed.
    const std::pair<std::string, bool> cases[] = {
        {"kar98k", true},   {"MP44_mp", true},  {"a.b", true},       {"name with space", true},
        {"", false},        {"../x", false},    {"a..b", false},     {"..", false},
        {"sub/gun", false}, {"sub\\gun", false}, {"c:gun", false},    {"gun\n", false},
        {"gun\t", false},   {std::string("g\0n", 3), false},         {"gun\x7f", false},
        {"\xC4gun", true},
    };
    for (const auto& [name, plain] : cases) EXPECT_EQ(isPlainFileName(name), plain) << name;
}
