#pragma once

// Player corpses: cloneplayer leaves a corpse of a client's player in one of eight body
// slots, retiring the corpse made eight corpses earlier.

#include "script/value.hpp"

namespace tlm::script {
struct CallContext;
}

namespace tlm::game {

class World;

inline constexpr int32_t kBodySlots = 8;

script::Value clonePlayer(World& world, script::CallContext& call);

}  // namespace tlm::game
