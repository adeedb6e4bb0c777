/*
 * Stands in for the game: each call is logged as a line in calls, except serverTime, which only
 * bumps a counter. Every record it hands out is built from the seed, so the same seed, slot,
 * number and time give the same bytes. Snapshots come from view, which seeds a player state per
 * slot and time, one record per entity 64 to 67 and one per connected client. Options hide
 * entities, freeze them to one shared record, share records within a frame or reverse the order.
 */
#include "support/fake_game.hpp"

#include "net/net_test_util.hpp"
#include "net/netfield.hpp"

#include <algorithm>
#include <random>
#include <span>
#include <utility>

namespace tlm::test {

namespace {

// A record whose fields hold values that survive their coding, the rest zero.
std::vector<uint8_t> seededRecord(uint32_t key, int32_t size, std::span<const net::NetField> fields) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // The generator is seeded from the key alone, so equal keys give equal bytes, and bytes
    // outside the listed fields stay zero.
    std::mt19937 rng(key * 2654435761u + 0x9E3779B9u);
    for (const net::NetField& f : fields) putU32(bytes.data(), f.offset, codableValue(rng, f.bits));
    return bytes;
}

// Entities are numbered 64 to 67, and configstrings run 0 to 7 with 3 and 7 empty.
constexpr int32_t kFirstEntity = 64;
constexpr int32_t kEntities = 4;
constexpr int32_t kConfigstrings = 8;

}  // namespace

std::map<int32_t, std::string> FakeGame::configstrings() {
    calls.push_back("configstrings");
    std::map<int32_t, std::string> out;
    for (int32_t i = 0; i < kConfigstrings; ++i) {
        // Every fourth one is empty, as unused indices are.
        out[i] = i % 4 == 3 ? std::string() : "cs" + std::to_string(i) + "-" + std::to_string(seed + uint32_t(i));
    }
    return out;
}

std::map<int32_t, std::vector<uint8_t>> FakeGame::baselines() {
    calls.push_back("baselines");
    std::map<int32_t, std::vector<uint8_t>> out;
    // Baselines use seed ^ n with no time, the same key, size and fields a still entity uses in
    // view, so a still entity's record matches its baseline bytes.
    for (int32_t n = kFirstEntity; n < kFirstEntity + kEntities; ++n) out[n] = seededRecord(seed ^ uint32_t(n), net::kEntityStateSize, net::kEntityStateFields);
    return out;
}

bool FakeGame::clientConnect(int32_t slot, const std::string& userinfo) {
    calls.push_back("clientConnect " + std::to_string(slot) + " " + userinfo);
    // A refused slot is logged but never joins connected, so views give it no client record.
    if (refused.count(slot)) return false;
    connected.insert(slot);
    return true;
}

void FakeGame::clientBegin(int32_t slot) { calls.push_back("clientBegin " + std::to_string(slot)); }

void FakeGame::clientCommand(int32_t slot, const std::string& text) {
    calls.push_back("clientCommand " + std::to_string(slot) + " " + text);
}

void FakeGame::clientThink(int32_t slot, const net::UserCmd& command) {
    calls.push_back("clientThink " + std::to_string(slot) + " " + std::to_string(command.serverTime));
}

void FakeGame::clientDisconnect(int32_t slot) {
    calls.push_back("clientDisconnect " + std::to_string(slot));
    // Erasing a slot that is not connected does nothing.
    connected.erase(slot);
}

void FakeGame::runFrame(int32_t msec) {
    calls.push_back("runFrame " + std::to_string(msec));
    // Adding as unsigned and casting back wraps past INT32_MAX; e.g. time 2147483600 plus 100
    // gives -2147483596.
    time = static_cast<int32_t>(uint32_t(time) + uint32_t(msec));  // wraps like the server's clock
}

int32_t FakeGame::serverTime() {
    ++serverTimeCalls;
    return time;
}

net::SnapshotView FakeGame::snapshot(int32_t slot) {
    calls.push_back("snapshot " + std::to_string(slot));
    // Plain snapshots are the view at offset 0, the same bytes snapshotAt(slot, 0) gives, logged
    // under another name.
    return view(slot, 0);
}

void FakeGame::prepareSubFrame(int32_t offsetMs) { calls.push_back("prepareSubFrame " + std::to_string(offsetMs)); }

net::SnapshotView FakeGame::snapshotAt(int32_t slot, int32_t offsetMs) {
    calls.push_back("snapshotAt " + std::to_string(slot) + " " + std::to_string(offsetMs));
    return view(slot, offsetMs);
}

bool FakeGame::subFrameAllowed(int32_t slot) {
    calls.push_back("subFrameAllowed " + std::to_string(slot));
    // Slots in noSubFrames answer false; every other slot answers true.
    return !noSubFrames.count(slot);
}

int32_t FakeGame::subFrameMs(int64_t now) {
    calls.push_back("subFrameMs " + std::to_string(now));
    return subFrame;
}

int32_t FakeGame::clientNumber(int32_t slot) {
    calls.push_back("clientNumber " + std::to_string(slot));
    // The slot number is answered as the client number unchanged.
    return slot;
}

std::vector<std::string> FakeGame::takeCalls() { return std::exchange(calls, {}); }

net::SnapshotRecord FakeGame::record(int list, int32_t number, uint32_t when, std::vector<uint8_t> bytes) {
    // Without sharedFrames each call makes a new record; with it the first record made for a list,
    // number and time is kept and later bytes are dropped, so views for different slots at one
    // time hold the same records.
    if (!sharedFrames) return net::makeSnapshotRecord(std::move(bytes));
    net::SnapshotRecord& shared = frameRecords[{list, number, when}];
    if (!shared) shared = net::makeSnapshotRecord(std::move(bytes));
    return shared;
}

net::SnapshotView FakeGame::view(int32_t slot, int32_t offsetMs) {
    net::SnapshotView v;
    // The view's time wraps like time does; e.g. time 1000 and offset 25 give serverTime 1025.
    const uint32_t when = uint32_t(time) + uint32_t(offsetMs);
    v.serverTime = static_cast<int32_t>(when);
    // The slot goes into bits 24 and up of the key, mixed with the seed and the view's time.
    v.playerState = seededRecord(seed ^ (uint32_t(slot) << 24) ^ when, net::kPlayerStateSize, net::kPlayerStateFields);
    for (int32_t n = kFirstEntity; n < kFirstEntity + kEntities; ++n) {
        if (hiddenEntities.count(n)) continue;
        // A still entity's record is made once, on first use, from seed ^ n without the time, and
        // reused by every later view.
        if (stillEntities.count(n)) {
            net::SnapshotRecord& still = stillRecords[n];
            if (!still) still = net::makeSnapshotRecord(seededRecord(seed ^ uint32_t(n), net::kEntityStateSize, net::kEntityStateFields));
            v.entities.emplace_back(n, still);
            continue;
        }
        // Moving entities use list 0 in the record cache and mix the time into their key.
        v.entities.emplace_back(n, record(0, n, when, seededRecord(seed ^ uint32_t(n) ^ when, net::kEntityStateSize,
                                                                   net::kEntityStateFields)));
    }
    // Clients come from connected in ascending slot order, using list 1 in the cache and the slot
    // in bits 16 and up of the key.
    for (int32_t c : connected) {
        v.clients.emplace_back(c, record(1, c, when, seededRecord(seed ^ (uint32_t(c) << 16) ^ when,
                                                                  net::kClientStateSize, net::kClientStateFields)));
    }
    // Both lists are built ascending, so reversing them afterwards gives descending numbers.
    if (reversedRecords) {
        std::reverse(v.entities.begin(), v.entities.end());
        std::reverse(v.clients.begin(), v.clients.end());
    }
    return v;
}

}  // namespace tlm::test
