// The game client's snapshot reading: parseSnapshot of a snapshot holding every entity
// number (0 to 1022) and 64 clients, against a delta base that differs in a tenth of the
// fields ("base:1") and without a base ("base:0"). Counter "bytes": the message body.

#include "net/game_client.hpp"
#include "net/msg.hpp"
#include "net/net_test_util.hpp"
#include "net/netchan.hpp"
#include "net/netfield.hpp"
#include "net/playerstate_delta.hpp"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

using Record = std::vector<uint8_t>;
using tlm::net::NetField;

// Raw state records of one snapshot: the player state, plus entity and client records keyed by
// number, in number order.
struct World {
    Record player;
    std::map<int32_t, Record> entities;
    std::map<int32_t, Record> clients;
};

// Without `from`, every field gets a codable random value on a zeroed record. With `from`, the
// copy keeps each field unless rng() % 10 is 0, so about one field in ten changes.
template <size_t N>
Record randomRecord(std::mt19937& rng, int32_t size, const std::array<NetField, N>& fields, const Record* from) {
    Record r = from ? *from : Record(size_t(size));
    for (const NetField& f : fields) {
        if (from && rng() % 10 != 0) continue;
        tlm::test::putU32(r.data(), f.offset, tlm::test::codableValue(rng, f.bits));
    }
    return r;
}

World makeWorld(std::mt19937& rng, const World* from) {
    World w;
    w.player = from ? from->player : Record(size_t(tlm::net::kPlayerStateSize));
    // Byte 8 of the player record gets a fresh random value in each world.
    w.player[8] = uint8_t(rng());
    // Every entity number from 0 to 1022 gets a record, so the full list holds 1023.
    for (int32_t n = 0; n < 1023; ++n) {
        w.entities[n] = randomRecord(rng, tlm::net::kEntityStateSize, tlm::net::kEntityStateFields,
                                     from ? &from->entities.at(n) : nullptr);
    }
    for (int32_t n = 0; n < 64; ++n) {
        w.clients[n] = randomRecord(rng, tlm::net::kClientStateSize, tlm::net::kClientStateFields,
                                    from ? &from->clients.at(n) : nullptr);
    }
    return w;
}

// The snapshot body as the server writes it.
Record encode(const World& w, const World* base, int32_t serverTime, int32_t delta) {
    Record bytes = Record(size_t(tlm::net::kMessageBufferSize));
    tlm::net::Msg m = tlm::net::Msg::writer(bytes.data(), int32_t(bytes.size()));
    m.writeLong(serverTime);
    // The caller gives 0 when there is no base and 1 when encoding against the first world.
    m.writeByte(delta);
    m.writeByte(4);
    tlm::net::writeDeltaPlayerState(m, base ? base->player.data() : nullptr, w.player.data());
    const Record zeroEntity = Record(size_t(tlm::net::kEntityStateSize));
    // Without a base each entity is coded against an all-zero record, so every field that differs
    // from zero is written; with a base, only the changed fields are.
    for (const auto& [n, r] : w.entities) {
        tlm::net::writeDeltaStruct(m, base ? base->entities.at(n).data() : zeroEntity.data(), r.data(), true,
                                   tlm::net::kEntityStateFields, n, 10, false);
    }
    // The entity list is followed by 1023 in the same 10 bits as the entity numbers.
    m.writeBits(1023, 10);
    const Record zeroClient = Record(size_t(tlm::net::kClientStateSize));
    for (const auto& [n, r] : w.clients) {
        tlm::net::writeDeltaStruct(m, base ? base->clients.at(n).data() : zeroClient.data(), r.data(), true,
                                   tlm::net::kClientStateFields, n, 6, true);
    }
    m.writeBit0();
    // The buffer is cut to the bytes actually written, which is the "bytes" counter.
    bytes.resize(size_t(m.curSize));
    return bytes;
}

void BM_ParseSnapshotAllEntities(benchmark::State& state) {
    const bool withBase = state.range(0) != 0;
    std::mt19937 rng(9);
    const World first = makeWorld(rng, nullptr);
    const World second = makeWorld(rng, &first);
    tlm::net::GameClient client;
    // The netchan's send callback does nothing; this client only parses.
    client.netchan = std::make_unique<tlm::net::Netchan>(tlm::net::NetSide::Client, 1, [](const uint8_t*, int32_t) {});
    client.state = tlm::net::ClientState::Active;
    // The base: message 1 holds the first world.
    Record baseBody = encode(first, nullptr, 1000, 0);
    // The base world is parsed as message 1, before timing starts, so the timed body can be read
    // against it.
    client.netchan->incomingSequence = 1;
    tlm::net::Msg b = tlm::net::Msg::reader(baseBody.data(), int32_t(baseBody.size()));
    client.parseSnapshot(b, 0);
    Record body = encode(second, withBase ? &first : nullptr, 1050, withBase ? 1 : 0);
    int64_t now = 50;
    for (auto _ : state) {
        // The sequence is set back to 2 every iteration, so each parse takes the same body as the
        // same message.
        client.netchan->incomingSequence = 2;
        tlm::net::Msg m = tlm::net::Msg::reader(body.data(), int32_t(body.size()));
        client.parseSnapshot(m, now);
        // The time passed to parseSnapshot rises by 1 on each parse.
        now += 1;
        benchmark::DoNotOptimize(client.newest.entities.size());
    }
    // A parse that dropped any snapshot, or left fewer or more than 1023 entities, marks the run
    // as failed.
    if (client.droppedSnapshotCount != 0 || client.newest.entities.size() != 1023) state.SkipWithError("not accepted");
    state.counters["bytes"] = double(body.size());
}

}  // namespace

// Arg 0 times the body with no base, and arg 1 the delta against the first world.
BENCHMARK(BM_ParseSnapshotAllEntities)->Arg(0)->Arg(1)->ArgNames({"base"})->Unit(benchmark::kMillisecond);
