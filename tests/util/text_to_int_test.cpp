/*
 * Checks that textToInt reads decimal text as strtoll does: leading whitespace, an optional sign
 * and trailing junk that is ignored. The result is clamped to the 32-bit range instead of
 * wrapping, and only the bytes inside the string_view are read.
 */
#include "util/ascii.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

namespace text_to_int_test {

// strtol's reading of the text, brought into the 32-bit range.
int32_t clampedStrtol(const std::string& text) {
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    // strtoll already saturates at the 64-bit limits, so 300 nines become LLONG_MAX and then
    // INT32_MAX.
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

TEST(TextToInt, ReadsAsAtoiDoesAndSaturates) {
    const std::string prefixes[] = {"", " ", "\t\n\v\f\r", "+", "-", "--", "+-", " -", "- ", "0"};
    const std::string bodies[] = {
        "0", "5", "42abc", "007", "12.9", "1e5", "0x1f", "", "x", ".5", "2147483647", "2147483648",
        "2147483649", "4294967296", "99999999999999999999999999", std::string(300, '9'), "00000000000000000000001",
    };
    for (const std::string& prefix : prefixes) {
        for (const std::string& body : bodies) {
            const std::string text = prefix + body;
            EXPECT_EQ(tlm::util::textToInt(text), clampedStrtol(text)) << '"' << text << '"';
        }
    }
    EXPECT_EQ(tlm::util::textToInt("-2147483648"), INT32_MIN);
    EXPECT_EQ(tlm::util::textToInt("-2147483649"), INT32_MIN);
    EXPECT_EQ(tlm::util::textToInt("2147483648"), INT32_MAX);
    // A view of length 1 over "12" must read only the "1".
    EXPECT_EQ(tlm::util::textToInt(std::string_view("12", 1)), 1);
}

}  // namespace text_to_int_test
