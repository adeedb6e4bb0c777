/*
 * Declares one class that keeps the whole connection state in public fields beside its methods.
 * ClientState gives the stages fixed integer values. Fixed-size arrays hold 128 reliable texts in
 * each direction, 32 snapshots and 512 user commands. The Netchan is reached through a unique_ptr,
 * so this header needs only forward declarations of Netchan and Msg. Copying is deleted, so a
 * GameClient can be referred to but never duplicated.
 */
#pragma once
// The client end of one connection to a game server: the handshake out of band, the net
// channel, reliable and user commands going out, and the gamestate, server commands and
// delta-coded snapshots coming in, with the server clock and the snapshot ring.
#include "net/address.hpp"
#include "net/client_clock.hpp"
#include "net/udp.hpp"
#include "net/usercmd.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::net {

struct Msg;
class Netchan;

// The reason key of a failure the client finds itself (a time-out, a lost socket).
inline constexpr const char* kOwnFailureKey = "EXE_DISCONNECTED_FROM_SERVER";

// The underlying values are spelled out, so code that stores or compares them as integers keeps
// its meaning if the entries are reordered.
enum class ClientState : int32_t { Disconnected = 0, Challenging = 1, Connecting = 2, Primed = 3, Active = 4 };

// "disconnected", "challenging", "connecting", "primed", "active"; "?" for anything else.
const char* clientStateName(ClientState state);

// A slot whose valid is false holds no snapshot. entities and clients are std::maps keyed by
// number, so walking them visits numbers in ascending order, each at most once.
struct ClientSnapshot {
    bool valid = false;
    int32_t messageNum = 0;
    int32_t serverTime = 0;
    int32_t snapFlags = 0;
    int64_t receivedAt = 0;
    std::vector<uint8_t> playerState;                   // kPlayerStateSize bytes
    std::map<int32_t, std::vector<uint8_t>> entities;  // kEntityStateSize bytes each
    std::map<int32_t, std::vector<uint8_t>> clients;   // kClientStateSize bytes each
};

class GameClient {
public:
    GameClient();
    // Defined out of line because destroying the unique_ptr<Netchan> needs Netchan to be complete,
    // and this header only forward-declares it.
    ~GameClient();
    GameClient(const GameClient&) = delete;
    GameClient& operator=(const GameClient&) = delete;

    // Connection.
    bool connect(const NetAddress& address, int64_t now);
    void poll(int64_t now, int32_t waitMs);
    void waitForHandshake(const std::function<int64_t()>& nowMs, int32_t waitMs, const std::function<void()>& idle);
    void disconnect();
    void handlePacket(const uint8_t* bytes, int32_t length, int64_t now);
    void fail(std::string_view text);
    void sendOob(std::string_view text);

    // Outgoing commands.
    void addReliableCommand(std::string_view text);
    void sendCommand(UserCmd command, int64_t now);
    void transmit(const std::vector<UserCmd>& commands, int64_t now);
    int32_t commandTime(int64_t now);
    std::vector<UserCmd> commandsAfter(int32_t serverTime) const;
    const UserCmd* lastCommand() const;
    bool adjustTimeDelta(int32_t serverTime, int32_t previousServerTime, int64_t now);

    // Incoming messages and snapshot queries.
    void parseServerMessage(Msg& msg, int64_t now);
    void parseGamestate(Msg& msg);
    void serverCommand(int32_t sequence, const std::string& text);
    void parseSnapshot(Msg& msg, int64_t now);
    bool interpolation(double renderTime, const ClientSnapshot** from, const ClientSnapshot** to,
                       float* fraction) const;
    std::vector<const ClientSnapshot*> snapshotsFrom(double serverTime) const;
    int32_t snapshotIntervalMs() const;

    std::string name = "player";
    int32_t snaps = 60;
    int32_t rate = 90000;
    std::string error;
    std::string errorKey;
    bool serverDisconnected = false;
    std::string password;
    int32_t timeoutMs = 10000;
    std::map<int32_t, std::string> configstrings;
    int32_t clientNum = -1;
    int32_t serverId = 0;
    int32_t checksumFeed = 0;
    std::map<int32_t, std::vector<uint8_t>> baselines;
    int32_t gamestateCount = 0;
    int32_t snapshotCount = 0;
    int32_t deltaSnapshotCount = 0;
    int32_t droppedSnapshotCount = 0;
    bool traceCommands = false;
    ClientState state = ClientState::Disconnected;
    UdpSocket socket;
    NetAddress server;
    std::unique_ptr<Netchan> netchan;
    int32_t challenge = 0;
    int32_t qport = 0;
    int64_t connectTime = 0;
    int64_t lastHandshakeSend = 0;
    int64_t lastTransmit = 0;
    int64_t lastPacketTime = 0;
    int32_t messageAcknowledge = 0;
    int32_t serverCommandSequence = 0;
    // This array holds the texts the server sent, and reliableCommands holds those the client
    // sends; each has 128 entries and sits beside the sequence counter of its own direction.
    std::array<std::string, 128> serverCommands;
    int32_t reliableSequence = 0;
    int32_t reliableAcknowledge = 0;
    std::array<std::string, 128> reliableCommands;
    std::vector<std::string> receivedCommands;
    std::string bigConfigstring;
    std::string disconnectReason;
    bool disconnectPending = false;
    // Exactly 32 slots, so at most 32 received snapshots are kept here at once; newest and
    // previous are held apart from them.
    std::array<ClientSnapshot, 32> snapshots;
    ClientSnapshot newest;
    ClientSnapshot previous;
    bool deltaValid = false;
    int64_t lastPoll = 0;
    bool pollStalled = false;
    int32_t packetAgeMs = 0;
    bool packetAgeKnown = false;
    ClientClock clock;
    // Fixed room for 512 user commands.
    std::array<UserCmd, 512> commands;
    int32_t commandSequence = 0;
    int32_t lastCommandTime = 0;
    int32_t firstCommand = 0;

private:
    void handshakeStep(int64_t now);
    void sendConnectRequest();
    void keepAlive(int64_t now);
};

}  // namespace tlm::net
