// The game client's connection: handshake, polling, channel packets and the ends of a
// connection; and its outgoing half: reliable commands, user commands and client messages.

#include "net/game_client.hpp"

#include "net/huffman.hpp"
#include "net/infostring.hpp"
#include "net/msg.hpp"
#include "net/netchan.hpp"
#include "net/outofband.hpp"
#include "net/scramble.hpp"
#include "net/tokenizer.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace tlm::net {

namespace {

// The ring sizes are used as masks (index & (size - 1)), so each must stay a power of two.
constexpr int32_t kClientReliableRing = 128;
constexpr int32_t kClientCommandRing = 512;
constexpr int32_t kClientDatagramsPerPoll = 4096;
constexpr int32_t kClientBodySize = 4096;
constexpr int32_t kClientPacketSize = 1400;
// The packet header is the server id byte plus two 4-byte longs: 1 + 4 + 4 = 9.
constexpr int32_t kClientPacketHeader = 9;
constexpr int32_t kClientMoveCommands = 32;
constexpr int32_t kClientRepeatWindowMs = 200;

enum ClientMessageOp { kClientMoveDeltaOp = 0, kClientMoveOp = 1, kClientCommandOp = 2, kClientEndOp = 3 };

// Buffers shared by every client of the process (one client poll at a time).
std::vector<uint8_t>& clientReceiveBuffer() {
    static std::vector<uint8_t> buffer = std::vector<uint8_t>(size_t(kMessageBufferSize));
    return buffer;
}

// handlePacket decompresses into this one while the receive buffer still holds the packet.
std::vector<uint8_t>& clientMessageBuffer() {
    static std::vector<uint8_t> buffer = std::vector<uint8_t>(size_t(kMessageBufferSize));
    return buffer;
}

// Four bytes from /dev/urandom, or std::random_device when the file cannot be opened or read; only
// the low 16 bits are kept, so the qport lies in 0..65535.
int32_t randomClientQport() {
    uint32_t value = 0;
    if (std::FILE* f = std::fopen("/dev/urandom", "rb")) {
        if (std::fread(&value, sizeof value, 1, f) != 1) value = std::random_device{}();
        std::fclose(f);
    } else {
        value = std::random_device{}();
    }
    return int32_t(value & 0xFFFF);
}

bool clientSocketOpen(const UdpSocket& socket) { return socket.fd >= 0 || socket.memoryPort != 0; }

// Out-of-band datagrams start with four 0xFF bytes; all others go to the channel.
bool isOobDatagram(const uint8_t* bytes, int32_t length) {
    return length >= 4 && bytes[0] == 0xFF && bytes[1] == 0xFF && bytes[2] == 0xFF && bytes[3] == 0xFF;
}

}  // namespace

const char* clientStateName(ClientState state) {
    switch (state) {
        case ClientState::Disconnected: return "disconnected";
        case ClientState::Challenging: return "challenging";
        case ClientState::Connecting: return "connecting";
        case ClientState::Primed: return "primed";
        case ClientState::Active: return "active";
    }
    // Reached only for a value outside the enum.
    return "?";
}

GameClient::GameClient() : clock(ClientClock::fromEnvironment()) {
    // TLM_SNAPS overrides the snaps value sent in the connect request; atoi makes non-numeric text
    // 0.
    if (const char* value = std::getenv("TLM_SNAPS")) snaps = std::atoi(value);
}

GameClient::~GameClient() = default;

bool GameClient::connect(const NetAddress& address, int64_t now) {
    server = address;
    error.clear();
    errorKey.clear();
    serverDisconnected = false;
    // An already open socket is reused; otherwise one is opened with port 0.
    if (!clientSocketOpen(socket) && !socket.open(0, 0)) {
        error = "cannot open a UDP socket";
        return false;
    }
    state = ClientState::Challenging;
    // Both times start now, so handshakeStep waits 3000 ms before repeating the getchallenge sent
    // here.
    connectTime = lastHandshakeSend = now;
    qport = randomClientQport();
    sendOob("getchallenge");
    return true;
}

void GameClient::sendOob(std::string_view text) {
    const std::vector<uint8_t> bytes = makeOutOfBand(text);
    socket.sendTo(server, bytes.data(), int32_t(bytes.size()));
}

void GameClient::fail(std::string_view text) {
    error = text;
    // A key already set from a server error reply in poll is kept; every other failure gets
    // kOwnFailureKey.
    if (errorKey.empty()) errorKey = kOwnFailureKey;
    state = ClientState::Disconnected;
    netchan.reset();
}

void GameClient::poll(int64_t now, int32_t waitMs) {
    if (state == ClientState::Disconnected) return;
    if (!clientSocketOpen(socket)) {
        fail("connection lost");
        return;
    }
    const bool handshaking = state == ClientState::Challenging || state == ClientState::Connecting;
    // handshakeStep fails after timeoutMs but runs only while no netchan exists; this check also
    // bounds Connecting once the netchan is up, at twice that.
    if (handshaking && now - connectTime > 2 * int64_t(timeoutMs)) {
        fail("connection timed out");
        return;
    }
    // A gap over 100 ms marks the poll as stalled; the gap also caps the packet age below, since a
    // packet cannot have waited longer than it, and the first poll allows up to 5000 ms.
    pollStalled = lastPoll != 0 && now - lastPoll > 100;
    const int64_t gapCap = lastPoll != 0 ? std::clamp<int64_t>(now - lastPoll, 0, 5000) : 5000;
    lastPoll = now;

    std::vector<uint8_t>& buffer = clientReceiveBuffer();
    for (int32_t i = 0; i < kClientDatagramsPerPoll; ++i) {
        NetAddress from;
        int64_t ageUs = 0;
        // Only the first receive waits waitMs; later ones only drain what has already arrived, at
        // most 4096 per poll.
        const int32_t length = socket.receive(buffer.data(), int32_t(buffer.size()), from, i == 0 ? waitMs : 0, &ageUs);
        if (length <= 0) break;
        packetAgeMs = int32_t(std::min<int64_t>(gapCap, ageUs / 1000));
        packetAgeKnown = ageUs > 0;
        // Datagrams from any other address are dropped.
        if (!(from == server)) continue;
        if (isOobDatagram(buffer.data(), length)) {
            const std::vector<std::string> tokens = tokenize(outOfBandText(buffer.data(), length).value_or(""));
            if (tokens.empty()) continue;
            if (state == ClientState::Connecting && tokens[0] == "connectResponse") {
                // The channel sends straight to the server; lastPacketTime starts here so the 4 *
                // timeoutMs check has a base.
                netchan = std::make_unique<Netchan>(NetSide::Client, qport, [this](const uint8_t* b, int32_t n) {
                    socket.sendTo(server, b, n);
                });
                lastPacketTime = now;
            } else if (state == ClientState::Challenging && tokens[0] == "challengeResponse" && tokens.size() > 1) {
                challenge = leadingInt(tokens[1]);
                state = ClientState::Connecting;
                // A send time of -3000 makes now - lastHandshakeSend at least 3000 for any now >=
                // 0, so the connect request goes out at the end of this same poll.
                lastHandshakeSend = -3000;
            } else if ((state == ClientState::Challenging || state == ClientState::Connecting) &&
                       tokens[0] == "error") {
                const std::string text = outOfBandText(buffer.data(), length).value_or("");
                const size_t newline = text.find('\n');
                // The key is what follows the first line feed, or else the text after its first
                // five characters; trailing line ends are cut.
                std::string key = newline != std::string::npos ? text.substr(newline + 1)
                                                               : (text.size() > 5 ? text.substr(5) : std::string());
                while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
                // Set before fail so fail keeps it instead of kOwnFailureKey.
                errorKey = key;
                fail(text);
                return;
            }
            continue;
        }
        // Channel packets before connectResponse have nowhere to go.
        if (!netchan) continue;
        lastPacketTime = now;
        handlePacket(buffer.data(), length, now);
        if (disconnectPending) {
            disconnectPending = false;
            fail(disconnectReason.empty() ? "disconnected by the server" : disconnectReason);
        }
        // handlePacket or a pending disconnect may have ended the connection; nothing more is read
        // then.
        if (state == ClientState::Disconnected) return;
    }

    // Handshake resends run only while there is no channel; after connectResponse the channel's
    // transmits carry the connection.
    if (state == ClientState::Challenging || (state == ClientState::Connecting && !netchan)) {
        handshakeStep(now);
        return;
    }
    if (!netchan) return;
    if (now - lastPacketTime > 4 * int64_t(timeoutMs)) {
        fail("server connection timed out");
        return;
    }
    // At most one send per 50 ms: while Connecting, a packet with no moves carries only pending
    // reliable commands; once Primed or Active, keepAlive sends a repeated command.
    if (now - lastTransmit >= 50) {
        if (state == ClientState::Connecting) {
            transmit({}, now);
        } else {
            keepAlive(now);
        }
    }
}

void GameClient::handshakeStep(int64_t now) {
    if (now - connectTime > timeoutMs) {
        fail("connection timed out");
        return;
    }
    // Challenges and connect requests repeat every 3000 ms until timeoutMs has passed since
    // connect.
    if (now - lastHandshakeSend < 3000) return;
    lastHandshakeSend = now;
    if (state == ClientState::Challenging) {
        sendOob("getchallenge");
    } else {
        sendConnectRequest();
    }
}

void GameClient::sendConnectRequest() {
    std::string info;
    infoSetValueForKey(info, "cl_anonymous", "0");
    infoSetValueForKey(info, "snaps", std::to_string(snaps));
    infoSetValueForKey(info, "rate", std::to_string(rate));
    infoSetValueForKey(info, "name", name);
    // The password key is sent only when one is set.
    if (!password.empty()) infoSetValueForKey(info, "password", password);
    infoSetValueForKey(info, "protocol", "118");
    infoSetValueForKey(info, "challenge", std::to_string(challenge));
    infoSetValueForKey(info, "qport", std::to_string(qport));
    sendOob("connect \"" + info + "\"");
}

void GameClient::waitForHandshake(const std::function<int64_t()>& nowMs, int32_t waitMs,
                                  const std::function<void()>& idle) {
    // Returns only once poll leaves the handshake states, by connecting or by fail on timeout or
    // an error reply.
    while (state == ClientState::Challenging || state == ClientState::Connecting) {
        poll(nowMs(), waitMs);
        if (idle) idle();
    }
}

void GameClient::disconnect() {
    if (netchan && (state == ClientState::Primed || state == ClientState::Active)) {
        addReliableCommand("disconnect");
        // Three packets carrying the pending reliable commands, disconnect among them, with
        // lastTransmit unchanged; if the reliable ring was full, fail has already dropped netchan
        // and none go out.
        for (int i = 0; i < 3; ++i) transmit({}, lastTransmit);
    }
    state = ClientState::Disconnected;
    netchan.reset();
}

void GameClient::handlePacket(const uint8_t* bytes, int32_t length, int64_t now) {
    if (!netchan || length < 0 || length > kMessageBufferSize) return;
    std::vector<uint8_t>& buffer = clientReceiveBuffer();
    // poll hands in the receive buffer itself; bytes from elsewhere are copied into it first,
    // which is why lengths past kMessageBufferSize were refused above.
    if (bytes != buffer.data()) std::copy(bytes, bytes + length, buffer.begin());
    Msg msg = Msg::reader(buffer.data(), length);
    msg.maxSize = int32_t(buffer.size());
    if (!netchan->process(msg)) return;
    messageAcknowledge = netchan->incomingSequence;
    if (msg.curSize - msg.readCount < 4) return;
    const int32_t acknowledge = msg.readLong();
    // Only an acknowledgement past the current one and not beyond what was sent moves
    // reliableAcknowledge; the raw value still picks the descramble command below.
    if (acknowledge > reliableAcknowledge && acknowledge <= reliableSequence) reliableAcknowledge = acknowledge;
    uint8_t* body = msg.data + msg.readCount;
    const int32_t remaining = msg.curSize - msg.readCount;
    // Descrambling uses the low byte of challenge ^ incoming sequence and the reliable command in
    // the acknowledged slot.
    const auto key = uint8_t(uint32_t(challenge) ^ uint32_t(messageAcknowledge));
    scramble(body, remaining, key, reliableCommands[size_t(acknowledge & (kClientReliableRing - 1))]);
    std::vector<uint8_t>& plain = clientMessageBuffer();
    const int32_t n = Huffman::protocol().decompress(body, remaining, plain.data(), int32_t(plain.size()));
    // The message covers only the n bytes decompress produced.
    Msg message = Msg::reader(plain.data(), n);
    parseServerMessage(message, now);
}

void GameClient::addReliableCommand(std::string_view text) {
    // The ring holds 128 commands the server has not acknowledged; one more would
    // overwrite a command it has not read.
    if (int64_t(reliableSequence) - reliableAcknowledge >= kClientReliableRing) {
        fail("reliable command overflow");
        return;
    }
    // Pre-incremented: the newest command sits at reliableSequence, and transmit reads
    // reliableAcknowledge + 1 up to it.
    reliableSequence += 1;
    reliableCommands[size_t(reliableSequence & (kClientReliableRing - 1))] = text;
}

int32_t GameClient::commandTime(int64_t now) {
    // Without a valid snapshot the clock's last time is reused.
    return newest.valid ? clock.time(now, newest.serverTime) : clock.lastTime;
}

void GameClient::sendCommand(UserCmd command, int64_t now) {
    if (state != ClientState::Primed && state != ClientState::Active) return;
    // A command never goes out earlier than the one before; its time is raised to lastCommandTime.
    if (serverTimeDelta(command.serverTime, lastCommandTime) < 0) command.serverTime = lastCommandTime;
    lastCommandTime = command.serverTime;
    const int32_t k = commandSequence;
    commands[size_t(k & (kClientCommandRing - 1))] = command;
    commandSequence = k + 1;
    // The repeats go back from the new command while the times fall: commands from before a
    // clock jump back lie later than the new one and are not repeated.
    int32_t from = k;
    int32_t after = command.serverTime;
    // At most 31 older commands, none before firstCommand, so a packet holds 32 at most. Example:
    // a new command at 1000 after 980, 960 and 700 sends 960, 980, 1000, stopping at 700, which is
    // 300 ms older.
    for (int32_t i = k - 1; i >= std::max(firstCommand, k - (kClientMoveCommands - 1)); --i) {
        const int32_t time = commands[size_t(i & (kClientCommandRing - 1))].serverTime;
        if (serverTimeDelta(time, after) > 0 || serverTimeDelta(time, command.serverTime) < -kClientRepeatWindowMs) break;
        from = i;
        after = time;
    }
    std::vector<UserCmd> list;
    for (int32_t i = from; i <= k; ++i) list.push_back(commands[size_t(i & (kClientCommandRing - 1))]);
    transmit(list, now);
}

void GameClient::keepAlive(int64_t now) {
    const UserCmd* last = lastCommand();
    // The last command's other fields are repeated with the moves zeroed; with none yet, a default
    // UserCmd.
    UserCmd command = last ? *last : UserCmd{};
    command.serverTime = commandTime(now);
    command.forwardMove = 0;
    command.rightMove = 0;
    sendCommand(command, now);
}

std::vector<UserCmd> GameClient::commandsAfter(int32_t serverTime) const {
    std::vector<UserCmd> out;
    // The ring keeps only the newest 512, so older indices are skipped even past firstCommand;
    // only strictly later times are returned.
    for (int32_t i = std::max(firstCommand, commandSequence - kClientCommandRing); i < commandSequence; ++i) {
        const UserCmd& c = commands[size_t(i & (kClientCommandRing - 1))];
        if (serverTimeDelta(c.serverTime, serverTime) > 0) out.push_back(c);
    }
    return out;
}

const UserCmd* GameClient::lastCommand() const {
    // Null when nothing was sent since firstCommand.
    if (commandSequence <= firstCommand) return nullptr;
    return &commands[size_t((commandSequence - 1) & (kClientCommandRing - 1))];
}

void GameClient::transmit(const std::vector<UserCmd>& list, int64_t now) {
    if (!netchan) return;
    lastTransmit = now;
    // Without commands, or before Primed, the packet carries only reliable commands.
    const bool moves = !list.empty() && (state == ClientState::Primed || state == ClientState::Active);
    const std::string& lastServerCommand = serverCommands[size_t(serverCommandSequence & (kClientReliableRing - 1))];
    std::array<uint8_t, kClientBodySize> body;
    std::array<uint8_t, kClientPacketSize> packet;
    // Reliable commands go oldest first while the message stays whole; the rest wait.
    const int32_t pending = int32_t(std::max<int64_t>(0, int64_t(reliableSequence) - reliableAcknowledge));
    // Each pass rebuilds the body with one reliable command fewer, starting from all
    // unacknowledged ones, until the compressed body fits the packet.
    for (int32_t count = pending;; --count) {
        Msg b = Msg::writer(body.data(), kClientBodySize);
        for (int32_t i = 1; i <= count; ++i) {
            const int32_t n = reliableAcknowledge + i;
            b.writeBits(kClientCommandOp, 3);
            b.writeLong(n);
            b.writeString(reliableCommands[size_t(n & (kClientReliableRing - 1))]);
        }
        if (moves) {
            b.writeBits(deltaValid ? kClientMoveDeltaOp : kClientMoveOp, 3);
            b.writeByte(int(list.size()));
            // Commands are keyed by the checksum feed, the incoming sequence and a hash of the
            // last server command; each is written as a delta from the one before, the first from
            // the newest snapshot's player state.
            const uint32_t key = uint32_t(checksumFeed) ^ uint32_t(messageAcknowledge) ^
                                 uint32_t(commandHashKey(lastServerCommand, 32));
            UserCmd before = newest.valid && !newest.playerState.empty() ? usercmdBase(newest.playerState.data())
                                                                         : UserCmd{};
            for (const UserCmd& c : list) {
                writeDeltaUsercmd(b, key, before, c);
                before = c;
            }
        }
        b.writeBits(kClientEndOp, 3);
        Msg p = Msg::writer(packet.data(), kClientPacketSize);
        p.writeByte(serverId);
        p.writeLong(messageAcknowledge);
        p.writeLong(serverCommandSequence);
        const int32_t capacity = kClientPacketSize - kClientPacketHeader;
        // An overflowed body counts as too large, so it drops a command just like a body that
        // compresses past capacity.
        const int32_t packed =
            b.overflowed ? capacity
                         : Huffman::protocol().compress(body.data(), b.curSize, packet.data() + kClientPacketHeader, capacity);
        if (packed >= capacity && count > 0) continue;
        if (packed >= capacity) return;  // not even the moves fit: nothing goes out cut
        const auto scrambleKey =
            uint8_t(uint32_t(challenge) ^ uint32_t(serverId) ^ uint32_t(messageAcknowledge));
        // Only the compressed body is scrambled, with the last server command and a key mixing
        // challenge, serverId and the incoming sequence; the header stays plain.
        scramble(packet.data() + kClientPacketHeader, packed, scrambleKey, lastServerCommand);
        netchan->transmit(packet.data(), kClientPacketHeader + packed);
        return;
    }
}

bool GameClient::adjustTimeDelta(int32_t serverTime, int32_t previousServerTime, int64_t now) {
    return ClientClock::adjust(clock.offset, clock.extrapolated, clock.lastTime, serverTime, previousServerTime, now);
}

}  // namespace tlm::net
