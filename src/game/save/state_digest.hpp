#pragma once

// A world's state as one text: clocks, script fields of the level and of every entity,
// script threads, settings and the sizes of the saved collections. Two worlds in the same
// state give the same text.

#include "script/value.hpp"

#include <string>

namespace tlm::game {

class World;

std::string stateDigest(const World& world);

// Each field as " name=value", sorted byte-wise; empty for an object without fields.
std::string describeObjectFields(const script::Object& object);

}  // namespace tlm::game
