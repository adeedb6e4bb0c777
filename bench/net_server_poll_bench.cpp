// The game server's snapshot work: (a) one frame's snapshots for 64 clients over 500
// entities, a tenth of the fields changing per frame, each client acknowledging its last
// snapshot; (b) a simulated minute of polls with 64 in-process clients asking for 60
// snapshots a second and sending 125 commands a second, over 50 and over 500 entities. (b) reports how long the polls took,
// how many of them ran long enough (11 ms or more) to make a frame late, and of the polls that ran a frame
// their mean and how many ran that long.

#include "net/net_test_util.hpp"
#include "net/netfield.hpp"
#include "net/raw_client.hpp"
#include "net/server.hpp"
#include "net/usercmd.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

using tlm::net::NetField;
using tlm::net::Server;
using tlm::net::SnapshotView;

constexpr int32_t kSlots = 64;
constexpr int32_t kEntities = 500;
constexpr int32_t kFirstEntity = 64;

using Record = std::vector<uint8_t>;

// A world of 500 entities and 64 players whose records change by a tenth of their fields
// per frame. Player states keep the fields that make the move coding's base command at
// zero, so clients that do not read snapshots still code their moves right.
class BenchGame : public tlm::net::ServerGame {
public:
    explicit BenchGame(int32_t entityCount = kEntities) {
        for (int32_t n = kFirstEntity; n < kFirstEntity + entityCount; ++n) {
            entities[n] = fresh(tlm::net::kEntityStateSize, tlm::net::kEntityStateFields);
        }
        base = entities;
        for (int32_t c = 0; c < kSlots; ++c) {
            clientStates[c] = fresh(tlm::net::kClientStateSize, tlm::net::kClientStateFields);
            playerStates[c] = Record(static_cast<size_t>(tlm::net::kPlayerStateSize));
            change(playerStates[c], tlm::net::kPlayerStateFields, true);
        }
        share(entities, sharedEntities);
        share(clientStates, sharedClients);
    }

    std::map<int32_t, std::string> configstrings() override { return {{0, "\\sv_serverid\\7"}, {1, "mp_bench"}}; }
    std::map<int32_t, Record> baselines() override { return base; }
    bool clientConnect(int32_t, const std::string&) override { return true; }
    void clientBegin(int32_t) override {}
    void clientCommand(int32_t, const std::string&) override {}
    void clientThink(int32_t, const tlm::net::UserCmd&) override { ++thinks; }
    void clientDisconnect(int32_t) override {}
    void runFrame(int32_t msec) override {
        time += msec;
        for (auto& [n, r] : entities) change(r, tlm::net::kEntityStateFields, false);
        for (auto& [c, r] : clientStates) change(r, tlm::net::kClientStateFields, false);
        for (auto& [c, r] : playerStates) change(r, tlm::net::kPlayerStateFields, false);
        share(entities, sharedEntities);
        share(clientStates, sharedClients);
    }
    int32_t serverTime() override { return time; }
    SnapshotView snapshot(int32_t slot) override {
        SnapshotView v;
        v.playerState = playerStates[slot];
        v.entities = sharedEntities;
        v.clients = sharedClients;
        return v;
    }
    void prepareSubFrame(int32_t) override {}
    SnapshotView snapshotAt(int32_t slot, int32_t) override { return snapshot(slot); }
    bool subFrameAllowed(int32_t) override { return true; }
    int32_t subFrameMs(int64_t) override { return -1; }
    int32_t clientNumber(int32_t slot) override { return slot; }

    int64_t thinks = 0;

private:
    // The frame's records, built once and shared by every client's view.
    static void share(const std::map<int32_t, Record>& records, tlm::net::SnapshotRecords& out) {
        out.clear();
        for (const auto& [n, r] : records) out.emplace_back(n, tlm::net::makeSnapshotRecord(r));
    }

    template <size_t N>
    Record fresh(int32_t size, const std::array<NetField, N>& fields) {
        Record r(static_cast<size_t>(size));
        for (const NetField& f : fields) tlm::test::putU32(r.data(), f.offset, tlm::test::codableValue(rng, f.bits));
        return r;
    }

    // A tenth of the fields (every field when `all`) get new values.
    template <size_t N>
    void change(Record& r, const std::array<NetField, N>& fields, bool all) {
        const bool player = r.size() == size_t(tlm::net::kPlayerStateSize);
        for (const NetField& f : fields) {
            if (!all && rng() % 10 != 0) continue;
            const uint32_t old = tlm::test::getU32(r.data(), f.offset);
            tlm::test::putU32(r.data(), f.offset, tlm::test::codableValue(rng, f.bits));
            if (player && !(tlm::net::usercmdBase(r.data()) == tlm::net::UserCmd{})) {
                tlm::test::putU32(r.data(), f.offset, old);
            }
        }
    }

    std::mt19937 rng{7};
    int32_t time = 0;
    std::map<int32_t, Record> entities;
    std::map<int32_t, Record> base;
    std::map<int32_t, Record> clientStates;
    std::map<int32_t, Record> playerStates;
    tlm::net::SnapshotRecords sharedEntities;
    tlm::net::SnapshotRecords sharedClients;
};

// (a) Every frame: the game changes, then each slot's snapshot is built, delta-coded
// against the one its client acknowledged, compressed, scrambled and sent.
void BM_SnapshotFrame64Clients500Entities(benchmark::State& state) {
    tlm::net::MemoryUdp exchange;
    BenchGame game;
    Server server(game, 1);
    server.maxClients = kSlots;
    server.open(28960);
    server.newMap(7);
    for (int32_t i = 0; i < kSlots; ++i) {
        Server::Client& c = server.clients[size_t(i)];
        c.state = tlm::net::kSlotActive;
        c.address = {tlm::net::kLoopbackIp, uint16_t(40000 + i)};  // nobody listens there
        c.qport = i;
        c.challenge = 1000 + i;
        c.netchan = std::make_unique<tlm::net::Netchan>(tlm::net::NetSide::Server, i, nullptr);
    }
    int64_t bytes = 0;
    const auto frame = [&] {
        for (int32_t i = 0; i < kSlots; ++i) {
            Server::Client& c = server.clients[size_t(i)];
            c.deltaMessage = c.netchan->outgoingSequence - 1;  // the client got the last one
            bytes += server.sendSnapshot(i, -1);
        }
    };
    game.runFrame(50);
    frame();
    for (auto _ : state) {
        state.PauseTiming();
        game.runFrame(50);
        state.ResumeTiming();
        frame();
    }
    state.counters["bytes_per_frame"] = double(bytes) / double(state.iterations() + 1);
    state.SetItemsProcessed(state.iterations() * kSlots);
}
BENCHMARK(BM_SnapshotFrame64Clients500Entities)->Unit(benchmark::kMillisecond);

// (b) A simulated minute, polled every millisecond of virtual time; the argument is the
// number of entities.
void BM_PollMinute64Clients(benchmark::State& state) {
    for (auto _ : state) {
        tlm::net::MemoryUdp exchange;
        BenchGame game(int32_t(state.range(0)));
        Server server(game, 1);
        server.maxClients = kSlots;
        server.requestLimits.senderBurst = 1 << 30;
        server.open(28960);
        server.newMap(7);
        std::vector<std::unique_ptr<tlm::test::RawClient>> clients;
        int64_t now = 1000;
        for (int32_t i = 0; i < kSlots; ++i) {
            auto c = std::make_unique<tlm::test::RawClient>(28960, 100 + i);
            c->decode = false;
            c->serverId = 7;
            c->sendOutOfBand("getchallenge");
            server.poll(now, 0);
            c->takeOutOfBand();
            c->sendOutOfBand("connect \"\\protocol\\118\\snaps\\60\\challenge\\" + std::to_string(c->challenge) +
                             "\\qport\\" + std::to_string(100 + i) + "\"");
            server.poll(now, 0);
            c->takeOutOfBand();
            c->startChannel();
            clients.push_back(std::move(c));
        }
        const int64_t start = now;
        int64_t pollNs = 0;
        int64_t worstNs = 0;
        int64_t longPolls = 0;
        int64_t framesAtStart = 0;
        int64_t framePollNs = 0;
        int64_t framePolls = 0;
        int64_t longFramePolls = 0;
        for (; now < start + 60000; ++now) {
            const int64_t t = now - start;
            for (size_t i = 0; i < clients.size(); ++i) {
                // Commands every 8 ms, the clients spread over the interval.
                if ((t + int64_t(i)) % 8 == 0) clients[i]->move({int32_t(t)});
            }
            const int32_t timeBefore = game.serverTime();
            const auto before = std::chrono::steady_clock::now();
            server.poll(now, 0);
            const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - before).count();
            if (game.serverTime() != timeBefore) {
                framePollNs += ns;
                ++framePolls;
                if (ns >= 11'000'000) ++longFramePolls;
            }
            pollNs += ns;
            worstNs = std::max(worstNs, ns);
            if (ns >= 11'000'000) ++longPolls;
            for (auto& c : clients) c->receive();
            if (t == 0) framesAtStart = game.serverTime();
        }
        int64_t active = 0;
        for (const Server::Client& c : server.clients) active += c.state == tlm::net::kSlotActive;
        state.counters["active_clients"] = double(active);
        state.counters["server_ms_per_sim_minute"] = double(pollNs) / 1e6;
        state.counters["worst_poll_ms"] = double(worstNs) / 1e6;
        state.counters["frame_polls_11ms_or_longer"] = double(longFramePolls);
        state.counters["mean_frame_poll_ms"] = framePolls ? double(framePollNs) / double(framePolls) / 1e6 : 0.0;
        state.counters["polls_11ms_or_longer"] = double(longPolls);
        state.counters["frames"] = double(game.serverTime() - framesAtStart) / 50.0;
        state.counters["commands_applied"] = double(game.thinks);
    }
}
BENCHMARK(BM_PollMinute64Clients)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(50)->Arg(500);

}  // namespace
