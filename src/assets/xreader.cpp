/*
 * Builds reader faults as "<name>: <fault>" errors, reads three-float vectors after one bounds
 * check, and expands packed rotation triples into quaternions.
 */
#include "assets/xreader.hpp"

#include "assets/quat.hpp"

#include <cmath>
#include <stdexcept>

namespace tlm::assets {

void XReader::fail(std::string_view fault) const {
    throw std::runtime_error(name_ + ": " + std::string(fault));
}

std::array<float, 3> XReader::vec3() {
    // Checking all twelve bytes first makes a short vector fail as one "truncated" fault before
    // any component is read.
    if (!has(12)) fail("truncated");
    const float x = f32();
    const float y = f32();
    const float z = f32();
    return {x, y, z};
}

Quat unpackRotation(int32_t x, int32_t y, int32_t z) {
    constexpr float kScale = 1.0f / 32767.0f;
    constexpr int64_t kFull = int64_t{32767} * 32767;
    const int64_t r = kFull - int64_t{x} * x - int64_t{y} * y - int64_t{z} * z;
    // Example: (0, 0, 0) leaves the remainder 32767², whose root 32767 scales to 1, the identity
    // rotation. The squares are taken in 64 bits, so large int32 inputs do not overflow them.
    const float w = r >= 1 ? std::floor(std::sqrt(static_cast<float>(r)) + 0.5f) : 0.0f;
    return {static_cast<float>(x) * kScale, static_cast<float>(y) * kScale,
            static_cast<float>(z) * kScale, w * kScale};
}

}  // namespace tlm::assets
