// A chat flood against the dedicated host's server: beside 8 bots and 2 honest clients, one
// client that took the gamestate sends 20,000 "say" commands a second for 2 s of wall time.
// The figures: the longest and the mean poll that ran a game frame, and the server's share of
// one core (the time spent in its polls over the wall time), each also as the polls' own CPU
// time, which leaves out the time other processes held the core.

#include "game/world/world.hpp"
#include "net/raw_client.hpp"
#include "net/server.hpp"
#include "net/server_console.hpp"
#include "net/udp.hpp"
#include "netgame/dedicated.hpp"
#include "netgame/world_game.hpp"
#include "support/game_folder.hpp"

#include "bot_room.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Eight bots fill slots beside the three joined clients, out of the 12 the server allows.
constexpr int kBots = 8;
constexpr int kSlots = 12;
constexpr uint16_t kPort = 28960;
// At 20 commands per millisecond the flooder sends 20,000 "say" commands a second, 40,000 over the
// 2,000 ms flood.
constexpr int kCommandsPerMs = 20;
constexpr int64_t kFloodMs = 2000;

// CPU time of the calling thread: a poll's own cost, without the time others ran.
int64_t threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // Seconds and nanoseconds are folded into one count, so 1 s plus 250 ns gives 1,000,000,250.
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

int64_t wallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct FloodBenchHost {
    // Members are built in declaration order, not in this list's order: host takes folder, console
    // takes host and server takes game, so each of those must stay declared after what it takes.
    FloodBenchHost() : host(folder.vfs()), console(host), game(nullptr, "", "", 0, kSlots), server(game, 1) {
        tlm::bench::addBotRoom(folder);
        tlm::bench::setUpBotConsole(console, kSlots);
        // The game reaches the network through these hooks: server commands go to the server's
        // sender, pings come from the server's client slots, and a restart does nothing.
        game.serverCommandHook = [this](int32_t slot, const std::string& text) { server.sendServerCommand(slot, text); };
        game.pingHook = [this](int32_t slot) { return server.clients[size_t(slot)].ping; };
        game.restartHook = [] {};
        server.maxClients = kSlots;
        // Raises the per-sender burst limit to 2^30 (1,073,741,824), so the server's request
        // limits in the flood go by this value and not the default.
        server.requestLimits.senderBurst = 1 << 30;
        server.open(kPort);
        host.console = &console;
        host.game = &game;
        host.server = &server;
        host.maxClients = kSlots;
        host.bots = kBots;
        // A failed load is only printed, and the bench goes on.
        if (!host.loadMap("mp_room")) std::fprintf(stderr, "bench map did not load\n");
    }

    // A client through the handshake and its gamestate; with `plays`, its first move too.
    std::unique_ptr<tlm::test::RawClient> join(int32_t qport, bool plays, int64_t now) {
        auto c = std::make_unique<tlm::test::RawClient>(kPort, qport);
        c->sendOutOfBand("getchallenge");
        server.poll(now, 0);
        c->takeOutOfBand();
        c->sendOutOfBand("connect \"\\name\\c" + std::to_string(qport) + "\\protocol\\118\\challenge\\" +
                         std::to_string(c->challenge) + "\\qport\\" + std::to_string(qport) + "\"");
        server.poll(now, 0);
        c->takeOutOfBand();
        c->startChannel();
        c->serverId = server.serverId;
        c->send([](tlm::net::Msg&) {});
        server.poll(now, 0);
        c->receive();
        if (plays) {
            // The first move is stamped one past the current server time.
            c->move({game.serverTime() + 1});
            server.poll(now, 0);
            c->receive();
        }
        return c;
    }

    tlm::net::MemoryUdp exchange;
    tlm::test::GameFolder folder;
    tlm::netgame::Dedicated host;
    tlm::net::ServerConsole console;
    tlm::netgame::WorldGame game;
    tlm::net::Server server;
};

void BM_ChatFloodBesideBotsAndClients(benchmark::State& state) {
    for (auto _ : state) {
        FloodBenchHost bench;
        int64_t now = wallMs();
        std::vector<std::unique_ptr<tlm::test::RawClient>> honest;
        for (int32_t i = 0; i < 2; ++i) honest.push_back(bench.join(200 + i, true, now));
        auto flooder = bench.join(300, false, now);
        int32_t commandTime = bench.game.serverTime();

        int64_t pollNs = 0;
        int64_t pollCpuNs = 0;
        int64_t worstFrameCpuNs = 0;
        int64_t worstFrameNs = 0;
        int64_t frameNs = 0;
        int64_t frames = 0;
        int64_t sent = 0;
        const int64_t start = wallMs();
        // The flood runs for kFloodMs of wall time, measured from just after the three joins.
        for (int64_t ms = start; (now = wallMs()) < start + kFloodMs;) {
            // Sending catches up one batch per elapsed millisecond: if the last round took 3 ms,
            // three batches of 20 commands go out before the next poll.
            for (; ms <= now; ++ms) {
                flooder->send([&](tlm::net::Msg& m) {
                    for (int i = 0; i < kCommandsPerMs; ++i) flooder->writeCommand(m, "say x");
                });
                sent += kCommandsPerMs;
                // The honest clients send a move every 16 ms, with command time raised by 16 each
                // time.
                if (ms % 16 == 0) {
                    commandTime += 16;
                    for (auto& c : honest) c->move({commandTime});
                }
            }
            const int32_t timeBefore = bench.game.serverTime();
            const int64_t cpuBefore = threadCpuNs();
            const auto before = std::chrono::steady_clock::now();
            bench.server.poll(now, 0);
            const int64_t ns =
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - before).count();
            const int64_t cpuNs = threadCpuNs() - cpuBefore;
            pollNs += ns;
            pollCpuNs += cpuNs;
            // A poll counts as a game frame only if the server time changed during it; only those
            // polls feed the worst and mean frame figures.
            if (bench.game.serverTime() != timeBefore) {
                worstFrameCpuNs = std::max(worstFrameCpuNs, cpuNs);
                worstFrameNs = std::max(worstFrameNs, ns);
                frameNs += ns;
                ++frames;
            }
            for (auto& c : honest) c->receive();
            flooder->receive();
            // The half-millisecond sleep leaves the core to other work between polls; the CPU-time
            // figures leave that time out.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        const double wallNs = double(wallMs() - start) * 1e6;
        int64_t honestActive = 0;
        // Slots 0 and 1 are read as the honest clients and slot 2 as the flooder, in the order
        // they joined.
        for (size_t i = 0; i < 2; ++i) honestActive += bench.server.clients[i].state == tlm::net::kSlotActive;
        state.counters["commands_sent"] = double(sent);
        state.counters["worst_frame_poll_ms"] = double(worstFrameNs) / 1e6;
        state.counters["mean_frame_poll_ms"] = frames ? double(frameNs) / double(frames) / 1e6 : 0.0;
        state.counters["worst_frame_poll_cpu_ms"] = double(worstFrameCpuNs) / 1e6;
        // Poll time over wall time: 300 ms of polling in a 2,000 ms flood gives 15 percent of one
        // core.
        state.counters["server_core_percent"] = double(pollNs) / wallNs * 100.0;
        state.counters["server_cpu_core_percent"] = double(pollCpuNs) / wallNs * 100.0;
        state.counters["honest_clients_active"] = double(honestActive);
        state.counters["flooder_connected"] = double(bench.server.clients[2].state != tlm::net::kSlotFree);
        // Bots are counted as the used clients minus the three joined clients.
        state.counters["bots"] = double(bench.host.usedClients() - 3);
    }
}
BENCHMARK(BM_ChatFloodBesideBotsAndClients)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
