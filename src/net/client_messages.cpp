// The game client's incoming half: server messages, the gamestate, server commands and
// delta-coded snapshots, and the queries that pick snapshots to show.

#include "net/game_client.hpp"

#include "net/infostring.hpp"
#include "net/msg.hpp"
#include "net/netchan.hpp"
#include "net/netfield.hpp"
#include "net/playerstate_delta.hpp"
#include "net/server_ops.hpp"
#include "net/tokenizer.hpp"

#include <algorithm>
#include <cstdio>

namespace tlm::net {

namespace {

constexpr int32_t kClientConfigstrings = 2048;
// Twice the largest configstring a gamestate carries.
constexpr size_t kClientBigConfigstring = 16384;
constexpr int32_t kClientEntityListEnd = 1023;

// All zero; as long as the largest record of a snapshot list.
const uint8_t* zeroClientRecord() {
    static const std::vector<uint8_t> zero = std::vector<uint8_t>(size_t(kEntityStateSize));
    return zero.data();
}

}  // namespace

// The read position, bit offset and overflow flag are rewound, so the whole message is parsed from
// its start and an overflow left by earlier reads cannot end the loop at once.
void GameClient::parseServerMessage(Msg& msg, int64_t now) {
    msg.readCount = 0;
    msg.bit = 0;
    msg.overflowed = false;
    while (!msg.overflowed) {
        const int32_t op = msg.readByte();
        // A negative op or an overflowed read ends parsing quietly, with no failure reported.
        if (op < 0 || msg.overflowed) return;
        switch (op) {
            // Op 0 carries nothing; the loop goes on to the next op.
            case 0: break;
            // A gamestate is taken to fill the rest of the message, so nothing after it is read.
            case server_op::kGamestate: parseGamestate(msg); return;
            case server_op::kServerCommand: {
                const int32_t sequence = msg.readLong();
                const std::string text = msg.readString();
                if (msg.overflowed) return;
                serverCommand(sequence, text);
                // The command may have been a disconnect that failed the client; ops later in the
                // same message are then not applied.
                if (state == ClientState::Disconnected) return;
                break;
            }
            case server_op::kSnapshot: parseSnapshot(msg, now); break;
            case server_op::kEnd: return;
            default: fail("illegible server message " + std::to_string(op)); return;
        }
    }
}

void GameClient::parseGamestate(Msg& msg) {
    // Taking the gamestate's sequence means serverCommand ignores any command numbered at or below
    // it.
    serverCommandSequence = msg.readLong();
    // Both tables are emptied first, so no configstring or baseline from an earlier gamestate
    // survives.
    configstrings.clear();
    baselines.clear();
    int32_t op = 0;
    for (;;) {
        op = msg.readByte();
        if (msg.overflowed) {
            fail("gamestate overflowed");
            return;
        }
        if (op == server_op::kConfigstring) {
            const int32_t index = msg.readShort();
            // The unsigned cast also rejects negative indexes: -1 becomes 4294967295, which is not
            // below 2048.
            if (uint32_t(index) >= uint32_t(kClientConfigstrings)) {
                fail("configstring index out of range");
                return;
            }
            configstrings[index] = msg.readBigString();
        } else if (op == server_op::kBaseline) {
            // Ten bits give entity numbers 0 to 1023.
            const int32_t number = msg.readBits(10);
            std::vector<uint8_t> record = std::vector<uint8_t>(size_t(kEntityStateSize));
            // Baselines are delta-coded against the all-zero record.
            readDeltaStructBody(msg, zeroClientRecord(), record.data(), kEntityStateSize,
                                kEntityStateFields);
            baselines[number] = std::move(record);
        } else {
            // Any op other than a configstring or baseline ends the list; the check below accepts
            // only kEnd there.
            break;
        }
    }
    if (op != server_op::kEnd) {
        fail("bad gamestate command " + std::to_string(op));
        return;
    }
    clientNum = msg.readLong();
    checksumFeed = msg.readLong();
    // Only the low 8 bits of configstring 1's sv_serverid are kept: 300 gives 300 & 0xFF = 44.
    serverId = infoIntForKey(configstrings[1], "sv_serverid") & 0xFF;
    // Snapshots from before this gamestate are invalidated, so none can serve as a delta base
    // afterwards.
    for (ClientSnapshot& s : snapshots) s.valid = false;
    clock.restart();
    lastCommandTime = 0;
    firstCommand = commandSequence;
    newest = ClientSnapshot{};
    previous = ClientSnapshot{};
    deltaValid = false;
    gamestateCount += 1;
    // Primed until the first snapshot that decodes, which moves the client to Active.
    state = ClientState::Primed;
}

void GameClient::serverCommand(int32_t sequence, const std::string& text) {
    // Repeated or older sequences are dropped. Each kept text goes to slot sequence & 127, so
    // sequence 130 lands in slot 2.
    if (sequence <= serverCommandSequence) return;
    serverCommandSequence = sequence;
    serverCommands[size_t(sequence & 127)] = text;
    if (traceCommands) std::printf("server command %d: %s\n", sequence, text.c_str());
    // The second token becomes both the reason and the error key; with no second token the key is
    // EXE_SERVER_DISCONNECTED. This path returns before the text is queued in receivedCommands.
    if (text == "w" || text.rfind("w ", 0) == 0) {
        const std::vector<std::string> tokens = tokenize(text);
        disconnectReason = tokens.size() > 1 ? tokens[1] : std::string();
        disconnectPending = true;
        errorKey = tokens.size() > 1 ? tokens[1] : std::string("EXE_SERVER_DISCONNECTED");
        serverDisconnected = true;
        fail("disconnected by the server: " + errorKey);
        return;
    }
    // For "d 5 foo bar": at = 2, blank = 3, number = 5, rest = "foo bar", and configstring 5
    // becomes "foo bar". 'x' restarts the big configstring, 'y' appends to it, and 'z' stores it
    // plus rest under the number and clears it; for 'x' and 'y' the number is only range-checked.
    if (text.size() >= 2 && text[1] == ' ' && (text[0] == 'd' || text[0] == 'x' || text[0] == 'y' || text[0] == 'z')) {
        size_t at = 2;
        while (at < text.size() && text[at] == ' ') ++at;
        const size_t blank = text.find(' ', at);
        const int32_t number = leadingInt(std::string_view(text).substr(at, blank == std::string::npos ? std::string::npos : blank - at));
        const std::string rest = blank == std::string::npos ? std::string() : text.substr(blank + 1);
        // An out-of-range number drops the edit, but the text is still queued below.
        if (number >= 0 && number < kClientConfigstrings) {
            switch (text[0]) {
                case 'd': configstrings[number] = rest; break;
                case 'x': bigConfigstring = rest.substr(0, kClientBigConfigstring); break;
                case 'y':
                    // Stops growing at the bound; further pieces are dropped.
                    bigConfigstring.append(rest, 0, kClientBigConfigstring - bigConfigstring.size());
                    break;
                default:
                    configstrings[number] = bigConfigstring + rest;
                    bigConfigstring.clear();
                    break;
            }
        }
    }
    // Every command that is not a disconnect is queued, configstring edits included.
    receivedCommands.push_back(text);
}

namespace {

// Decodes one record of a snapshot's entity or client list into `records`.
void readSnapshotRecord(Msg& msg, std::map<int32_t, std::vector<uint8_t>>& records, int32_t number, const uint8_t* from,
                int32_t size, std::span<const NetField> fields) {
    std::vector<uint8_t> record = std::vector<uint8_t>(size_t(size));
    // kStructRemoved drops the number from the list that was copied from the base.
    if (readDeltaStructBody(msg, from, record.data(), size, fields) != kStructRemoved) {
        records[number] = std::move(record);
    } else {
        records.erase(number);
    }
}

}  // namespace

void GameClient::parseSnapshot(Msg& msg, int64_t now) {
    ClientSnapshot snap;
    // Without a netchan, messageAcknowledge stands in as the message number.
    snap.messageNum = netchan ? netchan->incomingSequence : messageAcknowledge;
    snap.serverTime = msg.readLong();
    // Delta 0 means a full snapshot; a positive delta counts messages back to the base.
    const int32_t delta = msg.readByte();
    snap.snapFlags = msg.readByte();
    snap.receivedAt = now;

    const ClientSnapshot* base = nullptr;
    bool lost = false;
    if (delta > 0) {
        // Snapshots live in 32 slots by messageNum & 31. The stored messageNum proves the slot was
        // not reused: for messageNum 100 and delta 3, slot 97 & 31 = 1 is used only if it holds
        // message 97.
        const ClientSnapshot& candidate = snapshots[size_t((snap.messageNum - delta) & 31)];
        if (candidate.valid && candidate.messageNum == snap.messageNum - delta) {
            base = &candidate;
        } else {
            // With the base lost, the snapshot is still read through against no base, so later ops
            // in the message stay aligned; the result is then dropped below.
            lost = true;
        }
        deltaSnapshotCount += 1;
    }

    snap.playerState.assign(size_t(kPlayerStateSize), 0);
    readDeltaPlayerState(msg, base ? base->playerState.data() : nullptr, snap.playerState.data());

    const uint8_t* zero = zeroClientRecord();
    // The list starts as a copy of the base's, so entities the message does not name carry over
    // unchanged.
    if (base) snap.entities = base->entities;
    for (;;) {
        const int32_t number = msg.readBits(10);
        if (msg.overflowed || number == kClientEntityListEnd) break;
        const uint8_t* from = zero;
        if (base) {
            const auto it = base->entities.find(number);
            if (it != base->entities.end()) from = it->second.data();
        }
        // The pointer still equals the zero record only when the base has no such entity; the
        // gamestate baseline is then tried before zeros.
        if (from == zero) {
            const auto it = baselines.find(number);
            if (it != baselines.end()) from = it->second.data();
        }
        readSnapshotRecord(msg, snap.entities, number, from, kEntityStateSize, kEntityStateFields);
    }

    if (base) snap.clients = base->clients;
    // Each client record is preceded by a 1 bit and has a 6-bit number (0 to 63); a 0 bit ends the
    // list.
    while (!msg.overflowed) {
        if (msg.readBit() == 0) break;
        const int32_t number = msg.readBits(6);
        const uint8_t* from = zero;
        if (base) {
            const auto it = base->clients.find(number);
            if (it != base->clients.end()) from = it->second.data();
        }
        readSnapshotRecord(msg, snap.clients, number, from, kClientStateSize, kClientStateFields);
    }

    // A lost base or an overflowed read counts as a dropped snapshot and leaves every stored
    // snapshot untouched.
    if (lost || msg.overflowed) {
        droppedSnapshotCount += 1;
        return;
    }
    snap.valid = true;
    const bool first = snapshotCount == 0;
    snapshotCount += 1;
    deltaValid = true;
    const bool reset = first || !newest.valid;
    const int32_t timeBefore = clock.lastTime;
    const bool jumped =
        clock.snapshot(snap.serverTime, newest.serverTime, reset, now - packetAgeMs, pollStalled && !packetAgeKnown);
    // When the clock stepped back behind both its earlier time and lastCommandTime,
    // lastCommandTime is pulled back to the clock's time.
    if (jumped && !reset && serverTimeDelta(clock.lastTime, timeBefore) < 0 && serverTimeDelta(clock.lastTime, lastCommandTime) < 0) {
        lastCommandTime = clock.lastTime;
    }
    ClientSnapshot& slot = snapshots[size_t(snap.messageNum & 31)];
    // Only a later server time replaces newest, and the old newest becomes previous; an older
    // snapshot still fills its ring slot.
    if (!newest.valid || serverTimeDelta(snap.serverTime, newest.serverTime) > 0) {
        previous = std::move(newest);
        newest = snap;
    }
    slot = std::move(snap);
    if (state == ClientState::Primed) state = ClientState::Active;
}

bool GameClient::interpolation(double renderTime, const ClientSnapshot** from, const ClientSnapshot** to,
                               float* fraction) const {
    // Without any snapshot it returns false and leaves every output unchanged.
    if (!newest.valid) return false;
    *fraction = 0;
    *from = *to = nullptr;
    for (const ClientSnapshot& s : snapshots) {
        // Ring entries later than newest are ignored. from ends as the latest snapshot at or
        // before renderTime, and to as the earliest one after it.
        if (!s.valid || s.serverTime > newest.serverTime) continue;
        if (s.serverTime <= renderTime) {
            if (!*from || s.serverTime > (*from)->serverTime) *from = &s;
        } else if (!*to || s.serverTime < (*to)->serverTime) {
            *to = &s;
        }
    }
    // When only one side is found, both point to it and fraction stays 0.
    if (!*from && !*to) {
        *from = *to = &newest;
    } else if (!*from) {
        *from = *to;
    } else if (!*to) {
        *to = *from;
    }
    // From 1000 to 1050 with renderTime 1020, fraction = 20 / 50 = 0.4.
    if (*from != *to) {
        *fraction = float((renderTime - (*from)->serverTime) / double((*to)->serverTime - (*from)->serverTime));
    }
    return true;
}

// It returns the latest snapshot at or before serverTime, then every later one in time order. With
// times 900, 950 and 1000 and serverTime 960, it returns 950 then 1000; when nothing qualifies, it
// returns newest alone.
std::vector<const ClientSnapshot*> GameClient::snapshotsFrom(double serverTime) const {
    std::vector<const ClientSnapshot*> out;
    if (!newest.valid) return out;
    const ClientSnapshot* before = nullptr;
    for (const ClientSnapshot& s : snapshots) {
        if (!s.valid || s.serverTime > newest.serverTime) continue;
        if (s.serverTime > serverTime) {
            out.push_back(&s);
        } else if (!before || s.serverTime > before->serverTime) {
            before = &s;
        }
    }
    // The stable sort keeps ring order among equal server times.
    std::stable_sort(out.begin(), out.end(),
                     [](const ClientSnapshot* a, const ClientSnapshot* b) { return a->serverTime < b->serverTime; });
    if (before) out.insert(out.begin(), before);
    if (out.empty()) out.push_back(&newest);
    return out;
}

int32_t GameClient::snapshotIntervalMs() const {
    // The clock's measured interval comes first, then the gap between newest and previous when
    // that is positive, else 0.
    if (clock.intervalMs > 0) return clock.intervalMs;
    if (newest.valid && previous.valid) {
        const int32_t gap = serverTimeDelta(newest.serverTime, previous.serverTime);
        if (gap > 0) return gap;
    }
    return 0;
}

}  // namespace tlm::net
