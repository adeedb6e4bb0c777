/*
 * Checks buildSaveHeader against fixed byte offsets in the 1240-byte header, and checks the
 * functions that read a header back. sampleFields gives every field a distinct value so each one
 * can be found at its offset. headerOfVersion changes only the version word, which separates
 * loadable from listable headers. saveHealthPercent and saveTimeNow are tested on their own.
 */
#include "game/save/save_header.hpp"
#include "support/save_files.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

using namespace tlm::ui;
using tlm::test::peekU32;

namespace save_header_test {

// Starts from default fields, so only the version at offset 0 differs between cases.
std::vector<uint8_t> headerOfVersion(uint32_t version) {
    std::vector<uint8_t> bytes = buildSaveHeader({});
    tlm::test::pokeU32(bytes, 0, version);
    return bytes;
}

SaveHeaderFields sampleFields() {
    SaveHeaderFields f;
    f.mapChecksum = 0x11223344;
    f.bodyChecksum = 0xA1B2C3D4;
    f.id = 7;
    f.mapName = "m1";
    f.campaign = "british";
    f.extraText = "$default";
    f.description = "At the bridge";
    f.name = "autosave/m1-two";
    f.healthPercent = 42;
    f.skill = 2;
    f.notAutosave = 1;
    // Nine time fields. The last one, -1, is written as the u32 0xFFFFFFFF at 1196 + 4 * 8.
    f.time = {1, 2, 3, 4, 5, 126, 6, 300, -1};
    f.bodyLength = 5000;
    f.compressedLength = 1200;
    return f;
}

}  // namespace save_header_test

using namespace save_header_test;

TEST(SaveHeader, WritesEveryFieldAtItsOffsetAndReadsThemBack) {
    const std::vector<uint8_t> bytes = buildSaveHeader(sampleFields());
    ASSERT_EQ(bytes.size(), 1240u);
    // The builder writes 153 at offset 0, since the fields hold no version. 153 is the only
    // version saveHeaderLoadable accepts.
    EXPECT_EQ(peekU32(bytes, 0), 153u);
    EXPECT_EQ(peekU32(bytes, 4), 0x11223344u);
    EXPECT_EQ(peekU32(bytes, 8), 0xA1B2C3D4u);
    EXPECT_EQ(peekU32(bytes, 12), 7u);
    // The builder itself fills the text field at 288 with "talmora"; no input field sets it.
    EXPECT_EQ(saveHeaderText(bytes, 288, 256), "talmora");
    EXPECT_EQ(saveHeaderText(bytes, 544, 256), "british");
    EXPECT_EQ(saveHeaderText(bytes, 1120, 64), "autosave/m1-two");
    EXPECT_EQ(bytes[1192], 1);
    EXPECT_EQ(peekU32(bytes, 1196 + 4 * 8), 0xFFFFFFFFu);
    EXPECT_EQ(peekU32(bytes, 1232), 5000u);
    EXPECT_EQ(peekU32(bytes, 1236), 1200u);
    // Bytes 16 to 31, and the three bytes after the notAutosave byte at 1192, must stay zero.
    for (size_t i = 16; i < 32; ++i) EXPECT_EQ(bytes[i], 0) << i;
    for (size_t i = 1193; i < 1196; ++i) EXPECT_EQ(bytes[i], 0) << i;

    SaveInfo info;
    ASSERT_TRUE(saveHeaderInfo(bytes, info));
    EXPECT_EQ(info.version, 153u);
    EXPECT_EQ(info.mapName, "m1");
    EXPECT_EQ(info.extraText, "$default");
    EXPECT_EQ(info.description, "At the bridge");
    EXPECT_EQ(info.healthPercent, 42);
    EXPECT_EQ(info.skill, 2);
    EXPECT_EQ(info.time, (SaveTime{1, 2, 3, 4, 5, 126, 6, 300, -1}));
}

TEST(SaveHeader, LongTextsAreCutSoEachFieldEndsInZero) {
    SaveHeaderFields f = sampleFields();
    f.description = std::string(300, 'd');
    f.mapName = std::string(256, 'm');
    f.extraText = std::string(64, 'x');
    f.name = std::string(70, 'n');
    f.campaign = std::string(256, 'c');
    const std::vector<uint8_t> bytes = buildSaveHeader(f);
    const struct {
        size_t offset, size;
        char fill;
    } fields[] = {{32, 256, 'm'}, {544, 256, 'c'}, {800, 64, 'x'}, {864, 256, 'd'}, {1120, 64, 'n'}};
    for (const auto& field : fields) {
        EXPECT_EQ(saveHeaderText(bytes, field.offset, field.size), std::string(field.size - 1, field.fill))
            << field.offset;
        EXPECT_EQ(bytes[field.offset + field.size - 1], 0) << field.offset;
    }
    SaveInfo info;
    ASSERT_TRUE(saveHeaderInfo(bytes, info));
    EXPECT_EQ(info.description.size(), 255u);
}

TEST(SaveHeader, EmptyDescriptionListsTheMapName) {
    SaveHeaderFields f = sampleFields();
    f.description.clear();
    SaveInfo info;
    ASSERT_TRUE(saveHeaderInfo(buildSaveHeader(f), info));
    EXPECT_EQ(info.description, "m1");
}

TEST(SaveHeader, VersionsDecideWhatIsLoadableAndListable) {
    // 153 is loadable; 117 to 152 are listable only; 116, 154 and 0 are neither.
    const struct {
        uint32_t version;
        bool loadable, listable;
    } cases[] = {{153, true, true}, {152, false, true}, {117, false, true}, {116, false, false},
                 {154, false, false}, {0, false, false}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> bytes = headerOfVersion(c.version);
        EXPECT_EQ(saveHeaderLoadable(bytes), c.loadable) << c.version;
        EXPECT_EQ(saveHeaderListable(bytes), c.listable) << c.version;
    }
}

TEST(SaveHeader, ShortVectorsAreNeitherReadNorAccepted) {
    std::vector<uint8_t> bytes = buildSaveHeader(sampleFields());
    bytes.resize(1239);
    EXPECT_FALSE(saveHeaderLoadable(bytes));
    EXPECT_FALSE(saveHeaderListable(bytes));
    SaveInfo info;
    info.mapName = "kept";
    info.skill = 9;
    // A failed read leaves the info untouched, so values set before the call survive.
    EXPECT_FALSE(saveHeaderInfo(bytes, info));
    EXPECT_EQ(info.mapName, "kept");
    EXPECT_EQ(info.skill, 9);
    EXPECT_FALSE(saveHeaderLoadable(std::vector<uint8_t>{}));
}

TEST(SaveHeader, HealthPercent) {
    // The percent is health * 100 / maxHealth, rounded down and kept within 1 to 100; for example,
    // 199 of 200 gives 99. A maxHealth of 0, or health of zero or below, gives 1. The product is
    // formed without int overflow, as the INT_MAX cases show.
    const struct {
        int32_t health, maxHealth, percent;
    } cases[] = {
        {0, 100, 1},        {100, 0, 1},      {0, 0, 1},           {150, 100, 100},     {1, 200, 1},
        {50, 100, 50},      {3, 200, 1},      {199, 200, 99},      {-20, 100, 1},       {100, 100, 100},
        // Products beyond an int: 30,000,000 x 100 still gives the true ratio.
        {30000000, 60000000, 50}, {INT_MAX, INT_MAX, 100}, {INT_MAX, 100, 100}, {INT_MIN, 100, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(saveHealthPercent(c.health, c.maxHealth), c.percent) << c.health << " of " << c.maxHealth;
}

TEST(SaveHeader, TimeNowIsAPlausibleLocalTime) {
    // Indices 0, 4, 5 and 7 are checked against the ranges of the std::tm seconds, month,
    // years-since-1900 and day-of-year fields. Seconds may reach 60.
    const SaveTime t = saveTimeNow();
    EXPECT_GE(t[0], 0);
    EXPECT_LE(t[0], 60);
    EXPECT_GE(t[4], 0);
    EXPECT_LE(t[4], 11);
    EXPECT_GE(t[5], 126);  // 2026 or later
    EXPECT_GE(t[7], 0);
    EXPECT_LE(t[7], 365);
}
