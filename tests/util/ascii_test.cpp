/*
 * Checks the ASCII helpers against bytes that sit next to the letter and digit ranges or above
 * 0x7F. Case mapping, the space and digit tests, case-blind equality and control-byte escaping
 * must treat only the ASCII ranges specially and pass high bytes through unchanged.
 */
#include "util/ascii.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

using tlm::util::asciiLower;
using tlm::util::asciiUpper;
using tlm::util::equalsIgnoreAsciiCase;
using tlm::util::isAsciiDigit;
using tlm::util::isAsciiSpace;

TEST(Ascii, CaseMappingTouchesOnlyAsciiLetters) {
    struct Case {
        std::string_view text;
        std::string_view lower;
        std::string_view upper;
    };
    // The characters [, @, ` and { border A to Z and a to z, so a range that is off by one would
    // change them.
    const Case cases[] = {
        {"", "", ""},
        {"MiXeD_09 [@`{]", "mixed_09 [@`{]", "MIXED_09 [@`{]"},
        {"\xC9t\xE9 \xD0\xAF", "\xC9t\xE9 \xD0\xAF", "\xC9T\xE9 \xD0\xAF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(asciiLower(c.text), c.lower);
        EXPECT_EQ(asciiUpper(c.text), c.upper);
    }
}

TEST(Ascii, WhiteSpace) {
    for (char c : std::string_view(" \t\n\v\f\r")) EXPECT_TRUE(isAsciiSpace(c)) << int(c);
    // The explicit length keeps the NUL byte in the view; 0xA0 and 0x85 must not count as spaces.
    for (char c : std::string_view("a_\0\xA0\x85", 5)) EXPECT_FALSE(isAsciiSpace(c)) << int(c);
}

TEST(Ascii, DigitsAreOnlyZeroToNine) {
    for (char c : std::string_view("0123456789")) EXPECT_TRUE(isAsciiDigit(c)) << c;
    for (char c : std::string_view("/:aA \xB2\xD9", 7)) EXPECT_FALSE(isAsciiDigit(c)) << int(c);
}

TEST(Ascii, EqualityIgnoringAsciiCase) {
    struct Case {
        std::string_view a;
        std::string_view b;
        bool equal;
    };
    // @ and ` differ only in bit 0x20, like a case pair, yet must not match.
    const Case cases[] = {
        {"", "", true},
        {"TLM_log", "tlm_LOG", true},
        {"tlm_log", "tlm_lo", false},
        {"a_b", "a-b", false},
        {"[@`{", "[@`{", true},
        {"@", "`", false},
        {"\xC9t\xE9", "\xE9T\xE9", false},
    };
    for (const auto& c : cases) EXPECT_EQ(equalsIgnoreAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

// Bytes below 0x20, and 0x7F, become \x followed by two upper-case hex digits.
TEST(Ascii, ControlBytesAreEscaped) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"plain text ~", "plain text ~"},
        {std::string_view("a\nb\rc\0d\x1f\x7f", 9), "a\\x0Ab\\x0Dc\\x00d\\x1F\\x7F"},
        {"\xC9t\xE9", "\xC9t\xE9"},  // bytes above 0x7F stay
    };
    for (const auto& [text, escaped] : cases) EXPECT_EQ(tlm::util::escapeControlBytes(text), escaped);
}
