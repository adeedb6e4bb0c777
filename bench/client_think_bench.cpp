// One client's 50 ms user commands on the server, firing an automatic weapon in a closed
// room: movement, the weapon state machine, the shots and the write-back into the world.

#include "game/mp/clients.hpp"
#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"
#include "netgame/usercmd_move.hpp"
#include "netgame/world_game.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/mp_game_folder.hpp"
#include "support/weapon_writer.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void BM_ClientThinkFiring(benchmark::State& state) {
    tlm::test::GameFolder folder;
    // A fireTime of 0.05 matches the 50 ms step between commands, and a clip and start ammo of
    // 1,000,000 keep the weapon from running dry during the run.
    folder.add("weapons/mp/smg_mp",
               tlm::test::weaponFile({{"weaponClass", "smg"}, {"clipSize", "1000000"}, {"startAmmo", "1000000"},
                                      {"fireTime", "0.05"}, {"raiseTime", "0"}, {"clipName", "smg_clip"},
                                      {"ammoName", "smg_ammo"}, {"damage", "10"}, {"hipSpreadStandMin", "2"},
                                      {"hipSpreadMax", "8"}, {"hipSpreadFireAdd", "0.1"}}));
    tlm::test::MapBuilder map;
    map.room({-512, -512, 0}, {512, 512, 256}, 16);
    map.entities(tlm::test::entityText({{{"classname", "worldspawn"}},
                                        {{"classname", "info_player_start"}, {"origin", "0 0 0"}}}));
    folder.addMap("m", map.build(), true);
    tlm::test::addMpScripts(folder);
    tlm::game::World world(folder.vfs(), "m", true, nullptr);
    world.cvars["sv_maxclients"] = "4";
    tlm::game::mpStart(world, tlm::test::kMpGametype);

    tlm::netgame::WorldGame game(&world, "m", "tiny", 1, 4);
    game.printHook = [](const std::string&) {};  // the table stays the only output
    // The client connects and begins before its entity is looked up through clientNumber(0) and
    // mpClientEntity.
    game.clientConnect(0, "\\name\\shooter");
    game.clientBegin(0);
    tlm::game::Entity& player = *tlm::game::mpClientEntity(world, game.clientNumber(0));
    // The origin, session state, health, weapon and inventory are written after clientBegin, so
    // these values are in place before the first command.
    player.object->set("origin", tlm::game::Vec3{0, 0, 0});
    player.object->set("sessionstate", "playing");
    player.object->set("health", int32_t{100});
    player.object->set("$weapon", "smg_mp");
    tlm::game::Inventory& inventory = world.inventory(player);
    inventory.owned.insert("smg_mp");
    inventory.clip["smg_clip"] = 1000000;
    inventory.stock["smg_ammo"] = 1000000;

    int64_t yaw = 0;
    for (auto _ : state) {
        // Each command's time moves 50 ms ahead, and yaw steps 7 degrees modulo 360, so the aim
        // sweeps around: 357 becomes 364 % 360 = 4.
        world.levelTime += 50;
        yaw = (yaw + 7) % 360;
        const tlm::net::UserCmd cmd = tlm::netgame::makeUserCmd(static_cast<int>(world.levelTime),
                                                                tlm::game::kButtonAttack, 0.5f, 0.0f, 0.0f,
                                                                static_cast<float>(yaw), 0);
        game.clientThink(0, cmd);
    }
    const tlm::netgame::NetCombat* combat = game.combat(0);
    // combat(0) can return null, and the shots counter then reads 0.
    state.counters["shots"] = combat ? static_cast<double>(combat->shotsFired) : 0.0;
}
BENCHMARK(BM_ClientThinkFiring)->Unit(benchmark::kMicrosecond);

}  // namespace
