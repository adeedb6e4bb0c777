#pragma once

// The actor that a built-in's self or argument names; anything else fails with the built-in's
// message.

#include <string_view>

namespace tlm::script {
class Value;
}

namespace tlm::game {

class World;
struct Entity;

Entity& requireActor(const World& world, const script::Value& value, std::string_view message);

}  // namespace tlm::game
