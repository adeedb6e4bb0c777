/*
 * Times one mpPlayersFrame over 64 player entities, all playing and with valid animation input.
 * Before every pass, each client's input is rewritten from a 40-frame cycle that is offset by its
 * slot, so the clients never all do the same thing at once.
 */
#include "game/mp/body_anim.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/player_anim_files.hpp"

#include <benchmark/benchmark.h>

#include <cstddef>

namespace {

// One body animation pass over 64 playing clients on the fixture tree: a mix of standing,
// running, walking and crouching players, with a fire, reload or jump every few frames.
void BM_PlayersFrame64(benchmark::State& state) {
    tlm::test::GameFolder folder;
    folder.addEntityMap("m", {{{"classname", "worldspawn"}}}, true);
    tlm::test::addPlayerAnimFiles(folder);
    tlm::game::World world(folder.vfs(), "m", true, nullptr);
    world.mpState->clients.assign(64, tlm::game::MpClient{});
    // No slot is the local one, because -1 matches none of the 64 slots.
    world.mpState->localClient = -1;
    for (size_t slot = 0; slot < 64; ++slot) {
        tlm::game::Entity* e = world.spawnEntity("player");
        e->isPlayer = true;
        e->object->set("sessionstate", "playing");
        tlm::game::MpClient& client = world.mpState->clients[slot];
        client.state = 2;
        client.player = e;
        client.animInput.valid = true;
    }
    int64_t frame = 0;
    for (auto _ : state) {
        for (size_t slot = 0; slot < 64; ++slot) {
            tlm::game::MpAnimInput& input = world.mpState->clients[slot].animInput;
            // Example: slot 5 on frame 37 gives (37 + 5) % 40 = 2, so that client runs forward at
            // speed 150.
            const int64_t phase = (frame + static_cast<int64_t>(slot)) % 40;
            input.movement.speed = phase < 20 ? 150.0f : 0.0f;
            input.movement.forward = phase < 10 ? 1.0f : -1.0f;
            input.movement.walking = slot % 3 == 0;
            input.movement.viewHeight = slot % 4 == 0 ? 40 : 60;
            // In each 40-frame cycle a client fires six times (phases 0, 7, ..., 35), reloads once
            // at 25 and jumps once at 33.
            input.fire = phase % 7 == 0;
            input.reload = phase == 25;
            input.jump = phase == 33;
        }
        tlm::game::mpPlayersFrame(world);
        // The 50 ms step comes after the pass, so the first pass runs at the world's starting
        // level time.
        world.levelTime += 50;
        ++frame;
    }
}
BENCHMARK(BM_PlayersFrame64)->Unit(benchmark::kMicrosecond);

}  // namespace
