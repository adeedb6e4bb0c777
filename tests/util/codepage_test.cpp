/*
 * Checks the conversions between UTF-8 and the Windows code pages 1250, 1251 and 1252, and the
 * choice of a code page from a language name. The table test compares each high byte and a mixed
 * sample text against Python's codecs. Python runs once in a child process and its result is
 * cached for all three parameter values. The other tests pin single cases by hand: ASCII passes
 * through unchanged, unmappable or malformed UTF-8 is dropped, undefined bytes become U+FFFD, and
 * any other code page number uses the 1252 table.
 */
#include "support/bytes.hpp"
#include "support/child_process.hpp"
#include "util/codepage.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

using tlm::util::codePageForLanguage;
using tlm::util::codePageToUtf8;
using tlm::util::utf8ToCodePage;

namespace {

// Runs Python's codecs once for all three code pages. For each page, the first 128 words
// are the UTF-8 (hex) of the bytes 0x80 to 0xFF decoded with undefined bytes replaced, the
// last word the sample text (given as UTF-8 hex) encoded with unencodable characters
// dropped; "-" stands for empty.
const std::map<int, std::vector<std::string>>& pythonCodecs(std::string_view sample) {
    // Built on the first call only, so the sample passed on any later call is ignored and every
    // caller must pass the same text.
    static const std::map<int, std::vector<std::string>> pages = [&] {
        const char* script =
            "import sys\n"
            "for cp in ('cp1250', 'cp1251', 'cp1252'):\n"
            "    words = [bytes([b]).decode(cp, errors='replace').encode('utf-8').hex()"
            " for b in range(0x80, 0x100)]\n"
            "    words.append(bytes.fromhex(sys.argv[1]).decode('utf-8')"
            ".encode(cp, errors='ignore').hex() or '-')\n"
            "    print(cp[2:], ' '.join(words))\n";
        // The sample reaches the script as hex, which keeps the argument plain ASCII whatever
        // bytes the text holds.
        auto result = tlm::test::runChild({"/usr/bin/python3", "-c", script, tlm::test::hexBytes(sample)});
        // EXPECT rather than ASSERT because a fatal gtest assertion cannot be used in a lambda
        // that returns a map. On failure the map comes out empty and the caller's count check
        // fails instead.
        EXPECT_EQ(result.exitCode, 0) << result.err;
        std::map<int, std::vector<std::string>> out;
        std::istringstream lines(result.out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream in(line);
            // Each line starts with the page number without its "cp" prefix, for example 1250,
            // followed by its 129 words.
            int cp = 0;
            in >> cp;
            // Turning "-" back into an empty string keeps a sample whose characters were all
            // dropped as the 129th word. Without the "-" it would vanish between two spaces.
            for (std::string w; in >> w;) out[cp].push_back(w == "-" ? "" : w);
        }
        return out;
    }();
    return pages;
}

// Letters, punctuation and signs of all three pages, and characters none of them has.
constexpr std::string_view kSample =
    "Za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105 ja\u017a\u0144, \u041f\u0440\u0438\u0432\u0435\u0442 "
    "\u0451\u0401 caf\u00e9 \u00c6\u00df\u00ff \u20ac \u201equote\u201c \u2026 \u2122 \u02c7\u02d9 "
    "\u4e2d \U0001F600 \uFFFD \u0192 end";

}  // namespace

// The test parameter is the code page number.
class CodePageTables : public testing::TestWithParam<int> {};

TEST_P(CodePageTables, EveryHighByteAndASampleTextMatchPythonCodecs) {
    int cp = GetParam();
    // Each parameter copies the one cached map, so all three share a single Python run.
    auto pages = pythonCodecs(kSample);
    ASSERT_TRUE(pages.count(cp));
    const auto& expected = pages.at(cp);
    // 128 decoded bytes plus the encoded sample. Index b - 0x80 puts byte 0x80 at word 0 and 0xFF
    // at word 127.
    ASSERT_EQ(expected.size(), 129u);
    int defined = 0;
    for (int b = 0x80; b <= 0xFF; ++b) {
        std::string byte(1, static_cast<char>(b));
        std::string utf8 = codePageToUtf8(byte, cp);
        EXPECT_EQ(tlm::test::hexBytes(utf8), expected[b - 0x80]) << "code page " << cp << " byte " << b;
        // Bytes the page leaves undefined decode to U+FFFD and cannot map back, so only defined
        // bytes must round-trip to the same single byte.
        if (utf8 != "\xEF\xBF\xBD") {
            ++defined;
            EXPECT_EQ(utf8ToCodePage(utf8, cp), byte) << "code page " << cp << " byte " << b;
        }
    }
    // Guards against a table that maps most bytes to U+FFFD, which would skip almost every
    // round-trip check above. More than 120 of the 128 high bytes must be defined.
    EXPECT_GT(defined, 120);
    // The sample mixes characters each page holds with ones no page holds, so one comparison
    // covers both mapping and dropping.
    EXPECT_EQ(tlm::test::hexBytes(utf8ToCodePage(kSample, cp)), expected[128]);
}

INSTANTIATE_TEST_SUITE_P(Windows, CodePageTables, testing::Values(1250, 1251, 1252));

// Bytes 0x00 to 0x7F, NUL included, must pass unchanged in both directions on every page.
TEST(CodePage, LowBytesAreAsciiBothWays) {
    std::string ascii;
    for (int b = 0; b < 0x80; ++b) ascii += static_cast<char>(b);
    for (int cp : {1250, 1251, 1252}) {
        EXPECT_EQ(codePageToUtf8(ascii, cp), ascii);
        EXPECT_EQ(utf8ToCodePage(ascii, cp), ascii);
    }
}

// Matching ignores letter case but not surrounding spaces. Short codes and unknown names fall back
// to 1252, so "polish " with its trailing space gives 1252, not 1250.
TEST(CodePage, LanguageNames) {
    struct Case {
        std::string_view language;
        int codePage;
    };
    const Case cases[] = {
        {"polish", 1250}, {"PoLiSh", 1250}, {"CZECH", 1250}, {"hungarian", 1250},
        {"russian", 1251}, {"Russian", 1251}, {"english", 1252}, {"", 1252},
        {"polish ", 1252}, {"pl", 1252}, {"german", 1252},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codePageForLanguage(c.language), c.codePage) << "'" << c.language << "'";
    }
}

// Each case gives the bytes utf8ToCodePage must return. Unmappable characters and stray or cut-off
// bytes are dropped with no replacement byte, while an overlong two-byte form is decoded as if it
// were valid.
TEST(CodePage, Utf8Decoding) {
    struct Case {
        std::string_view utf8;
        int codePage;
        std::string_view bytes;
    };
    const Case cases[] = {
        {"\xC3\xA9", 1252, "\xE9"},
        {"\xE2\x82\xAC", 1252, "\x80"},
        {"\xE2\x82\xAC", 1251, "\x88"},
        {"a\xE4\xB8\xAD" "b", 1252, "ab"},       // no such character: dropped
        {"a\xF0\x9F\x98\x80" "b", 1252, "ab"},   // 4-byte sequence
        {"a\xEF\xBF\xBD" "b", 1252, "ab"},       // U+FFFD itself
        {"ab\xE2\x82", 1252, "ab"},              // cut inside a 3-byte sequence
        {"ab\xE2x", 1252, "ab"},                 // too short before the end: the letter is lost
        {"a\xC3x" "b", 1252, "axb"},             // bad continuation: only the lead is skipped
        {"a\xE2\x82x", 1252, "ax"},              // resumes after the lead: a stray byte, skipped
        {"a\x80\xBF" "b", 1252, "ab"},           // stray continuation bytes
        {"a\xF8\xFF" "b", 1252, "ab"},           // 11111xxx
        {"\xC1\xA9", 1252, "i"},                 // overlong form taken as is
        {std::string_view("a\0b", 3), 1252, std::string_view("a\0b", 3)},
        {"\xC5\x81\xC3\xB3" "d\xC5\xBA", 1250, "\xA3\xF3" "d\x9F"},
        {"\xD0\xAF", 1251, "\xDF"},
        {"\xD0\xAF", 1252, ""},
    };
    // Compared as hex so that a failure prints readable bytes, NULs included.
    for (const auto& c : cases) {
        EXPECT_EQ(tlm::test::hexBytes(utf8ToCodePage(c.utf8, c.codePage)), tlm::test::hexBytes(c.bytes))
            << tlm::test::hexBytes(c.utf8) << " in " << c.codePage;
    }
}

// Undefined bytes become the three UTF-8 bytes of U+FFFD, and defined bytes their UTF-8 form.
TEST(CodePage, ToUtf8) {
    struct Case {
        std::string_view bytes;
        int codePage;
        std::string_view utf8;
    };
    const Case cases[] = {
        {"\x81", 1252, "\xEF\xBF\xBD"},
        {"\x80", 1252, "\xE2\x82\xAC"},
        {"\xE9", 1252, "\xC3\xA9"},
        {"\x98", 1251, "\xEF\xBF\xBD"},
        {"\xC0", 1251, "\xD0\x90"},
        {"\xA3", 1250, "\xC5\x81"},
        {std::string_view("\0\x7F", 2), 1250, std::string_view("\0\x7F", 2)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tlm::test::hexBytes(codePageToUtf8(c.bytes, c.codePage)), tlm::test::hexBytes(c.utf8)) << tlm::test::hexBytes(c.bytes);
    }
}

// Unsupported numbers such as 0, 437, 1253 and -1 must decode the whole high range exactly as 1252
// does.
TEST(CodePage, OtherNumbersUseThe1252Table) {
    std::string high;
    for (int b = 0x80; b <= 0xFF; ++b) high += static_cast<char>(b);
    std::string western = codePageToUtf8(high, 1252);
    for (int cp : {0, 437, 1253, -1}) {
        EXPECT_EQ(codePageToUtf8(high, cp), western) << cp;
        // Both characters map into the high range of 1252, so a fallback to any other table or to
        // plain ASCII would show here.
        EXPECT_EQ(utf8ToCodePage("\xE2\x82\xAC\xC5\x93", cp), "\x80\x9C") << cp;
    }
}
