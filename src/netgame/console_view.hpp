#pragma once

// The text model of the dedicated console window: capped scroll-back of output lines and an
// edit line with cursor and history.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::netgame {

struct ConsoleView {
    explicit ConsoleView(size_t maxLines);

    size_t maxLines;                // at least 1
    std::deque<std::string> lines;  // oldest first, without newlines
    bool partial = false;           // the last line waits for its newline
    std::string edit;
    size_t cursor = 0;  // byte position in edit
    std::vector<std::string> history;
    size_t historyPos = 0;  // history.size() when not browsing
    size_t scroll = 0;      // lines scrolled back from the newest

    // Adds output text; a text without a final newline is continued by the next.
    void append(std::string_view text);
    // The count lines ending scroll lines before the newest.
    std::vector<std::string> visible(size_t count) const;

    // Inserts the printable bytes of text at the cursor.
    void insert(std::string_view text);
    void backspace();
    void del();
    void left();
    void right();
    void home();
    void end();
    void historyUp();
    void historyDown();
    // Scrolls back by delta lines (forward when negative), within 0..lines.
    void scrollBy(long delta);
    // Takes the edit line; echoes and returns it unless it is blank.
    std::optional<std::string> enter();
};

}  // namespace tlm::netgame
