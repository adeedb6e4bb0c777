#include "util/ascii.hpp"

#include <gtest/gtest.h>

using tlm::util::asciiLower;
using tlm::util::asciiUpper;
using tlm::util::isAsciiSpace;

TEST(Ascii, CaseMappingTouchesOnlyAsciiLetters) {
    struct Case {
        std::string_view text;
        std::string_view lower;
        std::string_view upper;
    };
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
    for (char c : std::string_view("a_\0\xA0\x85", 5)) EXPECT_FALSE(isAsciiSpace(c)) << int(c);
}
