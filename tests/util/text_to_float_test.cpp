/*
 * Checks textToFloat and floatTextLength against the C library's strtod in the "C" locale. The
 * texts are every pairing of 11 prefixes with 65 bodies. The float must have the same bits as
 * strtod's double narrowed to float, with NaN matched by sign. The length must be where strtod
 * stops.
 */
#include "util/ascii.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <vector>

namespace text_to_float_test {

// atof of the text in the "C" locale, as a float.
float cLibraryAtof(const std::string& text) {
    // A separate "C" locale object keeps '.' as the decimal point whatever locale the process runs
    // in.
    const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    const double d = strtod_l(text.c_str(), nullptr, c);
    freelocale(c);
    return static_cast<float>(d);
}

// Same bits, or both NaN with the same sign.
bool sameFloat(float a, float b) {
    // NaN never compares equal, so NaNs are matched by sign alone. Everything else is compared by
    // bits, which tells 0.0 from -0.0.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Every prefix before every body: signs, space and numbers of each form atof knows.
std::vector<std::string> sampleTexts() {
    // 11 prefixes times 65 bodies gives the 715 texts counted in ReadsAsAtofDoes.
    const std::string prefixes[] = {"", " ", "\t\n\v\f\r", "+", "-", "--", "+-", "-+", "++", " -", "- "};
    // Bodies cover hex floats, overflow, the subnormal edge, very long digit runs, infinity and
    // NaN spellings, and partial forms. For example, strtod reads "1e+" as 1 and stops after the
    // "1", since the exponent has no digits.
    const std::string bodies[] = {
        "5", "12.5", "00012.5e1x", "123abc", "", "x", ".5", ".", "5.", "1.e2", ".e5", "1e", "1e+", "1e-2",
        "1E5", "0x-8", "0x+8", "0x8", "0x", "0x.", "0x.8p1", "0X1P-2", "0x1p", "0xg", "0x1.8", "0xinf", "0x0p0",
        "1e400", "1e-400", "-1e400", "1e99999999999999999999", "1e-99999999999999999999",
        "0x1p99999999999999999999", "0x1p-99999999999999999999", "0x1p-1074", "0x1.fffffffffffff8p1023",
        "4.9e-324", "2.5e-324", "2.4e-324", "3.4028235e38", "3.4028236e38", "3.40282357e38", "1e-45", "7e-46",
        "1.4e-45", "0.1", "16777217", "1.00000005960464477539062500001", "inf", "INFINITY", "infinit",
        "InFiNiTyX", "in", "nan", "NaN(12)", "nan(", "nan()", "nanx", "n", "i", std::string(400, '9'),
        "0." + std::string(400, '0') + "1e400", "1" + std::string(400, '0') + "e-400",
        "0x" + std::string(300, 'f'), "0x0." + std::string(300, '0') + "1p1200",
    };
    std::vector<std::string> out;
    for (const std::string& prefix : prefixes) {
        for (const std::string& body : bodies) out.push_back(prefix + body);
    }
    return out;
}

TEST(TextToFloat, ReadsAsAtofDoes) {
    int count = 0;
    for (const std::string& text : sampleTexts()) {
        const float expected = cLibraryAtof(text);
        const float read = tlm::util::textToFloat(text);
        EXPECT_TRUE(sameFloat(read, expected)) << '"' << text << "\": " << read << ", atof " << expected;
        ++count;
    }
    EXPECT_EQ(count, 11 * 65);
}

TEST(TextToFloat, FaultsOfTheEarlierReader) {
    // A doubled sign reads as 0, and an overflowing exponent gives infinity. "-0x-8" stops after
    // "-0" and gives negative zero, which == 0.0f cannot tell apart, hence the signbit check.
    EXPECT_EQ(tlm::util::textToFloat("--5"), 0.0f);
    EXPECT_EQ(tlm::util::textToFloat("+-5"), 0.0f);
    EXPECT_EQ(tlm::util::textToFloat("1e400"), HUGE_VALF);
    const float negativeZero = tlm::util::textToFloat("-0x-8");
    EXPECT_EQ(negativeZero, 0.0f);
    EXPECT_TRUE(std::signbit(negativeZero));
}

TEST(TextToFloat, LengthIsWhereStrtodStops) {
    const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    for (const std::string& text : sampleTexts()) {
        char* stop = nullptr;
        strtod_l(text.c_str(), &stop, c);
        // The length includes leading whitespace and the sign, so " -2x" gives 3: space, sign,
        // digit.
        EXPECT_EQ(tlm::util::floatTextLength(text), static_cast<size_t>(stop - text.c_str())) << '"' << text << '"';
    }
    freelocale(c);
    EXPECT_EQ(tlm::util::floatTextLength("1.5"), 3u);
    EXPECT_EQ(tlm::util::floatTextLength(" -2x"), 3u);
    EXPECT_EQ(tlm::util::floatTextLength("abc"), 0u);
}

}  // namespace text_to_float_test
