// A game client for the soak: connects to 127.0.0.1:PORT, prints "qport N", prints
// "active" once it is in the game, then plays for SECONDS at 60 commands a second, each
// numbered in angles[0] from 1. At the end it disconnects and prints
//   gap START END        each stretch over 500 ms without a snapshot
//   stall START END WAIT each pass of its loop that waited WAIT ms for a processor (loop_stalls.hpp)
//   result active A snapshots S maxgap G commands C behind B
// (times in ms of the steady clock, which the server's stalls share; G is the longest gap),
// where B counts the commands whose time was not past every one sent before (after the
// clock went back: the server skips them unless it resyncs itself), and exits 0 when it
// stayed active throughout and had snapshots. The caller judges the gaps, leaving out (up to
// a bound) the times that either program waited for a processor.

#include "loop_stalls.hpp"
#include "net/game_client.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace soak_client_prog {

using namespace tlm;

int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int run(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: soak_client_prog PORT SECONDS\n");
        return 2;
    }
    const auto port = static_cast<uint16_t>(std::atoi(argv[1]));
    const int64_t playMs = std::atoll(argv[2]) * 1000;
    net::GameClient client;
    int64_t now = nowMs();
    if (!client.connect({net::kLoopbackIp, port}, now)) {
        std::fprintf(stderr, "connect failed: %s\n", client.error.c_str());
        return 1;
    }
    std::printf("qport %d\n", client.qport);
    std::fflush(stdout);

    // Generous: a loaded machine running sanitized programs is slow to hand over the gamestate.
    const int64_t deadline = now + 15000;
    while (client.state != net::ClientState::Active && client.state != net::ClientState::Disconnected &&
           (now = nowMs()) < deadline) {
        client.poll(now, 5);
    }
    if (client.state != net::ClientState::Active) {
        std::printf("result active 0 snapshots 0 maxgap 0 commands 0 behind 0\n");
        std::fprintf(stderr, "not active: %s\n", client.error.c_str());
        return 1;
    }
    std::printf("active\n");
    std::fflush(stdout);

    const int64_t begin = nowMs();
    int64_t lastSnapshotAt = begin;
    int32_t snapshots = client.snapshotCount;
    int64_t maxGap = 0;
    int32_t sent = 0;
    int32_t behind = 0;
    int32_t newestSent = 0;
    bool stayed = true;
    int64_t polled = begin;
    std::vector<std::pair<int64_t, int64_t>> gaps;
    test::LoopStalls stalls;
    const auto endGap = [&](int64_t at) {
        maxGap = std::max(maxGap, at - lastSnapshotAt);
        if (at - lastSnapshotAt > 500) gaps.emplace_back(lastSnapshotAt, at);
        lastSnapshotAt = at;
    };
    while ((now = nowMs()) - begin < playMs) {
        stalls.pass(polled, now);
        polled = now;
        client.poll(now, 2);
        if (client.state != net::ClientState::Active) {
            stayed = false;
            std::fprintf(stderr, "left the game: %s\n", client.error.c_str());
            break;
        }
        if (client.snapshotCount != snapshots) {
            snapshots = client.snapshotCount;
            endGap(now);
        }
        // Command k is due k/60 s after the start.
        while (int64_t(sent) * 1000 / 60 <= now - begin) {
            // The server takes a command only when its time is later than the one before
            // (the client's own keep-alives included).
            net::UserCmd command;
            command.serverTime = std::max(client.commandTime(now), client.lastCommandTime + 1);
            command.angles[0] = ++sent;
            command.forwardMove = 10;
            if (sent > 1 && net::serverTimeDelta(command.serverTime, newestSent) <= 0) ++behind;
            if (sent == 1 || net::serverTimeDelta(command.serverTime, newestSent) > 0) newestSent = command.serverTime;
            client.sendCommand(command, now);
        }
    }
    endGap(nowMs());
    client.disconnect();
    for (const auto& [from, to] : gaps) std::printf("gap %lld %lld\n", static_cast<long long>(from), static_cast<long long>(to));
    stalls.print();
    const bool ok = stayed && client.snapshotCount > 0;
    std::printf("result active %d snapshots %d maxgap %lld commands %d behind %d\n", stayed ? 1 : 0,
                client.snapshotCount, static_cast<long long>(maxGap), sent, behind);
    std::fflush(stdout);
    return ok ? 0 : 1;
}

}  // namespace soak_client_prog

int main(int argc, char** argv) { return soak_client_prog::run(argc, argv); }
