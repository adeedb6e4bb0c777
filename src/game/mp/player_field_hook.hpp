#pragma once

// Watches script assignments to a player's "sessionteam" and "sessionstate": unknown words
// are refused before they are stored. Also writes the "intermission" event line once per
// world and traces the entity each client's killcam follows.

#include "script/value.hpp"

#include <functional>
#include <string>

namespace tlm::game {

class World;

using FieldWriteHook = std::function<void(const script::ObjectPtr&, const std::string&, const script::Value&)>;

FieldWriteHook makePlayerFieldHook(World& world);

}  // namespace tlm::game
