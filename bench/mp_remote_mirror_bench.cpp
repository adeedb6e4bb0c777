/*
 * Times how a remote mirror world takes one snapshot's player and model lists. The world is a
 * multiplayer world over a map of 50 script models, switched to remote mode. The lists are built
 * once: each map model is paired with a remote model through its entity number, and 450 runtime
 * models are added after them. Every iteration moves the even-indexed players and models, then
 * hands both complete lists to mpSetRemotePlayers and mpSetRemoteModels.
 */
#include "game/mp/mp_state.hpp"
#include "game/mp/remote_mirror.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/player_anim_files.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int32_t kMirrorPlayers = 64;
constexpr int32_t kMirrorMapModels = 50;
// 50 map models plus 450 runtime models give the 500 models of each snapshot.
constexpr int32_t kMirrorRuntimeModels = 450;

// One snapshot's lists applied to a mirror: 64 players and 500 models (50 of them map
// entities), half of each moving from one snapshot to the next.
void BM_MirrorSnapshot(benchmark::State& state) {
    tlm::test::GameFolder folder;
    std::vector<tlm::test::MapEntity> entities = {{{"classname", "worldspawn"}},
                                                  {{"classname", "info_player_start"}, {"origin", "0 0 0"}}};
    for (int32_t i = 0; i < kMirrorMapModels; ++i) {
        entities.push_back({{"classname", "script_model"},
                            {"model", "xmodel/prop" + std::to_string(i % 5)},
                            {"origin", std::to_string(i * 16) + " 0 0"}});
    }
    folder.addEntityMap("m", entities, true);
    tlm::test::addPlayerAnimFiles(folder);
    tlm::game::World world(folder.vfs(), "m", true, nullptr);
    tlm::game::mpStartRemote(world);

    std::vector<int32_t> mapNumbers;
    // Only script models that came from the map, with mapEntityIndex 0 or above, are collected;
    // their world entity numbers link the remote models to them.
    for (const auto& e : world.entities)
        if (e->classname == "script_model" && e->mapEntityIndex >= 0) mapNumbers.push_back(e->number);

    std::vector<tlm::game::RemotePlayer> players(kMirrorPlayers);
    for (int32_t i = 0; i < kMirrorPlayers; ++i) {
        tlm::game::RemotePlayer& p = players[static_cast<size_t>(i)];
        // Remote client numbers run from 1 to 64, one above the index.
        p.client = i + 1;
        p.name = "player" + std::to_string(i);
        p.team = i % 2 ? "axis" : "allies";
        p.model = "xmodel/body" + std::to_string(i % 4);
        p.attachments = {"xmodel/head" + std::to_string(i % 3), "xmodel/gear"};
        p.viewHeight = 60;
        p.clipHeight = 70.0f;
    }
    std::vector<tlm::game::RemoteModel> models;
    for (int32_t number : mapNumbers) {
        tlm::game::RemoteModel m;
        // Remote numbers of map models are offset by 1000, so entity 5 appears as 1005 and stays
        // clear of the runtime range of 100 to 549.
        m.number = 1000 + number;
        m.mapEntity = number;
        models.push_back(m);
    }
    for (int32_t i = 0; i < kMirrorRuntimeModels; ++i) {
        tlm::game::RemoteModel m;
        m.number = 100 + i;
        m.model = "xmodel/crate" + std::to_string(i % 7);
        m.attachments = {"xmodel/lid"};
        models.push_back(m);
    }

    int64_t snapshot = 0;
    for (auto _ : state) {
        // Step counts 0 to 99 and then wraps, so a given position returns every 100 snapshots.
        const float step = static_cast<float>(snapshot % 100);
        // Only even indices get new values, so half the players and half the models differ from
        // the last snapshot.
        for (size_t i = 0; i < players.size(); i += 2) {
            players[i].origin = {step, static_cast<float>(i), 0.0f};
            players[i].velocity = {100.0f, 0.0f, 0.0f};
        }
        for (size_t i = 0; i < models.size(); i += 2) models[i].origin = {static_cast<float>(i), step, 0.0f};
        // Players are applied before models on each snapshot.
        tlm::game::mpSetRemotePlayers(world, players);
        tlm::game::mpSetRemoteModels(world, models);
        ++snapshot;
    }
}
BENCHMARK(BM_MirrorSnapshot)->Unit(benchmark::kMicrosecond);

}  // namespace
