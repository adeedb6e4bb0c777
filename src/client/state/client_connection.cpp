/*
 * Reads configstrings from a connected game client and turns a rejected server map name into
 * readable error text.
 */
#include "client/state/client_connection.hpp"

#include "netgame/dedicated.hpp"

namespace tlm::client {

std::string configstring(const net::GameClient& client, int64_t index) {
    // An index outside int32 cannot be a key of the configstring map, so it reads as absent
    // instead of being narrowed; 2^32 + 5 would otherwise wrap to 5.
    if (index < INT32_MIN || index > INT32_MAX) return {};
    const auto it = client.configstrings.find(static_cast<int32_t>(index));
    return it == client.configstrings.end() ? std::string() : it->second;
}

std::string badServerMapName(const std::string& name) {
    if (netgame::plainGameName(name)) return {};
    std::string shown;
    for (unsigned char c : name) {
        // Printable ASCII stays as it is, but the backslash is escaped like any other byte so the
        // shown text cannot be mistaken for an escape; byte 0x1b becomes \x1b and '\' becomes
        // \x5c.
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
