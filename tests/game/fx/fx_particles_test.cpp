/*
 * Checks how particles are spawned from effect text and then stepped. The fixture's spawnOne
 * builds one particle, stepEmitter advances it to an absolute time and reports whether it still
 * lives, and side effects land in the system's deferredPlays queue. A trace hook supplies
 * collisions and a bolt callback supplies a moving tag. frand shares the seed the spawn draws
 * from, so calls made before a play change what it gets. Helpers build constant curves and a floor
 * plane.
 */
#include "game/fx/fx_particles.hpp"

#include "assets/efx.hpp"
#include "game/fx/fx_system.hpp"
#include "game/fx/fx_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using tlm::assets::EfxEffect;
using tlm::assets::parseEfx;
using tlm::game::FxEffectPtr;
using tlm::game::FxParticle;
using tlm::game::FxSystem;
using tlm::game::kFxIdentityAxes;
using tlm::game::Vec3;

namespace fx_particles_test {

// A constant curve block.
std::string constantCurve(const std::string& name, float value) {
    // std::to_string writes six decimals, so -5 becomes -5.000000; equal rows at 0 and 1 keep the
    // curve flat over the whole life.
    const std::string v = std::to_string(value);
    return " " + name + "\n {\n  curve\n  [\n  0 " + v + "\n  1 " + v + "\n  ]\n }\n";
}

// The plane z = 0 as a trace that hits it from above.
bool floorTrace(const Vec3& start, const Vec3& end, const Vec3&, const Vec3&, float& fraction, Vec3& normal) {
    if (start[2] < 0.0f || end[2] >= 0.0f) return false;
    // The hit lies where z crosses 0: going from 0.1 to -0.4 gives fraction = 0.1 / 0.5 = 0.2.
    fraction = start[2] / (start[2] - end[2]);
    normal = {0.0f, 0.0f, 1.0f};
    return true;
}

}  // namespace fx_particles_test

using fx_particles_test::constantCurve;
using fx_particles_test::floorTrace;
using tlm::test::fx::effectOf;
using tlm::test::fx::Fixture;

TEST(FxParticles, LifeIsWholeMillisecondsOfAtLeastOne) {
    struct Case {
        const char* line;
        int64_t life;
    };
    // Life is cut down to whole milliseconds with 1 as the least: 0.5 and -40 give 1, 250.9 gives
    // 250, and no life line gives 1000.
    for (const Case& c : {Case{"life 0.5", 1}, Case{"", 1000}, Case{"life 250.9", 250}, Case{"life -40", 1}}) {
        Fixture f;
        const FxParticle& p = f.spawnOne(std::string("Particle\n{\n ") + c.line + "\n}\n", {}, 500);
        EXPECT_EQ(p.spawnTime, 500) << c.line;
        EXPECT_EQ(p.deathTime - p.spawnTime, c.life) << c.line;
    }
}

TEST(FxParticles, SheetRateUsesTheKeptLife) {
    Fixture f;
    f.fx.atlasSource = [](const std::string&) { return std::make_pair(2, 4); };
    // The 2 by 4 atlas gives 8 frames, and play-rate mode 1 bases the rate on the 1 ms life kept
    // from 0.25, not on 0.25 itself.
    const FxParticle& p = f.spawnOne(
        "Particle\n{\n life 0.25\n shaders\n [\n gfx/a\n ]\n sequencePlayRateMode 1\n sequenceStartFrameMode 2\n}\n");
    EXPECT_EQ(p.deathTime - p.spawnTime, 1);
    EXPECT_FLOAT_EQ(p.frameRate, 8.0f);  // 8 frames over 1 ms
    EXPECT_EQ(p.startFrame, 0);
}

TEST(FxParticles, LandingRestsWhenSlowAndBouncesWhenFast) {
    struct Case {
        float fall;  // units per second, downwards
        bool rests;
    };
    // Starting from z 0.1, 100 ms at 3 or 5 units per second reaches the floor; at 3 the particle
    // rests, at 5 it bounces.
    for (const Case& c : {Case{3.0f, true}, Case{5.0f, false}}) {
        SCOPED_TRACE(c.fall);
        Fixture f;
        f.fx.traceFn = floorTrace;
        FxParticle& p = f.spawnOne("Particle\n{\n life 10000\n flags usePhysics\n bounce 0.5\n" +
                                       constantCurve("velocityz", -c.fall) + "}\n",
                                   {0.0f, 0.0f, 0.1f});
        ASSERT_TRUE(f.fx.stepEmitter(p, 100));
        EXPECT_NEAR(p.pos[2], 0.0f, 1e-5f);
        EXPECT_EQ(p.resting, c.rests);
        if (c.rests) {
            ASSERT_TRUE(f.fx.stepEmitter(p, 600));
            EXPECT_NEAR(p.pos[2], 0.0f, 1e-5f);
        } else {
            // The total velocity is the reflection of the landing velocity scaled by "bounce".
            const Vec3 v = f.fx.velocityAt(p, 0.02f, nullptr);
            // The landing velocity is reflected and halved by bounce 0.5, so 5 down becomes 2.5
            // up.
            EXPECT_NEAR(v[2], c.fall * 0.5f, 1e-4f);
            EXPECT_NEAR(v[0], 0.0f, 1e-6f);
            ASSERT_TRUE(f.fx.stepEmitter(p, 300));
            // 200 more ms at 2.5 units per second gives 0.5.
            EXPECT_NEAR(p.pos[2], c.fall * 0.5f * 0.2f, 1e-4f);
        }
    }
}

// With the floor, the particle dies by impact, so stepEmitter returns false, and deathEffect
// queues nothing and takes no draw. Without it, life ends at 400 and the death play is queued
// where the particle is: 0.1 − 5 · 0.4 = −1.9.
TEST(FxParticles, ImpactKillsSkipsTheDeathEffectButNotTheEndOfLife) {
    for (bool floor : {true, false}) {
        SCOPED_TRACE(floor);
        Fixture f;
        if (floor) f.fx.traceFn = floorTrace;
        FxParticle& p = f.spawnOne("Particle\n{\n life 400\n flags usePhysics impactKills deathFx\n deathfx /fx/die\n" +
                                       constantCurve("velocityz", -5.0f) + "}\n",
                                   {0.0f, 0.0f, 0.1f});
        // The leading slash is dropped and .efx is appended.
        EXPECT_EQ(p.deathFxName, "fx/die.efx");
        const bool alive = f.fx.stepEmitter(p, 400);
        EXPECT_EQ(alive, !floor);
        const uint32_t before = f.seed;
        f.fx.deathEffect(p, alive);
        if (floor) {
            EXPECT_TRUE(f.fx.deferredPlays.empty());
            EXPECT_EQ(f.seed, before);
        } else {
            ASSERT_EQ(f.fx.deferredPlays.size(), 1u);
            EXPECT_EQ(f.fx.deferredPlays[0].name, "fx/die.efx");
            EXPECT_NEAR(f.fx.deferredPlays[0].origin[2], 0.1f - 2.0f, 1e-4f);
            EXPECT_NEAR(tlm::game::length(f.fx.deferredPlays[0].axes[0]), 1.0f, 1e-5f);
            EXPECT_EQ(f.fx.deferredPlays[0].bolt, nullptr);
        }
    }
}

TEST(FxParticles, StoppedEmitterSpinsDown) {
    Fixture f;
    FxParticle& p = f.spawnOne("Emitter\n{\n life 5000\n angledelta 10 20 30\n}\n");
    EXPECT_TRUE(p.isEmitter);
    ASSERT_TRUE(f.fx.stepEmitter(p, 200));
    // Each 200 ms step multiplies the deltas by 0.7, so three steps leave 0.7³ = 0.343; the first
    // step turns the angle by 14 · 2 = 28.
    EXPECT_NEAR(p.angleDeltas[1], 20.0f * 0.7f, 1e-4f);
    EXPECT_NEAR(p.angles[1], 20.0f * 0.7f * 2.0f, 1e-3f);
    ASSERT_TRUE(f.fx.stepEmitter(p, 600));  // two more steps of 200 ms
    EXPECT_NEAR(p.angleDeltas[0], 10.0f * 0.343f, 1e-4f);
    EXPECT_NEAR(p.angleDeltas[2], 30.0f * 0.343f, 1e-4f);
    EXPECT_EQ(p.simTime, 600);
}

TEST(FxParticles, CloudAxisFallsBackAfterFourMisses) {
    struct Case {
        int leadingDraws;  // draws taken before the play
        Vec3 axis;
    };
    // After 32 draws, four tries in a row land outside the shell; with none the first try holds.
    for (const Case& c : {Case{32, {1.0f, 0.0f, 0.0f}}, Case{0, {-0.142808f, -0.566120f, -0.811859f}}}) {
        Fixture f;
        // Each frand takes a draw from the seed the play then uses, which shifts the values the
        // axis tries see.
        for (int i = 0; i < c.leadingDraws; ++i) f.fx.frand();
        const FxParticle& p = f.spawnOne("Cloud\n{\n}\n");
        EXPECT_TRUE(p.isCloud);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p.cloudAxis[k], c.axis[k], 1e-4f) << c.leadingDraws;
    }
}

TEST(FxParticles, EmitterLeavesAPlayEveryDensityUnits) {
    Fixture f;
    FxParticle& p = f.spawnOne("Emitter\n{\n life 2000\n flags emitFx\n emitfx puff\n density 10\n" +
                               constantCurve("velocityx", 100.0f) + "}\n");
    EXPECT_EQ(p.emitFxName, "puff.efx");
    // Twenty 50 ms steps at 100 units per second cover 100 units, so density 10 leaves 9 or 10
    // plays, each at or up to 1.2 past its 10-unit mark.
    for (int64_t now = 50; now <= 1000; now += 50) ASSERT_TRUE(f.fx.stepEmitter(p, now));
    EXPECT_NEAR(p.pos[0], 100.0f, 1e-3f);
    const auto& plays = f.fx.deferredPlays;
    ASSERT_GE(plays.size(), 9u);
    ASSERT_LE(plays.size(), 10u);
    for (size_t i = 0; i < plays.size(); ++i) {
        const float mark = 10.0f * static_cast<float>(i + 1);
        EXPECT_GE(plays[i].origin[0], mark - 1e-3f) << i;
        EXPECT_LE(plays[i].origin[0], mark + 1.2f + 1e-3f) << i;
        EXPECT_EQ(plays[i].name, "puff.efx");
        EXPECT_NEAR(plays[i].axes[0][0], 1.0f, 1e-5f);
    }
}

TEST(FxParticles, BoltedParticleMovesInTagSpaceAndDiesWithTheTag) {
    Fixture f;
    bool alive = true;
    auto bolt = std::make_shared<tlm::game::FxBolt>([&](tlm::game::FxTag& tag) {
        tag.origin = {100.0f, 0.0f, 0.0f};
        tag.axes = {Vec3{0.0f, 1.0f, 0.0f}, Vec3{-1.0f, 0.0f, 0.0f}, Vec3{0.0f, 0.0f, 1.0f}};
        tag.hasAxes = true;
        return alive;
    });
    f.fx.playBolted(effectOf("Particle\n{\n life 1000\n flags relative\n org 5 0 0\n" +
                             constantCurve("velocityx", 10.0f) + "}\n"),
                    bolt, kFxIdentityAxes, 0);
    ASSERT_EQ(f.fx.particles.size(), 1u);
    FxParticle& p = f.fx.particles[0];
    EXPECT_EQ(p.bolt, bolt);
    // The tag axes map local x to world y, so org 5 0 0 lands at 100 + 5 · (0, 1, 0), while
    // localOrigin keeps the 5.
    EXPECT_EQ(p.origin, (Vec3{100.0f, 5.0f, 0.0f}));
    EXPECT_NEAR(p.localOrigin[0], 5.0f, 1e-5f);
    ASSERT_TRUE(f.fx.stepEmitter(p, 100));
    EXPECT_NEAR(p.pos[0], 6.0f, 1e-4f);  // velocity taken in the tag's own axes
    alive = false;
    // Once the tag callback reports false, the next step kills the particle.
    EXPECT_FALSE(f.fx.stepEmitter(p, 200));
}
