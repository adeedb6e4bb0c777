#include "game/world/world.hpp"

namespace tlm::game {

float World::playerBoxHeight() const {
    switch (localInput.inputStance) {
    case 2:
        return 30.0f;
    case 1:
        return 50.0f;
    default:
        return 70.0f;
    }
}

}  // namespace tlm::game
