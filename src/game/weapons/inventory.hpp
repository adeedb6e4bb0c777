#pragma once

// A player's weapons and ammunition: a plain value that copies whole.

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace tlm::game {

struct Inventory {
    std::set<std::string> owned;  // lower-case weapon names
    std::string reservedWeapon;
    std::string primary;   // weapon in the "primary" slot; empty when free
    std::string primaryb;  // weapon in the "primaryb" slot; empty when free
    std::string offhand;   // selected offhand weapon; empty when none
    std::map<std::string, int32_t> stock;  // rounds outside the clip, by ammunition name
    std::map<std::string, int32_t> clip;   // rounds in the clip, by clip name
};

}  // namespace tlm::game
