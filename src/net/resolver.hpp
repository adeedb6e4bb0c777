#pragma once

// Host names to addresses without stalling the main loop: dotted addresses resolve at
// once, names on a short-lived detached thread that the main thread polls.

#include "net/address.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tlm::net {

// A pending lookup gives up after this long.
constexpr int64_t kResolveLimitMs = 4000;

// Reads "host" or "host:port" (the port 1 to 65535, at most five digits). False for an
// empty host, or one holding a blank, tab, control byte, '"', ':', ';' or backslash.
bool splitHostPort(std::string_view text, std::string& host, uint16_t& port, uint16_t defaultPort);

// Looks one name up on a lookup thread: its first IPv4 address in host order, or none.
using HostLookup = std::function<std::optional<uint32_t>(const std::string& host)>;

// The system resolver's answer.
std::optional<uint32_t> systemHostLookup(const std::string& host);

// Makes later starts use `lookup` (null: the system resolver); returns the one it replaces.
// Main thread only; a running lookup keeps the function it started with.
HostLookup replaceHostLookup(HostLookup lookup);

class Resolver {
public:
    enum State : int32_t { kIdle = 0, kPending = 1, kDone = 2, kFailed = 3 };

    // Shared with the lookup thread: an atomic status (0 running, 1 found, -1 not) and the
    // address, written before the status.
    struct Lookup;

    void start(std::string_view text, uint16_t defaultPort, int64_t nowMs);
    // The state after looking at the lookup; a lookup pending for 4 s or more fails.
    int32_t poll(int64_t nowMs);

    std::shared_ptr<Lookup> lookup;
    int32_t state = kIdle;
    uint32_t ip = 0;
    uint16_t port = 0;
    std::string text;
    int64_t startMs = 0;
};

// The clock and pause of resolveBlocking; the defaults are the monotonic clock and a sleep.
struct BlockingClock {
    std::function<int64_t()> nowMs;
    std::function<void(int32_t ms)> sleep;
};

// Resolves the text, waiting at most `limitMs` (and never past the lookup limit).
bool resolveBlocking(std::string_view text, NetAddress& out, uint16_t defaultPort, int32_t limitMs,
                     const BlockingClock& clock = {});

}  // namespace tlm::net
