/*
 * Gives the player box height for the local input stance, standing for any stance other than prone
 * or crouching.
 */
#include "game/world/world.hpp"

namespace tlm::game {

float World::playerBoxHeight() const {
    switch (localInput.inputStance) {
    case Stance::Prone:
        return kProneBoxHeight;
    case Stance::Crouching:
        return kCrouchingBoxHeight;
    default:
        return kStandingBoxHeight;
    }
}

}  // namespace tlm::game
