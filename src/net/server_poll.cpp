// The game server's poll step: packets in, due game frames, the clock check, sub-frames,
// time-outs, and each client's snapshot or keep-alive.

#include "log/events.hpp"
#include "log/trace.hpp"
#include "net/msg.hpp"
#include "net/server.hpp"
#include "net/server_ops.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace tlm::net {

namespace {

// At most this many bytes are read per datagram; handlePacket lets the reader use the whole,
// larger packet buffer as its maximum size.
constexpr int32_t kReceiveSize = 1400;
constexpr int32_t kPacketBufferSize = 1464;
constexpr int32_t kChannelHeader = 6;  // sequence and qport
constexpr int32_t kClientHeader = 9;   // server id, message and reliable acknowledge
// The high bit of the sequence marks a fragment.
constexpr uint32_t kFragmentBit = 0x80000000u;
// Beyond this lag of the frame schedule, or this growth of drift over its lowest value, poll
// flushes queued commands and opens a rewind window.
constexpr int64_t kResyncMs = 500;
constexpr int64_t kRewindWindowMs = 3000;

// Wrap-safe signed difference, positive when a is later: a = INT32_MIN + 5 and b = INT32_MAX - 4
// give 10.
int32_t serverTimeAfter(int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) - uint32_t(b)); }

// One static buffer serves every receive in poll and every handlePacket call; its bytes last only
// until the next datagram is read.
uint8_t* packetBuffer() {
    static uint8_t buffer[kPacketBufferSize];
    return buffer;
}

int64_t steadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Runs, for each active slot, the commands its playout queue releases at the given time. Poll
// passes each frame's scheduled time before that frame, and the current time between frames when
// sub-frames are on.
void Server::runDueCommands(int64_t now) {
    for (size_t i = 0; i < clients.size(); ++i) {
        Client& c = clients[i];
        if (c.state != kSlotActive) continue;
        const bool held = c.playout.hold > 0;
        for (const UserCmd& command : c.playout.due(now)) {
            // A command can leave the slot inactive; the rest of the due list is then not run.
            if (c.state != kSlotActive) break;
            game.clientThink(int32_t(i), command);
        }
        if (netTraceAny && held != (c.playout.hold > 0)) {
            log::tracef("net", "NETTRACE %s slot=%d\n", held ? "release" : "hold", int32_t(i));
        }
    }
}

// Runs every queued command at once, for active slots only, then resets each playout's hold,
// carries and jitter window.
void Server::flushCommands() {
    for (size_t i = 0; i < clients.size(); ++i) {
        Client& c = clients[i];
        for (const UserCmd& command : c.playout.flush()) {
            if (c.state == kSlotActive) game.clientThink(int32_t(i), command);
        }
        c.playout.hold = 0;
        c.playout.upCarry = 0;
        c.playout.downCarry = 0;
        c.playout.jitterValid = false;
        c.playout.window.clear();
    }
}

// Parses the 15-byte header from a private copy. With incomingSequence 100 and outgoingSequence
// 120, sequence 101 with a message acknowledge of 119 passes, but an acknowledge of 120 fails.
bool Server::plausibleFromNewPort(const Client& c, const uint8_t* data, int32_t length) const {
    if (!c.netchan || length < kChannelHeader + kClientHeader) return false;
    uint8_t head[kChannelHeader + kClientHeader];
    std::memcpy(head, data, sizeof head);
    Msg m = Msg::reader(head, int32_t(sizeof head));
    const auto sequence = static_cast<uint32_t>(m.readLong());
    m.readShort();
    const int32_t id = m.readByte();
    const int32_t messageAck = m.readLong();
    const int32_t reliableAck = m.readLong();
    // Fragments are not followed: only a whole message proves the new port.
    if (sequence & kFragmentBit) return false;
    // Acknowledges lie between what the client already acknowledged and what was sent.
    return int32_t(sequence) > c.netchan->incomingSequence && id == serverId &&
           messageAck >= c.messageAcknowledge && messageAck < c.netchan->outgoingSequence &&
           reliableAck >= c.reliableAcknowledge && reliableAck <= c.reliableSequence;
}

// Only the first non-free slot with the sender's ip and qport is tried; its port and receive time
// change only after the channel accepts the datagram.
void Server::handlePacket(const NetAddress& from, const uint8_t* data, int32_t length, int64_t now) {
    if (length < kChannelHeader || length > kPacketBufferSize) return;
    // Bytes 4 and 5, low byte first: 0x34 then 0x12 give 0x1234.
    const int32_t qport = data[4] | (data[5] << 8);
    for (size_t i = 0; i < clients.size(); ++i) {
        Client& c = clients[i];
        if (c.state == kSlotFree || c.address.ip != from.ip || c.qport != qport) continue;
        if (!c.netchan) return;
        // A new port is followed only for a datagram that proves itself; anything else
        // leaves the address and the channel as they were.
        if (c.address.port != from.port && !plausibleFromNewPort(c, data, length)) return;
        uint8_t* buffer = packetBuffer();
        if (buffer != data) std::memmove(buffer, data, size_t(length));
        Msg m = Msg::reader(buffer, length);
        m.maxSize = kPacketBufferSize;
        if (!c.netchan->process(m)) return;
        c.address.port = from.port;
        c.lastReceiveTime = now;
        parseClientMessage(int32_t(i), m, now);
        return;
    }
}

// Milliseconds a message costs at the slot's rate. Bytes are capped at 1500, and a nonzero maxRate
// is lifted to at least 1000 before capping the rate. For example, 1000 bytes at rate 25000 give
// (1000000 + 48000) / 25000 = 41.
int32_t Server::rateDelay(const Client& c, int32_t bytes) const {
    const int32_t rate = maxRate == 0 ? c.rate : std::min(c.rate, std::max(maxRate, 1000));
    return static_cast<int32_t>((int64_t(std::min(bytes, 1500)) * 1000 + 48000) / std::max(rate, 1));
}

// Sends just the end op, then schedules the next keep-alive: each frame on a LAN, otherwise after
// the largest of one second, the rate delay and snapshotMsec.
void Server::sendKeepalive(int32_t slot, int64_t now) {
    Client& c = clients[size_t(slot)];
    uint8_t end = 0;
    Msg m = Msg::writer(&end, 1);
    m.writeByte(server_op::kEnd);
    const int32_t bytes = transmit(slot, m);
    if (isLanAddress(c.address)) {
        c.nextKeepaliveTime = now + frameMs;
    } else {
        c.nextKeepaliveTime = now + std::max({1000, rateDelay(c, bytes), c.snapshotMsec});
    }
}

void Server::serveSlot(int32_t slot, int64_t now, bool frameRan, int32_t offset) {
    Client& c = clients[size_t(slot)];
    updatePing(c);
    // Keeps now - lastReceiveTime from going negative.
    c.lastReceiveTime = std::min(c.lastReceiveTime, now);
    if (frameRan) {
        // Counted only on polls that ran a frame; a frame inside timeoutMs resets the count, and
        // the sixth late frame in a row drops the client.
        if (now - c.lastReceiveTime > timeoutMs) {
            if (c.timeoutCount >= 5) {
                dropClient(slot, "EXE_TIMEDOUT");
                c.reuseAfter = 0;
                return;
            }
            ++c.timeoutCount;
        } else {
            c.timeoutCount = 0;
        }
    }
    if (frameRan) printLeftOut(stderr, slot, c.lines, now);
    if (!c.dropReason.empty()) {
        // Copied so the reason dropClient gets does not live in the slot it changes.
        const std::string reason = c.dropReason;
        dropClient(slot, reason);
        return;
    }

    if (c.state != kSlotActive) {
        if (now >= c.nextKeepaliveTime) sendKeepalive(slot, now);
        return;
    }
    const bool subFrame = c.subFrameSnapshots && game.subFrameAllowed(slot);
    const int32_t snapTime = static_cast<int32_t>(uint32_t(game.serverTime()) + uint32_t(subFrame ? offset : 0));
    // With frameMs 50, last 10000 and snapTime 9950, game time went back, so the schedule restarts
    // and a snapshot goes out now.
    const bool wentBack = serverTimeAfter(snapTime, c.lastSnapshotTime) <= -frameMs;
    if (wentBack) c.nextSnapshotTime = snapTime;
    // Due when past both the last and the scheduled time, after a step back, or after a wall-clock
    // second without a snapshot.
    const bool due = (serverTimeAfter(snapTime, c.lastSnapshotTime) > 0 &&
                      serverTimeAfter(snapTime, c.nextSnapshotTime) >= 0) ||
                     wentBack || now - c.lastSnapshotWall >= 1000;
    if (!due) return;

    // Read before sending, so it names the ring entry sendSnapshot filled.
    const int32_t sequence = c.netchan ? c.netchan->outgoingSequence : 0;
    const int32_t bytes = sendSnapshot(slot, subFrame ? offset : -1);
    const int32_t commandLag = serverTimeAfter(snapTime, c.lastUserCmdTime);
    if (log::eventsEnabled()) watch.countClient(slot, commandLag, c.ping);
    if (netTrace) {
        log::tracef("net", "NETTRACE snap slot=%d t=%d bytes=%d cmdlag=%d cmds=%d pkts=%d hold=%d\n", slot, snapTime,
                    bytes, commandLag, c.commandsSinceSnapshot, c.packetsSinceSnapshot, c.playout.hold);
        c.commandsSinceSnapshot = 0;
        c.packetsSinceSnapshot = 0;
    }
    if (c.fireReadTime >= 0) {
        if (netTraceAny) {
            log::tracef("net", "NETTRACE shot slot=%d read->snapshot %lld ms (server time %d%s)\n", slot,
                        static_cast<long long>(now - c.fireReadTime), snapTime, c.fireHeld ? ", held" : "");
        }
        c.fireReadTime = -1;
    }
    // An ackTime of -1 marks the snapshot as not yet acknowledged.
    SentSnapshot& entry = c.frames[size_t(sequence & 31)];
    entry.sentTime = now;
    entry.ackTime = -1;

    c.lastSnapshotTime = snapTime;
    c.lastSnapshotWall = now;
    int32_t interval = 0;
    // On a LAN only sub-frame clients are paced, at snapshotMsec - 2; other clients get a snapshot
    // for every newer server time.
    if (isLanAddress(c.address)) {
        interval = subFrame ? c.snapshotMsec - 2 : 0;
    } else {
        interval = std::max(rateDelay(c, bytes), c.snapshotMsec);
    }
    c.nextSnapshotTime = static_cast<int32_t>(uint32_t(snapTime) + uint32_t(interval));
}

// With frame 50 and maxSnaps 100, perFrame is 5 and boundaries fall every 10 ms. At 23 ms into the
// frame, next = 50 * 3 / 5 = 30, giving a wait of 7.
int64_t Server::pollWait(int64_t now, int32_t waitMs) const {
    const int32_t frame = std::max(frameMs, 1);
    const int64_t snapsPerFrame = int64_t(frame) * maxSnaps;
    const int64_t perFrame = std::max<int64_t>(1, snapsPerFrame / 1000);
    int64_t wait = waitMs;
    // A nonpositive waitMs is kept as it is, so poll does not block.
    if (wait > 0) wait = std::min(wait, std::max<int64_t>(0, nextFrameTime - now));
    if (wait > 0 && snapsPerFrame >= 2000) {
        // End the wait at the next sub-frame boundary.
        const int64_t into = now - (nextFrameTime - frame);
        if (into >= 0 && into < frame) {
            const int64_t next = (frame * ((into * perFrame / frame) + 1)) / perFrame;
            // A boundary inside a millisecond starts its sub-frame in the next one: waiting 0
            // there would spin for that whole millisecond.
            wait = std::min(wait, std::max<int64_t>(1, next - into));
        }
    }
    return wait;
}

// One step: drain datagrams, run overdue frames, check the clock, pick the sub-frame offset, then
// serve each slot.
void Server::poll(int64_t now, int32_t waitMs) {
    const int32_t frame = std::max(frameMs, 1);
    if (startTime < 0) {
        startTime = now;
        nextFrameTime = now;
    }
    const int64_t snapsPerFrame = int64_t(frame) * maxSnaps;
    const bool subFrames = snapsPerFrame >= 2000;
    const int64_t perFrame = std::max<int64_t>(1, snapsPerFrame / 1000);

    const int64_t wait = pollWait(now, waitMs);

    uint8_t* buffer = packetBuffer();
    // Only the first receive may block; the rest drain what is queued.
    for (int32_t w = int32_t(wait);; w = 0) {
        NetAddress from;
        const int32_t length = socket.receive(buffer, kReceiveSize, from, w);
        if (length <= 0) break;
        if (length < 4) continue;
        if (buffer[0] == 0xFF && buffer[1] == 0xFF && buffer[2] == 0xFF && buffer[3] == 0xFF) {
            handleOutOfBand(from, buffer, length, now);
        } else {
            handlePacket(from, buffer, length, now);
        }
    }

    pollTime = now;
    const int64_t behind = now - nextFrameTime;
    if (behind > kResyncMs) flushCommands();

    const bool frameDue = now >= nextFrameTime;
    if (frameDue) {
        const bool events = log::eventsEnabled();
        // With frame 50, nextFrameTime 1000 and now 1120, frames run at 1000, 1050 and 1100, each
        // after its due commands, leaving 1150.
        while (now >= nextFrameTime) {
            runDueCommands(nextFrameTime);
            const int64_t started = netTrace ? steadyMicros() : 0;
            game.runFrame(frame);
            const int64_t late = now - nextFrameTime;
            if (events) watch.countFrame(late);
            if (netTrace) {
                log::tracef("net", "NETTRACE frame t=%d late=%lld run_us=%lld\n", game.serverTime(),
                            static_cast<long long>(late), static_cast<long long>(steadyMicros() - started));
            }
            nextFrameTime += frame;
        }
        if (events) {
            for (const std::string& line : watch.update(now)) log::event("conn", line);
        }
    }

    // Wall time since start minus game time; minDrift starts at the int64 maximum, meaning none
    // seen yet.
    const int64_t drift = now - (startTime + game.serverTime());
    if (behind > kResyncMs || (minDrift != std::numeric_limits<int64_t>::max() && drift - minDrift > kResyncMs)) {
        minDrift = drift;
        flushCommands();
        for (Client& c : clients) c.acceptRewind = true;
        rewindUntil = now + kRewindWindowMs;
    } else {
        minDrift = std::min(minDrift, drift);
        if (rewindUntil >= 0 && now >= rewindUntil) {
            for (Client& c : clients) c.acceptRewind = false;
            rewindUntil = -1;
        }
        // Between frames, with sub-frames on, commands due by now run at once.
        if (subFrames && !frameDue) runDueCommands(now);
    }

    int32_t offset = 0;
    if (subFrames) {
        // A negative value lets the schedule decide: the time since the current frame began.
        int64_t ms = game.subFrameMs(now);
        if (ms < 0) ms = now - nextFrameTime + frame;
        ms = std::clamp<int64_t>(ms, 0, frame - 1);
        // Rounds down to a sub-frame boundary: frame 50, perFrame 5 and ms 23 give 50 * 2 / 5 =
        // 20.
        offset = static_cast<int32_t>(frame * (ms * perFrame / frame) / perFrame);
        const auto at = static_cast<int32_t>(uint32_t(game.serverTime()) + uint32_t(offset));
        // Each sub-frame time is prepared once, and only if an active client takes sub-frame
        // snapshots.
        if (at != lastSubFrameTime) {
            const bool wanted = std::any_of(clients.begin(), clients.end(), [](const Client& c) {
                return c.state == kSlotActive && c.subFrameSnapshots;
            });
            if (wanted) game.prepareSubFrame(offset);
            lastSubFrameTime = at;
        }
    }

    for (size_t i = 0; i < clients.size(); ++i) {
        if (clients[i].state != kSlotFree) serveSlot(int32_t(i), now, frameDue, offset);
    }
}

}  // namespace tlm::net
