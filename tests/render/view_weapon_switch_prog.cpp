// Draws the rifle once or equips the player's weapon, so that tests can set the view
// weapon's switches that are read once per run.
//   view_weapon_switch_prog depth|weapon|trace

#include "netgame/predicted_weapon.hpp"
#include "render/killcam_camera.hpp"
#include "render/killcam_view.hpp"
#include "render/view_weapon.hpp"
#include "support/client/view_weapon_world.hpp"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    // With no argument the scenario is empty, falls through to the unknown case and exits with 2.
    const std::string scenario = argc > 1 ? argv[1] : "";
    tlm::test::ViewWeaponWorld w;
    if (scenario == "depth") {
        tlm::render::ViewWeaponSource s;
        s.handModel = "xmodel/hands";
        s.gunModel = "xmodel/rifle";
        std::vector<tlm::render::DrawItem> items;
        tlm::render::addViewWeaponItems(w.view, items, {}, s, true);
        // Prints the item count, the hands' depth range and the gun's near plane, the values that
        // the depth switch changes.
        std::printf("items %zu depth %g near %g\n", items.size(), double(items.at(0).depthRange),
                    double(items.at(1).zNear));
    } else if (scenario == "weapon") {
        tlm::game::Entity& player = w.spawnModel("xmodel/character", {0.0f, 0.0f, 0.0f}, "player");
        w.world->player = &player;
        // The printed name is what equipViewWeapon equipped from this field, or from the weapon
        // switch when that is set.
        player.object->set("$weapon", "rifle_mp");
        tlm::game::PlayerWeapon weapon;
        tlm::game::PlayerWeapon::Input input;
        tlm::netgame::NetWeaponSelection selection;
        std::string seen, wanted;
        tlm::render::equipViewWeapon(*w.world, {weapon, input, {}, nullptr, selection, seen, wanted});
        std::printf("weapon %s\n", weapon.weaponName.c_str());
    } else if (scenario == "trace") {
        // A replay whose animation key and hands model carry an escape byte.
        tlm::render::KillcamRig rig;
        tlm::game::MpKillcamView view;
        view.active = true;
        view.weapon = "rifle_mp";
        // The literal is split so that 'b' is not read as part of the \x1b hex escape; the same
        // holds for "Anim" below.
        view.viewModel = "stu\x1b" "b";
        view.viewState.animKey = "idle\x1b" "Anim";
        view.viewState.animTime = 250;
        tlm::render::Camera camera;
        // The 0.5 shows up in the killcam trace line as lerp=0.50.
        const auto applied = tlm::render::killcamCamera(camera, 0.5f, w.world.get(), rig, view);
        std::vector<tlm::render::DrawItem> items;
        tlm::render::addKillcamViewWeapon(w.view, rig, items, camera, *applied);
        // The hands model named above does not exist, so only the gun is drawn and one item is
        // printed.
        std::printf("items %zu\n", items.size());
    } else {
        std::fprintf(stderr, "unknown scenario\n");
        return 2;
    }
    return 0;
}
