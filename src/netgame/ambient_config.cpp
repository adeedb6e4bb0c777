/*
 * Splits backslash-separated key/value text, taking "n" as the track alias and "t" as the time a
 * fade ends, and turns that end time into the fade time remaining at `now`. The tracker parses
 * only text that differs from the last text seen.
 */
#include "netgame/ambient_config.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace tlm::netgame {

AmbientConfig parseAmbientConfig(const std::string& text, int now) {
    AmbientConfig out;
    std::string time;
    size_t p = 0;
    for (;;) {
        // A key with no backslash after it ends the scan, and the last value may run to the end of
        // the text. A repeated key keeps its last value, and unknown keys are skipped.
        const size_t keyEnd = text.find('\\', p);
        if (keyEnd == std::string::npos) break;
        const size_t valueEnd = text.find('\\', keyEnd + 1);
        const std::string_view key(text.data() + p, keyEnd - p);
        const std::string value =
            text.substr(keyEnd + 1, valueEnd == std::string::npos ? std::string::npos : valueEnd - keyEnd - 1);
        if (key == "n") out.alias = value;
        else if (key == "t") time = value;
        if (valueEnd == std::string::npos) break;
        p = valueEnd + 1;
    }
    out.play = !out.alias.empty();
    if (!time.empty()) {
        // Leading digits as a number; beyond the int range it is held at the range's ends.
        const long long end = std::clamp(std::strtoll(time.c_str(), nullptr, 10), -(1LL << 40), 1LL << 40);
        const long long remaining = end - static_cast<long long>(now);
        // For example, "n\wind\t\5000" at now 3000 gives alias wind and fadeMs 2000. An end time
        // at or before now gives 0.
        out.fadeMs = remaining <= 0 ? 0 : remaining > INT32_MAX ? INT32_MAX : static_cast<int32_t>(remaining);
    }
    return out;
}

std::optional<AmbientConfig> AmbientConfigTracker::update(const std::string& text, int now) {
    // The first text sets `seen` even when it names no track and yields nothing, so a later
    // identical text stays silent too.
    if (seen && text == last) return std::nullopt;
    const bool wasSeen = seen;
    seen = true;
    last = text;
    AmbientConfig parsed = parseAmbientConfig(text, now);
    if (wasSeen || parsed.play) return parsed;
    return std::nullopt;
}

}  // namespace tlm::netgame
