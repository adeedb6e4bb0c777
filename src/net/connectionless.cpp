/*
 * Answers out-of-band texts from senders that hold no slot. handle tokenizes the text and ignores
 * all but four commands. Each sender ip is charged against its own token bucket, and status
 * replies also against one bucket shared by all senders. It then builds an info or status reply,
 * hands out a challenge from a fixed table, or checks a connect's protocol and challenge. The
 * `now` field has to be set before each call, because challenge ages and budget refills are
 * measured from it.
 */
#include "net/connectionless.hpp"

#include "net/infostring.hpp"
#include "net/tokenizer.hpp"
#include "util/ascii.hpp"

#include <sys/random.h>

#include <algorithm>

namespace tlm::net {

namespace {

// Age of a time stamp in ms; times wrap in 32 bits.
uint32_t ageOf(int32_t now, int32_t then) { return uint32_t(now) - uint32_t(then); }

// A challenge from the system's random source: any int32 but 0; 0 when the source fails.
int32_t drawChallenge() {
    // A zero draw is retried, up to 8 times, because 0 means that there is no challenge.
    for (int tries = 0; tries < 8; ++tries) {
        uint32_t bits = 0;
        if (getentropy(&bits, sizeof bits) != 0) return 0;
        if (bits != 0) return static_cast<int32_t>(bits);
    }
    return 0;
}

// One character '0' + value, so 3 gives "3".
std::string digit(uint8_t value) { return std::string(1, static_cast<char>('0' + value)); }

void setInt(std::string& info, std::string_view key, int32_t value) {
    infoSetValueForKey(info, key, std::to_string(value));
}

// A player name that can add no row to a browser's list and no line to a log.
std::string statusName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        const auto b = static_cast<unsigned char>(c);
        // Quotes, control bytes and DEL are dropped, so the quoted name can neither close early
        // nor start a new line.
        if (c != '"' && b >= 0x20 && b != 0x7F) out.push_back(c);
    }
    return out;
}

}  // namespace

bool RequestBudget::take(int32_t now, int32_t rate, int32_t burst) {
    constexpr int64_t kOne = 1000;
    // Tokens are counted in thousandths of a request, and the cap is burst requests.
    const int64_t cap = std::max<int64_t>(burst, 0) * kOne;
    if (started) {
        // The elapsed time is capped at one hour, which bounds the product. Milliseconds times a
        // per-second rate give thousandths: 250 ms at rate 10 adds 2500, that is 2.5 requests.
        const int64_t elapsed = std::min<int64_t>(ageOf(now, last), 3'600'000);
        milli = std::min(milli + elapsed * std::max(rate, 0), cap);
    } else {
        milli = cap;
        started = true;
    }
    last = now;
    // Below one whole request the call is refused and nothing is taken.
    if (milli < kOne) return false;
    milli -= kOne;
    return true;
}

ConnectionlessServer::ConnectionlessServer() : challenges(kChallengeSlots) {}

int32_t ConnectionlessServer::challengeFor(Address address) const {
    for (const Challenge& c : challenges) {
        if (c.inUse && c.address == address) return c.challenge;
    }
    return 0;
}

std::string ConnectionlessServer::handleGetChallenge(Address address, const std::vector<std::string>&) {
    Challenge* entry = nullptr;
    for (Challenge& c : challenges) {
        if (c.inUse && c.address == address) {
            // A sender that still holds a fresh challenge gets the same one again, so repeated
            // requests take no new slot.
            if (ageOf(now, c.time) <= uint32_t(kChallengeLifetimeMs)) return "challengeResponse " + std::to_string(c.challenge);
            entry = &c;  // expired: the same entry gets a new challenge
            break;
        }
    }
    if (!entry) {
        // A free entry is used first; otherwise the entry with the oldest challenge is
        // overwritten.
        const auto freeEntry = std::find_if(challenges.begin(), challenges.end(), [](const Challenge& c) { return !c.inUse; });
        if (freeEntry != challenges.end()) {
            entry = &*freeEntry;
        } else {
            entry = &*std::max_element(challenges.begin(), challenges.end(), [this](const Challenge& a, const Challenge& b) {
                return ageOf(now, a.time) < ageOf(now, b.time);
            });
        }
    }
    const int32_t challenge = drawChallenge();
    // When no challenge can be drawn, nothing is stored and the empty reply leads handle to send
    // none.
    if (challenge == 0) return {};
    *entry = Challenge{address, challenge, now, true};
    return "challengeResponse " + std::to_string(challenge);
}

bool ConnectionlessServer::senderMayAsk(uint32_t ip) {
    auto it = senders.find(ip);
    if (it == senders.end()) {
        if (limits.senderSlots < 1) return false;
        // When the table is full, the sender silent the longest is evicted to make room.
        if (senders.size() >= size_t(limits.senderSlots)) {
            senders.erase(std::max_element(senders.begin(), senders.end(), [this](const auto& a, const auto& b) {
                return ageOf(now, a.second.last) < ageOf(now, b.second.last);
            }));
        }
        it = senders.emplace(ip, RequestBudget{}).first;
    }
    return it->second.take(now, limits.senderRate, limits.senderBurst);
}

std::optional<std::string> ConnectionlessServer::handle(Address address, std::string_view text, ConnectRequest* request) {
    const std::vector<std::string> tokens = tokenize(text);
    if (tokens.empty()) return std::nullopt;
    const std::string& command = tokens[0];
    // Other texts return before any budget is charged, so they cost the sender nothing.
    if (command != "getinfo" && command != "getstatus" && command != "getchallenge" && command != "connect") {
        return std::nullopt;
    }
    if (!senderMayAsk(address.ip)) return std::nullopt;
    const std::string argument = tokens.size() > 1 ? tokens[1] : std::string();

    if (command == "getinfo") return buildInfoResponse(info, argument);
    if (command == "getstatus") {
        // A status reply must pass both the sender's budget and the shared one.
        if (!statusBudget.take(now, limits.statusRate, limits.statusBurst)) return std::nullopt;
        return buildStatusResponse(info, argument);
    }
    if (command == "getchallenge") {
        std::string reply = handleGetChallenge(address, tokens);
        if (reply.empty()) return std::nullopt;
        return reply;
    }

    // connect: the argument is the client's userinfo.
    if (infoIntForKey(argument, "protocol") != kProtocolVersion) {
        return std::string("error\nEXE_SERVER_IS_DIFFERENT_VER\x15" "1.3\n");
    }
    const int32_t challenge = infoIntForKey(argument, "challenge");
    // The challenge must be in use for the same ip and port, and still be within its lifetime.
    const bool known = std::any_of(challenges.begin(), challenges.end(), [&](const Challenge& c) {
        return c.inUse && c.address == address && c.challenge == challenge &&
               ageOf(now, c.time) <= uint32_t(kChallengeLifetimeMs);
    });
    if (!known) return std::string("error\nEXE_BAD_CHALLENGE");
    // The request is filled only when the connect is accepted.
    if (request) *request = ConnectRequest{address, argument, infoIntForKey(argument, "qport"), challenge};
    return std::string("connectResponse");
}

std::string buildInfoResponse(const ServerInfo& info, std::string_view challenge) {
    std::string s;
    infoSetValueForKey(s, "challenge", challenge);
    setInt(s, "protocol", kProtocolVersion);
    infoSetValueForKey(s, "hostname", info.hostname);
    infoSetValueForKey(s, "mapname", info.mapname);
    // Optional keys are left out while zero or false; hw is always sent as 1.
    if (info.clients != 0) setInt(s, "clients", info.clients);
    if (info.maxClients > 0) setInt(s, "sv_maxclients", info.maxClients);
    infoSetValueForKey(s, "gametype", info.gametype);
    if (info.pure) infoSetValueForKey(s, "pure", "1");
    if (info.minPing != 0) setInt(s, "minPing", info.minPing);
    if (info.maxPing != 0) setInt(s, "maxPing", info.maxPing);
    if (!info.game.empty()) infoSetValueForKey(s, "game", info.game);
    if (info.allowAnonymous) infoSetValueForKey(s, "sv_allowAnonymous", "1");
    if (info.consoleDisabled) infoSetValueForKey(s, "con_disabled", "1");
    if (info.password) infoSetValueForKey(s, "pswrd", "1");
    if (info.friendlyFire != 0) setInt(s, "ff", info.friendlyFire);
    if (info.killcam != 0) setInt(s, "kc", info.killcam);
    infoSetValueForKey(s, "hw", "1");
    infoSetValueForKey(s, "mod", digit(info.mod));
    infoSetValueForKey(s, "voice", digit(info.voice));
    return "infoResponse\n" + s;
}

std::string buildStatusResponse(const ServerInfo& info, std::string_view challenge) {
    std::string s = "statusResponse\n";
    std::string pairs;
    for (const auto& [key, value] : info.cvars) infoSetValueForKey(pairs, key, value);
    infoSetValueForKey(pairs, "challenge", challenge);
    infoSetValueForKey(pairs, "pswrd", info.password ? "1" : "0");
    infoSetValueForKey(pairs, "mod", digit(info.mod));
    s += pairs;
    s += '\n';
    // Whole player lines while the datagram fits what a browser reads at once.
    constexpr size_t kMarker = 4;
    for (const PlayerStatus& p : info.players) {
        const std::string line =
            std::to_string(p.score) + ' ' + std::to_string(p.ping) + " \"" + statusName(p.name) + "\"\n";
        // The first line that would not fit ends the list, so later players are left out even when
        // their lines are shorter.
        if (kMarker + s.size() + line.size() > kStatusDatagramLimit) break;
        s += line;
    }
    return s;
}

std::string gamePasswordRejection(std::string_view password, std::string_view userinfo) {
    if (password.empty() || util::equalsIgnoreAsciiCase(password, "none")) return {};
    if (infoValueForKey(userinfo, "password") == password) return {};
    return "GAME_INVALIDPASSWORD";
}

}  // namespace tlm::net
