#pragma once

// What the world keeps of its entities while a killcam replay puts archived state on them.

#include "game/anim/animstate.hpp"
#include "script/value.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tlm::game {

struct Entity;

// One entity changed by the replay and what it was before.
struct KillcamSaved {
    Entity* entity = nullptr;
    // "origin", "angles", "model", "$hidden", "sessionstate"; undefined when absent.
    script::Value origin;
    script::Value angles;
    script::Value model;
    script::Value hidden;
    script::Value sessionState;
    bool freed = false;
    std::vector<std::pair<std::string, std::string>> attachments;
    std::unique_ptr<AnimState> animState;
    std::unique_ptr<AnimState> prevAnim;  // the archived frame before the shown one, for blending
    bool animSaved = false;               // attachments and animState came from the entity
    std::string weaponModel;              // the client's, for a player
    int32_t client = -1;                  // -1 for no player
};

}  // namespace tlm::game
