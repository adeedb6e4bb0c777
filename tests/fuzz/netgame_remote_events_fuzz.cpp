// Lists of random snapshots (message numbers, server times, trajectories, event rings, short
// and long records) through the remote view's events and moving objects on a small mirror
// world. Every call ends within a fixed time, stored sequences stay bytes, and the mirror keeps
// its models and players.
#include "fuzz.hpp"
#include "mirror_folder.hpp"

#include "game/mp/mp_state.hpp"
#include "game/mp/remote_mirror.hpp"
#include "game/world/world.hpp"
#include "net/game_client.hpp"
#include "net/netfield.hpp"
#include "netgame/configstrings.hpp"
#include "netgame/records.hpp"
#include "netgame/remote_view.hpp"
#include "netgame/snapshot_fields.hpp"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Snapshot entities numbered from 96 to 127 fall on the mirrored models set up in
// LLVMFuzzerTestOneInput.
constexpr int32_t kRefFirstModel = 96;
constexpr int32_t kRefModels = 32;
// Measured from before the first round and checked after every round, so it bounds the total time
// of a run.
constexpr auto kRefCallLimit = std::chrono::seconds(5);

void refCheck(bool ok) {
    if (!ok) std::abort();
}

// A time: small, near the edges of int32, or raw.
int32_t refTime(tlm::fuzz::Reader& in) {
    // Case 0 gives -32768 to 32767. Cases 1 and 2 stay within 255 of INT32_MAX and INT32_MIN. Case
    // 3 is any value.
    switch (in.byte() % 4) {
    case 0:
        return in.raw<int16_t>();
    case 1:
        return INT32_MAX - in.byte();
    case 2:
        return INT32_MIN + in.byte();
    default:
        return in.raw<int32_t>();
    }
}

// A float: a small whole number, or raw bits (NaN and infinities included).
float refFloat(tlm::fuzz::Reader& in) {
    // An odd byte takes the raw bits. An even byte gives a whole number from -32768 to 32767.
    return (in.byte() & 1) ? in.raw<float>() : float(in.raw<int16_t>());
}

// Writes only when all 4 bytes fit. On a short record, or at a negative offset, the field keeps
// its zeros.
void refPut(std::vector<uint8_t>& r, int32_t offset, int32_t v) {
    if (offset >= 0 && size_t(offset) + 4 <= r.size()) std::memcpy(r.data() + offset, &v, 4);
}
void refPutFloat(std::vector<uint8_t>& r, int32_t offset, float v) {
    if (offset >= 0 && size_t(offset) + 4 <= r.size()) std::memcpy(r.data() + offset, &v, 4);
}

// A record of the full size or shorter, with the fields the events read set from the input.
std::vector<uint8_t> refEntity(tlm::fuzz::Reader& in) {
    namespace snap = tlm::netgame::snap;
    const snap::EntityOffsets& at = snap::entityOffsets();
    const uint8_t shape = in.byte();
    // Shape bit 0 picks a length of 0 to 255 from a byte, and otherwise the full size.
    std::vector<uint8_t> r(size_t((shape & 1) ? in.byte() : tlm::net::kEntityStateSize), 0);
    // Type 6 appears twice, so it is drawn twice as often as each other entry.
    static const int32_t kTypes[] = {1, 3, 6, 6, 2, 9, 198, 255};
    refPut(r, at.eType, kTypes[in.byte() % 8]);
    refPut(r, at.clientNum, in.byte());
    refPut(r, at.weapon, in.byte() % 4);
    // Each trajectory gets a type of 0 to 6, a time, a 16-bit value and six floats at offsets 12
    // to 32.
    for (const int32_t base : {at.pos, at.apos}) {
        refPut(r, base, in.byte() % 7);
        refPut(r, base + 4, refTime(in));
        refPut(r, base + 8, in.raw<int16_t>());
        for (int32_t k = 0; k < 6; ++k) refPutFloat(r, base + 12 + 4 * k, refFloat(in));
    }
    // Shape bit 1 allows any int32 event sequence, and otherwise the sequence is a byte.
    refPut(r, at.eventSequence, (shape & 2) ? in.raw<int32_t>() : in.byte());
    for (int32_t k = 0; k < 4; ++k) {
        refPut(r, at.events + 4 * k, (in.byte() & 1) ? 187 : in.byte());
        refPut(r, at.eventParms + 4 * k, in.byte() % 4);
    }
    refPut(r, at.surfaceType, in.byte());
    refPutFloat(r, at.leanFraction, refFloat(in));
    return r;
}

tlm::net::ClientSnapshot refSnapshot(tlm::fuzz::Reader& in) {
    namespace snap = tlm::netgame::snap;
    const snap::PsOffsets& at = snap::psOffsets();
    tlm::net::ClientSnapshot s;
    const uint8_t shape = in.byte();
    // Shape bit 0 clear means valid. Bit 1 picks a 32-bit message number over a 16-bit one, and
    // bit 2 picks a player state of 0 to 399 bytes over the full size.
    s.valid = (shape & 1) == 0;
    s.messageNum = (shape & 2) ? in.raw<int32_t>() : in.raw<int16_t>();
    s.serverTime = refTime(in);
    s.playerState.assign(size_t((shape & 4) ? in.raw<uint16_t>() % 400 : tlm::net::kPlayerStateSize), 0);
    refPut(s.playerState, at.pmFlags, (in.byte() & 1) ? 0x400000 : 0);
    refPut(s.playerState, at.eventSequence, in.byte());
    for (int32_t k = 0; k < 4; ++k) {
        // An odd byte gives event 158 or 160 from the next byte's low bit, and otherwise a raw
        // byte.
        refPut(s.playerState, at.events + 4 * k, (in.byte() & 1) ? 158 + 2 * (in.byte() & 1) : in.byte());
        refPut(s.playerState, at.eventParms + 4 * k, in.byte() % 4);
    }
    refPut(s.playerState, at.weapon, in.byte() % 4);
    refPut(s.playerState, at.clientNum, in.byte());
    refPut(s.playerState, 320, in.byte());
    refPut(s.playerState, at.damageEvent, in.byte());
    refPut(s.playerState, at.damageCount, in.byte());
    for (int32_t k = 0; k < 3; ++k) {
        refPutFloat(s.playerState, at.origin + 4 * k, refFloat(in));
        refPutFloat(s.playerState, at.viewangles + 4 * k, refFloat(in));
    }
    // Up to 9 entities per snapshot, numbered either in the mirrored range 96 to 127 or from 0 to
    // 1023. A repeated number overwrites.
    for (uint8_t n = in.byte() % 10; n > 0; --n) {
        const int32_t number = (in.byte() & 1) ? kRefFirstModel + in.byte() % kRefModels : in.raw<uint16_t>() % 1024;
        s.entities[number] = refEntity(in);
    }
    return s;
}

// An empty map counts as all bytes.
bool refSequencesAreBytes(const std::map<int, int>& sequences) {
    for (const auto& [number, sequence] : sequences) {
        if (sequence < 0 || sequence > 255) return false;
    }
    return true;
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    std::string grenade = "\x00\x10\x00\x00\x00\x10\x27\x00";  // valid, message 16, time 10000
    grenade += std::string(24, '\0');
    grenade += "\x02\x00\x02";  // two entities, the first a mirrored model
    return {{"one grenade", grenade},
            {"two snapshots", grenade + grenade},
            {"short", std::string("\x04\x01\x00\x00\x10\x00", 6)},
            {"empty", std::string(4, '\0')}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tlm::fuzz::Reader in(tlm::fuzz::input(data, size));
    // Each run builds its own world from the shared mirror folder, with printing silenced.
    tlm::game::World world(tlm::fuzz::mirrorFolder().vfs(), "m", true, nullptr);
    world.hooks.print = [](const std::string&) {};
    tlm::game::mpStartRemote(world);
    std::vector<tlm::game::RemotePlayer> players;
    // Eight remote players, clients 1 to 8, placed at x = 10 times the client number.
    for (int32_t client = 1; client <= 8; ++client) {
        tlm::game::RemotePlayer& p = players.emplace_back();
        p.client = client;
        p.origin = {float(client) * 10, 0, 0};
    }
    tlm::game::mpSetRemotePlayers(world, players);
    std::vector<tlm::game::RemoteModel> models;
    // Models numbered 96 to 127, the range refSnapshot aims at.
    for (int32_t i = 0; i < kRefModels; ++i) {
        tlm::game::RemoteModel& m = models.emplace_back();
        m.number = kRefFirstModel + i;
        m.model = "xmodel/frag";
    }
    tlm::game::mpSetRemoteModels(world, models);

    // Holds a doubled space and the name nosuch next to kar98k and bazooka.
    const tlm::netgame::Configstrings configstrings = {{tlm::netgame::kCsWeapons, "kar98k bazooka  nosuch"}};
    tlm::netgame::RemoteView view;
    // The own client runs from 0 to 63, the same range later required of every client key.
    const int ownClient = in.byte() % 64;
    const auto started = std::chrono::steady_clock::now();
    for (int round = 0; round < 4 && !in.done(); ++round) {
        // Each round has 1 to 6 snapshots, and the last is treated as the newest.
        std::vector<tlm::net::ClientSnapshot> snapshots(in.byte() % 6 + 1);
        for (tlm::net::ClientSnapshot& s : snapshots) s = refSnapshot(in);
        std::vector<const tlm::net::ClientSnapshot*> list;
        // The pointers stay valid because snapshots is not resized after this.
        for (const tlm::net::ClientSnapshot& s : snapshots) list.push_back(&s);
        const tlm::net::ClientSnapshot& newest = snapshots.back();

        const int shotsBefore = view.followShots;
        view.playerEvents(world, newest, configstrings, ownClient);
        // The follow target is a raw int32 and may be negative or far out of range.
        view.followEvents(world, newest, configstrings, in.raw<int32_t>());
        view.damageFeedback(world, list);
        view.missileEvents(world, list);
        view.placeTrajectories(world, list, refTime(in));
        float out[3];
        // Takes the newest snapshot's first entity, or its player state when it has none. Either
        // may be shorter than a full record.
        const std::vector<uint8_t>& older = newest.entities.empty() ? newest.playerState : newest.entities.begin()->second;
        tlm::netgame::RemoteView::trajectoryAt(older, (in.byte() & 1) ? &snapshots.front().playerState : nullptr,
                                               refTime(in), out, refTime(in));
        refCheck(tlm::netgame::RemoteView::trajectoryDelayMs(refTime(in)) >= 0);

        // The follow-shot count never falls, and one round adds at most 4 to it.
        refCheck(view.followShots - shotsBefore >= 0 && view.followShots - shotsBefore <= 4);
        // -1 is allowed alongside 0 to 255.
        refCheck(view.followEventSequence >= -1 && view.followEventSequence <= 255);
        refCheck(refSequencesAreBytes(view.playerEventSequences));
        refCheck(refSequencesAreBytes(view.missileEventSequences));
        for (const auto& [client, sequence] : view.playerEventSequences) refCheck(client >= 0 && client < 64);
        // Cleared every round so effect events do not pile up across rounds.
        world.outbox.fxEvents.clear();
        refCheck(std::chrono::steady_clock::now() - started < kRefCallLimit);
    }
    // After every round, all 32 mirrored models must still be present, and none may be freed.
    refCheck(world.mpState->remoteModels.size() == size_t(kRefModels));
    for (const auto& [number, e] : world.mpState->remoteModels) refCheck(e && !e->object->freed);
    return 0;
}
