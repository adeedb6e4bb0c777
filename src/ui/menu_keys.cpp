// Keys, typed text and key binds for the menus: focus movement, item stepping, edit fields
// with their cursor and scroll window, the bind capture and menu shortcuts.

#include <algorithm>

#include "ui/menu_geometry.hpp"
#include "ui/menu_stack.hpp"
#include "util/ascii.hpp"
#include "util/codepage.hpp"

namespace tlm::ui {

namespace {

// True when pos starts a two-byte colour code, a '^' followed by a digit. Negative positions and
// the last byte of the text give false.
bool colourCodeAt(std::string_view text, int64_t pos) {
    return pos >= 0 && pos + 1 < static_cast<int64_t>(text.size()) && text[static_cast<size_t>(pos)] == '^' &&
           util::isAsciiDigit(text[static_cast<size_t>(pos + 1)]);
}

// Bytes accepted by name fields (type 16).
bool isNameByte(char c) {
    return util::isAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
}

// The setting may have been shortened since the cursor was set, so the cursor is pulled back
// inside the current text; a length above INT32_MAX is capped first.
int32_t clampedCursor(int32_t cursor, const std::string& text) {
    return std::clamp<int32_t>(cursor, 0, static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX)));
}

}  // namespace

// Names are compared exactly by keyNamed, so "BS" or "Del" match no key.
const std::array<std::pair<std::string_view, MenuStack::Key>, 10> MenuStack::kKeyNames = {{
    {"bs", Key::Backspace},
    {"del", Key::Delete},
    {"home", Key::Home},
    {"end", Key::End},
    {"ins", Key::Insert},
    {"pgup", Key::PageUp},
    {"pgdn", Key::PageDown},
    {"tab", Key::Tab},
    {"wheelup", Key::WheelUp},
    {"wheeldown", Key::WheelDown},
}};

std::optional<MenuStack::Key> MenuStack::keyNamed(std::string_view name) {
    for (const auto& [text, k] : kKeyNames) {
        if (text == name) return k;
    }
    return std::nullopt;
}

// Moves pos by n visible characters, and a colour code counts as zero width. Going back, a code
// ending right before the position is skipped without using up a step. Going forward, codes at the
// position are skipped before each step, and the loop stops at the end. Example with "a^1b": from
// 1, n = 1 skips "^1" to 3 and steps to 4; from 3, n = -1 skips the code to 1 and steps to 0.
int32_t MenuStack::editStep(std::string_view text, int32_t pos, int32_t n) {
    const auto length = static_cast<int64_t>(text.size());
    int64_t at = pos;
    if (n < 0) {
        while (n != 0 && at != 0) {
            if (at >= 2 && at <= length && colourCodeAt(text, at - 2)) {
                at -= 2;
            } else {
                at -= 1;
                n += 1;
            }
        }
    } else {
        for (int32_t i = 0; i < n; ++i) {
            while (colourCodeAt(text, at)) at += 2;
            if (at >= length) break;
            at += 1;
        }
    }
    return static_cast<int32_t>(at);
}

// Keeps the cursor inside the painted window. A cursor left of the window moves the window start
// to it. Otherwise the start is only ever raised, to maxPaintChars visible characters back from
// the cursor. Without a positive maxPaintChars, only the first case applies.
void MenuStack::adjustScroll(const Item& item, std::string_view text) {
    if (cursor < editScroll) {
        editScroll = cursor;
    } else if (item.maxPaintChars >= 1) {
        editScroll = std::max(editScroll, editStep(text, cursor, -item.maxPaintChars));
    }
}

void MenuStack::editStore(const Item& item, const std::string& text) {
    // The setting is written first, so the scroll window is worked out from the new text.
    store(item, text);
    adjustScroll(item, text);
}

void MenuStack::key(Key k) {
    // Nothing reaches the menus while a bind capture waits. A key goes first to a focused edit
    // field being edited, then to a focused list (type 6), and only then to the menu itself.
    if (!current || bindItem) return;
    if (editing && editItem && editItem == focus && editKey(k)) return;
    if (focus && focus->type == 6 && listKey(*focus, k)) return;
    switch (k) {
    // Editing keys that no edit field or list claimed do nothing at menu level.
    case Key::Backspace: case Key::Delete: case Key::Home: case Key::End: case Key::Insert:
    case Key::PageUp: case Key::PageDown: case Key::WheelUp: case Key::WheelDown:
        return;
    case Key::Escape: {
        const bool fullscreen = std::any_of(stack.begin(), stack.end(), [](const Menu* m) { return m->fullscreen; });
        // Escape closes every menu only when the top menu has no onESC script and no open menu is
        // fullscreen; otherwise onESC is run.
        if (current->onESC.empty() && !fullscreen) closeAll();
        else runItem(*current, current->onESC);
        return;
    }
    case Key::Up:
        moveFocus(*current, -1);
        return;
    case Key::Down: case Key::Tab:
        moveFocus(*current, +1);
        return;
    case Key::Enter: case Key::Left: case Key::Right:
        break;
    }
    const Menu& menu = *current;
    const std::vector<const Item*> items = selectable(menu);
    // Enter and the arrows act only on a focused item that is still selectable in the current
    // menu.
    if (!focus || std::find(items.begin(), items.end(), focus) == items.end()) return;
    const Item& item = *focus;
    // Sliders (type 10) step with Left and Right and ignore Enter. Type 1 items run their action
    // on Enter only. Every other type steps back on Left and forward on Enter or Right.
    if (item.type == 10) {
        if (k != Key::Enter) activate(menu, item, k == Key::Right ? +1 : -1, false, 0);
    } else if (item.type == 1) {
        if (k == Key::Enter) runItemAction(menu, item);
    } else {
        activate(menu, item, k == Key::Left ? -1 : +1, false, 0);
    }
}

// Returns true when the key was consumed. Escape ends editing but returns false, so key() goes on
// to handle it for the menu too. Unlisted keys also fall through.
bool MenuStack::editKey(Key k) {
    const Item& item = *editItem;
    std::string text = setting(item.dvar);
    cursor = clampedCursor(cursor, text);
    switch (k) {
    case Key::Up:
        moveFocus(*current, -1);
        return true;
    case Key::Down: case Key::Tab:
        moveFocus(*current, +1);
        return true;
    case Key::Enter:
        editing = false;
        runItem(*current, item.accept);
        return true;
    case Key::Escape:
        editing = false;
        return false;
    case Key::Left:
        cursor = editStep(text, cursor, -1);
        break;
    case Key::Right:
        cursor = editStep(text, cursor, 1);
        break;
    case Key::End:
        cursor = static_cast<int32_t>(text.size());
        break;
    case Key::Home:
        cursor = 0;
        editScroll = 0;
        break;
    case Key::Backspace:
        if (cursor == 0) return true;
        // Erases the byte before the cursor, then steps back one visible character over the
        // shortened text, so a colour code ending there is passed over as well.
        text.erase(static_cast<size_t>(cursor) - 1, 1);
        cursor = editStep(text, cursor, -1);
        break;
    case Key::Delete:
        if (static_cast<size_t>(cursor) >= text.size()) return true;
        text.erase(static_cast<size_t>(cursor), 1);
        break;
    case Key::Insert:
        // Only the mode changes, so nothing is stored.
        overwrite = !overwrite;
        return true;
    default:
        return false;
    }
    editStore(item, text);
    return true;
}

// Cycles through the selectable items with wrap-around; any direction below 1 counts as back. With
// three items and focus on the first, going back picks the third. When the focus is not among
// them, the first item is chosen whatever the direction.
void MenuStack::moveFocus(const Menu& menu, int direction) {
    const std::vector<const Item*> items = selectable(menu);
    if (items.empty()) return;
    const auto found = std::find(items.begin(), items.end(), focus);
    const Item* next = items.front();
    if (found != items.end()) {
        const auto at = static_cast<size_t>(found - items.begin());
        next = direction < 1 ? items[(at + items.size() - 1) % items.size()] : items[(at + 1) % items.size()];
    }
    changeFocus(next);
    if (env.playSound) env.playSound("mouse_over");
}

void MenuStack::textInput(std::string_view utf8) {
    if (!editing || !editItem || editItem != focus) return;
    const Item& item = *editItem;
    // Typed UTF-8 is converted to the stack's code page and handled byte by byte. Control bytes
    // and DEL are dropped, and numeric fields (type 9) keep only digits.
    for (const char c : util::utf8ToCodePage(utf8, codePage)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127) continue;
        if (item.type == 16 && !isNameByte(c)) continue;
        if (item.type == 9 && !util::isAsciiDigit(c)) continue;
        // The text is re-read for each byte because the previous byte's store changed the setting.
        std::string text = setting(item.dvar);
        cursor = clampedCursor(cursor, text);
        const auto at = static_cast<size_t>(cursor);
        if (overwrite) {
            // In overwrite mode maxChars limits the cursor position, not the length. Insert mode
            // refuses any growth past 255 bytes or past maxChars.
            if (item.maxChars >= 1 && cursor >= item.maxChars) continue;
            if (at == text.size()) text += c;
            else text[at] = c;
        } else {
            if (text.size() >= 255 || (item.maxChars >= 1 && text.size() >= static_cast<size_t>(item.maxChars))) continue;
            text.insert(at, 1, c);
        }
        cursor = editStep(text, cursor, 1);
        editStore(item, text);
    }
}

void MenuStack::captureKey(const std::string& keyName) {
    if (!bindItem) return;
    // The console key is ignored and the capture stays armed.
    if (keyName == "GRAVE" || keyName == "`") return;
    const Item* item = bindItem;
    // ESCAPE cancels without binding, while DEL passes an empty key, which clears the bind. Either
    // way the capture ends.
    if (keyName != "ESCAPE" && env.bind) env.bind(item->dvar, keyName == "DEL" ? std::string() : keyName);
    bindItem = nullptr;
}

// Looks only at the top menu's shortcuts. The first entry whose first character matches ch,
// ignoring ASCII case, runs; entries with an empty key are skipped.
bool MenuStack::execKey(char ch) {
    if (stack.empty() || bindItem) return false;
    const Menu& top = *stack.back();
    for (const ExecKey& entry : top.execKey) {
        if (entry.key.empty() || util::asciiLower(entry.key[0]) != util::asciiLower(ch)) continue;
        runItem(top, entry.script);
        return true;
    }
    return false;
}

}  // namespace tlm::ui
