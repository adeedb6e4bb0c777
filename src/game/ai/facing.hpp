#pragma once

// The two facing sets of an actor (the AI's own and a script's override) and the writes
// into them.

#include "game/math.hpp"

namespace tlm::game {

struct ActorAi;

// Stores q(pitch) and q(yaw) as the set's angles and q(yaw) as its ideal yaw: the script
// set with `script`, else the AI set.
void setFacing(ActorAi& ai, bool script, float pitch, float yaw);
// The same for the angles of a direction; a vertical one faces pitch 270 (up) or 90.
void setFacingDir(ActorAi& ai, bool script, const Vec3& direction);

}  // namespace tlm::game
