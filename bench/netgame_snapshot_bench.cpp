// One client's snapshot of a multiplayer world: 16 players, 300 entities and 20 HUD elements,
// and 1,000 entities with 62 HUD elements.

#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"
#include "net/server_game.hpp"
#include "netgame/world_game.hpp"
#include "script/value.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/mp_game_folder.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using tlm::script::Value;
using tlm::script::Vec3;

// range(0) is the target number of live entities and range(1) the number of HUD elements.
void BM_Snapshot(benchmark::State& state) {
    const int players = 16;
    const int entities = static_cast<int>(state.range(0));
    const int hudElems = static_cast<int>(state.range(1));
    tlm::test::GameFolder folder;
    tlm::test::MapBuilder map;
    map.room({-2048, -2048, 0}, {2048, 2048, 256}, 16);
    map.entities(tlm::test::entityText({{{"classname", "worldspawn"}},
                                        {{"classname", "info_player_start"}, {"origin", "0 0 16"}}}));
    folder.addMap("m", map.build(), true);
    tlm::test::addMpScripts(folder);
    tlm::game::World world(folder.vfs(), "m", true, nullptr);
    // The slot count is set before mpStart and matches the count given to WorldGame.
    world.cvars["sv_maxclients"] = std::to_string(players);
    tlm::game::mpStart(world, tlm::test::kMpGametype);

    tlm::netgame::WorldGame game(&world, "m", "tiny", 1, players);
    game.printHook = [](const std::string&) {};  // the table stays the only output
    for (int slot = 0; slot < players; ++slot) {
        game.clientConnect(slot, "\\name\\player" + std::to_string(slot));
        game.clientBegin(slot);
        // Each slot's player entity is found through its client number and made a playing body.
        // Odd slots join axis and even slots allies, spaced 40 units apart on x.
        tlm::game::Entity* player = world.mpState->clients[size_t(game.clientNumber(slot))].player;
        player->object->set("sessionstate", Value("playing"));
        player->object->set("sessionteam", Value(slot % 2 ? "axis" : "allies"));
        player->object->set("origin", Value(Vec3{float(slot * 40), 0.0f, 16.0f}));
        player->object->set("model", Value("xmodel/body"));
    }
    // The loop stops on the live entity count, which already includes the players and the map's
    // entities. Crates are laid out 100 per row, 20 units apart; for example, i = 250 sits at (20
    // * 50, 20 * 2) = (1000, 40).
    for (int i = 0; static_cast<int>(world.entityIndex.live.size()) < entities; ++i) {
        tlm::game::Entity* e = world.spawnEntity("script_model");
        e->object->set("model", Value(i % 3 ? "xmodel/crate" : "xmodel/barrel"));
        e->object->set("origin", Value(Vec3{float(i % 100) * 20.0f, float(i / 100) * 20.0f, 16.0f}));
        e->object->set("angles", Value(Vec3{0.0f, float(i), 0.0f}));
    }
    for (int i = 0; i < hudElems; ++i) {
        auto elem = std::make_shared<tlm::script::Object>();
        elem->className = "hudelem";
        elem->set("x", Value(float(i * 10)));
        elem->set("y", Value(40.0f));
        elem->set("alpha", Value(1.0f));
        elem->set("label", Value(tlm::script::LocalizedString{"HUD_SCORE"}));
        // Every odd-numbered element is marked archived and every even one is not.
        elem->set("archived", Value(i % 2));
        world.ui.hudElements.push_back(elem);
    }
    game.snapshot(0);

    int64_t records = 0;
    for (auto _ : state) {
        const tlm::net::SnapshotView view = game.snapshot(0);
        // Adds up the entity records of every snapshot; the entities counter is the average per
        // snapshot.
        records += static_cast<int64_t>(view.entities.size());
        benchmark::DoNotOptimize(view.playerState.data());
    }
    state.counters["entities"] = benchmark::Counter(double(records) / double(state.iterations()));
}
BENCHMARK(BM_Snapshot)->Args({300, 20})->Args({1000, 62})->Unit(benchmark::kMicrosecond);

}  // namespace
