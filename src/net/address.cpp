/*
 * Converts NetAddress values to and from "a.b.c.d:port" text. parse splits at the last colon, maps
 * the exact host "localhost" to the loopback address, and reads the host with a strict dotted-quad
 * check but the port leniently. It writes to `out` only after the host is accepted. toString
 * prints the four bytes from the top byte down.
 */
#include "net/address.hpp"

#include <cstdio>

namespace tlm::net {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Four decimal numbers of 0 to 255, each of one to three digits, joined by dots.
bool parseDottedIp(std::string_view text, uint32_t& ip) {
    uint32_t value = 0;
    size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.') return false;
            ++pos;
        }
        uint32_t number = 0;
        size_t digits = 0;
        // Reading up to a fourth digit lets the digit-count check reject overlong parts such as
        // "1234". It also keeps `number` below 10000, so it cannot overflow.
        while (pos < text.size() && isDigit(text[pos]) && digits < 4) {
            number = number * 10 + uint32_t(text[pos++] - '0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || number > 255) return false;
        value = value << 8 | number;
    }
    if (pos != text.size()) return false;
    ip = value;
    return true;
}

// Leading decimal digits, 0 when there are none, kept to their low 16 bits.
uint16_t parsePort(std::string_view text) {
    uint32_t port = 0;
    // Masking at each step gives the value modulo 65536, so "70000" yields 4464. The first
    // non-digit ends the number, and "" or "x" gives 0.
    for (size_t i = 0; i < text.size() && isDigit(text[i]); ++i) port = (port * 10 + uint32_t(text[i] - '0')) & 0xFFFF;
    return static_cast<uint16_t>(port);
}

}  // namespace

std::string NetAddress::toString() const {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF,
                  unsigned(port));
    return text;
}

bool NetAddress::parse(std::string_view text, NetAddress& out, uint16_t defaultPort) {
    std::string_view host = text;
    uint16_t port = defaultPort;
    if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        port = parsePort(text.substr(colon + 1));
    }
    if (host == "localhost") host = "127.0.0.1";
    uint32_t ip = 0;
    if (!parseDottedIp(host, ip)) return false;
    out.ip = ip;
    out.port = port;
    return true;
}

}  // namespace tlm::net
