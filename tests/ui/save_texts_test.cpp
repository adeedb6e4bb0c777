// The save list's order, date line and detail block.

#include "ui/save_texts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bytes.hpp"

namespace save_texts_test {

using tlm::ui::SaveInfo;
using tlm::ui::SaveSortKey;

// Shows each lookup key in brackets, so the expected strings name the key that was asked for.
std::string bracket(const std::string& key) { return "[" + key + "]"; }

// The time fields follow struct tm order: seconds, minutes, hours, day 7, month 5 counting from 0
// (June), years since 1900 (125, giving 2025), weekday, day of year and the DST flag.
SaveInfo saveAt(int hours, int minutes, int seconds) {
    SaveInfo info;
    info.version = 153;
    info.time = {seconds, minutes, hours, 7, 5, 125, 6, 157, 1};
    return info;
}

TEST(SaveTexts, DateLine) {
    // Month 12 is out of range and yields no month text. Year 2147483647 plus 1900 prints as
    // 2147485547 without wrapping. Version 140 gives the old-save note instead of a date.
    EXPECT_EQ(tlm::ui::saveDateText(saveAt(9, 5, 0), bracket), "[EXE_MONTH_ABV_JUN] 7, 2025   09:05");
    SaveInfo odd = saveAt(23, 59, 0);
    odd.time[4] = 12;
    EXPECT_EQ(tlm::ui::saveDateText(odd, bracket), " 7, 2025   23:59");
    odd.time[4] = 0;
    odd.time[5] = 2147483647;
    EXPECT_EQ(tlm::ui::saveDateText(odd, bracket), "[EXE_MONTH_ABV_JANUARY] 7, 2147485547   23:59");
    SaveInfo old = saveAt(1, 2, 3);
    old.version = 140;
    EXPECT_EQ(tlm::ui::saveDateText(old, bracket), "(old save ver: 140)");
}

// With a 200-character month the line stops at 95 characters, before the day and time.
TEST(SaveTexts, LongMonthTextIsCut) {
    const auto longMonth = [](const std::string&) { return std::string(200, 'm'); };
    const std::string line = tlm::ui::saveDateText(saveAt(9, 5, 0), longMonth);
    EXPECT_EQ(line, std::string(95, 'm'));
}

// Minutes and seconds are zero-padded, while the hour is padded with a space, as the 9:30 check
// below shows.
TEST(SaveTexts, DetailBlock) {
    SaveInfo info = saveAt(14, 3, 9);
    info.description = "Harbour";
    info.healthPercent = 57;
    info.skill = 2;
    EXPECT_EQ(tlm::ui::saveDetailText(info, bracket),
              "Harbour\n[GAME_LEVELTIME]: 14:03:09\n[GAME_DIFFICULTY_HARD]\n[GAME_HEALTH]: 57");
    const std::string morning = tlm::ui::saveDetailText(saveAt(9, 30, 0), bracket);
    EXPECT_NE(morning.find("]:  9:30:00\n"), std::string::npos) << morning;
}

// Skills 0 to 3 pick a named difficulty; anything outside that range, on either side, gives
// UNKNOWN.
TEST(SaveTexts, Difficulties) {
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "EASY"}, {1, "MEDIUM"}, {2, "HARD"}, {3, "FU"}, {7, "UNKNOWN"}, {-1, "UNKNOWN"}};
    for (const auto& [skill, word] : cases) {
        SaveInfo info = saveAt(0, 0, 0);
        info.skill = skill;
        const std::string text = tlm::ui::saveDetailText(info, bracket);
        EXPECT_NE(text.find("\n[GAME_DIFFICULTY_" + word + "]\n"), std::string::npos) << skill;
    }
}

// 1196 zero bytes, nine 32-bit values from -5 to 75 and 8 more zero bytes make 1240. One byte
// fewer fails and leaves the key as it was.
TEST(SaveTexts, SortKeyFromHeader) {
    tlm::test::Bytes bytes;
    bytes.zeros(1196);
    for (int i = 0; i < 9; ++i) bytes.i32(10 * i - 5);
    bytes.zeros(8);
    const std::string& text = bytes.str();
    std::vector<uint8_t> header(text.begin(), text.end());
    ASSERT_EQ(header.size(), 1240u);
    SaveSortKey key{};
    ASSERT_TRUE(tlm::ui::saveSortKey(header, key));
    EXPECT_EQ(key, (SaveSortKey{-5, 5, 15, 25, 35, 45, 55, 65, 75}));
    header.pop_back();
    SaveSortKey untouched{1};
    EXPECT_FALSE(tlm::ui::saveSortKey(header, untouched));
    EXPECT_EQ(untouched, (SaveSortKey{1}));
}

// Only year, day of year, hour, minute and second order saves, newest first. Keys differing just
// in weekday, day of month and month tie, and a later year wins even with an earlier day.
TEST(SaveTexts, NewestFirst) {
    const SaveSortKey base = {10, 20, 12, 7, 5, 125, 6, 157, 0};
    EXPECT_FALSE(tlm::ui::saveListBefore(base, base));
    SaveSortKey otherWeekday = base;
    otherWeekday[6] = 2;
    otherWeekday[3] = 1;
    otherWeekday[4] = 0;
    EXPECT_FALSE(tlm::ui::saveListBefore(base, otherWeekday));
    EXPECT_FALSE(tlm::ui::saveListBefore(otherWeekday, base));
    for (const int field : {5, 7, 2, 1, 0}) {
        SaveSortKey newer = base;
        ++newer[field];
        EXPECT_TRUE(tlm::ui::saveListBefore(newer, base)) << field;
        EXPECT_FALSE(tlm::ui::saveListBefore(base, newer)) << field;
    }
    SaveSortKey laterYearEarlierDay = base;
    laterYearEarlierDay[5] = 126;
    laterYearEarlierDay[7] = 1;
    EXPECT_TRUE(tlm::ui::saveListBefore(laterYearEarlierDay, base));
}

}  // namespace save_texts_test
