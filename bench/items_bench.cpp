// One multiplayer world frame with 100 weapon items lying on a floor, followed by the item
// passes of 16 clients standing among them (touch tests, the pickup rules for the items in
// reach, which give nothing to their full rifles, and a use of an owned weapon's item).

#include "game/mp/mp_state.hpp"
#include "game/mp/weapon_drop.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/weapon_writer.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct ItemField {
    tlm::test::GameFolder folder;
    std::unique_ptr<tlm::game::World> world;
    std::vector<tlm::game::Entity*> players;
    std::vector<tlm::game::Entity*> items;

    ItemField() {
        folder.add("weapons/mp/rifle_mp", tlm::test::weaponFile({{"weaponSlot", "primary"}, {"ammoName", "rifleammo"},
                                                                 {"clipName", "rifleclip"}, {"clipSize", "10"},
                                                                 {"maxAmmo", "120"}, {"worldModel", "xmodel/rifle"}}));
        folder.addMap("m", tlm::test::MapBuilder().box({-2048, -2048, -16}, {2048, 2048, 0}).build(), true);
        world = std::make_unique<tlm::game::World>(folder.vfs(), "m", true, nullptr);
        world->mpState->clients.assign(16, tlm::game::MpClient{});
        for (int32_t i = 0; i < 16; ++i) {
            tlm::game::Entity* p = world->spawnEntity("player");
            p->isPlayer = true;
            p->object->set("origin", tlm::game::Vec3{static_cast<float>(i % 4) * 200.0f, static_cast<float>(i / 4) * 200.0f, 0});
            p->object->set("sessionstate", "playing");
            p->object->set("health", int32_t{100});
            // A full rifle: items in reach are tested but give nothing, a use only notifies.
            tlm::game::Inventory& inv = world->inventory(*p);
            inv.owned.insert("rifle_mp");
            inv.stock["rifleammo"] = 120;
            world->mpState->clients[static_cast<size_t>(i)].state = 2;
            world->mpState->clients[static_cast<size_t>(i)].player = p;
            players.push_back(p);
        }
        for (int32_t i = 0; i < 100; ++i) {
            tlm::game::Entity* e = world->spawnEntity("weapon_rifle_mp");
            e->object->set("origin", tlm::game::Vec3{static_cast<float>(i % 10) * 80.0f, static_cast<float>(i / 10) * 80.0f, 30});
            e->object->set("$ammoStock", int32_t{20});
            e->object->set("$ammoClip", int32_t{10});
            items.push_back(e);
        }
        // The items fall to the floor and settle.
        for (int i = 0; i < 40; ++i) world->frame(true);
    }
};

void BM_ItemFrameWithSixteenClients(benchmark::State& state) {
    ItemField field;
    for (auto _ : state) {
        field.world->frame(true);
        for (tlm::game::Entity* p : field.players) tlm::game::mpClientItems(*field.world, *p, field.items[0]->number);
    }
    size_t lying = 0;
    for (const tlm::game::Entity* e : field.items) lying += e->object->freed ? 0 : 1;
    if (lying != field.items.size()) state.SkipWithError("an item was taken or removed");
    state.counters["items"] = static_cast<double>(lying);
}
BENCHMARK(BM_ItemFrameWithSixteenClients)->Unit(benchmark::kMicrosecond);

}  // namespace
