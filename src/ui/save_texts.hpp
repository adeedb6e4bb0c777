#pragma once

// The load menu's texts for a save: the list order, the date line and the detail block.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "game/save/save_info.hpp"

namespace tlm::ui {

// The nine date ints of a save header, in the header's order.
using SaveSortKey = std::array<int32_t, 9>;

// False when the header is shorter than 1240 bytes.
bool saveSortKey(std::span<const uint8_t> header, SaveSortKey& key);

// Newest first: years, days of the year, hours, minutes, seconds.
bool saveListBefore(const SaveSortKey& a, const SaveSortKey& b);

// "Jun 7, 2025   09:05" for a version 153 header, else "(old save ver: N)".
std::string saveDateText(const SaveInfo& info, const std::function<std::string(const std::string& key)>& translate);

// Description, level time, difficulty and health, one per line.
std::string saveDetailText(const SaveInfo& info, const std::function<std::string(const std::string& key)>& translate);

}  // namespace tlm::ui
