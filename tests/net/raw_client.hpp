/*
 * Test support that drives a server over an in-memory datagram exchange. RawClient keeps the
 * acknowledgement state both directions depend on. Each sent body is keyed by the last server
 * command taken, and each received body by the client command the server reports taking, so sends
 * and receives interleave as a client's would. A decoded gamestate resets the snapshot history
 * that delta snapshots and moves build on. ServerHarness owns the exchange, a fake game and the
 * server, hands them queued datagrams at a virtual time, and walks clients through connect, prime
 * and activate.
 */
#pragma once

// A game client for server tests, written from the wire layout alone: it speaks the
// handshake out of band, sends client messages (moves, client commands) on its channel,
// and decodes the server's gamestates and snapshots with the delta readers.

#include "net/huffman.hpp"
#include "net/msg.hpp"
#include "net/netchan.hpp"
#include "net/netfield.hpp"
#include "net/outofband.hpp"
#include "net/playerstate_delta.hpp"
#include "net/scramble.hpp"
#include "net/server.hpp"
#include "net/udp.hpp"
#include "net/usercmd.hpp"
#include "support/fake_game.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tlm::test {

using RecordMap = std::map<int32_t, std::vector<uint8_t>>;

// A view's shared records as a map, as the raw client decodes them; null records are all zero.
inline RecordMap recordMap(const net::SnapshotRecords& records, int32_t size) {
    RecordMap out;
    for (const auto& [number, record] : records) {
        out[number] = record ? *record : std::vector<uint8_t>(size_t(size));
    }
    return out;
}

// One decoded snapshot. messageNum is the channel sequence that carried it, which later snapshots
// name through deltaNum. Entities and clients map record number to full decoded bytes, already
// merged with the base.
struct RawSnapshot {
    int32_t messageNum = 0;
    int32_t serverTime = 0;
    int32_t deltaNum = 0;
    int32_t flags = 0;
    std::vector<uint8_t> playerState;
    RecordMap entities;
    RecordMap clients;
};

class RawClient {
public:
    // Port 0 takes whatever local port the socket gets; address records it because receive finds
    // this client's queue by that port.
    RawClient(uint16_t serverPort, int32_t qport, uint32_t ip = net::kLoopbackIp) : qport(qport) {
        socket.open(0, 0);
        address = {ip, socket.localPort()};
        server = {net::kLoopbackIp, serverPort};
    }

    void sendOutOfBand(std::string_view text) {
        const std::vector<uint8_t> bytes = net::makeOutOfBand(text);
        socket.sendTo(server, bytes.data(), int32_t(bytes.size()));
    }

    // Sends raw bytes to the server from this client's socket.
    void sendRaw(const std::vector<uint8_t>& bytes) { socket.sendTo(server, bytes.data(), int32_t(bytes.size())); }

    // The channel to the server, made once the connect was answered.
    void startChannel() {
        // send needs the channel; until it exists, receive reads only out-of-band datagrams.
        chan = std::make_unique<net::Netchan>(net::NetSide::Client, qport, [this](const uint8_t* b, int32_t n) {
            socket.sendTo(server, b, n);
        });
    }

    // One client message; `body` writes the ops (end op added).
    void send(const std::function<void(net::Msg&)>& body) {
        std::vector<uint8_t> plain(16384);
        net::Msg b = net::Msg::writer(plain.data(), int32_t(plain.size()));
        body(b);
        // Op 3 in 3 bits ends the op list.
        b.writeBits(3, 3);
        std::vector<uint8_t> out(static_cast<size_t>(net::kMaxMessageLength));
        // The 9-byte head (serverId byte, two longs) stays plain; only the compressed body after
        // it is scrambled.
        net::Msg h = net::Msg::writer(out.data(), 9);
        h.writeByte(serverId);
        h.writeLong(messageAcknowledge);
        h.writeLong(reliableAcknowledge);
        const int32_t n = net::Huffman::protocol().compress(plain.data(), b.curSize, out.data() + 9, int32_t(out.size()) - 9);
        // Key is the low byte of serverId ^ challenge ^ messageAcknowledge. The mixed-in text is
        // the last acknowledged server command, taken from the 128-slot ring at sequence & 127.
        const auto key = static_cast<uint8_t>(uint32_t(serverId) ^ uint32_t(challenge) ^ uint32_t(messageAcknowledge));
        net::scramble(out.data() + 9, n, key, serverCommands[size_t(reliableAcknowledge & 127)]);
        chan->transmit(out.data(), 9 + n);
    }

    // Writes one move op of commands.
    void writeMove(net::Msg& m, const std::vector<net::UserCmd>& commands, bool delta = true, int count = -1) {
        // delta picks op 0, otherwise op 1; count lets a move announce a different number of
        // commands than it writes.
        m.writeBits(delta ? 0 : 1, 3);
        m.writeByte(count < 0 ? int(commands.size()) : count);
        // Mixes checksumFeed from the gamestate, the last acknowledged message and a hash of the
        // last acknowledged server command, so it changes with each acknowledgement.
        const uint32_t key = uint32_t(checksumFeed) ^ uint32_t(messageAcknowledge) ^
                             uint32_t(net::commandHashKey(serverCommands[size_t(reliableAcknowledge & 127)], 32));
        // The first command is a delta from the command base of the last snapshot's player state,
        // or from an empty command before any snapshot.
        net::UserCmd previous = lastPlayerState.empty() ? net::UserCmd{} : net::usercmdBase(lastPlayerState.data());
        for (const net::UserCmd& c : commands) {
            net::writeDeltaUsercmd(m, key, previous, c);
            previous = c;
        }
    }

    // Writes one client command op with the next sequence (or the given one).
    void writeCommand(net::Msg& m, const std::string& text, std::optional<int32_t> sequence = std::nullopt) {
        // An explicit sequence leaves commandSequence alone, so replays or gaps can be written.
        // Either way the text lands in the ring that parseServerMessage uses to unscramble.
        const int32_t n = sequence ? *sequence : ++commandSequence;
        commands[size_t(n & 127)] = text;
        m.writeBits(2, 3);
        m.writeLong(n);
        m.writeString(text);
    }

    // A move of commands at the given server times (attack when `fire`).
    void move(const std::vector<int32_t>& times, bool fire = false) {
        std::vector<net::UserCmd> cmds;
        for (int32_t t : times) {
            net::UserCmd c;
            c.serverTime = t;
            c.buttons = fire ? 1 : 0;
            c.forwardMove = 127;
            cmds.push_back(c);
        }
        send([&](net::Msg& m) { writeMove(m, cmds); });
    }

    void command(const std::string& text) {
        send([&](net::Msg& m) { writeCommand(m, text); });
    }

    // Reads every datagram that came; false when a server message did not decode.
    bool receive() {
        // Reads this port's queue in the active exchange directly, not through the socket.
        auto& queue = net::MemoryUdp::active()->queues[address.port];
        bool fine = true;
        while (!queue.empty()) {
            std::vector<uint8_t> bytes = std::move(queue.front().bytes);
            queue.pop_front();
            ++datagrams;
            // Four 0xFF bytes mark out-of-band text; an unreadable one is kept as an empty string,
            // so the count of answers still matches.
            if (bytes.size() >= 4 && bytes[0] == 0xFF && bytes[1] == 0xFF && bytes[2] == 0xFF && bytes[3] == 0xFF) {
                outOfBand.push_back(net::outOfBandText(bytes.data(), int32_t(bytes.size())).value_or(""));
                continue;
            }
            // Without a channel, in-band datagrams are counted and dropped.
            if (!chan) continue;
            // The reader spans the datagram's bytes while maxSize covers the whole buffer.
            std::vector<uint8_t> buffer(static_cast<size_t>(net::kMessageBufferSize));
            std::copy(bytes.begin(), bytes.end(), buffer.begin());
            net::Msg m = net::Msg::reader(buffer.data(), int32_t(bytes.size()));
            m.maxSize = int32_t(buffer.size());
            // Datagrams the channel rejects are skipped without marking a failure.
            if (!chan->process(m)) continue;
            lastMessageLength = m.curSize - 4;
            // Parsing runs before the &&, so every message is parsed even after an earlier one
            // failed.
            fine = parseServerMessage(m) && fine;
        }
        return fine;
    }

    // The handshake answer texts; "challengeResponse N" sets the challenge.
    std::optional<std::string> takeOutOfBand() {
        // Receives first, so answers since the last read are included; texts come out oldest
        // first.
        receive();
        if (outOfBand.empty()) return std::nullopt;
        std::string text = outOfBand.front();
        outOfBand.erase(outOfBand.begin());
        // 18 is the length of "challengeResponse "; std::stoi throws if no number follows.
        if (text.rfind("challengeResponse ", 0) == 0) challenge = std::stoi(text.substr(18));
        return text;
    }

    net::UdpSocket socket;
    net::NetAddress address;
    net::NetAddress server;
    int32_t qport;
    int32_t challenge = 0;
    int32_t serverId = 0;
    std::unique_ptr<net::Netchan> chan;
    bool decode = true;  // false: server messages are only acknowledged, not read

    // What the client sent.
    std::array<std::string, 128> commands;
    int32_t commandSequence = 0;
    // What it received.
    std::vector<std::string> outOfBand;
    // Server command texts by sequence & 127, newest per slot; send and writeMove key on the slot
    // at reliableAcknowledge.
    std::array<std::string, 128> serverCommands;
    std::vector<std::pair<int32_t, std::string>> serverCommandLog;  // every op 4 record in order
    int32_t reliableAcknowledge = 0;
    int32_t messageAcknowledge = 0;
    int32_t lastServerCommandSeen = 0;  // the server's last taken client command (plain head)
    int32_t gamestates = 0;
    int32_t gamestateReliable = 0;
    int32_t clientNumber = -1;
    int32_t checksumFeed = 0;
    std::map<int32_t, std::string> configstrings;
    RecordMap baselines;
    // Every snapshot since the last gamestate, kept so a delta can find its base by messageNum.
    std::vector<RawSnapshot> snapshots;
    // Messages whose first op was the end op.
    int32_t keepalives = 0;
    int32_t datagrams = 0;
    int32_t lastMessageLength = 0;  // as the server's transmit counted it
    // Player state of the last stored snapshot, the base of the next move's first command.
    std::vector<uint8_t> lastPlayerState;

private:
    bool parseServerMessage(net::Msg& m) {
        // This message's channel sequence keys its body and becomes messageAcknowledge for the
        // next send.
        const int32_t sequence = chan->incomingSequence;
        lastServerCommandSeen = m.readLong();
        const int32_t remaining = m.curSize - m.readCount;
        uint8_t* body = m.data + m.readCount;
        const auto key = static_cast<uint8_t>(uint32_t(challenge) ^ uint32_t(sequence));
        // The body after the head long is unscrambled in place with the low byte of challenge ^
        // sequence and the client command the server reports taking.
        net::scramble(body, remaining, key, commands[size_t(lastServerCommandSeen & 127)]);
        // Acknowledged before the decode check, so a client with decode off still answers in step.
        messageAcknowledge = sequence;
        if (!decode) return true;
        std::vector<uint8_t> plain(static_cast<size_t>(net::kMessageBufferSize));
        const int32_t n = net::Huffman::protocol().decompress(body, remaining, plain.data(), int32_t(plain.size()));
        net::Msg r = net::Msg::reader(plain.data(), n);
        bool sawOp = false;
        for (;;) {
            // 7 ends the message, 4 is a server command, 1 a gamestate and 6 a snapshot. Any other
            // op, or reading past the end, fails the whole message.
            const int32_t op = r.readByte();
            if (r.overflowed) return false;
            if (op == 7) {
                if (!sawOp) ++keepalives;
                return true;
            }
            sawOp = true;
            if (op == 4) {
                const int32_t s = r.readLong();
                std::string text = r.readString();
                // Every op 4 is logged, repeats included, but only a newer sequence updates the
                // ring and reliableAcknowledge.
                serverCommandLog.push_back({s, text});
                if (s > reliableAcknowledge) {
                    serverCommands[size_t(s & 127)] = text;
                    reliableAcknowledge = s;
                }
            } else if (op == 1) {
                if (!readGamestate(r)) return false;
            } else if (op == 6) {
                if (!readSnapshot(r, sequence)) return false;
            } else {
                return false;
            }
        }
    }

    bool readGamestate(net::Msg& r) {
        ++gamestates;
        gamestateReliable = r.readLong();
        // reliableAcknowledge takes the gamestate's value even when lower.
        reliableAcknowledge = gamestateReliable;
        // Everything decoded before is dropped, so later delta snapshots can only refer to
        // snapshots after this one and the next move starts from an empty base.
        configstrings.clear();
        baselines.clear();
        snapshots.clear();
        lastPlayerState.clear();
        for (;;) {
            const int32_t op = r.readByte();
            if (r.overflowed) return false;
            if (op == 7) break;
            if (op == 2) {
                const int32_t index = r.readShort();
                configstrings[index] = r.readBigString();
            } else if (op == 3) {
                // Baselines are 10-bit numbers delta-coded from an all-zero record.
                const int32_t number = r.readBits(10);
                std::vector<uint8_t> record(static_cast<size_t>(net::kEntityStateSize));
                const std::vector<uint8_t> zero(static_cast<size_t>(net::kEntityStateSize));
                net::readDeltaStructBody(r, zero.data(), record.data(), net::kEntityStateSize, net::kEntityStateFields);
                baselines[number] = record;
            } else {
                return false;
            }
        }
        clientNumber = r.readLong();
        // checksumFeed keys every later move.
        checksumFeed = r.readLong();
        return !r.overflowed;
    }

    // Linear search; snapshots grow until the next gamestate.
    const RawSnapshot* snapshotNumbered(int32_t messageNum) const {
        for (const RawSnapshot& s : snapshots) {
            if (s.messageNum == messageNum) return &s;
        }
        return nullptr;
    }

    // Merges a delta list into the base map in one pass. With leadBit a 0 bit ends the list;
    // without it the 10-bit number 1023 does. Base records below each read number carry over
    // unchanged. A read number starts from its base record, else its baseline, else zeros, and
    // kStructRemoved drops it. Example: base {3, 8}, read 5 then 8 removed, out is {3, 5}. The
    // single pass needs ascending numbers.
    template <size_t N>
    static void readRecords(net::Msg& r, const RecordMap* base, const RecordMap* baselines, RecordMap& out,
                            const std::array<net::NetField, N>& fields, int32_t size, int numberBits, bool leadBit) {
        static const RecordMap kEmpty;
        const RecordMap& old = base ? *base : kEmpty;
        auto o = old.begin();
        const std::vector<uint8_t> zero(static_cast<size_t>(size));
        for (;;) {
            if (leadBit && r.readBit() == 0) break;
            const int32_t number = r.readBits(numberBits);
            // Overflow ends the list quietly; readSnapshot checks r.overflowed afterwards.
            if (r.overflowed || (!leadBit && number == 1023)) break;
            while (o != old.end() && o->first < number) out[o->first] = o->second, ++o;
            const uint8_t* from = zero.data();
            if (o != old.end() && o->first == number) {
                from = o->second.data();
                ++o;
            } else if (baselines && baselines->count(number)) {
                from = baselines->at(number).data();
            }
            std::vector<uint8_t> record(static_cast<size_t>(size));
            if (net::readDeltaStructBody(r, from, record.data(), size, fields) != net::kStructRemoved) {
                out[number] = std::move(record);
            }
        }
        for (; o != old.end(); ++o) out[o->first] = o->second;
    }

    bool readSnapshot(net::Msg& r, int32_t sequence) {
        RawSnapshot s;
        // Message 12 with deltaNum 3 builds on snapshot 9. deltaNum 0 is a full snapshot from no
        // base, and a missing base fails the message.
        s.messageNum = sequence;
        s.serverTime = r.readLong();
        s.deltaNum = r.readByte();
        s.flags = r.readByte();
        const RawSnapshot* base = nullptr;
        if (s.deltaNum != 0) {
            base = snapshotNumbered(sequence - s.deltaNum);
            if (!base) return false;
        }
        s.playerState.resize(size_t(net::kPlayerStateSize));
        net::readDeltaPlayerState(r, base ? base->playerState.data() : nullptr, s.playerState.data());
        // Entities fall back to gamestate baselines for new numbers; clients have no baselines and
        // start from zeros.
        readRecords(r, base ? &base->entities : nullptr, &baselines, s.entities, net::kEntityStateFields,
                    net::kEntityStateSize, 10, false);
        readRecords(r, base ? &base->clients : nullptr, nullptr, s.clients, net::kClientStateFields,
                    net::kClientStateSize, 6, true);
        // An overflowed snapshot is not stored, so lastPlayerState and later deltas keep the
        // previous one.
        if (r.overflowed) return false;
        lastPlayerState = s.playerState;
        snapshots.push_back(std::move(s));
        return true;
    }
};

// A server on the in-process exchange with raw clients, driven with a virtual clock.
struct ServerHarness {
    static constexpr uint16_t kPort = 28960;
    // Passed to newMap, and connect sets each client's serverId to it.
    static constexpr int32_t kMapId = 7;

    explicit ServerHarness(int32_t slots = 4) {
        server.maxClients = slots;
        server.requestLimits.senderBurst = 1 << 30;  // every client sends from 127.0.0.1
        server.open(kPort);
        server.newMap(kMapId);
    }

    // Hands every datagram queued for the server to it, without running a poll.
    void deliver() {
        // Each datagram is handled at the harness clock `now`, which tests advance by hand.
        auto& queue = exchange.queues[kPort];
        while (!queue.empty()) {
            net::MemoryUdp::Datagram d = std::move(queue.front());
            queue.pop_front();
            const auto n = int32_t(d.bytes.size());
            if (n >= 4 && d.bytes[0] == 0xFF && d.bytes[1] == 0xFF && d.bytes[2] == 0xFF && d.bytes[3] == 0xFF) {
                server.handleOutOfBand(d.from, d.bytes.data(), n, now);
            } else {
                server.handlePacket(d.from, d.bytes.data(), n, now);
            }
        }
    }

    // A client through the handshake: its slot is connected.
    RawClient& connect(int32_t qport, const std::string& extra = "\\snaps\\20") {
        clients.push_back(std::make_unique<RawClient>(kPort, qport));
        RawClient& c = *clients.back();
        // Answers are taken but not checked; challenge stays 0 if no challengeResponse came.
        c.sendOutOfBand("getchallenge");
        deliver();
        c.takeOutOfBand();
        // extra goes inside the quoted info string, so it must start with a backslash key as the
        // default does.
        c.sendOutOfBand("connect \"\\protocol\\118\\challenge\\" + std::to_string(c.challenge) + "\\qport\\" +
                        std::to_string(qport) + extra + "\"");
        deliver();
        c.takeOutOfBand();
        c.startChannel();
        c.serverId = kMapId;
        return c;
    }

    // A connected client's first packet brings the gamestate: the slot is primed.
    void prime(RawClient& c) {
        // An empty body still sends the head and end op; receive then decodes the server's reply.
        c.send([](net::Msg&) {});
        deliver();
        c.receive();
    }

    // A primed client's first move: the slot is active.
    void activate(RawClient& c, int32_t commandTime = 10) {
        c.move({commandTime});
        deliver();
    }

    // The returned reference stays valid while the harness lives, since clients holds each client
    // in its own unique_ptr.
    RawClient& join(int32_t qport, const std::string& extra = "\\snaps\\20") {
        RawClient& c = connect(qport, extra);
        prime(c);
        activate(c);
        return c;
    }

    net::MemoryUdp exchange;
    // Members are built in declaration order, so game exists before server is built with it, and
    // clients are destroyed before the exchange.
    FakeGame game;
    net::Server server{game, 1};
    int64_t now = 1000;
    std::vector<std::unique_ptr<RawClient>> clients;
};

}  // namespace tlm::test
