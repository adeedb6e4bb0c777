#pragma once

// Builds font files for tests: header, glyph table, then the font name and the material
// name, each with its zero byte.

#include "assets/font.hpp"

#include <string>

namespace tlm::test {

std::string writeFont(const assets::Font& font);

}  // namespace tlm::test
