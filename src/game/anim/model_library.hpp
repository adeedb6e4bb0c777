#pragma once

// Model files that the world has loaded once, by model path as the caller spells it.

#include "assets/xmodel.hpp"
#include "game/math.hpp"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tlm::game {

struct ModelLibrary {
    // An empty skeleton entry is a model that failed to load.
    std::map<std::string, std::optional<assets::XModelParts>> skeletons;
    std::map<std::string, std::vector<assets::XBoneBox>> xmodelBoneBoxes;
    std::map<std::string, std::vector<assets::XCollSurf>> xmodelCollSurfs;
    std::map<std::string, std::pair<Vec3, Vec3>> xmodelBounds;  // mins, maxs
};

}  // namespace tlm::game
