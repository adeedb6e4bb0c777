// The game server's state messages: the gamestate (configstrings and baselines) and the
// delta-coded snapshots with their ring of sent views.

#include "net/delta_cache.hpp"
#include "net/msg.hpp"
#include "net/netfield.hpp"
#include "net/playerstate_delta.hpp"
#include "net/server.hpp"
#include "net/server_ops.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace tlm::net {

namespace {

// Entity numbers are 10 bits; this value closes the entity list, so baselines and entities stay at
// or below 1022.
constexpr int32_t kEntityEnd = 1023;
// Client records carry 6-bit numbers, from 0 to 63.
constexpr int32_t kMaxClientNumber = 63;
// A delta base may be at most 28 messages old.
constexpr int32_t kOldestBase = 28;

// Zero records stand in for a missing source or record.
const std::array<uint8_t, kEntityStateSize> kZeroEntity{};
const std::array<uint8_t, kClientStateSize> kZeroClient{};

// One buffer of kMessageBufferSize, shared by gamestate and snapshot writing.
std::vector<uint8_t>& stateBuffer() {
    static std::vector<uint8_t> buffer = std::vector<uint8_t>(size_t(kMessageBufferSize));
    return buffer;
}

// A record of the game's, as a full-size pointer: short ones are padded with zeros.
const uint8_t* fullRecord(const std::vector<uint8_t>& bytes, int32_t size, std::vector<uint8_t>& scratch) {
    // A full-size record is used in place; a shorter one is copied into scratch and stays valid
    // until scratch changes.
    if (bytes.size() >= size_t(size)) return bytes.data();
    scratch.assign(size_t(size), 0);
    std::copy(bytes.begin(), bytes.end(), scratch.begin());
    return scratch.data();
}

// A shared record as a full-size pointer: null stands for `zero`.
const uint8_t* fullRecord(const SnapshotRecord& record, int32_t size, const uint8_t* zero,
                          std::vector<uint8_t>& scratch) {
    return record ? fullRecord(*record, size, scratch) : zero;
}

// Puts the game's records in ascending number; of repeated numbers the last one stays.
void sortRecords(SnapshotRecords& records) {
    const auto before = [](const auto& a, const auto& b) { return a.first < b.first; };
    // A list that is already strictly ascending is left untouched.
    if (std::adjacent_find(records.begin(), records.end(), [](const auto& a, const auto& b) {
            return a.first >= b.first;
        }) == records.end()) {
        return;
    }
    // A stable sort keeps equal numbers in arrival order, so overwriting keeps the last: 5, 3, 5'
    // becomes 3, 5'.
    std::stable_sort(records.begin(), records.end(), before);
    SnapshotRecords unique;
    unique.reserve(records.size());
    for (auto& record : records) {
        if (!unique.empty() && unique.back().first == record.first) {
            unique.back() = std::move(record);
        } else {
            unique.push_back(std::move(record));
        }
    }
    records = std::move(unique);
}

// Walks the base's and the current records in ascending number: changes, new records
// (from their baseline or zeros) and removals. Changes and new records go through the
// frame's shared deltas. True when a record came from a baseline.
template <size_t N>
bool writeRecords(Msg& m, DeltaCache& cache, int list, const SnapshotRecords* base, const SnapshotRecords& current,
                  const std::map<int32_t, std::vector<uint8_t>>* baselines, const std::array<NetField, N>& fields,
                  int32_t size, const uint8_t* zero, int32_t highest, int numberBits, bool leadBit) {
    // A null base makes every current record new.
    static const SnapshotRecords kEmpty;
    const SnapshotRecords& old = base ? *base : kEmpty;
    const DeltaCache::Coding coding{fields, size, zero, numberBits, leadBit};
    // Backs the padded copies of removed records; each removal overwrites it.
    std::vector<uint8_t> scratch;
    bool usedBaseline = false;
    auto o = old.begin();
    auto n = current.begin();
    // Merges two ascending lists; INT32_MAX stands for an exhausted side.
    while (o != old.end() || n != current.end()) {
        const int32_t oldNumber = o != old.end() ? o->first : INT32_MAX;
        const int32_t newNumber = n != current.end() ? n->first : INT32_MAX;
        const int32_t number = std::min(oldNumber, newNumber);
        // Out-of-range numbers are not written but still advance the walk.
        const bool inRange = number >= 0 && number <= highest;
        if (oldNumber == newNumber) {
            // A shared record the base already had is unchanged: nothing to write.
            if (inRange && o->second != n->second) cache.write(m, list, number, {&o->second, nullptr}, n->second, false, coding);
            ++o;
            ++n;
        } else if (newNumber < oldNumber) {
            if (inRange) {
                DeltaCache::From source;
                // Without a baseline, the source is left default.
                if (baselines) {
                    const auto b = baselines->find(number);
                    if (b != baselines->end()) {
                        source.baseline = &b->second;
                        usedBaseline = true;
                    }
                }
                cache.write(m, list, number, source, n->second, true, coding);
            }
            ++n;
        } else {
            if (inRange) {
                // A removal: the old record is delta-coded to null.
                writeDeltaStruct(m, fullRecord(o->second, size, zero, scratch), nullptr, true, fields, number,
                                 numberBits, leadBit);
            }
            ++o;
        }
    }
    return usedBaseline;
}

}  // namespace

// Writes pending server commands, then the gamestate: the reliable sequence, nonempty
// configstrings, and baselines coded against zeros. Then come the end op, the client number and
// checksumFeed, closed by a second end op. The slot becomes primed, and gamestateMessageNum holds
// the sequence read before transmit.
void Server::sendGamestate(int32_t slot) {
    Client& c = clients[size_t(slot)];
    if (!c.netchan) return;
    std::vector<uint8_t>& buffer = stateBuffer();
    Msg m = Msg::writer(buffer.data(), int32_t(buffer.size()));
    writeServerCommands(slot, m);
    c.reliableAcknowledge = c.reliableSequence;
    m.writeByte(server_op::kGamestate);
    m.writeLong(c.reliableSequence);

    for (const auto& [index, text] : game.configstrings()) {
        if (text.empty()) continue;
        m.writeByte(server_op::kConfigstring);
        m.writeShort(index);
        m.writeBigString(text);
    }
    // Baselines are fetched from the game on the first gamestate and reused while baselinesCached
    // stays set.
    if (!baselinesCached) {
        baselines = game.baselines();
        baselinesCached = true;
    }
    std::vector<uint8_t> scratch;
    for (const auto& [number, record] : baselines) {
        if (number < 0 || number >= kEntityEnd) continue;
        m.writeByte(server_op::kBaseline);
        // The entity number in 10 bits, as in snapshots.
        m.writeBits(uint32_t(number), 10);
        writeDeltaStruct(m, kZeroEntity.data(), fullRecord(record, kEntityStateSize, scratch), true, kEntityStateFields,
                         number, 0, false);
    }
    m.writeByte(server_op::kEnd);
    m.writeLong(game.clientNumber(slot));
    m.writeLong(checksumFeed);
    m.writeByte(server_op::kEnd);

    c.gamestateMessageNum = c.netchan->outgoingSequence;
    c.state = kSlotPrimed;
    transmit(slot, m);
}

// Fills ring entry sequence & 31 with this message's view, sorted by number and with the player
// state padded. It then writes commands, the snapshot header, the player state and both record
// lists, as deltas from a base when one is usable and in full otherwise. Returns what transmit
// returns.
int32_t Server::sendSnapshot(int32_t slot, int32_t offset) {
    Client& c = clients[size_t(slot)];
    if (!c.netchan) return 0;
    const int32_t sequence = c.netchan->outgoingSequence;
    SentSnapshot& entry = c.frames[size_t(sequence & 31)];
    entry.messageNum = sequence;
    entry.view = offset < 0 ? game.snapshot(slot) : game.snapshotAt(slot, offset);
    SnapshotView& view = entry.view;
    sortRecords(view.entities);
    // Sorted here so the merge in writeRecords sees ascending numbers; a base's lists were sorted
    // when it was sent.
    sortRecords(view.clients);
    view.serverTime = static_cast<int32_t>(uint32_t(game.serverTime()) + uint32_t(offset < 0 ? 0 : offset));
    // Short player states are zero-padded to full size, so both sides of the delta are full
    // records.
    if (view.playerState.size() < size_t(kPlayerStateSize)) view.playerState.resize(size_t(kPlayerStateSize), 0);
    c.lastPlayerState = view.playerState;

    const SentSnapshot* base = nullptr;
    // A base must be message 1 or later, 1 to 28 messages old, and still in its ring slot. At
    // sequence 100, deltaMessage 80 uses slot 16 if that slot still holds message 80, and the
    // delta byte is 20.
    if (c.deltaMessage >= 1 && int64_t(c.deltaMessage) >= int64_t(sequence) - kOldestBase &&
        c.deltaMessage <= int64_t(sequence) - 1) {
        const SentSnapshot& candidate = c.frames[size_t(c.deltaMessage & 31)];
        if (candidate.messageNum == c.deltaMessage) base = &candidate;
    }

    std::vector<uint8_t>& buffer = stateBuffer();
    Msg m = Msg::writer(buffer.data(), int32_t(buffer.size()));
    writeServerCommands(slot, m);
    m.writeByte(server_op::kSnapshot);
    m.writeLong(view.serverTime);
    // A value of 0 marks a snapshot with no base.
    m.writeByte(base ? sequence - base->messageNum : 0);
    m.writeByte(snapFlags);
    writeDeltaPlayerState(m, base ? base->view.playerState.data() : nullptr, view.playerState.data());
    // The cache is made on first use and started per server time, so records can share deltas
    // across the frame's snapshots.
    if (!deltaCache) deltaCache = std::make_unique<DeltaCache>();
    deltaCache->startFrame(game.serverTime());
    const SnapshotRecords* baseEntities = base ? &base->view.entities : nullptr;
    deltaCache->writeList(m, 0, baseEntities, view.entities, [&](Msg& out) {
        return writeRecords(out, *deltaCache, 0, baseEntities, view.entities, &baselines, kEntityStateFields,
                            kEntityStateSize, kZeroEntity.data(), kEntityEnd - 1, 10, false);
    });
    // 1023 in 10 bits closes the entity list.
    m.writeBits(kEntityEnd, 10);
    const SnapshotRecords* baseClients = base ? &base->view.clients : nullptr;
    deltaCache->writeList(m, 1, baseClients, view.clients, [&](Msg& out) {
        return writeRecords(out, *deltaCache, 1, baseClients, view.clients, nullptr, kClientStateFields,
                            kClientStateSize, kZeroClient.data(), kMaxClientNumber, 6, true);
    });
    m.writeBit0();
    m.writeByte(server_op::kEnd);
    return transmit(slot, m);
}

}  // namespace tlm::net
