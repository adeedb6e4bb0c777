/*
 * Parses the backslash-separated weapon file text into a map of lower-cased keys and fills in the
 * damage range defaults. It also reads numbers and file names by fixed rules.
 */
#include "game/weapons/weapon_def.hpp"

#include "util/ascii.hpp"

#include <algorithm>
#include <limits>

namespace tlm::game {

namespace {

constexpr std::string_view kHeader = "WEAPONFILE";

// A damage range that is absent or not above 0 takes the default.
void defaultRange(WeaponDef& def, const char* key, const char* fallback) {
    auto it = def.find(std::string_view(key));
    // A value that is not a number reads as 0, so it is replaced as well.
    if (it == def.end() || !(weaponValueFloat(it->second) > 0.0f)) def[key] = fallback;
}

}  // namespace

std::optional<WeaponDef> parseWeaponFile(std::string_view text) {
    // Without any backslash the whole text is the header, so a bare header yields only the
    // defaults.
    size_t end = text.find('\\');
    if (text.substr(0, end) != kHeader) return std::nullopt;
    WeaponDef def;
    // Each pass takes the key after one backslash and the value after the next.
    while (end != std::string_view::npos) {
        const size_t keyStart = end + 1;
        const size_t keyEnd = text.find('\\', keyStart);
        if (keyEnd == std::string_view::npos) break;  // a last key without a value
        const size_t valueStart = keyEnd + 1;
        end = text.find('\\', valueStart);
        const size_t valueEnd = end == std::string_view::npos ? text.size() : end;
        // For WEAPONFILE\Damage\50\Range this stores damage = 50; Range then finds no further
        // backslash and is dropped. Values keep their case, and an empty value between two
        // backslashes is kept.
        def.insert_or_assign(util::asciiLower(text.substr(keyStart, keyEnd - keyStart)),
                             std::string(text.substr(valueStart, valueEnd - valueStart)));
    }
    defaultRange(def, "maxdamagerange", "999999.0");
    defaultRange(def, "mindamagerange", "999999.25");
    return def;
}

int32_t weaponValueInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && util::isAsciiSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The magnitude saturates at 2^31 so it cannot overflow: negated, that is exactly the int32
    // minimum, while the positive side is cut to the maximum. "-9999999999" gives -2147483648, and
    // "3000000000" gives 2147483647.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    // Reading stops at the first non-digit, so " 42abc" reads 42 and "abc" reads 0.
    for (; i < text.size() && util::isAsciiDigit(text[i]); ++i)
        magnitude = std::min(magnitude * 10 + (text[i] - '0'), kLimit);
    const int64_t value = negative ? -magnitude : magnitude;
    return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

float weaponValueFloat(std::string_view text) { return util::textToFloat(text); }

bool isPlainFileName(std::string_view name) {
    // ".." is refused anywhere, even inside a longer name.
    if (name.empty() || name.find("..") != std::string_view::npos) return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7f) return false;
    }
    return true;
}

}  // namespace tlm::game
