// List boxes: the scroll bar and its zones, row hover and selection, double clicks,
// keyboard navigation, the thumb drag, the arrow repeat, and the queries the painter uses.
// No list operation leaves `top` below 0.

#include <algorithm>

#include "ui/menu_numbers.hpp"
#include "ui/menu_stack.hpp"

namespace tlm::ui {

namespace {

// Width of the scroll-bar column, and also the height of its arrow and thumb zones.
constexpr int32_t kBarWidth = 16;
// A second click within this many milliseconds of the previous one can count as a double click.
constexpr int32_t kDoubleClickMs = 300;
// Arrow-repeat timing in milliseconds. The interval shrinks by kRepeatSpeedUp for every
// kRepeatSpeedUpEvery held, and stops shrinking once it is kRepeatMinimum or less.
constexpr int32_t kRepeatMinimum = 20;
constexpr int32_t kRepeatSpeedUp = 40;
constexpr int32_t kRepeatSpeedUpEvery = 150;

void keepTop(MenuStack::ListState& state) { state.top = std::max(state.top, 0); }

// Only x is tested, half-open, against the item's right-hand kBarWidth strip.
bool inBarColumn(const Menu& menu, const Item& item, float x) {
    const float right = menu.rect.x + item.rect.x + item.rect.w;
    return x >= right - kBarWidth && x < right;
}

}  // namespace

// rows is the number of whole rows that fit in the height, truncated: h 100 and rowH 24 give 4.
// positions is count minus rows plus one, never below 0, so 10 entries and 4 rows give 7, and 3
// entries give 0. A missing feeder slot gives count 0, and a non-positive row height gives rows 0.
MenuStack::ListShape MenuStack::listShape(const Item& item) const {
    ListShape shape;
    shape.h = item.rect.h;
    shape.rowH = item.elementHeight;
    shape.rows = shape.rowH > 0 ? menuInt(static_cast<double>(shape.h) / shape.rowH) : 0;
    shape.count = env.feederCount ? env.feederCount(item.feeder) : 0;
    shape.positions = clampInt(std::max<int64_t>(int64_t{shape.count} - shape.rows, -1) + 1);
    return shape;
}

// A list with no stored state reads as a default ListState without inserting one, unlike the
// operator[] used by the changing methods.
MenuStack::ListState MenuStack::listState(const Item& item) const {
    const auto found = listStates.find(&item);
    return found == listStates.end() ? ListState{} : found->second;
}

int32_t MenuStack::listVisible(const Item& item) const { return listShape(item).rows; }

int32_t MenuStack::listMaxScroll(const Item& item) const { return listShape(item).positions; }

// While this list's thumb is dragged and the pointer lies within the track band, the thumb follows
// the pointer minus 8. Otherwise it sits 17 below the item top plus the scroll top times (h - 50)
// / positions. Example: item top 100, h 150, positions 10, scroll top 5 gives a step of 10 and a
// thumb at 167.
int32_t MenuStack::listThumbY(const Menu& menu, const Item& item) const {
    const float top = menu.rect.y + item.rect.y;
    const float h = item.rect.h;
    if (thumbDragItem == &item) {
        const int64_t pointer = menuInt(thumbDragY);
        const int64_t low = int64_t{menuInt(top + 17.0)} + 8;
        const int64_t high = int64_t{menuInt(top + h - 34.0)} + 8;
        if (pointer >= low && pointer <= high) return clampInt(pointer - 8);
    }
    const int32_t positions = listShape(item).positions;
    const double step = positions >= 1 ? (static_cast<double>(h) - 50) / positions : 0.0;
    return menuInt(top + listState(item).top * step + 17);
}

// Counts the rows painted from the scroll top. The first row always counts, and each further row
// counts while a full row height remains of h - 2, up to the entries left. rest is rowH minus the
// space left over. Example: h 100, rowH 24, 20 entries, top 0 gives 4 rows, last 3, rest 22. A
// non-positive row height, or a top at or past the count, leaves rows and rest 0.
MenuStack::ListLayout MenuStack::listLayout(const Item& item) const {
    const ListShape shape = listShape(item);
    const int32_t top = listState(item).top;
    ListLayout layout{top, 0, top, 0};
    if (shape.rowH <= 0 || shape.count <= top) return layout;
    float space = shape.h - 2;
    int64_t rows = 1;
    int64_t last = top;
    const int64_t all = int64_t{shape.count} - top;
    for (;;) {
        space -= shape.rowH;
        if (space < shape.rowH) {
            layout.rest = menuInt(static_cast<double>(shape.rowH) - space);
            break;
        }
        last += 1;
        rows += 1;
        if (rows == all + 1) {
            rows = all;
            break;
        }
    }
    layout.rows = clampInt(rows);
    layout.last = clampInt(last);
    return layout;
}

// Scrolls the least needed to show the selection: up to it when it is above, or so it is the
// bottom row when it is below. With 4 rows, selected 9 gives top 6.
void MenuStack::listClampVisible(const Item& item, ListState& state) const {
    const int32_t rows = listShape(item).rows;
    state.top = std::min(state.top, state.selected);
    if (rows >= 1 && int64_t{state.selected} >= int64_t{state.top} + rows) {
        state.top = clampInt(int64_t{state.selected} - rows + 1);
    }
    keepTop(state);
}

// Zones are tested in the order up arrow, down arrow, thumb, page up, page down, so the arrows win
// where the thumb overlaps them. 0 means outside the bar column or on no zone.
int32_t MenuStack::listZone(const Menu& menu, const Item& item, float x, float y) const {
    if (!inBarColumn(menu, item, x)) return 0;
    const float top = menu.rect.y + item.rect.y;
    const float bottom = top + item.rect.h;
    if (y >= top && y < top + kBarWidth) return kZoneUp;
    if (y >= bottom - kBarWidth && y < bottom) return kZoneDown;
    const auto thumb = static_cast<float>(listThumbY(menu, item));
    if (y >= thumb && y < thumb + kBarWidth) return kZoneThumb;
    if (y >= top + kBarWidth && y < thumb) return kZonePageUp;
    if (y >= thumb + kBarWidth && y < bottom - kBarWidth) return kZonePageDown;
    return 0;
}

// Scrolls by one row or one page and leaves the selection alone. Scrolling down stops at
// positions, and scrolling up from 1 goes to 0.
void MenuStack::listMouse(const Item& item, int32_t zone) {
    const ListShape shape = listShape(item);
    ListState& state = listStates[&item];
    const int64_t top = state.top;
    switch (zone) {
    case kZoneUp: state.top = top < 2 ? 0 : clampInt(top - 1); break;
    case kZoneDown: state.top = clampInt(std::min<int64_t>(top + 1, shape.positions)); break;
    case kZonePageUp: state.top = clampInt(std::max<int64_t>(top - shape.rows, 0)); break;
    case kZonePageDown: state.top = clampInt(std::min<int64_t>(top + shape.rows, shape.positions)); break;
    default: break;
    }
    keepTop(state);
}

// The hovered row is (y - 2 - item top) / rowH, truncated, plus the scroll top, capped at the
// layout's last row. Example: item top 100, rowH 24, scroll top 3, y 150 gives 2 + 3 = 5. Points
// in the bar, outside the row area or in the unused rest leave hover unchanged.
void MenuStack::listHover(const Menu& menu, const Item& item, float x, float y) {
    ListState& state = listStates[&item];
    if (inBarColumn(menu, item, x)) return;
    const ListShape shape = listShape(item);
    if (shape.rowH <= 0) return;
    const ListLayout layout = listLayout(item);
    const float left = menu.rect.x + item.rect.x;
    const float top = menu.rect.y + item.rect.y;
    if (x < left || x >= left + item.rect.w - kBarWidth || y < top || y >= top + shape.h - layout.rest) return;
    const int64_t row = int64_t{menuInt((static_cast<double>(y) - 2 - top) / shape.rowH)} + state.top;
    state.hover = clampInt(std::min<int64_t>(row, layout.last));
}

void MenuStack::listClick(const Menu& menu, const Item& item, float x, float y) {
    const int32_t zone = listZone(menu, item, x, y);
    // Arrow zones scroll once and arm the repeat that tick carries on. The thumb zone starts a
    // drag, and page zones scroll once. Any other click picks a row.
    switch (zone) {
    case kZoneUp: case kZoneDown:
        listMouse(item, zone);
        repeatItem = &item;
        repeatMenu = &menu;
        repeatZone = zone;
        nextRepeat = later(now, kRepeatInterval);
        repeatInterval = kRepeatInterval;
        repeatStart = now;
        return;
    case kZoneThumb:
        thumbDragItem = &item;
        thumbDragMenu = &menu;
        thumbDragY = y;
        return;
    case kZonePageUp: case kZonePageDown:
        listMouse(item, zone);
        return;
    default:
        break;
    }
    listHover(menu, item, x, y);
    const int32_t count = listShape(item).count;
    const ListLayout layout = listLayout(item);
    const ListState state = listStates[&item];
    // A double click needs an earlier click within the window, a doubleClick script, and the
    // hovered row to be the selected row and visible.
    if (now < state.doubleClickUntil && !item.doubleClick.empty() && state.selected == state.hover &&
        state.hover >= state.top && int64_t{state.hover} < int64_t{state.top} + layout.rows &&
        state.selected >= state.top) {
        runItem(menu, item.doubleClick);
    }
    // The script may have reset the stack and its list states.
    ListState& after = listStates[&item];
    // Each row click restarts the window, so a third quick click on the same row runs the script
    // again.
    after.doubleClickUntil = later(now, kDoubleClickMs);
    if (after.selected == after.hover) return;
    // A negative selection always takes the hover; otherwise only a hover within the entry count
    // does. The feeder hears only of selections in range.
    if (after.selected < 0 || after.hover < count) after.selected = after.hover;
    if (env.feederSelect && after.selected >= 0 && after.selected < count) env.feederSelect(item.feeder, after.selected);
}

void MenuStack::thumbDrag(float y) {
    // The pointer is stored even without a drag so that listThumbY can follow it.
    thumbDragY = y;
    if (!thumbDragItem || !thumbDragMenu) return;
    const Item& item = *thumbDragItem;
    const double track = static_cast<double>(item.rect.h) - 50;
    if (track <= 0) return;
    const int32_t positions = listShape(item).positions;
    const double start = static_cast<double>(thumbDragMenu->rect.y) + item.rect.y + 17;
    ListState& state = listStates[&item];
    // The scroll top is the pointer's share of the track scaled to positions. Example: track 100,
    // positions 10, pointer 58 below the track start gives (58 - 8) * 10 / 100 = 5.
    state.top = std::clamp(menuInt((y - start - 8) * positions / track), 0, positions);
}

void MenuStack::tick(int32_t time) {
    // Records the clock that every time-based check reads.
    now = time;
    if (!repeatItem) return;
    // Each full kRepeatSpeedUpEvery since repeatStart shortens the interval once; a due repeat
    // scrolls again and schedules the next one.
    while (repeatInterval > kRepeatMinimum && int64_t{now} - repeatStart >= kRepeatSpeedUpEvery) {
        repeatInterval -= kRepeatSpeedUp;
        repeatStart = later(repeatStart, kRepeatSpeedUpEvery);
    }
    if (now >= nextRepeat) {
        listMouse(*repeatItem, repeatZone);
        nextRepeat = later(now, repeatInterval);
    }
}

bool MenuStack::listKey(const Item& item, Key k) {
    const ListShape shape = listShape(item);
    ListState& state = listStates[&item];
    const int64_t top = state.top;
    // Lists that cannot be selected only scroll. Down is limited by count - 1, while Right, End
    // and PageDown are limited by positions.
    if (item.notSelectable) {
        int64_t next = top;
        switch (k) {
        case Key::Up: case Key::Left: case Key::WheelUp: next = top < 2 ? 0 : top - 1; break;
        case Key::Down: case Key::WheelDown: next = std::min<int64_t>(top + 1, int64_t{shape.count} - 1); break;
        case Key::Right: next = std::min<int64_t>(top + 1, shape.positions); break;
        case Key::Home: next = 0; break;
        case Key::End: next = shape.positions; break;
        case Key::PageUp: next = std::max<int64_t>(top - shape.rows, 0); break;
        case Key::PageDown: next = std::min<int64_t>(top + shape.rows, shape.positions); break;
        default: return false;
        }
        state.top = clampInt(next);
        keepTop(state);
        return true;
    }
    int64_t selected = state.selected;
    switch (k) {
    case Key::Up: case Key::Left: case Key::WheelUp: selected -= 1; break;
    case Key::Down: case Key::Right: case Key::WheelDown: selected += 1; break;
    case Key::Home:
        state.top = 0;
        selected = 0;
        break;
    case Key::End: selected = int64_t{shape.count} - 1; break;
    case Key::PageUp: selected -= shape.rows; break;
    case Key::PageDown: selected += shape.rows; break;
    default: return false;
    }
    // With 5 entries, Up from 0 gives 0 and PageDown past the end gives 4; with fewer than two
    // entries the selection is 0.
    state.selected = shape.count < 2 ? 0 : clampInt(std::clamp<int64_t>(selected, 0, int64_t{shape.count} - 1));
    listClampVisible(item, state);
    if (env.feederSelect && shape.count > 0) env.feederSelect(item.feeder, state.selected);
    return true;
}

void MenuStack::setFeederSelection(int feeder, int row) {
    // Walks a copy of the stack from the top menu down, because feederSelect may change the stack.
    // Every list bound to the feeder takes the row, and the feeder is told once per such list.
    const std::vector<const Menu*> open = stack;
    for (auto menu = open.rbegin(); menu != open.rend(); ++menu) {
        for (const auto& item : (*menu)->items) {
            if (item->type != 6 || item->feeder != feeder) continue;
            listStates[item.get()].selected = row;
            if (env.feederSelect) env.feederSelect(feeder, row);
            ListState& state = listStates[item.get()];
            // Row 0 also resets scroll and hover, and a row above the scroll top scrolls up to it.
            // A row below the view does not scroll.
            if (row == 0) {
                state.top = 0;
                state.hover = 0;
            } else if (row < state.top) {
                state.top = row;
            }
            keepTop(state);
        }
    }
}

}  // namespace tlm::ui
