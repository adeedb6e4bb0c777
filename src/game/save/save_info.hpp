#pragma once

// What a save file's header tells the save list and the loader.

#include <array>
#include <cstdint>
#include <string>

namespace tlm::ui {

// Filled from a save header; copied by value.
struct SaveInfo {
    uint32_t version = 0;
    std::string mapName;
    std::string extraText;
    std::string description;  // the map name when the header's description is empty
    int32_t healthPercent = 0;
    int32_t skill = 0;
    // Seconds, minutes, hours, day of month, month 0..11, years since 1900, day of week,
    // day of year, daylight flag.
    std::array<int32_t, 9> time{};
};

}  // namespace tlm::ui
