#pragma once

// Decoding of whole DXT levels into RGBA rows.

#include "assets/zki_format.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tlm::assets {

// Appends the w x h RGBA pixels of one DXT1, DXT3 or DXT5 level, whose blocks start at
// src, to out. Pixels of edge blocks beyond the level are dropped.
void appendDxtLevel(ZkiFormat format, const uint8_t* src, size_t w, size_t h, std::vector<uint8_t>& out);

}  // namespace tlm::assets
