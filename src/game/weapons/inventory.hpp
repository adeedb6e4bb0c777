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

// The count of the name; a missing name reads as 0 and is not added.
inline int32_t countOf(const std::map<std::string, int32_t>& counts, const std::string& name) {
    const auto it = counts.find(name);
    return it == counts.end() ? 0 : it->second;
}

}  // namespace tlm::game
