#pragma once

// Fog, reverb, blur, cull distance and shadow hint built-ins: checks of their arguments and
// the commands they queue for the owner. Registered by the sound family.

#include "script/vm.hpp"

#include <cstdint>
#include <string>

namespace tlm::game {

class World;

// The first fault of a fog request, after `name`; empty when the request is valid.
std::string fogArgError(const std::string& name, float start, float end, float red, float green, float blue,
                        float seconds);

// The shadow hint bits of a word ("normal", "never", "low_priority", "high_priority",
// "always", "receiver"); false, leaving `bits` alone, for any other word.
bool shadowHintBits(const std::string& word, uint32_t& bits);

// The environment built-ins.
script::Value setExpFog(World& world, script::CallContext& call);
script::Value setCullFog(World& world, script::CallContext& call);
script::Value setReverb(World& world, script::CallContext& call);
script::Value deactivateReverb(World& world, script::CallContext& call);
script::Value setBlur(World& world, script::CallContext& call);
script::Value setShadowHint(World& world, script::CallContext& call);
script::Value setCullDist(World& world, script::CallContext& call);

}  // namespace tlm::game
