#pragma once

// The use hint of the local player: what the HUD shows for his use target.

#include <cstdint>
#include <string>

namespace tlm::game {

// What the HUD shows for the local player's use target.
struct PlayerUseHint {
    int32_t kind = 0;    // 0 weapon; a trigger's cursor hint or 2; 4 friendly soldier; 2 vehicle
    std::string weapon;  // the weapon the hint is about; empty otherwise
    std::string text;    // a localized string key or a script hint text
};

}  // namespace tlm::game
