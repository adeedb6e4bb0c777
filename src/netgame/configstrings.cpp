/*
 * Maps names onto runs of configstring indices and turns weapon names into the small numbers sent
 * on the wire. A ConfigstringRange hands out positions through index, telling its callback of each
 * new name. Later, emit writes its names into a Configstrings map, either one per index or
 * blank-joined into the single string at first. The weapon helpers read that joined string back:
 * weaponNameFromList splits it by blanks, and weaponList collects pieces until one comes back
 * empty.
 */
#include "netgame/configstrings.hpp"

#include "util/ascii.hpp"

#include <algorithm>

namespace tlm::netgame {

// Pairs of a setting name and the text used when the world sets none; the 62 entries fit within
// the kSyncedSlots of 96 synced-name indices.
const std::array<SyncedDvar, 62> kSyncedDvars = {{
    {"bg_aimSpreadMoveSpeedThreshold", "11"},
    {"bg_bobAmplitudeDucked", "0.0075"},
    {"bg_bobAmplitudeProne", "0.03"},
    {"bg_bobAmplitudeStanding", "0.007"},
    {"bg_bobMax", "8"},
    {"bg_fallDamageMaxHeight", "480"},
    {"bg_fallDamageMinHeight", "256"},
    {"bg_foliagesnd_fastinterval", "500"},
    {"bg_foliagesnd_maxspeed", "180"},
    {"bg_foliagesnd_minspeed", "40"},
    {"bg_foliagesnd_resetinterval", "500"},
    {"bg_foliagesnd_slowinterval", "1500"},
    {"bg_ladder_yawcap", "100"},
    {"bg_prone_yawcap", "85"},
    {"friction", "5.5"},
    {"g_ScoresBanner_Allies", ""},
    {"g_ScoresBanner_Axis", ""},
    {"g_ScoresBanner_None", "mpflag_none"},
    {"g_ScoresBanner_Spectators", "mpflag_spectator"},
    {"g_TeamColor_Allies", ""},
    {"g_TeamColor_Axis", ""},
    {"g_TeamName_Allies", ""},
    {"g_TeamName_Axis", ""},
    {"inertiaAngle", "0"},
    {"inertiaDebug", "0"},
    {"inertiaMax", "50"},
    {"jump_height", "39"},
    {"jump_ladderPushVel", "128"},
    {"jump_slowdownEnable", "1"},
    {"jump_spreadAdd", "64"},
    {"jump_stepSize", "18"},
    {"mantle_check_angle", "60"},
    {"mantle_check_radius", "0.1"},
    {"mantle_check_range", "20"},
    {"mantle_debug", "0"},
    {"mantle_enable", "1"},
    {"mantle_view_yawcap", "60"},
    {"player_adsExitDelay", "0"},
    {"player_backSpeedScale", "0.7"},
    {"player_breath_fire_delay", "0"},
    {"player_breath_gasp_lerp", "6"},
    {"player_breath_gasp_scale", "4.5"},
    {"player_breath_gasp_time", "1"},
    {"player_breath_hold_lerp", "4"},
    {"player_breath_hold_time", "4.5"},
    {"player_breath_snd_delay", "1"},
    {"player_breath_snd_lerp", "2"},
    {"player_dmgtimer_flinchTime", "500"},
    {"player_dmgtimer_maxTime", "750"},
    {"player_dmgtimer_minScale", "0"},
    {"player_dmgtimer_stumbleTime", "500"},
    {"player_dmgtimer_timePerPoint", "100"},
    {"player_footstepsThreshhold", "0"},
    {"player_moveThreshhold", "10"},
    {"player_scopeExitOnDamage", "0"},
    {"player_spectateSpeedScale", "2"},
    {"player_strafeSpeedScale", "0.8"},
    {"player_toggleBinoculars", "1"},
    {"player_turnAnims", "0"},
    {"player_view_pitch_down", "85"},
    {"player_view_pitch_up", "85"},
    {"stopspeed", "100"},
}};

int ConfigstringRange::index(const std::string& name) {
    // The empty name is never stored, so nameNumber turns it into 0.
    if (name.empty()) return -1;
    // With lowercase set, lookups and stored names both use the lowered text, so "Foo" and "foo"
    // share one position.
    const std::string key = lowercase ? util::asciiLower(name) : name;
    const auto found = std::find(names.begin(), names.end(), key);
    if (found != names.end()) return static_cast<int>(found - names.begin());
    // A full range returns -1 for new names but still finds names already stored.
    if (static_cast<int>(names.size()) >= capacity) return -1;
    names.push_back(key);
    const int position = static_cast<int>(names.size()) - 1;
    // Joined ranges report the whole rebuilt text at first on every addition. Plain ranges report
    // only the new name at first + position: with first 335, a third name is reported at index
    // 337.
    if (callback) {
        if (joined) callback(first, joinedText());
        else callback(first + position, key);
    }
    return position;
}

std::string ConfigstringRange::joinedText() const {
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) text += ' ';
        text += name;
    }
    return text;
}

void ConfigstringRange::emit(Configstrings& table) const {
    if (joined) {
        // An empty joined range leaves the table without an entry at first rather than writing an
        // empty string.
        if (!names.empty()) table[first] = joinedText();
        return;
    }
    for (size_t i = 0; i < names.size(); ++i) table[first + static_cast<int>(i)] = names[i];
}

// The -1 from index becomes 0, so position 0 is number 1.
int nameNumber(ConfigstringRange& range, const std::string& name) { return range.index(name) + 1; }

int weaponNumber(ConfigstringRange& weapons, const std::string& name) {
    // Empty and "none" return before index, so neither takes a position.
    if (name.empty() || name == "none") return 0;
    const int position = weapons.index(name);
    // A name at position 127 or beyond is still stored by index, but its number is 0.
    return position < 0 || position >= kWeapons ? 0 : position + 1;
}

std::string weaponMask(int weaponNames) {
    constexpr int kDigits = 33;
    // Bits are clamped to the 132 that 33 digits can hold. Each digit carries four bits, lowest
    // first, and the first digit holds bits 0 to 3: weaponNames 5 sets bits 0 to 5, giving "f3"
    // followed by 31 zeros.
    const int bits = std::clamp(weaponNames + 1, 0, kDigits * 4);
    std::array<int, kDigits> digits{};
    for (int i = 0; i < bits; ++i) digits[size_t(i / 4)] |= 1 << (i % 4);
    std::string text;
    for (const int d : digits) text += "0123456789abcdef"[d];
    return text;
}

std::string weaponNameFromList(const Configstrings& table, int number) {
    const auto found = table.find(kCsWeapons);
    // Numbers below 1 and a table without configstring 7 give an empty name.
    if (number <= 0 || found == table.end()) return {};
    const std::string& list = found->second;
    size_t start = 0;
    // Walks blank-separated pieces counting from 1. In "a b c", number 2 starts at 2, ends at the
    // blank at 3 and gives "b". Number 4 runs out at the final piece and returns empty.
    for (int piece = 1;; ++piece) {
        const size_t end = list.find(' ', start);
        if (piece == number) return list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos) return {};
        start = end + 1;
    }
}

std::vector<std::string> weaponList(const Configstrings& table) {
    std::vector<std::string> names;
    for (int n = 1;; ++n) {
        std::string name = weaponNameFromList(table, n);
        // Stops at the first empty name, which ends the list.
        if (name.empty()) return names;
        names.push_back(std::move(name));
    }
}

}  // namespace tlm::netgame
