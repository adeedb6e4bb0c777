#pragma once

// The game that network tests serve: it records every call in order, advances its server
// time by each frame and makes its configstrings, baselines and snapshots from a seed.

#include "net/server_game.hpp"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace tlm::test {

class FakeGame : public net::ServerGame {
public:
    explicit FakeGame(uint32_t seed = 1) : seed(seed) {}

    std::map<int32_t, std::string> configstrings() override;
    std::map<int32_t, std::vector<uint8_t>> baselines() override;
    bool clientConnect(int32_t slot, const std::string& userinfo) override;
    void clientBegin(int32_t slot) override;
    void clientCommand(int32_t slot, const std::string& text) override;
    void clientThink(int32_t slot, const net::UserCmd& command) override;
    void clientDisconnect(int32_t slot) override;
    void runFrame(int32_t msec) override;
    int32_t serverTime() override;
    net::SnapshotView snapshot(int32_t slot) override;
    void prepareSubFrame(int32_t offsetMs) override;
    net::SnapshotView snapshotAt(int32_t slot, int32_t offsetMs) override;
    bool subFrameAllowed(int32_t slot) override;
    int32_t subFrameMs(int64_t now) override;
    int32_t clientNumber(int32_t slot) override;

    // The calls since the last take, as lines such as "clientConnect 2 \name\bob" or
    // "runFrame 50"; serverTime calls are counted in serverTimeCalls instead.
    std::vector<std::string> takeCalls();

    uint32_t seed;
    int32_t time = 0;               // server time, ms
    std::set<int32_t> refused;      // slots whose clientConnect answers false
    std::set<int32_t> connected;    // slots the game holds a client in
    std::set<int32_t> noSubFrames;  // slots subFrameAllowed refuses
    std::set<int32_t> hiddenEntities;  // entities left out of every view
    std::set<int32_t> stillEntities;   // entities whose one record every view shares
    bool reversedRecords = false;      // views list their records in descending number
    bool sharedFrames = false;         // views of the same time share their records
    int32_t subFrame = -1;          // what subFrameMs answers
    std::vector<std::string> calls;
    int64_t serverTimeCalls = 0;

private:
    net::SnapshotView view(int32_t slot, int32_t offsetMs);

    // A fresh record, or with sharedFrames the one made for the same list, number and time.
    net::SnapshotRecord record(int list, int32_t number, uint32_t when, std::vector<uint8_t> bytes);

    std::map<int32_t, net::SnapshotRecord> stillRecords;
    std::map<std::tuple<int, int32_t, uint32_t>, net::SnapshotRecord> frameRecords;
};

}  // namespace tlm::test
