#pragma once

// An IPv4 address with a UDP port, as the protocol passes it around.

#include <cstdint>
#include <string>
#include <string_view>

namespace tlm::net {

constexpr uint32_t kBroadcastIp = 0xFFFFFFFFu;
constexpr uint32_t kLoopbackIp = 0x7F000001u;

struct NetAddress {
    uint32_t ip = 0;  // host order: the first dotted number is the top byte
    uint16_t port = 0;

    // "a.b.c.d:port".
    std::string toString() const;

    // Reads "host" or "host:port", where the host is a dotted IPv4 address or exactly
    // "localhost"; the port defaults to `defaultPort`. Names are not looked up. False,
    // with `out` untouched, for anything else.
    static bool parse(std::string_view text, NetAddress& out, uint16_t defaultPort);

    bool operator==(const NetAddress&) const = default;
};

}  // namespace tlm::net
