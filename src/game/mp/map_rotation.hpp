#pragma once
// The next map and gametype of a multiplayer match, taken from the rotation settings.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::game {

struct MapRotateResult {
    int32_t restart = 1;  // 1: restart the current map; 0: change to map
    std::string map;
    bool gametypeChanged = false;
    std::vector<std::string> log;  // each line ends in a line feed
};

// Takes the first bare or quoted token off text; false with both outputs empty when text is only
// separators (bytes 0 to 32).
bool rotationToken(std::string_view text, std::string& token, std::string& rest);

// Consumes "sv_mapRotationCurrent" (refilled from "sv_mapRotation" when empty) up to its first map
// entry, storing gametype entries in "g_gametype".
MapRotateResult mapRotate(const std::function<std::string(const std::string&)>& getSetting,
                          const std::function<void(const std::string&, const std::string&)>& setSetting);

}  // namespace tlm::game
