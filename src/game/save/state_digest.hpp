#pragma once

// The field lists of World::stateDigest (defined in state_digest.cpp).

#include "script/value.hpp"

#include <string>

namespace tlm::game {

// Each field as " name=value", sorted byte-wise; empty for an object without fields.
std::string describeObjectFields(const script::Object& object);

}  // namespace tlm::game
