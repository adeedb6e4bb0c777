/*
 * Turns save header data into load-menu text. saveSortKey reads the header's nine time ints, and
 * saveListBefore orders saves newest first by them. saveDateText and saveDetailText format a
 * SaveInfo's time, skill, description and health, looking up each label through `translate`.
 */
#include "ui/save_texts.hpp"

#include <array>
#include <cstdio>
#include <string_view>

#include "game/save/save_header.hpp"
#include "util/le.hpp"

namespace tlm::ui {

namespace {

constexpr std::array<std::string_view, 12> kMonths = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",
                                                      "MAY",     "JUN",      "JULY",      "AUGUST",
                                                      "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};

constexpr std::array<std::string_view, 4> kSkills = {"EASY", "MEDIUM", "HARD", "FU"};

// Positions within the nine time ints; positions 6 and 8 are not read here.
enum TimeField { Sec = 0, Min = 1, Hour = 2, MonthDay = 3, Month = 4, Year = 5, YearDay = 7 };

}  // namespace

bool saveSortKey(std::span<const uint8_t> header, SaveSortKey& key) {
    if (header.size() < kSaveHeaderSize) return false;
    // Int i lies 4 * i bytes past kSaveTimeOffset; the size check above keeps all nine inside the
    // header.
    for (size_t i = 0; i < key.size(); ++i) key[i] = util::loadI32(header.data() + kSaveTimeOffset + 4 * i);
    return true;
}

bool saveListBefore(const SaveSortKey& a, const SaveSortKey& b) {
    // The larger value wins, so the result is true when `a` is newer. Equal keys give false, as a
    // strict ordering needs. Month and day of month are not compared; day of year covers them.
    for (const int field : {Year, YearDay, Hour, Min, Sec}) {
        if (a[field] != b[field]) return a[field] > b[field];
    }
    return false;
}

std::string saveDateText(const SaveInfo& info, const std::function<std::string(const std::string& key)>& translate) {
    char buffer[96];
    // A header of any other version shows only its version number, with no date.
    if (info.version != kSaveHeaderVersion) {
        std::snprintf(buffer, sizeof buffer, "(old save ver: %u)", static_cast<unsigned>(info.version));
        return buffer;
    }
    const int32_t month = info.time[Month];
    // A month outside 0 to 11 leaves the month text empty instead of indexing past the table. The
    // stored year counts from 1900, so 100 prints as 2000.
    const std::string monthText =
        month >= 0 && month < 12 ? translate("EXE_MONTH_ABV_" + std::string(kMonths[month])) : std::string();
    // The year in 64 bits, so that no stored value overflows.
    const long long year = static_cast<long long>(info.time[Year]) + 1900;
    std::snprintf(buffer, sizeof buffer, "%s %i, %lld   %02i:%02i", monthText.c_str(), info.time[MonthDay], year,
                  info.time[Hour], info.time[Min]);
    return buffer;
}

std::string saveDetailText(const SaveInfo& info, const std::function<std::string(const std::string& key)>& translate) {
    const int32_t hours = info.time[Hour];
    const int32_t minutes = info.time[Min];
    const int32_t seconds = info.time[Sec];
    // Hours are padded to two places with a space, minutes and seconds with a zero: 9, 5 and 3
    // give " 9:05:03".
    char clock[64];
    std::snprintf(clock, sizeof clock, "%2i:%s%i:%s%i", hours, minutes < 10 ? "0" : "", minutes,
                  seconds < 10 ? "0" : "", seconds);
    // A skill outside 0 to 3 looks up "GAME_DIFFICULTY_UNKNOWN".
    const std::string skill =
        info.skill >= 0 && info.skill < 4 ? std::string(kSkills[info.skill]) : std::string("UNKNOWN");
    return info.description + "\n" + translate("GAME_LEVELTIME") + ": " + clock + "\n" +
           translate("GAME_DIFFICULTY_" + skill) + "\n" + translate("GAME_HEALTH") + ": " +
           std::to_string(info.healthPercent);
}

}  // namespace tlm::ui
