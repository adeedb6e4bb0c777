// The game server's reliable commands, the framing of its messages and the reading of
// client messages: client commands with flood protection, moves and dropping a client.

#include "log/events.hpp"
#include "log/trace.hpp"
#include "net/huffman.hpp"
#include "net/msg.hpp"
#include "net/netfield.hpp"
#include "net/scramble.hpp"
#include "net/server.hpp"
#include "net/server_ops.hpp"
#include "net/tokenizer.hpp"

#include <cstdio>
#include <vector>

namespace tlm::net {

namespace {

// The size of Client::reliableCommands; sequence numbers are masked with 127 to find their entry.
constexpr int32_t kCommandRing = 128;
constexpr int32_t kDropMessageSize = 2048;
constexpr int32_t kMaxMoveCommands = 32;

// Ops are read as 3-bit fields, so the values 4 to 7 count as bad command bytes.
enum ClientOp { kClientMoveDelta = 0, kClientMove = 1, kClientCommand = 2, kClientEnd = 3 };

// Server times wrap in 32 bits: the signed distance from b to a.
int32_t commandTimeAfter(int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) - uint32_t(b)); }

bool startsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

// Buffers shared by every server of the process (one poll at a time).
std::vector<uint8_t>& framedBuffer() {
    // Static buffers, so nothing may use them again until the current transmit or parse is done
    // with them.
    static std::vector<uint8_t> buffer = std::vector<uint8_t>(size_t(kMessageBufferSize));
    return buffer;
}

std::vector<uint8_t>& clientBodyBuffer() {
    static std::vector<uint8_t> buffer = std::vector<uint8_t>(size_t(kMessageBufferSize));
    return buffer;
}

}  // namespace

void Server::sendServerCommand(int32_t slot, std::string_view text) {
    // A slot past the table is ignored; a negative slot reaches every slot that is not free.
    if (slot >= int32_t(clients.size())) return;
    for (size_t i = 0; i < clients.size(); ++i) {
        if (slot >= 0 && int32_t(i) != slot) continue;
        Client& c = clients[i];
        if (c.state == kSlotFree) continue;
        c.reliableSequence = static_cast<int32_t>(uint32_t(c.reliableSequence) + 1);
        std::string& entry = c.reliableCommands[size_t(c.reliableSequence & (kCommandRing - 1))];
        // At 129 commands past the acknowledge, this entry would overwrite the oldest
        // unacknowledged one. Instead the client gets an out-of-band "disconnect", and the entry
        // holds the overflow notice in place of the text.
        if (int64_t(c.reliableSequence) - c.reliableAcknowledge == kCommandRing + 1) {
            sendOutOfBand(c.address, "disconnect");
            if (c.dropReason.empty()) c.dropReason = "EXE_SERVERCOMMANDOVERFLOW";
            entry = "w \"EXE_SERVERCOMMANDOVERFLOW\"";
        } else {
            entry = text;
        }
    }
}

void Server::writeServerCommands(int32_t slot, Msg& msg) {
    const Client& c = clients[size_t(slot)];
    // Every command from acknowledge + 1 to the newest is written, none when both are equal. The
    // 64-bit counter keeps `++n` from overflowing at the top of the int32 range.
    for (int64_t n = int64_t(c.reliableAcknowledge) + 1; n <= c.reliableSequence; ++n) {
        msg.writeByte(server_op::kServerCommand);
        msg.writeLong(static_cast<int32_t>(n));
        msg.writeString(c.reliableCommands[size_t(n & (kCommandRing - 1))]);
    }
}

int32_t Server::transmit(int32_t slot, const Msg& msg) {
    Client& c = clients[size_t(slot)];
    if (!c.netchan) return 0;
    std::vector<uint8_t>& out = framedBuffer();
    Msg head = Msg::writer(out.data(), 4);
    // The 4-byte header carries the last client command number and stays unscrambled. Only the
    // Huffman-compressed body after it is scrambled, keyed by the low byte of challenge XOR
    // outgoing sequence and by the last client command text.
    head.writeLong(c.lastClientCommand);
    const int32_t packed =
        Huffman::protocol().compress(msg.data, msg.curSize, out.data() + 4, kMaxMessageLength - 4);
    const auto key = static_cast<uint8_t>(uint32_t(c.challenge) ^ uint32_t(c.netchan->outgoingSequence));
    scramble(out.data() + 4, packed, key, c.lastClientCommandString);
    c.netchan->transmit(out.data(), packed + 4);
    while (c.netchan->unsentFragments) c.netchan->transmitNextFragment();
    return packed + 4;
}

void Server::parseClientMessage(int32_t slot, Msg& msg, int64_t now) {
    if (slot < 0 || slot >= int32_t(clients.size())) return;
    Client& c = clients[size_t(slot)];
    const int32_t id = msg.readByte();
    const int32_t messageAck = msg.readLong();
    // An acknowledge of a message never sent would ask for gamestates nobody lost.
    if (msg.overflowed || (c.netchan && messageAck >= c.netchan->outgoingSequence)) return;
    c.messageAcknowledge = messageAck;
    const int32_t reliableAck = msg.readLong();
    // An acknowledge beyond the newest queued command would count unsent commands as received.
    if (msg.overflowed || reliableAck < 0 || int64_t(c.reliableSequence) - reliableAck > kCommandRing - 1 ||
        reliableAck > c.reliableSequence) {
        return;
    }
    c.reliableAcknowledge = reliableAck;
    SentSnapshot& acked = c.frames[size_t(c.messageAcknowledge & 31)];
    // An empty entry (number -1) is never acknowledged.
    if (acked.messageNum >= 0 && acked.messageNum == c.messageAcknowledge) acked.ackTime = now;

    // With a stale server id or a slot still connected, the rest of the message is ignored. The
    // gamestate is sent again only when the client acknowledged a message newer than the last
    // gamestate, which means it lost that gamestate.
    if (id != serverId || c.state == kSlotConnected) {
        if (c.gamestateMessageNum < c.messageAcknowledge) sendGamestate(slot);
        return;
    }

    const int32_t remaining = msg.curSize - msg.readCount;
    if (remaining <= 0) return;
    uint8_t* body = msg.data + msg.readCount;
    // The body is unscrambled with the low byte of id XOR challenge XOR message acknowledge, plus
    // the reliable command at the acknowledged sequence, the one both sides hold.
    const auto key = static_cast<uint8_t>(uint32_t(id) ^ uint32_t(c.challenge) ^ uint32_t(c.messageAcknowledge));
    scramble(body, remaining, key, c.reliableCommands[size_t(reliableAck & (kCommandRing - 1))]);
    std::vector<uint8_t>& plain = clientBodyBuffer();
    const int32_t length = Huffman::protocol().decompress(body, remaining, plain.data(), int32_t(plain.size()));
    Msg ops = Msg::reader(plain.data(), length);

    for (;;) {
        const int32_t op = ops.readBits(3);
        if (ops.overflowed || op == kClientEnd) return;
        if (op == kClientMoveDelta || op == kClientMove) {
            parseMove(slot, ops, op == kClientMoveDelta, now);
            // parseMove can drop the client, for example through clientBegin or clientThink, and
            // then the rest of the message must not run.
            if (c.state == kSlotFree) return;
            continue;
        }
        if (op != kClientCommand) {
            if (c.lines.allow(now)) {
                printLeftOut(stderr, slot, c.lines);
                std::fprintf(stderr, "WARNING: bad command byte %i for client %i\n", op, slot);
            }
            return;
        }
        const int32_t sequence = ops.readLong();
        const std::string text = ops.readString();
        if (ops.overflowed) return;
        // Repeats of commands already taken are skipped; a gap means commands were lost, and the
        // client is dropped.
        if (sequence <= c.lastClientCommand) continue;  // already taken
        if (int64_t(sequence) > int64_t(c.lastClientCommand) + 1) {
            dropClient(slot, "EXE_LOSTRELIABLECOMMANDS");
            return;
        }
        // "team", "score" and "mr" commands neither wait for nor restart the 800 ms flood timer.
        const bool counts = !startsWith(text, "team ") && !startsWith(text, "score ") && !startsWith(text, "mr ");
        // Every slot past the handshake counts, whether or not it has begun to play.
        const bool passed = !floodProtect || !counts || now >= c.nextReliableTime;
        // Every counted command restarts the timer, even a blocked one, so commands kept closer
        // than 800 ms apart all stay blocked. Blocked commands still advance the sequence and
        // update userinfo.
        if (counts) c.nextReliableTime = now + 800;
        c.lastClientCommand = sequence;
        c.lastClientCommandString = text;
        if (text == "disconnect") {
            dropClient(slot, "EXE_DISCONNECTED");
            return;
        }
        if (startsWith(text, "userinfo ")) {
            const std::vector<std::string> tokens = tokenize(text);
            if (tokens.size() >= 2) {
                c.userinfo = tokens[1];
                applyUserinfo(c);
            }
        }
        if (passed) game.clientCommand(slot, text);
    }
}

void Server::parseMove(int32_t slot, Msg& msg, bool delta, int64_t now) {
    Client& c = clients[size_t(slot)];
    // The delta base is set before the count is checked, so even a refused move changes it.
    c.deltaMessage = delta ? c.messageAcknowledge : -1;
    const int32_t count = msg.readByte();
    if (count < 1 || count > kMaxMoveCommands) return;

    UserCmd commands[kMaxMoveCommands];
    const uint32_t key = uint32_t(checksumFeed) ^ uint32_t(c.messageAcknowledge) ^
                         uint32_t(commandHashKey(c.reliableCommands[size_t(c.reliableAcknowledge & (kCommandRing - 1))], 32));
    // The first command is read as a delta from the command held in the last player state, or from
    // an all-zero command when there is none yet.
    UserCmd previous = c.lastPlayerState.size() >= size_t(kPlayerStateSize) ? usercmdBase(c.lastPlayerState.data())
                                                                            : UserCmd{};
    for (int32_t i = 0; i < count; ++i) {
        readDeltaUsercmd(msg, key, previous, commands[i]);
        previous = commands[i];
    }
    // One overflow throws away the whole batch, and no command of it runs.
    if (msg.overflowed) return;

    // The first good move after priming activates the slot; clientBegin may drop the client, which
    // ends the move.
    if (c.state == kSlotPrimed) {
        c.state = kSlotActive;
        c.deltaMessage = -1;
        game.clientBegin(slot);
        if (c.state != kSlotActive) return;
    }

    const int32_t newest = commands[count - 1].serverTime;
    CommandPlayout& playout = c.playout;
    // Playout timing is sampled only when the packet is read within 30 ms of the poll time, with
    // the newest command time shifted by baseTime minus now.
    if (playoutEnabled && pollTime > 0 && now - pollTime <= 30) {
        if (playout.baseTime < 0) playout.baseTime = now;
        playout.window.add(now, static_cast<int32_t>(uint32_t(newest) + uint32_t(playout.baseTime) - uint32_t(now)));
    }
    // Once playout holds, queues or has a valid jitter estimate, commands go to the queue instead
    // of straight to the game.
    const bool queued = playoutEnabled && (playout.hold > 0 || !playout.queue.empty() || playout.jitterValid);
    ++c.packetsSinceSnapshot;

    // A client whose clock went back still repeats commands from before the jump: only the run
    // of commands whose times do not fall, up to the last one, is new; the older ones ran before.
    int32_t first = count - 1;
    while (first > 0 && commandTimeAfter(commands[first - 1].serverTime, commands[first].serverTime) <= 0) --first;
    for (int32_t i = first; i < count; ++i) {
        const UserCmd& command = commands[i];
        if (commandTimeAfter(command.serverTime, c.lastUserCmdTime) <= 0) {
            const int32_t behind = commandTimeAfter(c.lastUserCmdTime, command.serverTime);
            if (netTraceAny && behind > 60 && i == count - 1) {
                log::tracef("net", "NETTRACE stale slot=%d cmd=%d last=%d\n", slot, command.serverTime,
                            c.lastUserCmdTime);
            }
            // A command not newer than the last one is skipped, unless a rewind is accepted and it
            // is at least 401 ms behind; that accepts the jump once and clears the flag.
            if (!c.acceptRewind || behind < 401) continue;
            c.acceptRewind = false;
        }
        c.lastUserCmdTime = command.serverTime;
        ++c.commandsSinceSnapshot;
        if (queued) {
            playout.queue.push_back(command);
        } else {
            game.clientThink(slot, command);
            if (c.state != kSlotActive) return;
        }
        // Only a rising edge of button bit 1 records the read time and whether the command was
        // queued.
        if ((command.buttons & 1) && !(c.lastButtons & 1)) {
            c.fireReadTime = now;
            c.fireHeld = queued;
        }
        c.lastButtons = command.buttons;
    }
}

void Server::dropClient(int32_t slot, std::string_view reason) {
    if (slot < 0 || slot >= int32_t(clients.size()) || clients[size_t(slot)].state == kSlotFree) return;
    log::Event("net") << "drop slot " << slot << ": " << reason;
    const std::string farewell = "w \"" + std::string(reason) + "\"";
    sendServerCommand(slot, farewell);

    Client& c = clients[size_t(slot)];
    uint8_t buffer[kDropMessageSize];
    Msg m = Msg::writer(buffer, kDropMessageSize);
    // The final message repeats every unacknowledged command, the farewell included.
    writeServerCommands(slot, m);
    m.writeByte(server_op::kEnd);
    // Past 2048 bytes, only the farewell goes out, under the newest sequence number.
    if (m.overflowed) {
        // Too many unacknowledged commands: the reason alone, so it arrives whole.
        m = Msg::writer(buffer, kDropMessageSize);
        m.writeByte(server_op::kServerCommand);
        m.writeLong(c.reliableSequence);
        m.writeString(farewell);
        m.writeByte(server_op::kEnd);
    }
    transmit(slot, m);
    game.clientDisconnect(slot);

    const NetAddress address = c.address;
    const int32_t qport = c.qport;
    // A kick counts the reconnect delay from the poll time; other drops count from the client's
    // last packet.
    const int64_t base = reason == "EXE_PLAYERKICKED" ? pollTime : c.lastReceiveTime;
    // The slot is reset to fresh state but keeps its address and qport, so that client is refused
    // until reuseAfter passes.
    c = Client{};
    c.address = address;
    c.qport = qport;
    c.reuseAfter = base + reconnectDelayMs;
}

void Server::shutdown(std::string_view reason) {
    // Free slots are skipped inside dropClient, so each occupied slot gets its final message.
    for (size_t i = 0; i < clients.size(); ++i) dropClient(int32_t(i), reason);
}

}  // namespace tlm::net
