#pragma once

// Tolerant comparisons of quaternions and vectors for the model and animation tests.

#include "assets/quat.hpp"

#include <gtest/gtest.h>

#include <array>

namespace tlm::test {

constexpr float kModelTolerance = 1e-5f;

inline void expectQuatNear(const assets::Quat& got, const assets::Quat& want, float tol = kModelTolerance) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
    EXPECT_NEAR(got.w, want.w, tol);
}

inline void expectVecNear(const std::array<float, 3>& got, const std::array<float, 3>& want,
                          float tol = kModelTolerance) {
    EXPECT_NEAR(got[0], want[0], tol);
    EXPECT_NEAR(got[1], want[1], tol);
    EXPECT_NEAR(got[2], want[2], tol);
}

}  // namespace tlm::test
