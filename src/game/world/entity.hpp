#pragma once

// One world entity: its script object, number and class, and the parts the engine keeps
// outside the script object.

#include "game/anim/animstate.hpp"
#include "game/vehicles/vehicles_state.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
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
    int32_t vehicle = -1;  // the vehicle a player rides; -1 none
    std::unique_ptr<VehicleState> vehicleState;  // a script vehicle's; null for others
};

// Ways to the world's entities that do not walk every record: the records are never removed
// during a level, so freed ones pile up behind the live.
struct EntityIndex {
    // The first entity spawned with each number.
    std::unordered_map<int32_t, Entity*> byNumber;
    // Every entity in creation order, less those found freed by the frame's release step.
    // Objects freed since are still here: walkers check the freed flag as before. One that
    // left never comes back, so code that revives an entity (a fresh object, a loaded save)
    // puts it back in creation order.
    std::vector<Entity*> live;
    // Freed entities given an animation tree or attachments after they left `live`; the
    // release step releases them once more.
    std::vector<Entity*> freedWithState;

    // Called by whatever gives an entity state that the release step drops.
    void gaveState(Entity& e);
};

}  // namespace tlm::game
