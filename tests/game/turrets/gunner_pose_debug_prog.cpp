// A gunner needing 10 units on a gun at the origin, posed once at each level time given as
// an argument; every printed line goes to standard output after "<level time>: ". The
// environment decides whether the pose prints its debug line.

#include "game/turrets/gunner_pose.hpp"
#include "game/turrets/turret_setup.hpp"
#include "game/anim/animtree.hpp"
#include "game/world/world.hpp"
#include "support/ai_soldiers.hpp"
#include "support/game_folder.hpp"
#include "support/turret_gunner.hpp"
#include "support/weapon_writer.hpp"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    using namespace tlm;
    test::GameFolder folder;
    test::addGunnerTree(folder, "gunner", {50.0f, 30.0f, 10.0f}, 5);
    test::addGunnerTurretModel(folder, "mg_gunner");
    folder.add("weapons/sp/mg42", test::weaponFile({{"weaponClass", "turret"}, {"animhorrotateinc", "10"}}));
    folder.addEntityMap("m", {{{"classname", "info_player_start"}, {"origin", "-500 0 0"}}});
    game::World world(folder.vfs(), "m", false, nullptr);
    world.prepareStart();
    game::Entity* gun = world.spawnEntity("misc_turret");
    gun->object->set("model", std::string("xmodel/mg_gunner"));
    gun->object->set("origin", game::Vec3{0, 0, 0});
    gun->object->set("angles", game::Vec3{0, 0, 0});
    game::TurretState& t = game::initTurret(world, *gun, "mg42");
    game::Entity& gunner = test::placeSoldier(world, "axis", {-40, 0, 30});
    world.useAnimTree(gunner, "gunner");
    gunner.turretAnimNode = gunner.animState->tree->find("turret");
    gunner.turretAnimSet = true;
    gunner.usedTurret = gun->object;
    t.inUse = true;
    t.owner = gunner.object;
    world.hooks.print = [&world](const std::string& text) {
        std::printf("%lld: %s", static_cast<long long>(world.levelTime), text.c_str());
    };
    for (int i = 1; i < argc; ++i) {
        world.levelTime = std::stoll(argv[i]);
        game::turretPoseStep(world, gunner, *gun);
    }
    std::fflush(stdout);
    return 0;
}
