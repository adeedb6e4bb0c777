/*
 * Builds one shared game folder on the first call and returns that same folder on every later
 * call. An immediately run lambda fills the folder and initialises a static flag, so the setup
 * happens once. The folder holds map "m" with a player start, two script models and a turret whose
 * weaponinfo names the mg42 weapon file. It also holds the turret's tagged model, the player
 * animation files and three weapon files. Anything a caller adds to the returned folder stays
 * there for every later caller.
 */
#pragma once

// The game folder of the mirror-world targets: a map with a player start, two script models
// and a turret, the player animations and three weapons, one a rocket launcher and one the
// turret's.

#include "support/game_folder.hpp"
#include "support/model_files.hpp"
#include "support/player_anim_files.hpp"
#include "support/weapon_writer.hpp"

namespace tlm::fuzz {

inline test::GameFolder& mirrorFolder() {
    static test::GameFolder f;
    // A static local is initialised once, and C++ makes that initialisation thread-safe, so later
    // calls skip the lambda and go straight to the return.
    static const bool ready = [] {
        f.addEntityMap("m",
                       {{{"classname", "info_player_start"}, {"origin", "0 0 0"}},
                        {{"classname", "script_model"}, {"model", "xmodel/crate"}, {"origin", "64 0 0"}},
                        {{"classname", "script_model"}, {"model", "xmodel/barrel"}, {"origin", "0 64 0"}},
                        {{"classname", "misc_turret"},
                         {"model", "xmodel/mg"},
                         {"origin", "128 0 0"},
                         {"angles", "0 0 0"},
                         {"weaponinfo", "mg42"}}},
                       true);
        // Tags of the turret model: tag_origin, tag_aim at offset (0, 0, 20) and tag_flash at
        // offset (40, 0, 0).
        test::addTestModel(f, "mg", {{"tag_origin"}, {"tag_aim", 0, {0, 0, 20}}, {"tag_flash", 1, {40, 0, 0}}});
        // The weapon file that the turret's weaponinfo "mg42" refers to: a turret class with
        // 45-degree arcs to each side and separate looping, player-looping and stopping fire
        // sounds.
        f.add("weapons/mp/mg42", test::weaponFile({{"weaponClass", "turret"},
                                                   {"fireTime", "0.1"},
                                                   {"fireSound", "mg_fire"},
                                                   {"loopFireSound", "mg_loop"},
                                                   {"loopFireSoundPlayer", "mg_loop_plr"},
                                                   {"stopFireSound", "mg_stop"},
                                                   {"rightArc", "45"},
                                                   {"leftArc", "45"}}));
        test::addPlayerAnimFiles(f);
        f.add("weapons/mp/kar98k", test::weaponFile({{"weaponClass", "rifle"},
                                                     {"reloadSound", "r"},
                                                     {"fireSound", "kar_fire"},
                                                     {"clipName", "kar_clip"},
                                                     {"worldModel", "xmodel/kar"}}));
        f.add("weapons/mp/bazooka",
              test::weaponFile({{"weaponType", "projectile"}, {"fireSound", "f"}, {"ammoName", "rockets"}}));
        return true;
    }();
    (void)ready;
    return f;
}

}  // namespace tlm::fuzz
