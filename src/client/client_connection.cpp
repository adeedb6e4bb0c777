/*
 * Turns an unacceptable server map name into a printable error.
 */
#include "client/client_connection.hpp"

#include "netgame/dedicated.hpp"

namespace tlm::client {

std::string badServerMapName(const std::string& name) {
    if (netgame::plainGameName(name)) return {};
    std::string shown;
    for (unsigned char c : name) {
        // Printable ASCII is kept apart from backslash, so '\\' becomes "\x5c" and a newline
        // becomes "\x0a". The result is unambiguous.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            shown += static_cast<char>(c);
        } else {
            static const char digits[] = "0123456789abcdef";
            shown += "\\x";
            shown += digits[c >> 4];
            shown += digits[c & 15];
        }
    }
    return "bad map name from server: " + shown;
}

}  // namespace tlm::client
