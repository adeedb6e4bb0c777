#pragma once

// The game server's answers to out-of-band texts from senders without a slot: info and
// status replies for browsers, challenges, and the check of connect requests.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tlm::net {

constexpr int32_t kProtocolVersion = 118;
constexpr size_t kChallengeSlots = 1024;
// A challenge older than this admits no connect; its sender's next request gets a new one.
constexpr int32_t kChallengeLifetimeMs = 60000;
// A browser reads a reply into this many bytes, the four 0xFF bytes included.
constexpr size_t kStatusDatagramLimit = 16384;

struct PlayerStatus {
    int32_t score = 0;
    int32_t ping = 0;
    std::string name;
};

// What info and status replies publish.
struct ServerInfo {
    std::string hostname = "talmora";
    std::string mapname;
    std::string gametype = "dm";
    int32_t clients = 0;
    int32_t maxClients = 20;
    bool pure = false;
    int32_t minPing = 0;
    int32_t maxPing = 0;
    std::string game;
    bool allowAnonymous = false;
    bool consoleDisabled = false;
    bool password = false;
    int32_t friendlyFire = 0;
    int32_t killcam = 0;
    uint8_t mod = 0;
    uint8_t voice = 0;
    std::vector<std::pair<std::string, std::string>> cvars;  // head of the status reply
    std::vector<PlayerStatus> players;
};

// How often requests are answered: per sender ip, and status replies in total.
struct RequestLimits {
    int32_t senderRate = 10;     // requests a second per sender ip
    int32_t senderBurst = 20;
    int32_t senderSlots = 1024;  // senders tracked at once; the longest silent one makes room
    int32_t statusRate = 100;    // status replies a second, all senders together
    int32_t statusBurst = 200;
};

// A token bucket in thousandths of a request; full at its first use.
struct RequestBudget {
    int64_t milli = 0;
    int32_t last = 0;  // time of the last refill, ms (wraps)
    bool started = false;

    // Refills for the time since the last call, then takes one request if there is one.
    bool take(int32_t now, int32_t rate, int32_t burst);
};

class ConnectionlessServer {
public:
    struct Address {
        uint32_t ip = 0;
        uint16_t port = 0;
        bool operator==(const Address&) const = default;
    };
    struct Challenge {
        Address address;
        int32_t challenge = 0;
        int32_t time = 0;  // `now` when it was issued
        bool inUse = false;
    };
    struct ConnectRequest {
        Address address;
        std::string userinfo;
        int32_t qport = 0;
        int32_t challenge = 0;
    };

    ConnectionlessServer();

    // The challenge issued to that sender, 0 when there is none.
    int32_t challengeFor(Address address) const;
    // The reply to "getchallenge"; empty when no challenge could be drawn.
    std::string handleGetChallenge(Address address, const std::vector<std::string>& tokens);
    // The reply to one out-of-band text, none when it gets no answer. A connect whose
    // challenge checks out fills `*request` (when given).
    std::optional<std::string> handle(Address address, std::string_view text, ConnectRequest* request);

    ServerInfo info;
    int32_t now = 0;  // ms since the server's first poll, set before each packet
    std::vector<Challenge> challenges;  // always kChallengeSlots entries
    RequestLimits limits;
    std::unordered_map<uint32_t, RequestBudget> senders;  // by ip
    RequestBudget statusBudget;  // status replies of all senders

private:
    bool senderMayAsk(uint32_t ip);
};

std::string buildInfoResponse(const ServerInfo& info, std::string_view challenge);
std::string buildStatusResponse(const ServerInfo& info, std::string_view challenge);
// The rejection key of a connect for a game password: empty when the password is empty or
// "none" (any case) or the userinfo's password equals it exactly.
std::string gamePasswordRejection(std::string_view password, std::string_view userinfo);

}  // namespace tlm::net
