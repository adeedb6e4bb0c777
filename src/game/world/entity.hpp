#pragma once

// One world entity: its script object, number and class, and the parts the engine keeps
// outside the script object.

#include "game/anim/animstate.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tlm::script {
struct Object;
}

namespace tlm::game {

struct Entity {
    std::shared_ptr<script::Object> object;  // holds every key and value field
    int32_t number = 0;                      // unique in the world, never reused
    int32_t mapEntityIndex = -1;             // position in the map's entity list; -1 when not from the map
    uint32_t shadowHint = 0;
    std::string classname;
    bool isPlayer = false;
    bool isSpawner = false;  // an actor spawner from the map; does not think
    bool isActor = false;
    std::vector<std::pair<std::string, std::string>> attachments;  // (model, tag)
    std::string animTree;
    std::unique_ptr<AnimState> animState;  // over the tree animTree names
    Vec3 velocity{};       // the player's, from its origin over the last frame
};

}  // namespace tlm::game
