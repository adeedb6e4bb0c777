// Deals two hits in a small world: a player hits an actor for 7 with "MOD_MELEE", then an
// actor numbered 3 hits the player for 9 with "MOD_EXPLOSIVE", both at level time 250. The
// world's print hook writes to standard output; the environment decides what is logged.

#include "game/combat/damage.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"

#include <cstdio>

int main() {
    using namespace tlm;
    test::GameFolder folder;
    folder.addEntityMap("m", {{{"classname", "info_player_start"}, {"origin", "0 0 0"}}});
    game::World world(folder.vfs(), "m", false, nullptr);
    world.cvars["g_player_maxhealth"] = "100";
    world.spawnMapEntities();
    world.hooks.print = [](const std::string& text) { std::printf("%s\n", text.c_str()); };
    if (world.player == nullptr) return 2;
    world.player->object->set("health", 100);
    world.levelTime = 250;

    game::Entity* actor = world.spawnEntity("actor_%s%n");
    actor->isActor = true;
    actor->number = 3;
    actor->object->set("health", 100);
    game::damage(world, *actor, world.player, 7, {}, {}, "MOD_MELEE", "none", 0, nullptr);
    game::damage(world, *world.player, actor, 9, {}, {}, "MOD_EXPLOSIVE", "none", 0, nullptr);
    std::fflush(stdout);
    return 0;
}
