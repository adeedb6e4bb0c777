/*
 * Keeps a console's output as capped, newline-split lines alongside an edit line the user types
 * into. append splits text into lines and trims the oldest, and visible reads a window counted
 * back from the newest by scroll. The editing methods move a byte cursor within edit. enter hands
 * back the typed line, stores it in history and echoes it through append.
 */
#include "netgame/console_view.hpp"

#include <algorithm>

namespace tlm::netgame {

ConsoleView::ConsoleView(size_t maxLines) : maxLines(std::max<size_t>(maxLines, 1)) {}

void ConsoleView::append(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        const size_t nl = text.find('\n', start);
        const bool ended = nl != std::string_view::npos;
        const std::string_view piece = text.substr(start, ended ? nl - start : std::string_view::npos);
        // A piece continues the last line only while that line still waits for its newline: "ab"
        // then "c\nd" leaves "abc" and "d", with partial set.
        if (partial && !lines.empty()) {
            lines.back() += piece;
        } else {
            lines.emplace_back(piece);
        }
        partial = !ended;
        start = ended ? nl + 1 : text.size();
    }
    while (lines.size() > maxLines) lines.pop_front();
    // Trimming can leave scroll past the oldest line, so it is pulled back.
    scroll = std::min(scroll, lines.size());
}

std::vector<std::string> ConsoleView::visible(size_t count) const {
    const size_t n = lines.size();
    const size_t end = scroll > n ? 0 : n - scroll;
    const size_t begin = end > count ? end - count : 0;
    return {lines.begin() + static_cast<std::ptrdiff_t>(begin), lines.begin() + static_cast<std::ptrdiff_t>(end)};
}

void ConsoleView::insert(std::string_view text) {
    std::string printable;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Control bytes and 127 are dropped; bytes above 127 are kept as they are.
        if (b > 31 && b != 127) printable += c;
    }
    edit.insert(cursor, printable);
    cursor += printable.size();
}

void ConsoleView::backspace() {
    if (cursor == 0) return;
    edit.erase(--cursor, 1);
}

void ConsoleView::del() {
    if (cursor < edit.size()) edit.erase(cursor, 1);
}

void ConsoleView::left() {
    if (cursor > 0) --cursor;
}

void ConsoleView::right() {
    if (cursor < edit.size()) ++cursor;
}

void ConsoleView::home() { cursor = 0; }

void ConsoleView::end() { cursor = edit.size(); }

void ConsoleView::historyUp() {
    if (historyPos == 0) return;
    edit = history[--historyPos];
    cursor = edit.size();
}

void ConsoleView::historyDown() {
    if (historyPos >= history.size()) return;
    ++historyPos;
    // Stepping past the newest entry returns to an empty edit line and ends browsing.
    edit = historyPos == history.size() ? std::string() : history[historyPos];
    cursor = edit.size();
}

void ConsoleView::scrollBy(long delta) {
    const long target = static_cast<long>(scroll) + delta;
    scroll = static_cast<size_t>(std::clamp(target, 0L, static_cast<long>(lines.size())));
}

std::optional<std::string> ConsoleView::enter() {
    std::string line = std::move(edit);
    // The moved-from string is cleared because its content after the move is unspecified.
    edit.clear();
    cursor = 0;
    scroll = 0;
    if (line.find_first_not_of(' ') == std::string::npos) {
        historyPos = history.size();
        return std::nullopt;
    }
    // Repeating the last entry does not add it again.
    if (history.empty() || history.back() != line) history.push_back(line);
    historyPos = history.size();
    // An unfinished output line is ended first so the echo starts on its own line.
    append((partial ? "\n]" : "]") + line + "\n");
    return line;
}

}  // namespace tlm::netgame
