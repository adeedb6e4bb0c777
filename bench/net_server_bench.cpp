// The game server's out-of-band answers ("getinfo", and "getstatus" with 64 players) a
// second, and the command play-out drains of 64 active slots whose windows hold 1.5 s of
// packets at 125 a second, with regular late packets keeping a hold.

#include "net/connectionless.hpp"
#include "net/playout.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using tlm::net::CommandPlayout;
using tlm::net::ConnectionlessServer;

ConnectionlessServer busyServer() {
    ConnectionlessServer s;
    s.limits.senderBurst = 1 << 30;
    s.limits.statusBurst = 1 << 30;
    tlm::net::ServerInfo& info = s.info;
    info.hostname = "Benchmark server";
    info.mapname = "mp_bench";
    info.gametype = "tdm";
    info.clients = 64;
    info.maxClients = 64;
    info.password = true;
    for (int i = 0; i < 24; ++i) info.cvars.push_back({"cvar_" + std::to_string(i), "value " + std::to_string(i * 37)});
    for (int i = 0; i < 64; ++i) info.players.push_back({i * 3 - 20, 20 + i, "Player \"" + std::to_string(i) + "\" name"});
    return s;
}

void answer(benchmark::State& state, const char* text) {
    ConnectionlessServer s = busyServer();
    int64_t bytes = 0;
    for (auto _ : state) {
        const auto reply = s.handle({0x0A000001, 28960}, text, nullptr);
        if (!reply) state.SkipWithError("no reply");
        bytes += int64_t(reply ? reply->size() : 0);
        benchmark::DoNotOptimize(reply);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
}

void BM_GetInfo(benchmark::State& state) { answer(state, "getinfo xxx"); }
BENCHMARK(BM_GetInfo);

void BM_GetStatus64Players(benchmark::State& state) { answer(state, "getstatus xxx"); }
BENCHMARK(BM_GetStatus64Players);

// One drain of every slot after each slot's next packet; 8 ms of wall time apart.
void BM_PlayoutDrain64Slots(benchmark::State& state) {
    constexpr int kSlots = 64;
    constexpr int64_t kPacketMs = 8;
    std::vector<CommandPlayout> slots(kSlots);
    int64_t now = 0;
    int32_t clientTime = 100;
    const auto packet = [&](CommandPlayout& p, int slot) {
        if (p.baseTime < 0) p.baseTime = now;
        // Every 300 ms one packet comes 70 ms late.
        const int32_t late = (now / kPacketMs + slot) % 38 == 0 ? 70 : 0;
        const int32_t lead = static_cast<int32_t>(uint32_t(clientTime) + uint32_t(p.baseTime) - uint32_t(now)) - late;
        p.window.add(now, lead);
        tlm::net::UserCmd c;
        c.serverTime = clientTime - late;
        p.queue.push_back(c);
    };
    // Fill the windows first.
    for (; now < 1500; now += kPacketMs, clientTime += int32_t(kPacketMs)) {
        for (int i = 0; i < kSlots; ++i) {
            packet(slots[size_t(i)], i);
            slots[size_t(i)].due(now);
        }
    }
    int64_t released = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kSlots; ++i) packet(slots[size_t(i)], i);
        state.ResumeTiming();
        for (CommandPlayout& p : slots) released += int64_t(p.due(now).size());
        now += kPacketMs;
        clientTime += int32_t(kPacketMs);
    }
    state.counters["samples"] = double(slots[0].window.samples.size());
    state.counters["hold"] = double(slots[0].hold);
    state.SetItemsProcessed(released);
}
BENCHMARK(BM_PlayoutDrain64Slots);

}  // namespace
