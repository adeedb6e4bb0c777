#pragma once

namespace tlm::game {

class World;

// The built-ins of a multiplayer world, registered after every single-player family: installs
// the player field hook, then registers the client built-ins, replacing or wrapping the
// single-player ones of the same names, then the gametype, chat and spectate families.
void registerMpBuiltins(World& world);

}  // namespace tlm::game
