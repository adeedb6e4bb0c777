#pragma once

// Builds material files for tests: a 68-byte header, the texture table at 68, the constant
// table after it, then water descriptions and the strings.

#include "assets/material.hpp"

#include <string>

namespace tlm::test {

inline constexpr size_t kMaterialHeaderSize = 68;

std::string writeMaterial(const assets::Material& m);

}  // namespace tlm::test
