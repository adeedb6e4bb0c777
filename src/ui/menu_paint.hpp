#pragma once

// Border bars of a window; the other paint queries are members of MenuStack.

#include <cstdint>
#include <vector>

#include "ui/menu_records.hpp"

namespace tlm::ui {

// The bars of border style 1 (top, bottom, left, right), 2 (top, bottom) or 3 (left,
// right) of `size` units; none for any other style.
std::vector<Rect> borderBars(int32_t style, float x, float y, float w, float h, float size);

}  // namespace tlm::ui
