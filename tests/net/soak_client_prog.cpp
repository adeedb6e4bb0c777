// A game client for the soak: connects to 127.0.0.1:PORT, prints "qport N", prints
// "active" once it is in the game, then plays for SECONDS at 60 commands a second, each
// numbered in angles[0] from 1. At the end it disconnects and prints
//   result active A snapshots S maxgap G commands C behind B
// where B counts the commands whose time was not past every one sent before (after the
// clock went back: the server skips them unless it resyncs itself),
// and exits 0 when it stayed active throughout with a snapshot at least every 3 seconds of
// its own running (a loaded machine may stop this program for a while: that time is not
// counted).

#include "net/game_client.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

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
    while ((now = nowMs()) - begin < playMs) {
        if (now - polled > 100) lastSnapshotAt += now - polled;  // this program was stopped
        polled = now;
        client.poll(now, 2);
        if (client.state != net::ClientState::Active) {
            stayed = false;
            std::fprintf(stderr, "left the game: %s\n", client.error.c_str());
            break;
        }
        if (client.snapshotCount != snapshots) {
            snapshots = client.snapshotCount;
            lastSnapshotAt = now;
        }
        maxGap = std::max(maxGap, now - lastSnapshotAt);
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
    client.disconnect();
    const bool ok = stayed && client.snapshotCount > 0 && maxGap < 3000;
    std::printf("result active %d snapshots %d maxgap %lld commands %d behind %d\n", stayed ? 1 : 0,
                client.snapshotCount, static_cast<long long>(maxGap), sent, behind);
    std::fflush(stdout);
    return ok ? 0 : 1;
}

}  // namespace soak_client_prog

int main(int argc, char** argv) { return soak_client_prog::run(argc, argv); }
