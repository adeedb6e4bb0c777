#pragma once

// The gametype scripts' side of player damage: finishplayerdamage applies what the damage
// callback decided, suicide kills at once. Both take a client's player as self.

#include "script/value.hpp"

namespace tlm::script {
struct CallContext;
}

namespace tlm::game {

class World;

script::Value finishPlayerDamage(World& world, script::CallContext& call);
script::Value suicide(World& world, script::CallContext& call);

}  // namespace tlm::game
