#pragma once

// Input and window events as plain records, for the menus, the player's input, the
// cinematic player and the console window.

#include <cstdint>
#include <string>
#include <vector>

namespace tlm::platform {

enum class EventKind { Quit, Window, KeyDown, KeyUp, Text, MouseMotion, MouseButtonDown, MouseButtonUp, MouseWheel };

enum class WindowChange {
    Shown,
    Hidden,
    Exposed,
    Moved,
    Resized,  // the size in points in data1 and data2
    Minimized,
    Maximized,
    Restored,
    MouseEntered,
    MouseLeft,
    FocusGained,
    FocusLost,
    CloseRequested,
    Other,
};

// Modifier bits of a key event.
enum KeyModifier : uint16_t {
    kModShift = 1 << 0,
    kModCtrl = 1 << 1,
    kModAlt = 1 << 2,
    kModGui = 1 << 3,
    kModCaps = 1 << 4,
    kModNum = 1 << 5,
};

// Key codes of the keys the text consoles handle (SDL's values).
inline constexpr int32_t kKeyBackspace = 8;
inline constexpr int32_t kKeyReturn = 13;
inline constexpr int32_t kKeyEscape = 27;
inline constexpr int32_t kKeyDelete = 127;
inline constexpr int32_t kKeyHome = 0x4000004A;
inline constexpr int32_t kKeyPageUp = 0x4000004B;
inline constexpr int32_t kKeyEnd = 0x4000004D;
inline constexpr int32_t kKeyPageDown = 0x4000004E;
inline constexpr int32_t kKeyRight = 0x4000004F;
inline constexpr int32_t kKeyLeft = 0x40000050;
inline constexpr int32_t kKeyDown = 0x40000051;
inline constexpr int32_t kKeyUp = 0x40000052;
inline constexpr int32_t kKeyKeypadEnter = 0x40000058;

struct Event {
    EventKind kind = EventKind::Quit;
    WindowChange window = WindowChange::Other;
    int data1 = 0;  // window position or size
    int data2 = 0;
    int scancode = 0;     // the key's position (SDL's scancode numbers)
    int32_t keycode = 0;  // the key's meaning in the keyboard layout (SDL's key codes)
    uint16_t modifiers = 0;
    bool repeat = false;
    std::string text;  // typed text, UTF-8
    float x = 0.0f;    // pointer position in the window, in points
    float y = 0.0f;
    float dx = 0.0f;  // relative motion
    float dy = 0.0f;
    int button = 0;  // 1 left, 2 middle, 3 right, 4 and 5 the side buttons
    int clicks = 0;
    float wheelX = 0.0f;  // precise wheel amount: positive right and away from the user
    float wheelY = 0.0f;
};

// Takes every pending event of SDL's queue; kinds not listed above are dropped.
std::vector<Event> pollEvents();

}  // namespace tlm::platform
