#pragma once

namespace tlm::game {

class World;

// The built-ins of a multiplayer world, registered after every single-player family: installs
// the player field hook, then the chat and spectate families.
void registerMpBuiltins(World& world);

}  // namespace tlm::game
