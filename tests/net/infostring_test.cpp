/*
 * Tests info strings of backslash-separated key and value pairs, and out-of-band datagrams. Lookup
 * is exact and case-sensitive, takes the first matching pair, and works with or without a leading
 * backslash. Setting a key removes every pair with that key and appends the new one, and an empty
 * value only removes; the setter also strips bytes that could split pairs or lines. Out-of-band
 * datagrams start with four 0xFF bytes: outOfBandText returns all that follows them, while
 * parseOutOfBand returns the first line, changed and capped as the cases show.
 */
#include "net/infostring.hpp"
#include "net/outofband.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using tlm::net::infoSetValueForKey;
using tlm::net::infoValueForKey;

TEST(InfoString, LooksUpKeysExactly) {
    struct Case {
        std::string info, key, value;
    };
    // "\\a\\\\b\\2" reads as key a with an empty value, then key b with value 2, so a empty
    // backslash pair does not turn b into a's value.
    const Case cases[] = {
        {"\\name\\bob\\rate\\5000", "rate", "5000"},
        {"name\\bob\\rate\\5000", "rate", "5000"},
        {"\\name\\bob\\rate\\5000", "Rate", ""},
        {"\\name\\bob\\rate\\5000", "name", "bob"},
        {"\\name\\bob\\rate\\5000", "bob", ""},  // a value is not a key
        {"\\a\\1\\a\\2", "a", "1"},                 // the first pair wins
        {"\\a\\\\b\\2", "a", ""},
        {"\\a\\\\b\\2", "b", "2"},
        {"\\a\\1\\b", "b", ""},                     // a key without a value
        {"", "", ""},
        {"\\\\x", "", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info + " / " + c.key);
        EXPECT_EQ(infoValueForKey(c.info, c.key), c.value);
    }
}

TEST(InfoString, SettingMovesTheKeyToTheEndAndEmptyRemovesIt) {
    struct Case {
        std::string info, key, value, result;
    };
    // The result always starts with a backslash even when the input did not; every earlier pair
    // with the key is removed, as with the two "a" pairs.
    const Case cases[] = {
        {"\\name\\bob\\rate\\5000", "name", "al", "\\rate\\5000\\name\\al"},
        {"\\name\\bob\\rate\\5000", "name", "", "\\rate\\5000"},
        {"name\\bob\\rate\\5000", "snaps", "20", "\\name\\bob\\rate\\5000\\snaps\\20"},
        {"\\a\\1\\a\\2\\b\\3", "a", "9", "\\b\\3\\a\\9"},
        {"\\a\\1\\dangling", "b", "2", "\\a\\1\\b\\2"},  // text after the last pair is dropped
        {"", "k", "v", "\\k\\v"},
        {"", "k", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info + " / " + c.key + "=" + c.value);
        std::string info = c.info;
        infoSetValueForKey(info, c.key, c.value);
        EXPECT_EQ(info, c.result);
    }
}

TEST(InfoString, SetterDropsBytesThatCouldForgePairsOrLines) {
    struct Case {
        std::string key, value, stored;
    };
    // Backslashes, quotes, line breaks, bytes below 0x20 and 0x7F are removed from keys and
    // values; bytes above 0x7F are kept.
    const Case cases[] = {
        {"name", "bob\\rate\\1", "bobrate1"},
        {"name", "a\"b", "ab"},
        {"name", "line\nnext\r\x01\x1f\x7f", "linenext"},
        {"na\\me", "x", "x"},  // stored under the cleaned key
        {"name", "\xe9l\xe8ve ok", "\xe9l\xe8ve ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        std::string info = "\\rate\\5000";
        infoSetValueForKey(info, c.key, c.value);
        EXPECT_EQ(infoValueForKey(info, "name"), c.stored);
        EXPECT_EQ(infoValueForKey(info, "rate"), "5000");
        EXPECT_EQ(info.find_first_of("\"\n\r"), std::string::npos);
        // Exactly four backslashes means exactly two pairs remain, so no cleaned value added a
        // pair.
        EXPECT_EQ(std::count(info.begin(), info.end(), '\\'), 4);
    }
    // A value made only of dropped bytes removes the key.
    std::string info = "\\name\\bob";
    // Cleaning leaves an empty value, which removes the key and leaves an empty string.
    infoSetValueForKey(info, "name", "\\\"\n");
    EXPECT_EQ(info, "");
}

namespace {

std::optional<std::string> text(const std::vector<uint8_t>& d) {
    return tlm::net::outOfBandText(d.data(), int32_t(d.size()));
}

std::optional<std::string> line(const std::vector<uint8_t>& d) {
    return tlm::net::parseOutOfBand(d.data(), int32_t(d.size()));
}

std::vector<uint8_t> raw(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

TEST(OutOfBand, MakesAndReadsConnectionlessTexts) {
    const auto packet = tlm::net::makeOutOfBand("getstatus");
    // The packet is four 0xFF bytes followed by the text, with no terminator.
    EXPECT_EQ(packet, raw("\xff\xff\xff\xffgetstatus"));
    EXPECT_EQ(text(packet), "getstatus");
    EXPECT_EQ(line(packet), "getstatus");

    // The explicit lengths keep the NUL inside the strings; the text keeps everything after the
    // marker, while the line stops at the first newline.
    const auto reply = raw(std::string("\xff\xff\xff\xffstatusResponse\n\\a\\1\n", 24) + std::string(1, '\0') + "z");
    EXPECT_EQ(text(reply), std::string("statusResponse\n\\a\\1\n", 20) + std::string(1, '\0') + "z");
    EXPECT_EQ(line(reply), "statusResponse");
    // In a parsed line, '%' becomes '.' and byte 0x92 becomes an apostrophe.
    EXPECT_EQ(line(raw("\xff\xff\xff\xff" "100% a\x92s")), "100. a's");
    // The line also ends at a NUL.
    EXPECT_EQ(line(raw(std::string("\xff\xff\xff\xff" "a\0b", 7))), "a");
    EXPECT_EQ(text(raw("\xff\xff\xff\xff")), "");
    EXPECT_EQ(line(raw("\xff\xff\xff\xff")), "");
    // A long line is cut to 1023 characters.
    EXPECT_EQ(line(raw("\xff\xff\xff\xff" + std::string(2000, 'x'))), std::string(1023, 'x'));
}

TEST(OutOfBand, OtherDatagramsAreNotOutOfBand) {
    // Empty or short datagrams, and a wrong byte in any of the four marker positions, are not
    // out-of-band.
    const std::vector<std::vector<uint8_t>> others = {
        {}, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFE, 'x'}, {1, 0, 0, 0, 'x'}, {0x7F, 0xFF, 0xFF, 0xFF},
    };
    for (const auto& d : others) {
        EXPECT_EQ(text(d), std::nullopt);
        EXPECT_EQ(line(d), std::nullopt);
    }
    // A null pointer gives nullopt even with a positive length.
    EXPECT_EQ(tlm::net::outOfBandText(nullptr, 8), std::nullopt);
}
