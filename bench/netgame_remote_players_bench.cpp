/*
 * Measures how a client builds its view of remote players from two snapshots 50 ms apart, blended
 * at fraction 0.4 as seen by client 5. Each snapshot is filled by hand with 64 moving player
 * entities and their client records plus 100 general entities. A run is made with the player
 * state's follow flag clear and one with it set (Arg 0 and Arg 1). The two snapshots and the
 * configstrings, which name two weapons and three models, are built once; only the players call is
 * timed.
 */
#include "net/game_client.hpp"
#include "net/netfield.hpp"
#include "netgame/configstrings.hpp"
#include "netgame/records.hpp"
#include "netgame/remote_view.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

constexpr int kRemotePlayers = 64;
constexpr int kRemoteOwnClient = 5;

// Looks up the byte offset of a named entity-state field, for writing raw 4-byte values into a
// record after writeEntity.
int32_t benchEntityField(const char* name) {
    return tlm::net::fieldNamed(tlm::net::kEntityStateFields, name).offset;
}

// A snapshot of 64 moving players with their client records (name, team, body and two
// attachments), and 100 other entities.
tlm::net::ClientSnapshot remotePlayersSnapshot(int32_t serverTime, bool following) {
    using namespace tlm::netgame;
    tlm::net::ClientSnapshot s;
    s.valid = true;
    s.serverTime = serverTime;
    s.playerState.assign(size_t(tlm::net::kPlayerStateSize), 0);
    const int32_t flags = following ? kPmfFollow : 0;
    // The flag word is copied straight into the pm_flags offset of the zeroed player state;
    // without follow it stays 0.
    std::memcpy(s.playerState.data() + tlm::net::fieldNamed(tlm::net::kPlayerStateFields, "pm_flags").offset, &flags,
                4);
    const float t = float(serverTime) * 0.001f;
    for (int i = 0; i < kRemotePlayers; ++i) {
        RemoteEntity e;
        e.type = kEtPlayer;
        e.clientNum = i;
        // Players move 190 units per second along x and turn 20 degrees per second. Between
        // serverTime 1000 and 1050 that is 9.5 units and 1 degree. Rows repeat every 8 players at
        // 64-unit steps in y.
        e.origin = {float(i * 40) + 190.0f * t, float(i % 8) * 64.0f, 0.0f};
        e.angles = {0.0f, float(i * 5) + 20.0f * t, 0.0f};
        Record& r = s.entities[i];
        writeEntity(r, e);
        // Written over the record after writeEntity: one solid value shared by every player, and a
        // crouched flag on every third player (i % 3 == 0).
        const int32_t solid = 0x20010F + 65536 * 70, eFlags = i % 3 == 0 ? kEfCrouched : 0;
        std::memcpy(r.data() + benchEntityField("solid"), &solid, 4);
        std::memcpy(r.data() + benchEntityField("eFlags"), &eFlags, 4);
        Record& c = s.clients[i];
        writeClientName(c, "player" + std::to_string(i));
        // Raw client-record bytes: byte 4 alternates 1 and 2 for even and odd i, and bytes 8, 12
        // and 16 are the same for every player.
        c[4] = uint8_t(1 + i % 2);
        c[8] = 1;
        c[12] = 2;
        c[16] = 3;
    }
    for (int i = 0; i < 100; ++i) {
        RemoteEntity e;
        e.type = kEtGeneral;
        e.origin = {float(i), 0.0f, 0.0f};
        // Non-player entities take the slots from kWireFirstOther upwards, after the player slots
        // indexed by client number.
        writeEntity(s.entities[kWireFirstOther + i], e);
    }
    return s;
}

void BM_RemotePlayers(benchmark::State& state) {
    const bool following = state.range(0) != 0;
    const tlm::net::ClientSnapshot from = remotePlayersSnapshot(1000, following);
    const tlm::net::ClientSnapshot to = remotePlayersSnapshot(1050, following);
    const tlm::netgame::Configstrings configstrings = {{tlm::netgame::kCsWeapons, "smg_mp rifle_mp"},
                                                      {tlm::netgame::kCsModels, "xmodel/body_a"},
                                                      {tlm::netgame::kCsModels + 1, "xmodel/head_a"},
                                                      {tlm::netgame::kCsModels + 2, "xmodel/gear_a"}};
    const tlm::netgame::RemoteView view;
    for (auto _ : state) {
        auto players = view.players(from, to, 0.4f, kRemoteOwnClient, configstrings);
        benchmark::DoNotOptimize(players.data());
    }
}
BENCHMARK(BM_RemotePlayers)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
