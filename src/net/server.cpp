/*
 * Runs the server's connection side: opening the UDP socket and sizing the client slots, answering
 * connectionless packets, admitting connecting clients and resetting occupied slots when a map
 * starts. Incoming out-of-band text goes first to the optional onOutOfBand hook, then to
 * ConnectionlessServer. An answer carrying a nonzero challenge stems from a connect request, which
 * connectClient turns into a slot or an error reply before the answer is sent. Each client's rate
 * and snapshot interval come from its userinfo, and environment variables switch playout, tracing
 * and LAN detection.
 */
#include "net/server.hpp"

#include "net/delta_cache.hpp"
#include "net/infostring.hpp"
#include "net/outofband.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tlm::net {

namespace {

bool envSet(const char* name) { return std::getenv(name) != nullptr; }

int32_t envNumber(const char* name) {
    const char* value = std::getenv(name);
    return value ? leadingInt(value) : 0;
}

}  // namespace

// Playout is on unless TLM_CMD_PLAIN is set; netTraceAny needs TLM_NET_TRACE set at all, netTrace
// a number above 1 in it.
Server::Server(ServerGame& game, uint32_t /*seed*/)
    : playoutEnabled(!envSet("TLM_CMD_PLAIN")),
      game(game),
      netTrace(envNumber("TLM_NET_TRACE") > 1),
      netTraceAny(envSet("TLM_NET_TRACE")) {}

Server::~Server() = default;

bool Server::open(uint16_t port) {
    clients.clear();
    // Every slot is reset to a default Client; a negative maxClients gives no slots.
    clients.resize(size_t(std::max(maxClients, 0)));
    connectionless.info.maxClients = maxClients;
    connectionless.limits = requestLimits;
    return socket.open(0, port);
}

uint16_t Server::openFirstFree(uint16_t port, int32_t count) {
    // With port 27960 and count 3 it tries 27960 to 27962, never reaching 65535, and returns the
    // port bound, or 0.
    for (int32_t i = 0; i < count && int32_t(port) + i < 65535; ++i) {
        if (open(static_cast<uint16_t>(port + i))) return socket.localPort();
    }
    return 0;
}

void Server::newMap(int32_t id) {
    serverId = id;
    baselinesCached = false;
    if (mapStarted) snapFlags ^= 4;
    mapStarted = true;
    for (Client& c : clients) {
        if (c.state == kSlotFree) continue;
        // Occupied slots stay but drop back to connected and lose the old map's delta, gamestate,
        // command and snapshot state.
        c.state = kSlotConnected;
        c.deltaMessage = -1;
        c.gamestateMessageNum = -1;
        c.lastUserCmdTime = 0;
        c.acceptRewind = false;
        c.playout.clear();
        c.lastPlayerState.clear();
        c.lastSnapshotTime = -1;
        for (SentSnapshot& f : c.frames) f = SentSnapshot{};
    }
}

void Server::sendOutOfBand(const NetAddress& to, std::string_view text) {
    const std::vector<uint8_t> bytes = makeOutOfBand(text);
    socket.sendTo(to, bytes.data(), int32_t(bytes.size()));
}

void Server::updatePing(Client& client) {
    client.ping = kUnknownPing;
    if (client.state != kSlotActive) return;
    int64_t total = 0;
    int64_t count = 0;
    // Acknowledgements after 40 and 60 ms give 50; with none, or when not active, the ping stays
    // kUnknownPing.
    for (const SentSnapshot& f : client.frames) {
        if (f.ackTime <= 0) continue;
        total += f.ackTime - f.sentTime;
        ++count;
    }
    if (count > 0) client.ping = static_cast<int32_t>(std::min<int64_t>(total / count, kUnknownPing));
}

void Server::applyUserinfo(Client& client) {
    const std::string rate = infoValueForKey(client.userinfo, "rate");
    // A LAN address gets 99999 unless limitLanRate is set.
    client.rate = rate.empty() ? 5000 : std::clamp(leadingInt(rate), 1000, 90000);
    if (isLanAddress(client.address) && !limitLanRate) client.rate = 99999;

    const std::string snaps = infoValueForKey(client.userinfo, "snaps");
    const int32_t asked = snaps.empty() ? 20 : leadingInt(snaps);
    // Over 30 snapshots a second are allowed only when frameMs times maxSnaps reaches 2000, e.g.
    // 50 and 40. Asking 20 gives snapshotMsec 50; asking 0 or less gives 1000.
    const bool subFrames = int64_t(frameMs) * maxSnaps >= 2000;
    client.subFrameSnapshots = subFrames && asked > 30;
    const int32_t cap = client.subFrameSnapshots ? maxSnaps : 30;
    const int32_t perSecond = asked < 1 ? 1 : std::max(std::min(asked, cap), 1);
    client.snapshotMsec = 1000 / perSecond;
}

void Server::handleOutOfBand(const NetAddress& from, const uint8_t* data, int32_t length, int64_t now) {
    const std::optional<std::string> text = parseOutOfBand(data, length);
    if (!text) return;
    connectionless.now = static_cast<int32_t>(static_cast<uint32_t>(now - startTime));
    if (onOutOfBand) {
        const std::optional<std::string> raw = outOfBandText(data, length);
        // A hook that returns true has consumed the packet and nothing else answers it.
        if (onOutOfBand(from, *text, *raw, now)) return;
    }
    connectionless.info.clients = static_cast<int32_t>(
        std::count_if(clients.begin(), clients.end(), [](const Client& c) { return c.state != kSlotFree; }));
    if (fillInfo) fillInfo(connectionless.info);

    ConnectionlessServer::ConnectRequest request;
    std::optional<std::string> answer = connectionless.handle({from.ip, from.port}, *text, &request);
    if (!answer) return;
    if (request.challenge != 0) connectClient(request, from, now, *answer);  // challenges are never 0
    sendOutOfBand(from, *answer);
}

void Server::connectClient(const ConnectionlessServer::ConnectRequest& request, const NetAddress& from, int64_t now,
                           std::string& answer) {
    // A datagram carries the qport in 16 bits: no packet could ever reach such a slot.
    if (request.qport < 0 || request.qport > 0xFFFF) {
        answer = "error\nEXE_CANNOTJOIN";
        return;
    }
    // The same ip and qport again: the client gets its old slot back.
    int32_t slot = -1;
    for (size_t i = 0; i < clients.size(); ++i) {
        const Client& c = clients[i];
        // A slot still waiting out reuseAfter also matches, and a match is taken even when the
        // address already holds its share.
        if ((c.state != kSlotFree || c.reuseAfter > now) && c.address.ip == from.ip && c.qport == request.qport) {
            slot = int32_t(i);
            game.clientDisconnect(slot);
            clients[i] = Client{};
            break;
        }
    }
    const auto held = std::count_if(clients.begin(), clients.end(), [&from](const Client& c) {
        return c.state != kSlotFree && c.address.ip == from.ip;
    });
    // One address may not hold more than its share of the slots.
    const bool addressFull = maxClientsPerAddress > 0 && held >= maxClientsPerAddress;
    if (slot < 0 && !addressFull) {
        const bool knowsPassword =
            !privatePassword.empty() && infoValueForKey(request.userinfo, "password") == privatePassword;
        // The first privateClients slots are kept for clients whose userinfo password matches a
        // non-empty privatePassword.
        for (size_t i = size_t(std::max(knowsPassword ? 0 : privateClients, 0)); i < clients.size(); ++i) {
            if (clients[i].state == kSlotFree && clients[i].reuseAfter <= now) {
                slot = int32_t(i);
                break;
            }
        }
    }
    // admitClient is asked even when no slot was found; a full server is reported ahead of its
    // rejection.
    const std::string rejection = admitClient ? admitClient(request.userinfo) : std::string();
    if (slot < 0) {
        answer = "error\nEXE_SERVERISFULL";
        return;
    }
    if (!rejection.empty()) {
        std::printf("Game rejected a connection: %s.\n", rejection.c_str());
        answer = "error\n" + rejection;
        return;
    }
    if (!game.clientConnect(slot, request.userinfo)) {
        answer = "error\nEXE_CANNOTJOIN";
        return;
    }
    Client& c = clients[size_t(slot)];
    c.state = kSlotConnected;
    c.address = from;
    c.qport = request.qport;
    c.challenge = request.challenge;
    c.userinfo = request.userinfo;
    c.lastReceiveTime = now;
    applyUserinfo(c);
    // The callback looks the address up by slot on each send, so it follows later changes to that
    // client's address.
    c.netchan = std::make_unique<Netchan>(NetSide::Server, request.qport, [this, slot](const uint8_t* bytes, int32_t n) {
        socket.sendTo(clients[size_t(slot)].address, bytes, n);
    });
}

bool isLanAddress(const NetAddress& address) {
    if (envSet("TLM_NET_WAN")) return false;
    const uint32_t ip = address.ip;
    // 10/8, 127/8, 169.254/16, 172.16/12 and 192.168/16; TLM_NET_WAN makes every address non-LAN.
    return (ip >> 24) == 10 || (ip >> 24) == 127 || (ip >> 16) == 0xA9FE || (ip >> 20) == 0xAC1 ||
           (ip >> 16) == 0xC0A8;
}

}  // namespace tlm::net
