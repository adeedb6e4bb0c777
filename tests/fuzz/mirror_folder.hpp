#pragma once

// The game folder of the mirror-world targets: a map with a player start and two script
// models, the player animations and two weapons, one a rocket launcher.

#include "support/game_folder.hpp"
#include "support/player_anim_files.hpp"
#include "support/weapon_writer.hpp"

namespace tlm::fuzz {

inline test::GameFolder& mirrorFolder() {
    static test::GameFolder f;
    static const bool ready = [] {
        f.addEntityMap("m",
                       {{{"classname", "info_player_start"}, {"origin", "0 0 0"}},
                        {{"classname", "script_model"}, {"model", "xmodel/crate"}, {"origin", "64 0 0"}},
                        {{"classname", "script_model"}, {"model", "xmodel/barrel"}, {"origin", "0 64 0"}}},
                       true);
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
