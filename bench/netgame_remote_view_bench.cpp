/*
 * Measures applying a snapshot to a remote mirror of a multiplayer world. A fixture folder
 * supplies a map with 50 script_models, player animation files and two weapon files; the world
 * starts in remote mode. One ClientSnapshot is filled by hand: weapon words, a stats word, both
 * HUD arrays and 500 entity records, some with moving trajectories. Each iteration raises the
 * message number and adds 50 to the server time, rewrites one float in the position trajectory of
 * every even-numbered entity, and calls RemoteView::apply on the same view and world. Counters
 * report the world's HUD elements and remote models after the last apply.
 */
#include "game/mp/mp_state.hpp"
#include "game/mp/remote_mirror.hpp"
#include "game/world/world.hpp"
#include "net/game_client.hpp"
#include "net/netfield.hpp"
#include "netgame/configstrings.hpp"
#include "netgame/records.hpp"
#include "netgame/remote_view.hpp"
#include "netgame/snapshot_fields.hpp"
#include "support/game_folder.hpp"
#include "support/player_anim_files.hpp"
#include "support/weapon_writer.hpp"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace {

constexpr int32_t kRvbMapModels = 50;
constexpr int32_t kRvbEntities = 500;

// One new snapshot applied to a mirror each iteration: a full player state with two owned
// weapons and 62 HUD elements, and 500 entities (50 map models, 8 corpses, 42 items, the rest
// models; a tenth of them moving), half of them moved since the last snapshot.
void BM_RemoteViewApply(benchmark::State& state) {
    namespace ng = tlm::netgame;
    tlm::test::GameFolder folder;
    std::vector<tlm::test::MapEntity> entities = {{{"classname", "worldspawn"}},
                                                  {{"classname", "info_player_start"}, {"origin", "0 0 0"}}};
    // Map models are spaced 16 units apart along x, using five model names through i % 5.
    for (int32_t i = 0; i < kRvbMapModels; ++i) {
        entities.push_back({{"classname", "script_model"},
                            {"model", "xmodel/prop" + std::to_string(i % 5)},
                            {"origin", std::to_string(i * 16) + " 0 0"}});
    }
    folder.addEntityMap("m", entities, true);
    tlm::test::addPlayerAnimFiles(folder);
    folder.add("weapons/mp/rifle_mp", tlm::test::weaponFile({{"clipName", "rifle_clip"}, {"worldModel", "xmodel/rifle"}}));
    folder.add("weapons/mp/pistol_mp", tlm::test::weaponFile({{"ammoName", "pistol_ammo"}}));
    tlm::game::World world(folder.vfs(), "m", true, nullptr);
    tlm::game::mpStartRemote(world);

    std::map<int, std::string> cs = {{ng::kCsWeapons, "rifle_mp pistol_mp"}};
    // Eight model names and eight localized texts fill the first eight indices of their ranges,
    // alongside the two weapon names.
    for (int i = 0; i < 8; ++i) cs[ng::kCsModels + i] = "xmodel/model" + std::to_string(i);
    for (int i = 0; i < 8; ++i) cs[ng::kCsLocalizedStrings + i] = "\"text " + std::to_string(i);

    tlm::net::ClientSnapshot s;
    s.valid = true;
    s.serverTime = 10000;
    s.playerState.assign(size_t(tlm::net::kPlayerStateSize), 0);
    const ng::snap::PsOffsets& ps = ng::snap::psOffsets();
    ng::snap::putWord(s.playerState, ps.weapon, 1);
    // Sets the owned-weapon word to bits 1 and 2 (0b110), the current weapon word to 1 and the
    // first stats word to 100.
    ng::snap::putWord(s.playerState, ps.ownedWeaponBits, 0b110);
    ng::snap::putWord(s.playerState, tlm::net::kPsStatsOffset, 100);
    const int32_t type = tlm::net::fieldNamed(tlm::net::kHudElemFields, "type").offset;
    const int32_t x = tlm::net::fieldNamed(tlm::net::kHudElemFields, "x").offset;
    const int32_t text = tlm::net::fieldNamed(tlm::net::kHudElemFields, "textIndex").offset;
    // Fills the current and the archived HUD arrays the same way. Type is 2 for even k and 1 for
    // odd k, x is k * 10, and the text index runs 1 to 8 through 1 + k % 8.
    for (const int32_t base : {tlm::net::kPsHudOffset, tlm::net::kPsArchivedHudOffset}) {
        for (int k = 0; k < tlm::net::kPsHudElems; ++k) {
            const int32_t at = base + k * tlm::net::kHudElemSize;
            ng::snap::putWord(s.playerState, at + type, k % 2 ? 1 : 2);
            ng::snap::putFloat(s.playerState, at + x, float(k * 10));
            ng::snap::putWord(s.playerState, at + text, 1 + k % 8);
        }
    }
    const ng::snap::EntityOffsets& at = ng::snap::entityOffsets();
    for (int32_t i = 0; i < kRvbEntities; ++i) {
        const bool mapModel = i < kRvbMapModels;
        // Indices 0 to 49 are map models, the next kWireCorpseSlots are corpses, the rest below
        // 100 are weapon items, and 100 to 499 are general models.
        const bool corpse = !mapModel && i < kRvbMapModels + ng::kWireCorpseSlots;
        const bool item = !mapModel && !corpse && i < 100;
        // Map models take numbers from kWireFirstOther + 1 upwards, corpses from kWireCorpses
        // upwards, and all others 200 + i. For example, i = 120 gets number 320.
        const int32_t number = mapModel ? ng::kWireFirstOther + 1 + i
                               : corpse ? ng::kWireCorpses + i - kRvbMapModels
                                        : 200 + i;
        const int32_t kind = corpse ? ng::kEtCorpse : item ? ng::kEtWeaponItem : ng::kEtGeneral;
        std::vector<uint8_t>& r = s.entities[number];
        ng::writeEntity(r, ng::RemoteEntity{number, kind, 0, {float(i), 0, 0}, {0, float(i), 0}});
        // Items use type index 1; every other entity uses 1 + i % 8.
        ng::snap::putWord(r, at.typeIndex, item ? 1 : 1 + i % 8);
        // Every tenth entity (i = 5, 15, 25, ...) gets a type-5 position trajectory starting at
        // time 9900 at (i, 0, 100) with delta (100, 0, 50).
        if (i % 10 == 5) {
            ng::Trajectory t;
            t.type = 5;
            t.time = 9900;
            t.base = {float(i), 0, 100};
            t.delta = {100, 0, 50};
            ng::writeTrajectory(r, ng::positionTrajectoryOffset(), t);
        }
    }
    // Client record 0 gets the name "own" and a model index of 1; apply is called with client 0.
    s.clients[0].assign(size_t(tlm::net::kClientStateSize), 0);
    ng::writeClientName(s.clients[0], "own");
    s.clients[0][size_t(ng::snap::clientOffsets().modelindex)] = 1;

    ng::RemoteView view;
    int32_t message = 0;
    for (auto _ : state) {
        s.messageNum = ++message;
        s.serverTime += 50;
        // Only even-numbered records change, and only in the 4 bytes at offset 12 of the position
        // trajectory. The value cycles with message % 100, so about half the entities differ from
        // the previous snapshot.
        for (auto& [number, r] : s.entities) {
            if (number % 2 == 0) ng::snap::putFloat(r, ng::positionTrajectoryOffset() + 12, float(message % 100));
        }
        // The time given is 500 ms past the snapshot's server time.
        view.apply(world, s, cs, 0, int64_t(s.serverTime) + 500, nullptr);
    }
    state.counters["hud"] = double(world.ui.hudElements.size());
    state.counters["models"] = double(world.mpState->remoteModels.size());
}
BENCHMARK(BM_RemoteViewApply)->Unit(benchmark::kMicrosecond);

}  // namespace
