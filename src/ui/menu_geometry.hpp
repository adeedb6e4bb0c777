#pragma once

// Hit tests in the virtual 640 x 480 menu space and the item types the stack treats alike.
// An item's screen rectangle is its menu's origin plus its own rectangle; items are tested
// half-open, menus closed.

#include <cstdint>

#include "ui/menu_records.hpp"

namespace tlm::ui {

inline bool insideItem(const Menu& menu, const Item& item, float x, float y) {
    const float left = menu.rect.x + item.rect.x;
    const float top = menu.rect.y + item.rect.y;
    return x >= left && x < left + item.rect.w && y >= top && y < top + item.rect.h;
}

inline bool insideItemClosed(const Menu& menu, const Item& item, float x, float y) {
    const float left = menu.rect.x + item.rect.x;
    const float top = menu.rect.y + item.rect.y;
    return x >= left && x <= left + item.rect.w && y >= top && y <= top + item.rect.h;
}

inline bool insideMenu(const Menu& menu, float x, float y) {
    return x >= menu.rect.x && x <= menu.rect.x + menu.rect.w && y >= menu.rect.y && y <= menu.rect.y + menu.rect.h;
}

// Edit field, numeric field, name field.
inline bool isEditType(int32_t type) { return type == 4 || type == 9 || type == 16; }

}  // namespace tlm::ui
