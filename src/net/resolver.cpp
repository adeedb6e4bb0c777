/*
 * Turns "host" or "host:port" text into an IPv4 address and port. Resolver::start checks the text,
 * settles dotted addresses at once, and otherwise hands the name to a detached thread running the
 * current HostLookup. The thread reports through the shared Lookup, which Resolver::poll reads
 * until a result arrives or kResolveLimitMs passes. resolveBlocking drives the same start and poll
 * with a replaceable clock and sleep.
 */
#include "net/resolver.hpp"

#include "util/ascii.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>
#include <utility>

namespace tlm::net {

struct Resolver::Lookup {
    // The lookup thread writes ip before storing status, and the default sequentially consistent
    // store and load make ip visible to a poll that reads status 1.
    std::atomic<int32_t> status{0};
    uint32_t ip = 0;
};

namespace {

HostLookup& currentLookup() {
    // Empty until replaceHostLookup installs a function; start treats empty as the system
    // resolver.
    static HostLookup lookup;
    return lookup;
}

bool forbiddenInHost(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F || c == ' ' || c == '"' || c == ':' || c == ';' || c == '\\';
}

int64_t monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

bool splitHostPort(std::string_view text, std::string& host, uint16_t& port, uint16_t defaultPort) {
    std::string_view hostPart = text;
    port = defaultPort;
    if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        hostPart = text.substr(0, colon);
        const std::string_view digits = text.substr(colon + 1);
        // At most five digits keeps the value in range while it is built; "host:" and "host:0"
        // both fail.
        if (digits.empty() || digits.size() > 5) return false;
        uint32_t value = 0;
        for (char c : digits) {
            if (!util::isAsciiDigit(c)) return false;
            value = value * 10 + uint32_t(c - '0');
        }
        if (value < 1 || value > 65535) return false;
        port = static_cast<uint16_t>(value);
    }
    // host is assigned before the emptiness and character checks, so a failed call can still leave
    // it set.
    host.assign(hostPart);
    if (hostPart.empty()) return false;
    for (char c : hostPart) {
        if (forbiddenInHost(c)) return false;
    }
    return true;
}

std::optional<uint32_t> systemHostLookup(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    std::optional<uint32_t> ip;
    if (found->ai_family == AF_INET && found->ai_addr) {
        ip = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    }
    freeaddrinfo(found);
    return ip;
}

HostLookup replaceHostLookup(HostLookup lookup) { return std::exchange(currentLookup(), std::move(lookup)); }

void Resolver::start(std::string_view startText, uint16_t defaultPort, int64_t nowMs) {
    text.assign(startText);
    startMs = nowMs;
    // Dropping the old Lookup detaches this resolver from any earlier thread, which keeps its own
    // reference until it finishes.
    lookup.reset();
    std::string host;
    if (!splitHostPort(text, host, port, defaultPort)) {
        state = kFailed;
        return;
    }
    ip = 0;
    NetAddress dotted;
    // "localhost" always goes to the lookup function, never to NetAddress::parse.
    if (host != "localhost" && NetAddress::parse(host, dotted, port)) {
        ip = dotted.ip;
        state = kDone;
        return;
    }
    state = kPending;
    lookup = std::make_shared<Lookup>();
    HostLookup find = currentLookup() ? currentLookup() : HostLookup(systemHostLookup);
    // The function is copied now, so a later replaceHostLookup does not affect this thread.
    std::thread([shared = lookup, name = std::move(host), find = std::move(find)]() mutable {
        const std::optional<uint32_t> address = find(name);
        find = nullptr;
        if (address) {
            shared->ip = *address;
            shared->status.store(1);
        } else {
            shared->status.store(-1);
        }
        shared.reset();
    }).detach();
}

int32_t Resolver::poll(int64_t nowMs) {
    if (state != kPending) return state;
    // A pending state with no Lookup counts as a failed lookup.
    const int32_t status = lookup ? lookup->status.load() : -1;
    if (status >= 1) {
        ip = lookup->ip;
        state = kDone;
    } else if (status < 0 || nowMs - startMs >= kResolveLimitMs) {
        state = kFailed;
    } else {
        return state;
    }
    lookup.reset();
    return state;
}

bool resolveBlocking(std::string_view text, NetAddress& out, uint16_t defaultPort, int32_t limitMs,
                     const BlockingClock& clock) {
    const auto now = clock.nowMs ? clock.nowMs : std::function<int64_t()>(monotonicMs);
    const auto sleep = clock.sleep ? clock.sleep : std::function<void(int32_t)>([](int32_t ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });
    const int64_t begun = now();
    Resolver resolver;
    // The resolver runs on time relative to begun, so its 4-second limit also ends the wait: with
    // limitMs 10000 the loop fails at about 4000 ms.
    resolver.start(text, defaultPort, 0);
    resolver.poll(0);
    for (int64_t passed = 0; resolver.state == Resolver::kPending && passed < limitMs;) {
        sleep(5);
        passed = now() - begun;
        resolver.poll(passed);
    }
    if (resolver.state != Resolver::kDone) return false;
    out = {resolver.ip, resolver.port};
    return true;
}

}  // namespace tlm::net
