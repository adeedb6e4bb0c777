// The bot pass with 16 and 32 bots fighting in one closed room (they do not move yet).

#include "game/bots/bot_state.hpp"
#include "game/bots/bots.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/weapons/inventory.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/mp_game_folder.hpp"
#include "support/weapon_writer.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using tlm::game::Vec3;

void BM_BotPass(benchmark::State& state) {
    const int bots = static_cast<int>(state.range(0));
    tlm::test::GameFolder folder;
    tlm::test::MapBuilder map;
    const int concrete = map.material("test/concrete", 1);
    map.room({-1024, -1024, 0}, {1024, 1024, 512}, 16, concrete);
    folder.addMap("m", map.entities(tlm::test::entityText({{{"classname", "info_player_start"}, {"origin", "0 0 0"}}})).build(),
                  true);
    tlm::test::addMpScripts(folder);
    folder.add("weapons/mp/rifle_mp", tlm::test::weaponFile({{"weaponClass", "rifle"},
                                                             {"clipName", "rifle_clip"},
                                                             {"ammoName", "rifle_ammo"},
                                                             {"clipSize", "30"},
                                                             {"fireTime", "0.1"},
                                                             {"reloadTime", "1"},
                                                             {"damage", "1"}}));
    tlm::game::World world(folder.vfs(), "m", true, nullptr);
    // The slot count is set before mpStart, and the bots are added only after it.
    world.cvars["sv_maxclients"] = std::to_string(bots);
    world.mpState->dedicated = true;
    tlm::game::mpStart(world, tlm::test::kMpGametype);
    for (int i = 0; i < bots; ++i) tlm::game::mpAddBot(world, "");
    tlm::game::mpBotSystem(world).nav = tlm::game::NavGraph{};
    // Seeding the combat random state to 1 fixes the sequence of random draws, so runs repeat.
    world.combat.random.state = 1;
    // Two lines 600 apart, each side facing the other.
    for (int slot = 0; slot < bots; ++slot) {
        tlm::game::MpClient& client = world.mpState->clients[static_cast<size_t>(slot)];
        client.state = 2;
        tlm::script::Object& o = *client.player->object;
        const bool allies = slot % 2 == 0;
        o.set("sessionstate", "playing");
        o.set("sessionteam", allies ? "allies" : "axis");
        // A billion health keeps every bot alive against 1-damage rifle shots for the whole run.
        o.set("health", int32_t{1000000000});
        // Allies stand at x = -300 facing yaw 0, toward +x, and axis at x = 300 facing yaw 180;
        // each pair shares y = (slot / 2) × 40 - 320, so slots 0 and 1 stand at -320 and slots 30
        // and 31 at 280.
        o.set("origin", Vec3{allies ? -300.0f : 300.0f, static_cast<float>(slot / 2) * 40.0f - 320.0f, 0.0f});
        o.set("angles", Vec3{0.0f, allies ? 0.0f : 180.0f, 0.0f});
        tlm::game::Inventory& inventory = world.inventory(*client.player);
        inventory.owned.insert("rifle_mp");
        inventory.primary = "rifle_mp";
        inventory.clip["rifle_clip"] = 30;
        inventory.stock["rifle_ammo"] = 1000000;
        // The weapon key on the object is set to the same rifle that the inventory holds as
        // primary, with a full clip of 30.
        tlm::game::keys::kWeapon.set(o, "rifle_mp");
    }
    world.levelTime = 1000;
    for (auto _ : state) {
        tlm::game::mpBotsFrame(world);
        world.levelTime += 50;
        // The level's calls array is replaced with a new empty one after each frame, so entries
        // appended in one frame do not carry into the next.
        world.vm.level->set("calls", std::make_shared<tlm::script::Array>());
    }
    // The mean and max pass times from mpBotCost and the shots summed over every bot are read
    // once, after the timed loop.
    const tlm::game::BotCost cost = tlm::game::mpBotCost(world);
    state.counters["meanUs"] = cost.meanUs;
    state.counters["maxUs"] = cost.maxUs;
    int64_t shots = 0;
    for (const tlm::game::MpBot& bot : world.botSystem->bots) shots += bot.shots;
    state.counters["shots"] = static_cast<double>(shots);
}
BENCHMARK(BM_BotPass)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);

}  // namespace
