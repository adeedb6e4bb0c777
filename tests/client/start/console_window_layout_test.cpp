// The dedicated console window's pure pieces: colour codes, scale, rows, cursor blink, the
// console shot's timer and the event table.

#include "client/start/console_window_layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace console_window_layout_test {

using tlm::netgame::ConsoleView;
using tlm::platform::Event;
using tlm::platform::EventKind;
namespace client = tlm::client;
namespace platform = tlm::platform;

// Each helper builds one platform event of a single kind with only its field set, to feed
// applyConsoleEvent.
Event keyDown(int32_t keycode) {
    Event e;
    e.kind = EventKind::KeyDown;
    e.keycode = keycode;
    return e;
}

Event text(const std::string& t) {
    Event e;
    e.kind = EventKind::Text;
    e.text = t;
    return e;
}

Event wheel(float y) {
    Event e;
    e.kind = EventKind::MouseWheel;
    e.wheelY = y;
    return e;
}

// Makes a view of the console's line capacity filled with `count` newline-ended lines, so the
// scroll cases have room on both sides.
ConsoleView viewWithLines(int count) {
    ConsoleView view(client::kConsoleLines);
    for (int i = 0; i < count; ++i) view.append("line " + std::to_string(i) + "\n");
    return view;
}

// A `^` followed by a digit is dropped together with the digit. A `^` at the end or before
// anything else stays, so `^^1` keeps the first `^` and drops `^1`.
TEST(ConsoleWindowLayout, ColorCodesAreStripped) {
    struct Case {
        const char* in;
        const char* out;
    };
    const std::vector<Case> cases = {
        {"^1red^7 x", "red x"}, {"ends in ^", "ends in ^"}, {"^^1", "^"},
        {"^a stays", "^a stays"}, {"^0^9", ""},           {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(client::stripColorCodes(c.in), c.out) << c.in;
}

// Densities of 1.5 or less give a scale of 2, and so does 0.5, so the scale does not fall below 2
// in these cases. 2.0 gives 3, 5/3 gives 3 and 3.0 gives 5.
TEST(ConsoleWindowLayout, ScaleFromDensity) {
    const std::vector<std::pair<float, int>> cases = {{1.0f, 2}, {1.5f, 2}, {2.0f, 3}, {0.5f, 2}, {3.0f, 5}, {1.0f / 3.0f * 5.0f, 3}};
    for (const auto& [density, scale] : cases) EXPECT_EQ(client::consoleScale(density), scale) << density;
}

// The input line sits 14 scaled units above the bottom: 560 pixels at scale 2 are 280 units,
// giving 266, and 1680 at scale 3 are 560, giving 546. Rows never fall below 1, and past 18 units
// each further 10 add one: 266 gives (266-18)/10 = 24, plus 1, so 25.
TEST(ConsoleWindowLayout, InputLineAndRows) {
    EXPECT_FLOAT_EQ(client::consoleInputY(560, 2), 266.0f);
    EXPECT_EQ(client::consoleRows(client::consoleInputY(560, 2)), 25u);
    EXPECT_FLOAT_EQ(client::consoleInputY(1680, 3), 546.0f);
    EXPECT_EQ(client::consoleRows(client::consoleInputY(1680, 3)), 53u);
    // Under 18 scaled units above the input line: still one row.
    EXPECT_EQ(client::consoleRows(client::consoleInputY(60, 2)), 1u);
    EXPECT_EQ(client::consoleRows(17.9f), 1u);
    EXPECT_EQ(client::consoleRows(-40.0f), 1u);
    EXPECT_EQ(client::consoleRows(28.0f), 2u);
}

// The cursor shows in the first 500 ms of each 1000 ms period and hides in the second.
TEST(ConsoleWindowLayout, CursorBlinksEvery500Ms) {
    EXPECT_TRUE(client::consoleCursorShown(0));
    EXPECT_TRUE(client::consoleCursorShown(499));
    EXPECT_FALSE(client::consoleCursorShown(500));
    EXPECT_FALSE(client::consoleCursorShown(999));
    EXPECT_TRUE(client::consoleCursorShown(1000));
}

// The path given on the first call is the one kept, and the timer counts from that call. The shot
// is due only once more than 3000 ms have passed, here at 4001 after a start at 1000, and never
// again after that.
TEST(ConsoleWindowLayout, ShotIsTakenOnceAfterThreeSeconds) {
    client::ConsoleShot shot;
    EXPECT_FALSE(shot.due(1000, "/tmp/a.bmp"));
    EXPECT_FALSE(shot.due(2000, "/tmp/other.bmp"));
    EXPECT_FALSE(shot.due(4000, "/tmp/other.bmp"));  // exactly 3000 ms is not more
    const auto path = shot.due(4001, "/tmp/other.bmp");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, "/tmp/a.bmp");  // read at the first frame only
    EXPECT_FALSE(shot.due(9000, "/tmp/a.bmp"));
    EXPECT_FALSE(shot.due(20000, "/tmp/a.bmp"));
}

// When the first call has no path, no shot is ever due, even if a path is given later.
TEST(ConsoleWindowLayout, NoShotWithoutTheVariable) {
    client::ConsoleShot shot;
    EXPECT_FALSE(shot.due(0, nullptr));
    EXPECT_FALSE(shot.due(5000, "/tmp/late.bmp"));
    EXPECT_FALSE(shot.due(50000, "/tmp/late.bmp"));
}

// A close request and a quit event each add a `quit` line every time they arrive, not just the
// first time; a resize adds nothing.
TEST(ConsoleWindowLayout, CloseRequestsQuitEachTime) {
    ConsoleView view(client::kConsoleLines);
    std::vector<std::string> lines;
    Event close;
    close.kind = EventKind::Window;
    close.window = platform::WindowChange::CloseRequested;
    client::applyConsoleEvent(view, close, lines);
    client::applyConsoleEvent(view, close, lines);
    Event quit;
    quit.kind = EventKind::Quit;
    client::applyConsoleEvent(view, quit, lines);
    Event resized;
    resized.kind = EventKind::Window;
    resized.window = platform::WindowChange::Resized;
    client::applyConsoleEvent(view, resized, lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"quit", "quit", "quit"}));
}

// Typing gives `xtatuX` with the cursor at 6. Backspace leaves `xtatu`, Home and Delete leave
// `tatu` at 0, and `s` gives `statu` at 1. End and `s` give `status` at 6, and Left then Right
// move to 5 and back. Return and keypad Enter behave alike.
TEST(ConsoleWindowLayout, TypingAndEnterYieldTheLine) {
    for (int32_t enterKey : {platform::kKeyReturn, platform::kKeyKeypadEnter}) {
        ConsoleView view(client::kConsoleLines);
        std::vector<std::string> lines;
        client::applyConsoleEvent(view, text("xtatuX"), lines);
        client::applyConsoleEvent(view, keyDown(platform::kKeyBackspace), lines);
        client::applyConsoleEvent(view, keyDown(platform::kKeyHome), lines);
        client::applyConsoleEvent(view, keyDown(platform::kKeyDelete), lines);
        client::applyConsoleEvent(view, text("s"), lines);
        client::applyConsoleEvent(view, keyDown(platform::kKeyEnd), lines);
        client::applyConsoleEvent(view, text("s"), lines);
        client::applyConsoleEvent(view, keyDown(platform::kKeyLeft), lines);
        EXPECT_EQ(view.cursor, 5u);
        client::applyConsoleEvent(view, keyDown(platform::kKeyRight), lines);
        EXPECT_EQ(view.edit, "status");
        EXPECT_EQ(view.cursor, 6u);
        EXPECT_TRUE(lines.empty());
        client::applyConsoleEvent(view, keyDown(enterKey), lines);
        EXPECT_EQ(lines, std::vector<std::string>{"status"});
        // Enter hands the line out and clears the edit buffer.
        EXPECT_TRUE(view.edit.empty());
        // A blank line yields nothing; Up brings the last line back.
        client::applyConsoleEvent(view, keyDown(enterKey), lines);
        EXPECT_EQ(lines.size(), 1u);
        client::applyConsoleEvent(view, keyDown(platform::kKeyUp), lines);
        EXPECT_EQ(view.edit, "status");
        client::applyConsoleEvent(view, keyDown(platform::kKeyDown), lines);
        EXPECT_EQ(view.edit, "");
    }
}

// Each case starts from scroll 20 in a 100-line view. The page keys move the scroll by 10. The
// wheel adds its value times 3, cut toward zero, so -1.5 gives -4 and 0.2 gives 0. None of these
// changes the edit line or yields a line.
TEST(ConsoleWindowLayout, ScrollKeysAndWheel) {
    struct Case {
        const char* what;
        Event event;
        size_t scroll;  // from a scroll offset of 20
    };
    const std::vector<Case> cases = {
        {"page up", keyDown(platform::kKeyPageUp), 30},
        {"page down", keyDown(platform::kKeyPageDown), 10},
        {"wheel -1.5 scrolls by -4", wheel(-1.5f), 16},
        {"wheel 1 scrolls back 3", wheel(1.0f), 23},
        {"wheel 0.2 truncates to 0", wheel(0.2f), 20},
        {"other key", keyDown('a'), 20},
    };
    for (const auto& c : cases) {
        ConsoleView view = viewWithLines(100);
        view.scroll = 20;
        std::vector<std::string> lines;
        client::applyConsoleEvent(view, c.event, lines);
        EXPECT_EQ(view.scroll, c.scroll) << c.what;
        EXPECT_TRUE(lines.empty()) << c.what;
        EXPECT_TRUE(view.edit.empty()) << c.what;
    }
}

}  // namespace console_window_layout_test
