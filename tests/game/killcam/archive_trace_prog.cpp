// Records one archive frame of a small match: slot 1 begun, its player at (1, 2, 3) with the
// model "xmodel/body", playing, four shots fired, at level time 50; slot 0 connected only.
// The environment decides whether the frame's trace lines are written.

#include "game/killcam/archive.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"

#include <cstdio>

int main() {
    using namespace tlm;
    test::GameFolder folder;
    folder.addEntityMap("m", {{{"classname", "worldspawn"}}}, true);
    game::World world(folder.vfs(), "m", true, nullptr);
    world.mpState->clients.assign(2, game::MpClient{});
    world.mpState->localClient = -1;
    game::Entity* idle = world.spawnEntity("player");
    idle->isPlayer = true;
    world.mpState->clients[0].state = 1;
    world.mpState->clients[0].player = idle;
    game::Entity* e = world.spawnEntity("player");
    e->isPlayer = true;
    e->number = 7;
    e->object->set("model", "xmodel/body");
    e->object->set("origin", game::Vec3{1, 2, 3});
    e->object->set("sessionstate", "playing");
    game::MpClient& c = world.mpState->clients[1];
    c.state = 2;
    c.player = e;
    c.fireCount = 4;
    c.viewAngles = game::Vec3{10, 20, 0};
    world.mpState->archive.enabled = true;
    world.levelTime = 50;
    game::mpRecordArchiveFrame(world);
    std::fflush(stdout);
    return 0;
}
