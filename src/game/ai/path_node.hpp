#pragma once

// The path node record the world keeps for every node entity of the map, and the node
// type table.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tlm::script {
struct Object;
}

namespace tlm::game {

struct Entity;

// The 18 node class names in type order (type 1 first).
extern const std::array<std::string_view, 18> kNodeClasses;

struct PathNode {
    std::shared_ptr<script::Object> object;  // map keys, "origin", "angles", "radius", "type"
    std::string classname;
    int32_t type = 0;        // 1 to 18; 0 marks a bad node
    int32_t spawnflags = 0;  // 0x8000 when the map gave "angles"
    Entity* claimOwner = nullptr;
    int64_t claimExpiry = 0;
    std::array<int64_t, 4> teamBlockUntil{};
    std::array<int32_t, 2> overlap{-1, -1};
    int32_t overlapHolds = 0;
    int32_t turretEntity = -1;
};

// Type number of a node class name (exact case), 0 for any other name.
int32_t pathNodeTypeNum(std::string_view classname);
// Display name of a node class name's type, empty for any other name.
std::string pathNodeTypeName(std::string_view classname);

}  // namespace tlm::game
