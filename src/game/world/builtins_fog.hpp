#pragma once

// Fog, reverb, blur, cull distance and shadow hint built-ins: checks of their arguments and
// the commands they queue for the owner. Registered by the sound family.

#include "script/vm.hpp"

#include <cstdint>
#include <string>

namespace tlm::game {

class World;

// The error of a sound-family built-in called with a wrong number of arguments.
inline constexpr const char* kParameterCount = "Incorrect number of parameters\n";

// The first fault of a fog request, after `name`; empty when the request is valid.
std::string fogArgError(const std::string& name, float start, float end, float red, float green, float blue,
                        float seconds);

// The shadow hint bits of a word ("normal", "never", "low_priority", "high_priority",
// "always", "receiver"); false, leaving `bits` alone, for any other word.
bool shadowHintBits(const std::string& word, uint32_t& bits);

// The built-in of one environment name: setblur, setreverb, deactivatereverb, setexpfog,
// setculldist, setshadowhint or setcullfog. Throws std::logic_error for another name.
script::Builtin environmentBuiltin(World& world, const std::string& name);

}  // namespace tlm::game
