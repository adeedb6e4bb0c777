/*
 * Works out the next map of the rotation from two settings, read and written only through the
 * caller's getter and setter callbacks. rotationToken splits one token off a text, and mapRotate
 * takes tokens from "sv_mapRotationCurrent" one at a time, writing the remainder straight back,
 * until it reaches a map entry or has to fall back to a restart. Log lines are gathered in the
 * result rather than printed.
 */
#include "game/mp/map_rotation.hpp"

#include "util/ascii.hpp"

namespace tlm::game {

namespace {

constexpr const char* kCurrent = "sv_mapRotationCurrent";
constexpr const char* kRotation = "sv_mapRotation";

// Every byte from 0 through 32, control bytes and the space alike, separates tokens; bytes above
// 127 stay inside tokens because of the unsigned cast.
bool isSeparator(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string shownSetting(const char* name, const std::string& value) {
    return std::string("\"") + name + "\" is:\"" + value + "\"\n";
}

}  // namespace

bool rotationToken(std::string_view text, std::string& token, std::string& rest) {
    size_t at = 0;
    while (at < text.size() && isSeparator(text[at])) ++at;
    // Both outputs are cleared before the empty check, so a false return never leaves stale text.
    token.clear();
    rest.clear();
    if (at == text.size()) return false;
    if (text[at] == '"') {
        const size_t close = text.find('"', at + 1);
        // An unclosed quote takes the rest of the text as the token and leaves rest empty: '"abc
        // def' gives the token 'abc def'.
        if (close == std::string_view::npos) {
            token = text.substr(at + 1);
        } else {
            token = text.substr(at + 1, close - at - 1);
            // Text right after the closing quote becomes rest even without a separator, so '"a"b'
            // gives the token 'a' and the rest 'b'.
            rest = text.substr(close + 1);
        }
        return true;
    }
    size_t end = at;
    while (end < text.size() && !isSeparator(text[end])) ++end;
    token = text.substr(at, end - at);
    // rest keeps its leading separators; the next call skips them.
    rest = text.substr(end);
    return true;
}

MapRotateResult mapRotate(const std::function<std::string(const std::string&)>& getSetting,
                          const std::function<void(const std::string&, const std::string&)>& setSetting) {
    MapRotateResult result;
    result.log.push_back("map_rotate...\n");
    result.log.push_back(shownSetting(kRotation, getSetting(kRotation)));
    result.log.push_back(shownSetting(kCurrent, getSetting(kCurrent)));

    std::string token;
    const auto next = [&] {
        std::string rest;
        // Each token taken shortens the current setting at once, so the rotation advances even
        // when the loop later falls back.
        const bool found = rotationToken(getSetting(kCurrent), token, rest);
        setSetting(kCurrent, rest);
        return found;
    };
    const auto fallBack = [&](const char* message) {
        result.log.push_back(message);
        result.restart = 1;
        result.map.clear();
        return result;
    };

    // An empty current setting is refilled from the full rotation; one holding only separators
    // makes the first next fail and is refilled just below.
    if (getSetting(kCurrent).empty()) setSetting(kCurrent, getSetting(kRotation));
    bool found = next();
    if (!found) {
        setSetting(kCurrent, getSetting(kRotation));
        found = next();
    }
    while (true) {
        if (!found) return fallBack("No map specified in sv_mapRotation - forcing map_restart.\n");
        if (util::equalsIgnoreAsciiCase(token, "gametype")) {
            if (!next()) {
                return fallBack("No gametype specified after 'gametype' keyword in sv_mapRotation - forcing map_restart.\n");
            }
            result.log.push_back("Setting g_gametype: " + token + ".\n");
            // The comparison with the old value ignores case, so "DM" over "dm" is no change,
            // though the new spelling is still stored.
            if (!util::equalsIgnoreAsciiCase(getSetting("g_gametype"), token)) result.gametypeChanged = true;
            setSetting("g_gametype", token);
        } else if (util::equalsIgnoreAsciiCase(token, "map")) {
            if (!next()) return fallBack("No map specified after 'map' keyword in sv_mapRotation - forcing map_restart.\n");
            result.log.push_back("Setting map: " + token + ".\n");
            result.restart = 0;
            result.map = token;
            return result;
        } else {
            // Only the unknown keyword itself is consumed, so a value following it is read next as
            // a keyword.
            result.log.push_back("Unknown keyword '" + token + "' in sv_mapRotation.\n");
        }
        // Every pass consumes a token, so the current setting eventually runs out, next fails and
        // the loop ends in the fallback.
        found = next();
    }
}

}  // namespace tlm::game
