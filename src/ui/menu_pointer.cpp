// The menu pointer: hover and focus, primary and secondary clicks, clicks outside the
// current menu, slider drags, and what activating an item does for each type.

#include <algorithm>
#include <cstdio>

#include "ui/menu_geometry.hpp"
#include "ui/menu_numbers.hpp"
#include "ui/menu_stack.hpp"

namespace tlm::ui {

namespace {

// "%g" keeps up to six significant digits, so 0.5 becomes "0.5" and 4.0 becomes "4".
std::string formatG(float value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
    return buffer;
}

// The index moved by a step and wrapped into [0, n).
size_t wrapped(int64_t index, int step, size_t n) {
    // Adding count before the second modulo wraps negative values: index 0, step -1, n 3 gives (-1
    // + 3) % 3 = 2. n must be non-zero, and each caller below checks that.
    const auto count = static_cast<int64_t>(n);
    return static_cast<size_t>(((index + step) % count + count) % count);
}

}  // namespace

void MenuStack::store(const Item& item, const std::string& value) {
    // Does nothing when no setSetting hook is set.
    if (env.setSetting) env.setSetting(item.dvar, value);
}

// When the current menu is a popup, only it can be hovered. Otherwise menus are searched from the
// top of the stack down.
const Item* MenuStack::hover(float x, float y, const Menu*& outMenu) const {
    outMenu = nullptr;
    if (current && current->popup) {
        const Item* hit = itemAt(*current, x, y);
        if (hit) outMenu = current;
        return hit;
    }
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        const Menu* menu = *it;
        const Item* hit = itemAt(*menu, x, y);
        if (!hit) continue;
        // A lower menu under the current one does not take the point they share.
        if (!current || menu == current || !insideMenu(*current, x, y) || !insideMenu(*menu, x, y)) {
            outMenu = menu;
            return hit;
        }
    }
    return nullptr;
}

void MenuStack::mouseMove(float x, float y) {
    // An active slider or thumb drag takes every move until it is cleared.
    if (sliderDragItem) {
        dragTo(x);
        return;
    }
    if (thumbDragItem) {
        thumbDrag(y);
        return;
    }
    const Menu* menu = nullptr;
    const Item* hit = hover(x, y, menu);
    if (!hit) return;
    // Focus and the hover sound change only when the point reaches a different item. Type 6 items
    // also track hover per row.
    if (hit != focus) {
        changeFocus(hit);
        if (env.playSound) env.playSound("mouse_over");
    }
    if (hit->type == 6) listHover(*menu, *hit, x, y);
}

bool MenuStack::click(float x, float y) { return press(x, y, false); }

bool MenuStack::clickBack(float x, float y) { return press(x, y, true); }

bool MenuStack::press(float x, float y, bool secondary) {
    if (!current) return false;
    if (outOfBounds(x, y)) return routeOutOfBounds(x, y, secondary);
    const Menu& menu = *current;
    const Item* item = itemAt(menu, x, y);
    if (!item) return false;
    // A secondary click acts only on type 12 items and steps them backward without a drag.
    if (secondary) {
        if (item->type != 12) return false;
        focus = item;
        editing = false;
        if (env.playSound) env.playSound("mouse_click");
        activate(menu, *item, -1, false, x);
        return true;
    }
    if (item != focus) changeFocus(item);
    if (isEditType(item->type)) {
        startEdit(item);
    } else if (item->type == 6) {
        listClick(menu, *item, x, y);
    } else {
        if (env.playSound) env.playSound("mouse_click");
        // A type 1 item runs its action. Other types step forward with drag set, so a slider
        // starts dragging under the pointer.
        if (item->type == 1) runItemAction(menu, *item);
        else activate(menu, *item, +1, true, x);
    }
    return true;
}

// If the menu closes on an outside click, it is removed and its onClose runs. The topmost menu
// with an active item under the point then becomes current, and the press is replayed with
// rerouting set so outOfBounds returns false. If no menu takes the point and current was cleared,
// the top menu becomes current and focuses its first selectable item when nothing is focused.
bool MenuStack::routeOutOfBounds(float x, float y, bool secondary) {
    if (current->outOfBoundsClick) {
        const Menu* removed = current;
        std::erase(stack, removed);
        runItem(*removed, removed->onClose);
        if (focus && !ownerOf(focus)) focus = nullptr;
        // current is cleared only if the onClose script has left it on the removed menu.
        if (current == removed) current = nullptr;
    }
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        const Menu* menu = *it;
        if (!overActiveItem(*menu, x, y)) continue;
        current = menu;
        mouseMove(x, y);
        const bool wasRerouting = rerouting;
        rerouting = true;
        const bool used = press(x, y, secondary);
        rerouting = wasRerouting;
        return used;
    }
    if (current || stack.empty()) return false;
    current = stack.back();
    if (!focus) {
        const std::vector<const Item*> items = selectable(*current);
        if (!items.empty()) setFocusItem(items.front());
    }
    return false;
}

void MenuStack::release() { clearDragAndRepeat(); }

bool MenuStack::overActiveItem(const Menu& menu, float x, float y) const {
    if (!insideMenu(menu, x, y)) return false;
    return std::any_of(menu.items.begin(), menu.items.end(), [&](const auto& item) {
        return !item->decoration && flagVisible(*item) && insideItemClosed(menu, *item, x, y);
    });
}

bool MenuStack::outOfBounds(float x, float y) const {
    // Popup and fullscreen menus never count a point as outside.
    if (!current || rerouting || current->popup || current->fullscreen) return false;
    return !insideMenu(*current, x, y);
}

bool MenuStack::activate(const Menu& menu, const Item& item, int step, bool drag, float x) {
    // An owner-draw hook that handles the step replaces the item's own behavior.
    if (item.ownerDraw != 0 && env.ownerDrawActivate && env.ownerDrawActivate(item.ownerDraw, step)) return true;
    switch (item.type) {
    case 10: {
        const Item::DvarFloat& range = item.dvarFloat;
        if (!range.present) return false;
        if (drag) {
            sliderDragItem = &item;
            sliderDragMenu = &menu;
            dragTo(x);
            return true;
        }
        // Each step moves the value by 5% of the range, then clamps it: min 0, max 10, value 4 and
        // step +1 give "4.5".
        const float value = cvarValue(item) + (range.max - range.min) * static_cast<float>(step) * 0.05f;
        store(item, formatG(std::min(std::max(value, range.min), range.max)));
        return true;
    }
    case 11:
        store(item, cvarValue(item) == 0 ? "1" : "0");
        return true;
    case 12: {
        if (!item.dvarStrList.empty()) {
            store(item, item.dvarStrList[wrapped(strIndex(item), step, item.dvarStrList.size())].second);
            return true;
        }
        if (item.dvarFloatList.empty()) return false;
        const float value = cvarValue(item);
        const auto found = std::find_if(item.dvarFloatList.begin(), item.dvarFloatList.end(),
                                        [&](const auto& entry) { return entry.second == value; });
        // A value not in the list counts as index 0, so a forward step goes to the second entry.
        const int64_t index = found == item.dvarFloatList.end() ? 0 : found - item.dvarFloatList.begin();
        store(item, formatG(item.dvarFloatList[wrapped(index, step, item.dvarFloatList.size())].second));
        return true;
    }
    case 13: {
        if (!env.enumValues || item.dvarEnumList.empty()) return false;
        const size_t n = env.enumValues(item.dvarEnumList).size();
        if (n == 0) return false;
        store(item, std::to_string(wrapped(menuInt(cvarValue(item)), step, n)));
        return true;
    }
    case 14:
        bindItem = &item;
        return true;
    default:
        return false;
    }
}

void MenuStack::dragTo(float x) {
    if (!sliderDragItem || !sliderDragMenu) return;
    const Item& item = *sliderDragItem;
    const float left = sliderTrackX(*sliderDragMenu, item);
    // The track starts 6 units right of its x and is 84 units wide: with the left edge at 100, x
    // 148 gives (148 − 106) / 84 = 0.5, which is the midpoint of the range. The fraction is
    // clamped to [0, 1].
    float fraction = (x - (left + 6)) / 84;
    fraction = fraction > 0 ? std::min(fraction, 1.0f) : 0.0f;
    const Item::DvarFloat& range = item.dvarFloat;
    store(item, formatG(range.min + fraction * (range.max - range.min)));
}

}  // namespace tlm::ui
