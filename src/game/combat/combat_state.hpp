#pragma once

// The combat state of a world.

#include "script/random.hpp"

namespace tlm::game {

struct CombatState {
    // The world's own random engine for gameplay code; the script built-ins draw from theirs.
    script::MersenneTwister rng{12345};
};

}  // namespace tlm::game
