#pragma once

// Files for AI gunner tests and benchmarks: a gunner animation tree whose node "turret" holds
// height levels of rotation animations, and a turret model with the bones the gunner's pose
// reads.

#include "support/game_folder.hpp"

#include <string>
#include <vector>

namespace tlm::test {

// "animtrees/<tree>.atr": root { turret { gunner_level_<i> { gunner_rot_<i>_<j> ... } ... } }
// with `rotations` animations per level; every animation of level i has a constant root
// motion of (0, 0, heights[i]). Levels are in child order (the pose probes the last first).
void addGunnerTree(GameFolder& folder, const std::string& tree, const std::vector<float>& heights, int rotations);

// "xmodel/<name>": "tag_aim" 10 up (turned by the gun's aim), "tag_weapon" on it 10 ahead
// and 10 higher; either left out on request.
void addGunnerTurretModel(GameFolder& folder, const std::string& name, bool weaponTag = true, bool aimTag = true);

}  // namespace tlm::test
