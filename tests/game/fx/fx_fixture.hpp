#pragma once

// An effect system whose generator state belongs to the test, and effects made from text.

#include "assets/efx.hpp"
#include "game/fx/fx_system.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tlm::test::fx {

constexpr uint32_t kSeed = 0x89ABCDEF;

inline game::FxEffectPtr effectOf(const std::string& text) {
    return std::make_shared<const assets::EfxEffect>(assets::parseEfx(text));
}

struct Fixture {
    uint32_t seed = kSeed;
    game::FxSystem fx;
    Fixture() { fx.seed = &seed; }

    // Plays the effect at the origin along identity axes; it must make one particle.
    game::FxParticle& spawnOne(const std::string& text, const game::Vec3& origin = {}, int64_t time = 0) {
        fx.playAxes(effectOf(text), origin, game::kFxIdentityAxes, time);
        EXPECT_EQ(fx.particles.size(), 1u);
        return fx.particles.at(0);
    }
};

}  // namespace tlm::test::fx
