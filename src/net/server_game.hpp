#pragma once

// What the game server needs of the game it serves: one abstract interface, implemented by
// the networked game, and the snapshot record the game builds for one client.

#include "net/usercmd.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tlm::net {

// One entity or client state record. Records never change once built, so a frame's records
// are built once and shared by every client's view and by the views kept as delta bases.
// Null stands for an all-zero record.
using SnapshotRecord = std::shared_ptr<const std::vector<uint8_t>>;

// Records by number, ascending, each number once.
using SnapshotRecords = std::vector<std::pair<int32_t, SnapshotRecord>>;

inline SnapshotRecord makeSnapshotRecord(std::vector<uint8_t> bytes) {
    return std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

// One snapshot of the game as one client may see it.
struct SnapshotView {
    int32_t serverTime = 0;  // the server overwrites it with the time it sends
    std::vector<uint8_t> playerState;  // kPlayerStateSize bytes
    SnapshotRecords entities;          // by entity number, kEntityStateSize bytes each
    SnapshotRecords clients;           // by client number, kClientStateSize bytes each
};

// The game driven by the server, always on the server's thread. The server holds a
// reference and never owns it.
class ServerGame {
public:
    virtual ~ServerGame() = default;

    // Every configstring by index; the server sends the non-empty ones.
    virtual std::map<int32_t, std::string> configstrings() = 0;
    // Baseline entity state of each non-player entity; fetched once per map.
    virtual std::map<int32_t, std::vector<uint8_t>> baselines() = 0;
    // Takes the client into its slot; false refuses it.
    virtual bool clientConnect(int32_t slot, const std::string& userinfo) = 0;
    // The client's first move of the map arrived: it enters the match.
    virtual void clientBegin(int32_t slot) = 0;
    // One client command text, in order.
    virtual void clientCommand(int32_t slot, const std::string& text) = 0;
    // One user command of the client, in command order.
    virtual void clientThink(int32_t slot, const UserCmd& command) = 0;
    // The client left; nothing happens for a slot the game does not know.
    virtual void clientDisconnect(int32_t slot) = 0;
    // One game frame; serverTime() advances by `msec`.
    virtual void runFrame(int32_t msec) = 0;
    virtual int32_t serverTime() = 0;
    // What the client in the slot may see at the frame boundary.
    virtual SnapshotView snapshot(int32_t slot) = 0;
    // Readies the view `offsetMs` into the current frame for snapshotAt.
    virtual void prepareSubFrame(int32_t offsetMs) = 0;
    virtual SnapshotView snapshotAt(int32_t slot, int32_t offsetMs) = 0;
    // False while the slot's client must not get sub-frame snapshots.
    virtual bool subFrameAllowed(int32_t slot) = 0;
    // -1 without sub-frames, else the ms into the current frame (0..frame length - 1).
    virtual int32_t subFrameMs(int64_t now) = 0;
    // The game's client number for the slot.
    virtual int32_t clientNumber(int32_t slot) = 0;
};

}  // namespace tlm::net
