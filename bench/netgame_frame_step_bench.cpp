// The server game's frame step over a multiplayer world of 1,000 entities with 20 connected
// slots, each frame forwarding 50 new print lines and 50 new chat lines.

#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"
#include "netgame/world_game.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/mp_game_folder.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

constexpr int kSlots = 20;
constexpr int kEntities = 1000;
constexpr int kLines = 50;

void BM_ForwardToClients(benchmark::State& state) {
    tlm::test::GameFolder folder;
    tlm::test::MapBuilder map;
    map.room({-512, -512, 0}, {512, 512, 256}, 16);
    map.entities(tlm::test::entityText({{{"classname", "worldspawn"}},
                                        {{"classname", "info_player_start"}, {"origin", "0 0 16"}}}));
    folder.addMap("m", map.build(), true);
    tlm::test::addMpScripts(folder);
    tlm::game::World world(folder.vfs(), "m", true, nullptr);
    world.cvars["sv_maxclients"] = std::to_string(kSlots);
    tlm::game::mpStart(world, tlm::test::kMpGametype);
    // The count includes entities that the map and mpStart already made, so fewer than 1,000
    // crates are spawned here.
    while (static_cast<int>(world.entities.size()) < kEntities) {
        world.spawnEntity("script_model")->object->set("model", std::string("xmodel/crate"));
    }

    tlm::netgame::WorldGame game(&world, "m", "tiny", 1, kSlots);
    game.printHook = [](const std::string&) {};  // the table stays the only output
    int64_t sent = 0;
    // Adds the byte length of every command text sent to any slot; the total, divided by the
    // iteration count, becomes bytes_per_frame.
    game.serverCommandHook = [&sent](int32_t, const std::string& text) { sent += static_cast<int64_t>(text.size()); };
    for (int slot = 0; slot < kSlots; ++slot) {
        game.clientConnect(slot, "\\name\\player" + std::to_string(slot));
        game.clientBegin(slot);
    }
    game.forwardToClients();

    tlm::game::MpState& mp = *world.mpState;
    for (auto _ : state) {
        // Queuing the lines is excluded from the timing; only forwardToClients is measured.
        state.PauseTiming();
        for (int i = 0; i < kLines; ++i) {
            // Every fifth line targets -1 and the rest target slot i % 20; odd i gives "iprintln["
            // and even i gives "iprintlnbold[". For example, i = 0 gives -1 with bold, i = 7 gives
            // slot 7 and i = 21 gives slot 1.
            const int target = i % 5 == 0 ? -1 : i % kSlots;
            mp.printLines.push_back((i % 2 ? "iprintln[" : "iprintlnbold[") + std::to_string(target) +
                                    "] Player " + std::to_string(i) + " captured the flag");
            // Chat lines come from slot i % 20, so with 50 lines slots 0 to 9 send three lines
            // each and slots 10 to 19 send two.
            mp.chatLines.emplace_back(i % kSlots, "h \x15Player" + std::to_string(i) + "^7: well played, team");
        }
        state.ResumeTiming();
        game.forwardToClients();
    }
    benchmark::DoNotOptimize(sent);
    state.counters["bytes_per_frame"] = benchmark::Counter(static_cast<double>(sent) / double(state.iterations()));
}
BENCHMARK(BM_ForwardToClients)->Unit(benchmark::kMicrosecond);

}  // namespace
