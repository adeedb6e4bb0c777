// The effect system's frame output: sprites, lights, models, sight blockers, tracers and decals.

#include "game/fx/fx_system.hpp"
#include "game/fx/mark_debug.hpp"
#include "game/fx/fx_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace fx_output_test {

using tlm::game::FxSprite;
using tlm::game::FxSystem;
using tlm::game::kFxIdentityAxes;
using tlm::game::Vec3;
using tlm::test::fx::effectOf;
using tlm::test::fx::Fixture;
using tlm::test::fx::kSeed;

// The effect generator worked out on its own: the draws a seed gives, in order.
struct Draws {
    // Each next() replaces the state with s · 214013 + 2531011, wrapping modulo 2^32, so a copy
    // started from the same seed repeats the system's draws.
    uint32_t s;
    float next() {
        s = s * 214013u + 2531011u;
        // Bits 17 to 31 divided by 32768 give a draw in [0, 1).
        return static_cast<float>((s >> 17) & 0x7fffu) / 32768.0f;
    }
};

// The scale line is written only when scale is non-empty, and the rows go inside the brackets as
// given.
std::string curve(const std::string& name, const std::string& rows, const std::string& scale = "") {
    return " " + name + "\n {\n" + (scale.empty() ? "" : "  scale " + scale + "\n") + "  curve\n  [\n" + rows +
           "\n  ]\n }\n";
}

// An environment switch set for one scope.
struct EnvSwitch {
    const char* name;
    // Only the name pointer is kept, and the destructor unsets the variable rather than restoring
    // an earlier value.
    EnvSwitch(const char* n, const char* value) : name(n) { setenv(n, value, 1); }
    ~EnvSwitch() { unsetenv(name); }
};

void expectVec(const Vec3& got, const Vec3& want, float tolerance = 1e-3f) {
    for (size_t a = 0; a < 3; ++a) EXPECT_NEAR(got[a], want[a], tolerance) << "axis " << a;
}

// Played at 500 but drawn at 100, the particle is 400 ms early: it gets no sprite and no step, and
// the debug line counts it as waiting.
TEST(FxOutput, WaitingParticleIsNeitherSteppedNorDrawnAndCountsAsWaiting) {
    Fixture f;
    f.fx.playAxes(effectOf("Particle\n{\n shaders\n [\n gfx/p\n ]\n" + curve("velocityx", "0 100\n1 100") + "}\n"),
                  {}, kFxIdentityAxes, 500);
    ASSERT_EQ(f.fx.particles.size(), 1u);
    // The switch is set after the play, so only the sprites call below writes the captured line.
    EnvSwitch debug("TLM_FX_DEBUG", "1");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(f.fx.sprites(100).empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fx: 1 particles, 1 waiting (max 400 ms), max life 1000, pending runs 0\n");
    ASSERT_EQ(f.fx.particles.size(), 1u);
    // It is still at the spawn time and the origin despite velocityx 100, so no step ran.
    EXPECT_EQ(f.fx.particles[0].simTime, 500);
    expectVec(f.fx.particles[0].pos, {0.0f, 0.0f, 0.0f});
}

// Life 100 from 0 makes 99 the last drawn frame. At 100 the particle goes, and its death effect,
// named with .efx appended, plays at that time.
TEST(FxOutput, ParticleDyingNowIsRemovedBeforeDrawingAndPlaysItsDeathEffect) {
    Fixture f;
    std::vector<std::string> loaded;
    f.fx.effectLoader = [&](const std::string& name) {
        loaded.push_back(name);
        return effectOf("Light\n{\n name afterglow\n}\n");
    };
    f.fx.playAxes(effectOf("Particle\n{\n life 100\n flags deathFx\n deathfx fx/die\n shaders\n [\n gfx/p\n ]\n}\n"),
                  {}, kFxIdentityAxes, 0);
    ASSERT_EQ(f.fx.sprites(99).size(), 1u);
    EXPECT_TRUE(f.fx.sprites(100).empty());
    EXPECT_EQ(loaded, std::vector<std::string>{"fx/die.efx"});
    ASSERT_EQ(f.fx.particles.size(), 1u);
    EXPECT_EQ(f.fx.particles[0].element->name, "afterglow");
    // The new particle is spawned at 100, the first particle's death time.
    EXPECT_EQ(f.fx.particles[0].spawnTime, 100);
}

// At 10 frames per second the samples fall mid-frame. loopTimes 2 gives three full passes and then
// holds frame 3, while 0 holds the last frame at once.
TEST(FxOutput, SheetFramesLoopTheirTimesThenHoldTheLast) {
    // Four frames on a 2 x 2 sheet, one frame every 100 ms from frame 0.
    const auto sheet = [](int loopTimes) {
        return "Particle\n{\n life 5000\n shaders\n [\n gfx/sheet\n ]\n sequenceStartFrameMode 0\n"
               " sequenceFixedFrameValue 1\n sequencePlayRateMode 0\n sequenceFixedFpsValue 10\n"
               " sequenceLoopMode 1\n sequenceLoopTimes " +
               std::to_string(loopTimes) + "\n}\n";
    };
    struct Case {
        int loopTimes;
        std::vector<int> frames;  // shown at 50, 150, 250, ... ms
    };
    const Case cases[] = {
        {2, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 3, 3, 3}},
        {0, {3, 3, 3, 3, 3, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loopTimes);
        Fixture f;
        f.fx.atlasSource = [](const std::string&) { return std::make_pair(2, 2); };
        f.fx.playAxes(effectOf(sheet(c.loopTimes)), {}, kFxIdentityAxes, 0);
        for (size_t k = 0; k < c.frames.size(); ++k) {
            const std::vector<FxSprite> sprites = f.fx.sprites(static_cast<int64_t>(k) * 100 + 50);
            ASSERT_EQ(sprites.size(), 1u);
            const int frame = c.frames[k];
            // Frame f is column f % 2 and row f / 2 of the 2 by 2 atlas; frame 3 gives uvLeft and
            // uvTop of 0.5.
            EXPECT_FLOAT_EQ(sprites[0].uvLeft, 0.5f * static_cast<float>(frame % 2)) << "at step " << k;
            EXPECT_FLOAT_EQ(sprites[0].uvTop, 0.5f * static_cast<float>(frame / 2)) << "at step " << k;
            EXPECT_FLOAT_EQ(sprites[0].uvRight - sprites[0].uvLeft, 0.5f);
            EXPECT_FLOAT_EQ(sprites[0].uvBottom - sprites[0].uvTop, 0.5f);
        }
    }
}

// Extreme life, rate and loop count must still give one sprite whose coordinates stay within 0 and
// 1.
TEST(FxOutput, HugeSheetRatesAndLoopCountsStayDefined) {
    Fixture f;
    f.fx.atlasSource = [](const std::string&) { return std::make_pair(2, 2); };
    f.fx.playAxes(effectOf("Particle\n{\n life 1e30\n shaders\n [\n gfx/sheet\n ]\n sequenceStartFrameMode 0\n"
                           " sequenceFixedFrameValue 1\n sequencePlayRateMode 0\n sequenceFixedFpsValue 1e38\n"
                           " sequenceLoopMode 1\n sequenceLoopTimes 2147483647\n}\n"),
                  {}, kFxIdentityAxes, 0);
    const std::vector<FxSprite> sprites = f.fx.sprites(1000000);
    ASSERT_EQ(sprites.size(), 1u);
    EXPECT_GE(sprites[0].uvLeft, 0.0f);
    EXPECT_LE(sprites[0].uvRight, 1.0f);
}

TEST(FxOutput, LongTracerShowsAnAdvancingStreakUntilItsEnd) {
    Fixture f;
    // Origin, direction +x, length 10000, from 1000 to 3000 ms: the streak moves 5 units per ms.
    f.fx.tracers.push_back({{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 10000.0f, 1000, 3000});
    struct Case {
        int64_t now;
        float start;
        float end;
    };
    // At 1100 ms the head is at 100/2000 · 10000 = 500, and the 300-unit streak ends at 800. At
    // 2990 ms the end, 10250, is cut to 10000.
    for (const Case& c : {Case{1000, 0.0f, 300.0f}, Case{1100, 500.0f, 800.0f}, Case{2990, 9950.0f, 10000.0f}}) {
        const std::vector<FxSprite> sprites = f.fx.sprites(c.now);
        ASSERT_EQ(sprites.size(), 1u) << c.now;
        const FxSprite& s = sprites[0];
        EXPECT_EQ(s.material, "gfx/misc/tracer");
        EXPECT_TRUE(s.beam);
        EXPECT_FALSE(s.beamReverse);
        expectVec(s.beamStart, {c.start, 0.0f, 0.0f});
        expectVec(s.beamEnd, {c.end, 0.0f, 0.0f});
        EXPECT_FLOAT_EQ(s.beamStartWidth, 0.8f);
        expectVec(s.beamDir, {0.0f, 0.0f, -1.0f});  // across the streak as the camera sees it
    }
    // At the end time the tracer draws nothing and leaves the list.
    EXPECT_TRUE(f.fx.sprites(3000).empty());
    EXPECT_TRUE(f.fx.tracers.empty());
}

TEST(FxOutput, FarTracerEndsWidenWithTheirDistance) {
    Fixture f;
    // With a view set, the width grows with distance; the tracer test without one keeps a start
    // width of 0.8.
    f.fx.hasView = true;
    f.fx.tracers.push_back({{15000.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, 10000.0f, 0, 2000});
    const std::vector<FxSprite> sprites = f.fx.sprites(0);
    ASSERT_EQ(sprites.size(), 1u);
    EXPECT_FLOAT_EQ(sprites[0].beamStartWidth, 20.0f * 0.8f);  // (15000 − 5000) / 25000 · 50
    EXPECT_NEAR(sprites[0].beamEndWidth, 19.4f * 0.8f, 1e-3f);  // the end 300 units nearer
}

// Only the light gives a light record, placed at the play origin with its radius taken from size.
// An emitter gives a model record only when it lists a model.
TEST(FxOutput, LightsModelsAndEmittersGiveTheirRecordsAndNoSprite) {
    struct Case {
        const char* what;
        std::string text;
        size_t lights;
        size_t models;
    };
    const Case cases[] = {
        {"light", "Light\n{\n" + curve("rgb", "0 0.5 2 -1") + curve("size", "0 30") + "}\n", 1, 0},
        {"emitter without a model", "Emitter\n{\n flags useModel\n}\n", 0, 0},
        {"emitter with a model", "Emitter\n{\n flags useModel\n models\n [\n xmodel/shell\n ]\n}\n", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.fx.playAxes(effectOf(c.text), {1.0f, 2.0f, 3.0f}, kFxIdentityAxes, 0);
        // None of the three yields a sprite or a cloud.
        EXPECT_TRUE(f.fx.sprites(10).empty());
        ASSERT_EQ(f.fx.lights.size(), c.lights);
        ASSERT_EQ(f.fx.modelInsts.size(), c.models);
        EXPECT_TRUE(f.fx.clouds.empty());
        if (c.lights == 1) {
            expectVec(f.fx.lights[0].origin, {1.0f, 2.0f, 3.0f});
            EXPECT_FLOAT_EQ(f.fx.lights[0].radius, 30.0f);
            expectVec(f.fx.lights[0].color, {0.5f, 2.0f, -1.0f});  // not clamped
        }
        if (c.models == 1) EXPECT_EQ(f.fx.modelInsts[0].model, "xmodel/shell");
    }
}

// Skipping Tail drops only the sprite: the particle still moves 100 · 0.5 = 50 along x and keeps
// its blocker.
TEST(FxOutput, SkippedTailsStillMoveAndKeepTheirBlockers) {
    for (const bool skip : {false, true}) {
        SCOPED_TRACE(skip);
        Fixture f;
        f.fx.hasView = true;
        f.fx.viewOrigin = {0.0f, -100.0f, 0.0f};
        f.fx.playAxes(effectOf("Tail\n{\n flags blocksSight\n" + curve("velocityx", "0 100\n1 100") + "}\n"), {},
                      kFxIdentityAxes, 0);
        // The variable is unset right after the one frame, so no later frame or test sees it.
        if (skip) setenv("TLM_FX_SKIP", "Tail", 1);
        const std::vector<FxSprite> sprites = f.fx.sprites(500);
        unsetenv("TLM_FX_SKIP");
        EXPECT_EQ(sprites.size(), skip ? 0u : 1u);
        expectVec(f.fx.particles.at(0).pos, {50.0f, 0.0f, 0.0f});
        expectVec(f.fx.particles.at(0).tailEnd, {49.0f, 0.0f, 0.0f});  // one unit behind the head
        EXPECT_EQ(f.fx.sightBlockers.size(), 1u);
        if (!skip) {
            // A tail is drawn as a reversed beam that ends at its tail end.
            EXPECT_TRUE(sprites[0].beamReverse);
            expectVec(sprites[0].beamEnd, {49.0f, 0.0f, 0.0f});
        }
    }
}

// The plane keeps x ≥ 100, so the particle at x = 10 is culled, yet its blocker still has radius
// squared 4 · 4 = 16. With useAlpha the 0.5 alpha gives visibility 1 − 127/255; otherwise
// visibility is 0.
TEST(FxOutput, SightBlockersComeEvenFromCulledSprites) {
    struct Case {
        const char* flags;
        float visibility;
    };
    for (const Case& c : {Case{"blocksSight useAlpha", 1.0f - 127.0f / 255.0f}, Case{"blocksSight", 0.0f}}) {
        SCOPED_TRACE(c.flags);
        Fixture f;
        f.fx.hasView = true;
        f.fx.frustumPlanes = {{{1.0f, 0.0f, 0.0f}, 100.0f}};  // only x ≥ 100 is in view
        f.fx.playAxes(effectOf(std::string("Particle\n{\n flags ") + c.flags + "\n" + curve("alpha", "0 0.5") +
                               curve("size", "0 4") + "}\n"),
                      {10.0f, 0.0f, 0.0f}, kFxIdentityAxes, 0);
        EXPECT_TRUE(f.fx.sprites(0).empty());
        ASSERT_EQ(f.fx.sightBlockers.size(), 1u);
        expectVec(f.fx.sightBlockers[0].centre, {10.0f, 0.0f, 0.0f});
        EXPECT_FLOAT_EQ(f.fx.sightBlockers[0].radiusSquared, 16.0f);
        EXPECT_FLOAT_EQ(f.fx.sightBlockers[0].visibility, c.visibility);
    }
}

TEST(FxOutput, ColourWithoutAlphaFlagIsPremultipliedAndOpaque) {
    Fixture f;
    f.fx.playAxes(effectOf("Particle\n{\n" + curve("rgb", "0 1.5 0.5 -0.2") + curve("alpha", "0 0.5") + "}\n"), {},
                  kFxIdentityAxes, 0);
    const std::vector<FxSprite> sprites = f.fx.sprites(0);
    ASSERT_EQ(sprites.size(), 1u);
    // trunc(0.5 · 255) = 127, trunc(0.5 · 127) = 63.
    EXPECT_FLOAT_EQ(sprites[0].color[0], 127.0f / 255.0f);
    EXPECT_FLOAT_EQ(sprites[0].color[1], 63.0f / 255.0f);
    // The negative blue ends at 0.
    EXPECT_FLOAT_EQ(sprites[0].color[2], 0.0f);
    EXPECT_FLOAT_EQ(sprites[0].color[3], 1.0f);
}

// The copy counts the draws below 0.4, so the queue must match it exactly; 40 % of 500 is 200,
// hence the bounds.
TEST(FxOutput, TracerIsQueuedWithFortyPercentChance) {
    Fixture f;
    Draws d{kSeed};
    size_t expected = 0;
    for (int i = 0; i < 500; ++i) {
        if (d.next() < 0.4f) ++expected;
        f.fx.addTracer({0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 0.0f}, 0, 0);
    }
    EXPECT_EQ(f.fx.tracers.size(), expected);
    EXPECT_GT(expected, 170u);
    EXPECT_LT(expected, 230u);
}

TEST(FxOutput, TracerJitterStartsItEarlier) {
    // A seed whose first draw passes the chance.
    uint32_t seed = 1;
    while (Draws{seed}.next() >= 0.4f) ++seed;
    Draws d{seed};
    d.next();
    // The second draw, taken as a 15-bit integer n, moves the start earlier by (n % 100) / 2,
    // between 0 and 49 ms, with jitter 100.
    const int32_t n = static_cast<int32_t>(d.next() * 32768.0f);
    const int64_t offset = -((n % 100) / 2);

    Fixture f;
    f.seed = seed;
    f.fx.addTracer({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 10000.0f}, 5000, 100);
    ASSERT_EQ(f.fx.tracers.size(), 1u);
    const FxSystem::Tracer& t = f.fx.tracers[0];
    EXPECT_EQ(t.startTime, 5000 + offset);
    // The end moves by the same offset and keeps its 2000 ms span.
    EXPECT_EQ(t.endTime, 7000 + offset);
    EXPECT_FLOAT_EQ(t.length, 10000.0f);
    expectVec(t.direction, {0.0f, 0.0f, 1.0f});

    Fixture same;  // no jitter: no second draw and no offset
    same.seed = seed;
    same.fx.addTracer({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 10000.0f}, 5000, 0);
    ASSERT_EQ(same.fx.tracers.size(), 1u);
    EXPECT_EQ(same.fx.tracers[0].startTime, 5000);
    // Draws{seed}.s is the seed itself, so this is one generator step: only the chance draw was
    // taken.
    EXPECT_EQ(same.seed, Draws{seed}.s * 214013u + 2531011u);

    // Start equals end, so nothing is queued even though the chance passes.
    Fixture zero;
    zero.seed = seed;
    zero.fx.addTracer({1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, 5000, 100);
    EXPECT_TRUE(zero.fx.tracers.empty());
}

TEST(FxOutput, DecalsDrawTheirColourAlphaAndSize) {
    const std::string curves = curve("rgb", "0 0.2 0.4 0.6", "1 3") + curve("rgbrand", "0 1 1 1") +
                               curve("alpha", "0 0.5") + curve("alpharand", "0 1") + curve("size", "0 10", "2 4") +
                               curve("sizerand", "0 20");
    struct Case {
        const char* flags;
        bool random;
    };
    for (const Case& c : {Case{"", false}, Case{"useRandomColors useRandomAlpha useRandomSize", true}}) {
        SCOPED_TRACE(c.flags);
        Fixture f;
        const std::string flags = *c.flags ? std::string(" flags ") + c.flags + "\n" : "";
        f.fx.playAxes(effectOf("Decal\n{\n" + flags + " shaders\n [\n m/a\n m/b\n ]\n" + curves +
                               "}\n"),
                      {5.0f, 6.0f, 7.0f}, kFxIdentityAxes, 250);
        ASSERT_EQ(f.fx.decals.size(), 1u);
        const tlm::game::FxDecal& decal = f.fx.decals[0];
        // The draws come in this order: for each channel a scale draw and then, only with the
        // random flags, a random draw; after that alpha, size and the material pick.
        Draws d{kSeed};
        const float rgb[3] = {0.2f, 0.4f, 0.6f};
        for (int k = 0; k < 3; ++k) {
            const float scale = 1.0f + 2.0f * d.next();
            const float r = c.random ? d.next() : 0.0f;
            EXPECT_NEAR(decal.color[static_cast<size_t>(k)], scale * (rgb[k] + (1.0f - rgb[k]) * r), 1e-5f) << k;
        }
        const float alphaScale = 1.0f + 0.0f * d.next();  // drawn although the range is one value
        const float ra = c.random ? d.next() : 0.0f;
        // Alpha is capped at 1, while colour scaled up to 3 is not.
        EXPECT_NEAR(decal.color[3], std::min(1.0f, alphaScale * (0.5f + 0.5f * ra)), 1e-5f);
        const float sizeScale = 2.0f + 2.0f * d.next();
        const float rs = c.random ? d.next() : 0.0f;
        EXPECT_NEAR(decal.size, sizeScale * (10.0f + 10.0f * rs), 1e-4f);
        EXPECT_EQ(decal.material, d.next() < 0.5f ? "m/a" : "m/b");
        // The seed matching d.s shows that no other draw was taken.
        EXPECT_EQ(f.seed, d.s);
        EXPECT_EQ(decal.time, 250);
        expectVec(decal.origin, {5.0f, 6.0f, 7.0f});
        // The normal is the first identity axis, and the time is the play time.
        expectVec(decal.normal, {1.0f, 0.0f, 0.0f});
    }
}

// takeDecals returns and removes the decals due by the given time: -1 gets none, 99 gets the one
// at 0, and 100 gets the delayed one. noImmediateDecals drops the undelayed decal at play time.
TEST(FxOutput, DecalsAreTakenWhenDueAndImmediateOnesCanBeLeftOut) {
    const auto effect = effectOf("Decal\n{\n shaders\n [\n m/a\n ]\n}\nDecal\n{\n delay 100\n shaders\n [\n m/b\n ]\n}\n");
    Fixture f;
    f.fx.play(effect, {}, {0.0f, 0.0f, 1.0f}, 0);
    ASSERT_EQ(f.fx.decals.size(), 2u);
    EXPECT_TRUE(f.fx.takeDecals(-1).empty());
    const auto first = f.fx.takeDecals(99);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].material, "m/a");
    EXPECT_EQ(f.fx.takeDecals(100).at(0).material, "m/b");
    EXPECT_TRUE(f.fx.decals.empty());

    f.fx.noImmediateDecals = true;
    f.fx.play(effect, {}, {0.0f, 0.0f, 1.0f}, 0);
    ASSERT_EQ(f.fx.decals.size(), 1u);
    EXPECT_EQ(f.fx.decals[0].material, "m/b");
}

// resetMarkDebugSwitch runs before the capture to read the variable and after the scope to drop
// it. The ESC byte prints as \x1B, and with no shaders no decal is recorded.
TEST(FxOutput, DecalDebugLineEscapesTheElementName) {
    Fixture f;
    std::string err;
    {
        EnvSwitch debug("TLM_MARK_DEBUG", "");
        tlm::game::resetMarkDebugSwitch();
        testing::internal::CaptureStderr();
        f.fx.playAxes(effectOf("Decal\n{\n name bad\x1bname\n}\n"), {}, kFxIdentityAxes, 0);
        err = testing::internal::GetCapturedStderr();
    }
    tlm::game::resetMarkDebugSwitch();
    EXPECT_EQ(err, "decal element bad\\x1Bname: 0 shaders\n");
    EXPECT_TRUE(f.fx.decals.empty());
}

TEST(FxOutput, CylinderSidesFollowTheDistanceWithinTheirLimits) {
    struct Case {
        float distance;
        int32_t sides;
    };
    // Sides fall from 32 at the view to 16 at 512 and 8 at 900, and 8 is the floor at any greater
    // distance.
    for (const Case& c : {Case{0.0f, 32}, Case{512.0f, 16}, Case{900.0f, 8}, Case{1e30f, 8}}) {
        SCOPED_TRACE(c.distance);
        Fixture f;
        f.fx.hasView = true;
        f.fx.viewOrigin = {0.0f, c.distance, 0.0f};
        f.fx.playAxes(effectOf("Cylinder\n{\n" + curve("length", "0 0") + "}\n"), {}, kFxIdentityAxes, 0);
        const std::vector<FxSprite> sprites = f.fx.sprites(0);
        ASSERT_EQ(sprites.size(), 1u);
        EXPECT_TRUE(sprites[0].tube);
        EXPECT_EQ(sprites[0].tubeSides, c.sides);
    }
}

// If the tag callback reports the tag, the queued play starts bolted at the tag origin rather than
// the queued 1, 1, 1; otherwise it is dropped. Either way the queue empties and currentBolt is
// cleared.
TEST(FxOutput, BoltedDeferredPlaysStartAtTheirTagOrAreDropped) {
    for (const bool tagThere : {true, false}) {
        SCOPED_TRACE(tagThere);
        Fixture f;
        f.fx.effectLoader = [](const std::string&) { return effectOf("Light\n{\n flags relative\n}\n"); };
        auto bolt = std::make_shared<tlm::game::FxBolt>([&](tlm::game::FxTag& tag) {
            tag.origin = {7.0f, 8.0f, 9.0f};
            return tagThere;
        });
        f.fx.deferredPlays.push_back({"puff.efx", {1.0f, 1.0f, 1.0f}, kFxIdentityAxes, bolt});
        f.fx.sprites(40);
        EXPECT_TRUE(f.fx.deferredPlays.empty());
        ASSERT_EQ(f.fx.particles.size(), tagThere ? 1u : 0u);
        if (tagThere) {
            EXPECT_EQ(f.fx.particles[0].bolt, bolt);
            expectVec(f.fx.particles[0].origin, {7.0f, 8.0f, 9.0f});
        }
        EXPECT_EQ(f.fx.currentBolt, nullptr);
    }
}

}  // namespace fx_output_test
