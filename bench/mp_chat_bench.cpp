/*
 * Times mpSay of one fixed line from slot 3 among 64 playing clients, split between the two teams
 * by slot parity. After each call the chat lines, log lines and local chat outbox are emptied, so
 * every iteration starts from the same empty queues.
 */
#include "game/mp/chat.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// One message of a playing client to 64 begun clients; the queues are emptied as the
// networked game would.
void BM_SayToAll(benchmark::State& state) {
    tlm::test::GameFolder folder;
    folder.addEntityMap("m", {{{"classname", "worldspawn"}}}, true);
    tlm::game::World world(folder.vfs(), "m", true, nullptr);
    world.mpState->clients.assign(64, tlm::game::MpClient{});
    for (size_t slot = 0; slot < 64; ++slot) {
        tlm::game::Entity* e = world.spawnEntity("player");
        e->isPlayer = true;
        e->object->set("sessionstate", "playing");
        // Odd slots are axis and even slots are allies, so the speaker in slot 3 is axis.
        e->object->set("sessionteam", slot % 2 ? "axis" : "allies");
        tlm::game::MpClient& client = world.mpState->clients[slot];
        client.state = 2;
        client.player = e;
        client.name = "Player" + std::to_string(slot);
    }
    const std::string text = "hello everybody, the flag is at the bridge";
    for (auto _ : state) {
        tlm::game::mpSay(world, 3, 0, text);
        benchmark::DoNotOptimize(world.mpState->chatLines.data());
        // Without these clears the queues would grow by one message each iteration.
        world.mpState->chatLines.clear();
        world.mpState->logLines.clear();
        world.outbox.localChat.clear();
    }
}
BENCHMARK(BM_SayToAll);

}  // namespace
