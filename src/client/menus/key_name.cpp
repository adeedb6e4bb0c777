/*
 * Turns a keyboard scancode into the key name shown in menus. Letters, digits 1 to 9 and F1 to F12
 * are computed from contiguous ranges, and every other known key has its own case. Left and right
 * modifier keys share one name. An unknown code gives an empty string, which callers can test for.
 */
#include "client/menus/key_name.hpp"

namespace tlm::client {

std::string keyName(int scancode) {
    // Codes 4 to 29 map to 'A' to 'Z': 4 gives "A" and 29 gives "Z".
    if (scancode >= 4 && scancode <= 29) return std::string(1, static_cast<char>('A' + scancode - 4));
    // Codes 30 to 38 give "1" to "9"; 39 gives "0" below.
    if (scancode >= 30 && scancode <= 38) return std::string(1, static_cast<char>('1' + scancode - 30));
    // Codes 58 to 69 give "F1" to "F12": 58 - 57 = 1.
    if (scancode >= 58 && scancode <= 69) return "F" + std::to_string(scancode - 57);
    switch (scancode) {
    case 39: return "0";
    case 40: return "ENTER";
    case 41: return "ESCAPE";
    case 42: return "BACKSPACE";
    case 43: return "TAB";
    case 44: return "SPACE";
    case 45: return "-";
    case 46: return "=";
    case 47: return "[";
    case 48: return "]";
    case 49: return "\\";
    case 51: return ";";
    case 52: return "'";
    case 53: return "`";
    case 54: return ",";
    case 55: return ".";
    case 56: return "/";
    case 72: return "PAUSE";
    case 73: return "INS";
    case 74: return "HOME";
    case 75: return "PGUP";
    case 76: return "DEL";
    case 77: return "END";
    case 78: return "PGDN";
    case 79: return "RIGHTARROW";
    case 80: return "LEFTARROW";
    case 81: return "DOWNARROW";
    case 82: return "UPARROW";
    case 224: case 228: return "CTRL";
    case 225: case 229: return "SHIFT";
    case 226: case 230: return "ALT";
    // Any code not listed, 50 for example, gives an empty string.
    default: return {};
    }
}

}  // namespace tlm::client
