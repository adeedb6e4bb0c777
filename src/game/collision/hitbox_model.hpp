#pragma once

// One posed model of an entity (or of a map prop): its skeleton, the model's per-bone boxes
// and collision surfaces, and the place of every bone in the entity's model space.

#include "assets/quat.hpp"
#include "game/math.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace tlm::assets {
struct XBoneBox;
struct XCollSurf;
struct XModelParts;
}

namespace tlm::game {

struct HitBoxModel {
    const assets::XModelParts* parts = nullptr;
    const std::vector<assets::XBoneBox>* boneBoxes = nullptr;  // null when the model has none cached
    const std::vector<assets::XCollSurf>* collSurfs = nullptr;
    int32_t attachBone = -1;  // bone of the main model this one hangs from; -1 for none
    bool hidden = false;      // traces skip hidden models
    std::vector<Vec3> positions;  // one per bone
    std::vector<assets::Quat> rotations;          // one per bone
};

}  // namespace tlm::game
