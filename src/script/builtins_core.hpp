#pragma once

// The general built-ins that need no game world: math, vectors, angles, random numbers, text.

#include "script/random.hpp"
#include "script/value.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace tlm::script {

class VM;

// Registers the 25 core built-ins and gives back the random generator they share,
// seeded with `seed`.
std::shared_ptr<MersenneTwister> registerCoreBuiltins(VM& vm, uint32_t seed);

// Angles (pitch, yaw, 0) in degrees that point along v.
Vec3 vectorToAngles(const Vec3& v);
// Unit vectors of the angles (pitch, yaw, roll) in degrees.
Vec3 anglesToForward(const Vec3& angles);
Vec3 anglesToRight(const Vec3& angles);
Vec3 anglesToUp(const Vec3& angles);

}  // namespace tlm::script
