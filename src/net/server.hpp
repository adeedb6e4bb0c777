#pragma once

// The game server: one UDP socket, a fixed table of client slots, the connectionless
// answers and handshake, and the game it serves. Driven entirely by its owner's calls.

#include "log/watchers_net.hpp"
#include "net/address.hpp"
#include "net/connectionless.hpp"
#include "net/line_limit.hpp"
#include "net/netchan.hpp"
#include "net/playout.hpp"
#include "net/server_game.hpp"
#include "net/udp.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::net {

struct Msg;
class DeltaCache;

// One snapshot sent to a client, kept until the client acknowledges it.
struct SentSnapshot {
    int32_t messageNum = -1;  // -1 when empty
    SnapshotView view;
    int64_t sentTime = 0;
    int64_t ackTime = -1;  // -1 until acknowledged
};

// Slot states.
constexpr int32_t kSlotFree = 0;
constexpr int32_t kSlotConnected = 1;
constexpr int32_t kSlotPrimed = 2;
constexpr int32_t kSlotActive = 3;

constexpr int32_t kUnknownPing = 999;

class Server {
public:
    // One client slot. Times are wall-clock ms unless noted as server time.
    struct Client {
        int32_t commandsSinceSnapshot = 0;
        int32_t packetsSinceSnapshot = 0;
        int32_t lastButtons = 0;
        int64_t fireReadTime = -1;
        bool fireHeld = false;
        int32_t state = kSlotFree;
        NetAddress address;
        int32_t qport = 0;
        int32_t challenge = 0;
        std::string userinfo;
        std::unique_ptr<Netchan> netchan;
        int64_t lastReceiveTime = 0;
        std::array<std::string, 128> reliableCommands;  // index = sequence & 127
        int32_t reliableSequence = 0;
        int32_t reliableAcknowledge = 0;
        int32_t lastClientCommand = 0;
        std::string lastClientCommandString;
        int32_t messageAcknowledge = 0;
        int32_t deltaMessage = -1;
        int32_t gamestateMessageNum = -1;
        int32_t lastUserCmdTime = 0;  // server time
        bool acceptRewind = false;
        CommandPlayout playout;
        std::vector<uint8_t> lastPlayerState;
        std::array<SentSnapshot, 32> frames;  // index = channel sequence & 31
        int64_t nextKeepaliveTime = 0;
        int32_t nextSnapshotTime = 0;  // server time
        int64_t nextReliableTime = 0;
        int64_t reuseAfter = 0;
        int32_t timeoutCount = 0;
        int32_t rate = 5000;
        int32_t snapshotMsec = 50;
        bool subFrameSnapshots = false;
        std::string dropReason;
        int32_t lastSnapshotTime = -1;  // server time
        int64_t lastSnapshotWall = 0;
        int32_t ping = kUnknownPing;
        LineLimit lines;  // warnings the client's messages cause
    };

    // `seed` is not read: challenges come from the system's random source, which no caller
    // can predict or repeat.
    Server(ServerGame& game, uint32_t seed);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Creates maxClients fresh slots and binds the socket to the port on all interfaces.
    bool open(uint16_t port);
    // open on port, port + 1, ... for at most `count` tries; the bound port, or 0.
    uint16_t openFirstFree(uint16_t port, int32_t count);
    // A new map run: every slot that is not free goes back to connected.
    void newMap(int32_t serverId);
    void sendOutOfBand(const NetAddress& to, std::string_view text);
    void updatePing(Client& client);
    // One datagram that starts with four 0xFF bytes.
    void handleOutOfBand(const NetAddress& from, const uint8_t* data, int32_t length, int64_t now);
    // Rate, snapshot spacing and sub-frames from the client's userinfo.
    void applyUserinfo(Client& client);

    // Queues a reliable command for the slot, or for every slot when it is negative.
    void sendServerCommand(int32_t slot, std::string_view text);
    // Every command the client has not acknowledged, as op 4 records.
    void writeServerCommands(int32_t slot, Msg& msg);
    // Frames, compresses, scrambles and sends one message; its length on the wire.
    int32_t transmit(int32_t slot, const Msg& msg);
    // One channel message from the client, positioned after the channel header.
    void parseClientMessage(int32_t slot, Msg& msg, int64_t now);
    void parseMove(int32_t slot, Msg& msg, bool delta, int64_t now);
    // Sends the final message, tells the game and frees the slot; nothing for a free slot.
    void dropClient(int32_t slot, std::string_view reason);
    void shutdown(std::string_view reason);

    void sendGamestate(int32_t slot);
    // offset < 0: the frame-boundary snapshot, else the sub-frame at offset ms. Returns
    // the length transmit sent.
    int32_t sendSnapshot(int32_t slot, int32_t offset);

    // One step of the server's life: packets, due frames, clocks, time-outs, snapshots.
    void poll(int64_t now, int32_t waitMs);
    // One channel datagram (not out-of-band) from `from`.
    void handlePacket(const NetAddress& from, const uint8_t* data, int32_t length, int64_t now);
    // Drains of the command play-out: the due commands of every active slot, or all.
    void runDueCommands(int64_t now);
    void flushCommands();
    // Server time that a message of `bytes` holds back the client's next snapshot.
    int32_t rateDelay(const Client& client, int32_t bytes) const;
    // How long a poll at `now` may wait for packets.
    int64_t pollWait(int64_t now, int32_t waitMs) const;

    // The host's first look at every out-of-band text (true: consumed). It also gets the
    // raw bytes after the four 0xFF bytes, before '%' became '.' and the first line was cut.
    std::function<bool(const NetAddress& from, const std::string& text, std::string_view raw, int64_t now)>
        onOutOfBand;
    std::function<void(ServerInfo&)> fillInfo;
    // A non-empty result is the rejection key of a connecting client.
    std::function<std::string(const std::string& userinfo)> admitClient;
    int32_t privateClients = 0;
    std::string privatePassword;  // empty: the private slots stay closed
    int32_t maxClients = 8;
    int32_t frameMs = 50;
    int32_t maxSnaps = 60;
    int32_t timeoutMs = 240000;
    int32_t reconnectDelayMs = 2000;
    bool limitLanRate = false;
    int32_t maxRate = 0;
    bool floodProtect = true;
    int32_t maxClientsPerAddress = 4;  // slots one ip may hold; 0: no limit
    RequestLimits requestLimits;  // answers to out-of-band requests, taken over by open
    bool playoutEnabled = true;
    int32_t checksumFeed = 0;
    int32_t serverId = 0;
    int32_t snapFlags = 4;
    bool mapStarted = false;
    ServerGame& game;
    log::ServerWatch watch;
    UdpSocket socket;
    ConnectionlessServer connectionless;
    std::vector<Client> clients;  // index = slot number
    std::map<int32_t, std::vector<uint8_t>> baselines;
    bool baselinesCached = false;
    int64_t pollTime = 0;
    bool netTrace = false;
    int64_t startTime = -1;
    int64_t nextFrameTime = 0;
    int32_t lastSubFrameTime = -1;
    int64_t rewindUntil = -1;
    int64_t minDrift = std::numeric_limits<int64_t>::max();
    // TLM_NET_TRACE set to any value at construction: the stale, hold and shot lines.
    bool netTraceAny = false;
    // Record deltas shared by the clients of one frame.
    std::unique_ptr<DeltaCache> deltaCache;

private:
    void connectClient(const ConnectionlessServer::ConnectRequest& request, const NetAddress& from, int64_t now,
                       std::string& answer);
    void sendKeepalive(int32_t slot, int64_t now);
    void serveSlot(int32_t slot, int64_t now, bool frameRan, int32_t offset);
    // Whether a datagram from a new port of the slot carries a header that checks out.
    bool plausibleFromNewPort(const Client& client, const uint8_t* data, int32_t length) const;
};

// A private network or loopback address; never while TLM_NET_WAN is set.
bool isLanAddress(const NetAddress& address);

}  // namespace tlm::net
