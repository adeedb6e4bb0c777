/*
 * Tests of FxSystem playing parsed effects. Each test builds a Fixture, which holds an FxSystem
 * and its generator seed, parses effect text with effectOf, and plays it through playAxes, play or
 * playBolted. It then checks the particles, the pending and impact runs, any warnings written to
 * stderr, and the seed. Comparing the seed with kSeed, or with a second fixture, shows how many
 * random draws a play consumed, which pins the order of those draws. Effect names reach an
 * effectLoader callback that each test installs to record or serve them, and one test runs a child
 * program to check output switched by an environment variable.
 */
#include "game/fx/fx_system.hpp"

#include "assets/efx.hpp"
#include "support/child_process.hpp"
#include "game/fx/fx_fixture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using tlm::assets::EfxEffect;
using tlm::assets::parseEfx;
using tlm::game::FxAxes;
using tlm::game::FxBolt;
using tlm::game::FxEffectPtr;
using tlm::game::FxSystem;
using tlm::game::FxTag;
using tlm::game::kFxIdentityAxes;
using tlm::game::Vec3;

namespace fx_system_test {

// Compares component by component with a tolerance of 1e-3, so placements worked out separately
// with rounding still match; the label and component index say which value failed.
void expectNear(const Vec3& got, const Vec3& want, const char* what) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-3f) << what << " component " << k;
}

}  // namespace fx_system_test

using fx_system_test::expectNear;
using tlm::test::fx::effectOf;
using tlm::test::fx::Fixture;
using tlm::test::fx::kSeed;

// A fractional count rounds half up: 0.4 gives 0 particles, 0.5 gives 1 and 2.6 gives 3, while an
// element with no count line plays one particle.
TEST(FxSystem, CountRoundsHalfUpAndDefaultsToOne) {
    struct Case {
        const char* countLine;
        size_t particles;
    };
    for (const Case& c : {Case{"count 0.4", 0}, Case{"count 0.5", 1}, Case{"", 1}, Case{"count 2.6", 3}}) {
        Fixture f;
        // The empty case leaves the element text with no count line at all, which exercises the
        // default rather than a count of zero.
        f.fx.playAxes(effectOf(std::string("Particle\n{\n name p\n ") + c.countLine + "\n}\n"), {}, kFxIdentityAxes, 0);
        EXPECT_EQ(f.fx.particles.size(), c.particles) << c.countLine;
    }
}

// A count of 5000 is cut to the limit of 4096 particles, and the element name appears in a single
// warning line rather than one per particle.
TEST(FxSystem, CountAboveTheLimitPlaysTheLimitWithOneWarning) {
    Fixture f;
    // Stderr is captured around this one play only, so the warning must come from playAxes itself.
    testing::internal::CaptureStderr();
    f.fx.playAxes(effectOf("Particle\n{\n name many\n count 5000\n}\n"), {}, kFxIdentityAxes, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.fx.particles.size(), 4096u);
    EXPECT_EQ(err, "warning: effect element count above 4096: many\n");
}

// Under evenDistribution the spawn times are spaced rather than drawn: with a count of 4 and play
// time 1000 the expected starts step by 25, and the seed is left untouched.
TEST(FxSystem, EvenDistributionSpreadsTheDelay) {
    Fixture f;
    f.fx.playAxes(effectOf("Particle\n{\n count 4\n delay 100 200\n spawnflags evenDistribution\n}\n"), {},
                  kFxIdentityAxes, 1000);
    std::vector<int64_t> starts;
    for (const auto& p : f.fx.particles) starts.push_back(p.spawnTime);
    EXPECT_EQ(starts, (std::vector<int64_t>{1000, 1025, 1050, 1075}));
    EXPECT_EQ(f.seed, kSeed);  // no delay draws under even distribution
}

// Names given to playfx are normalised the same way whether played at once or queued. Leading
// slashes are dropped and ".efx" is appended unless the name already ends in it, so "efx" alone
// becomes "efx.efx" and the suffix test needs the dot.
TEST(FxSystem, RunnerNamesAreNormalized) {
    struct Case {
        const char* entry;
        const char* played;
    };
    for (const Case& c : {Case{"//fx/smoke", "fx/smoke.efx"}, Case{"fx/smoke.efx", "fx/smoke.efx"},
                          Case{"/a.efx", "a.efx"}, Case{"efx", "efx.efx"}}) {
        // Played at once through the loader, and queued with a delay.
        Fixture now;
        std::vector<std::string> loaded;
        // The loader records each name and returns an empty effect pointer, so nothing further
        // plays and only the requested name is checked.
        now.fx.effectLoader = [&](const std::string& name) {
            loaded.push_back(name);
            return FxEffectPtr{};
        };
        now.fx.playAxes(effectOf(std::string("FxRunner\n{\n playfx ") + c.entry + "\n}\n"), {}, kFxIdentityAxes, 0);
        EXPECT_EQ(loaded, std::vector<std::string>{c.played}) << c.entry;

        // With a delay of 50 the run is queued instead of loaded; its due time is the play time 10
        // plus 50, giving 60.
        Fixture later;
        later.fx.playAxes(effectOf(std::string("FxRunner\n{\n playfx ") + c.entry + "\n delay 50\n}\n"), {},
                          kFxIdentityAxes, 10);
        ASSERT_EQ(later.fx.pendingRuns.size(), 1u) << c.entry;
        EXPECT_EQ(later.fx.pendingRuns[0].name, c.played);
        EXPECT_EQ(later.fx.pendingRuns[0].time, 60);
    }
}

TEST(FxSystem, SpawnRangeFollowsTheViewAndItsScale) {
    struct Case {
        bool hasView;
        float distance;
        size_t particles;
    };
    // "spawnrange 0 500" at a range scale of 0.5 reaches 250 units.
    for (const Case& c :
         {Case{false, 300.0f, 1}, Case{true, 300.0f, 0}, Case{true, 200.0f, 1}, Case{true, 250.0f, 1}}) {
        Fixture f;
        f.fx.hasView = c.hasView;
        f.fx.rangeScale = 0.5f;
        f.fx.playAxes(effectOf("Particle\n{\n spawnrange 0 500\n}\n"), {c.distance, 0.0f, 0.0f}, kFxIdentityAxes, 0);
        EXPECT_EQ(f.fx.particles.size(), c.particles) << c.hasView << " at " << c.distance;
    }
    // A near range keeps close effects out; the range point may be given apart from the origin.
    Fixture f;
    f.fx.hasView = true;
    // A single number after spawnrange acts as a near limit here, so a play 50 units from the view
    // spawns nothing.
    const auto nearOnly = effectOf("Particle\n{\n spawnrange 100\n cullrange 0\n}\n");
    f.fx.playAxes(nearOnly, {50.0f, 0.0f, 0.0f}, kFxIdentityAxes, 0);
    EXPECT_EQ(f.fx.particles.size(), 0u);
    const Vec3 farPoint{150.0f, 0.0f, 0.0f};
    // rangeOrigin moves the range test to farPoint, 150 units out, so the same play at 50 now
    // passes the near limit.
    f.fx.rangeOrigin = &farPoint;
    f.fx.playAxes(nearOnly, {50.0f, 0.0f, 0.0f}, kFxIdentityAxes, 0);
    EXPECT_EQ(f.fx.particles.size(), 1u);
    // The play resets rangeOrigin to null, so an override covers one play only and must be set
    // again before the next.
    EXPECT_EQ(f.fx.rangeOrigin, nullptr);
}

// Four numbers after org form a fixed offset, so no draw is made and the seed stays kSeed. The
// offset 1 2 3 goes through the axes: 1·(0,1,0) + 2·(−1,0,0) + 3·(0,0,1) = (−2,1,3), and added to
// 10 20 30 that gives 8 21 33; the fourth number leaves the position unchanged here.
TEST(FxSystem, OrgOfFourNumbersIsAFixedOffset) {
    Fixture f;
    const FxAxes axes{Vec3{0.0f, 1.0f, 0.0f}, Vec3{-1.0f, 0.0f, 0.0f}, Vec3{0.0f, 0.0f, 1.0f}};
    f.fx.playAxes(effectOf("Particle\n{\n org 1 2 3 4\n}\n"), {10.0f, 20.0f, 30.0f}, axes, 0);
    ASSERT_EQ(f.fx.particles.size(), 1u);
    expectNear(f.fx.particles[0].origin, {8.0f, 21.0f, 33.0f}, "origin");
    EXPECT_EQ(f.seed, kSeed);
}

// Each case plays one particle from a fresh fixture, so its position and axes follow from the same
// sequence of draws starting at kSeed; taking other draws, or the same draws in another order,
// moves these values.
TEST(FxSystem, PlacementFollowsTheDrawOrder) {
    // Reference values from the generator and the placement rules, worked out apart.
    struct Case {
        const char* element;
        Vec3 origin;
        Vec3 direction;
        Vec3 position;
        std::vector<Vec3> axes;  // empty: not checked
    };
    const std::vector<Case> cases = {
        {"org -10 -20 -30 10 20 30",
         {100.0f, 200.0f, 300.0f},
         {1.0f, 0.0f, 0.0f},
         {92.7307f, 210.1379f, 296.1639f},
         {}},
        {"spawnflags orgOnSphere\n radius 5 10\n height 4", {}, {1.0f, 0.0f, 0.0f}, {1.5540f, -3.6581f, 2.8589f}, {}},
        {"spawnflags orgOnSphere axisFromSphere\n radius 10",
         {},
         {1.0f, 0.0f, 0.0f},
         {2.7346f, -6.4373f, 0.0f},
         {{0.39099f, -0.92039f, 0.0f}, {-0.15081f, -0.06407f, -0.98648f}, {-0.90795f, -0.38571f, 0.16385f}}},
        {"spawnflags orgOnCylinder axisFromSphere\n radius 8\n height 6",
         {},
         {0.0f, 0.0f, 0.0f},
         {-0.3836f, 0.1733f, 7.9981f},
         {{-0.04790f, 0.02164f, 0.99862f}, {-0.41175f, -0.91129f, 0.0f}, {0.91004f, -0.41119f, 0.05256f}}},
        {"spawnflags randrotaroundfwd",
         {},
         {0.0f, 0.0f, 0.0f},
         {0.0f, 0.0f, 0.0f},
         {{1.0f, 0.0f, 0.0f}, {0.0f, -0.92039f, 0.39099f}, {0.0f, -0.39099f, -0.92039f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        Fixture f;
        const auto effect = effectOf(std::string("Particle\n{\n ") + c.element + "\n}\n");
        // A zero direction stands for identity axes.
        const Vec3 zero{};
        if (c.direction == zero) {
            f.fx.playAxes(effect, c.origin, kFxIdentityAxes, 0);
        } else {
            // play takes a direction instead of axes, so these cases also cover turning a
            // direction into axes.
            f.fx.play(effect, c.origin, c.direction, 0);
        }
        ASSERT_EQ(f.fx.particles.size(), 1u);
        expectNear(f.fx.particles[0].origin, c.position, "origin");
        // Only the axes a case lists are compared; an empty list skips the check.
        for (size_t k = 0; k < c.axes.size(); ++k) expectNear(f.fx.particles[0].axes[k], c.axes[k], "axis");
    }
}

// A camera shake element consumes random draws without adding particles. After a plain fixture is
// advanced by the same number of draws, the following particle must land at the same origin and
// both seeds must agree.
TEST(FxSystem, CameraShakeConsumesItsDraws) {
    const char* particle = "Particle\n{\n org -10 -20 -30 10 20 30\n}\n";
    // Three offset draws, then "life" and "bounce" (differing ends); "radius" is fixed.
    Fixture withShake;
    withShake.fx.playAxes(effectOf(std::string("CameraShake\n{\n org -1 -1 -1 1 1 1\n life 100 200\n radius 5 5\n"
                                               " bounce 1 2\n}\n") +
                                   particle),
                          {}, kFxIdentityAxes, 0);
    Fixture alone;
    // Five frand calls line the plain generator up with the one that played the shake, so any
    // extra or missing draw in the shake shows up as a different origin.
    for (int i = 0; i < 5; ++i) alone.fx.frand();
    alone.fx.playAxes(effectOf(particle), {}, kFxIdentityAxes, 0);
    ASSERT_EQ(withShake.fx.particles.size(), 1u);
    ASSERT_EQ(alone.fx.particles.size(), 1u);
    EXPECT_EQ(withShake.fx.particles[0].origin, alone.fx.particles[0].origin);
    EXPECT_EQ(withShake.seed, alone.seed);
}

// A runner queued from a bolted play keeps its bolt. When the run comes due, an element flagged
// relative needs the bolt's tag, so if the tag callback reports false only the plain element
// plays.
TEST(FxSystem, PendingRunWithALostBoltPlaysOnlyItsPlainElements) {
    const auto runner = effectOf("FxRunner\n{\n playfx inner\n delay 10\n}\n");
    const auto inner = effectOf("Particle\n{\n name follows\n flags relative\n}\nParticle\n{\n name stays\n}\n");
    for (bool tagAlive : {true, false}) {
        SCOPED_TRACE(tagAlive);
        Fixture f;
        f.fx.effectLoader = [&](const std::string& name) { return name == "inner.efx" ? inner : nullptr; };
        bool alive = true;
        // The callback writes the tag origin and returns whether the tag is alive; alive is
        // flipped after queueing, so the outcome is decided at run time, not at queue time.
        auto bolt = std::make_shared<FxBolt>([&](FxTag& tag) {
            tag.origin = {5.0f, 0.0f, 0.0f};
            return alive;
        });
        f.fx.playBolted(runner, bolt, kFxIdentityAxes, 100);
        ASSERT_EQ(f.fx.pendingRuns.size(), 1u);
        // currentBolt is null again once playBolted returns.
        EXPECT_EQ(f.fx.currentBolt, nullptr);
        alive = tagAlive;
        // The run queued at 100 with delay 10 is due at 110. At 109 it stays queued, and at 110 it
        // runs, so the due test includes equality.
        f.fx.runPending(109);
        EXPECT_EQ(f.fx.pendingRuns.size(), 1u);  // not due yet
        f.fx.runPending(110);
        EXPECT_TRUE(f.fx.pendingRuns.empty());
        EXPECT_EQ(f.fx.currentBolt, nullptr);
        std::vector<std::string> names;
        for (const auto& p : f.fx.particles) names.push_back(p.element->name);
        const std::vector<std::string> want =
            tagAlive ? std::vector<std::string>{"follows", "stays"} : std::vector<std::string>{"stays"};
        EXPECT_EQ(names, want);
        // Only the relative element keeps the bolt; the plain one is placed once and holds no
        // bolt.
        if (tagAlive) EXPECT_EQ(f.fx.particles[0].bolt, bolt);
        EXPECT_EQ(f.fx.particles.back().bolt, nullptr);
    }
}

// playBolted plays nothing for a null bolt or for a bolt whose callback reports a dead tag; with a
// live tag the particle starts at the origin the callback wrote.
TEST(FxSystem, PlayBoltedNeedsALiveTag) {
    Fixture f;
    const auto effect = effectOf("Particle\n{\n}\n");
    f.fx.playBolted(effect, std::make_shared<FxBolt>([](FxTag&) { return false; }), kFxIdentityAxes, 0);
    f.fx.playBolted(effect, nullptr, kFxIdentityAxes, 0);
    EXPECT_TRUE(f.fx.particles.empty());
    f.fx.playBolted(effect, std::make_shared<FxBolt>([](FxTag& tag) {
                        tag.origin = {1.0f, 2.0f, 3.0f};
                        return true;
                    }),
                    kFxIdentityAxes, 0);
    ASSERT_EQ(f.fx.particles.size(), 1u);
    EXPECT_EQ(f.fx.particles[0].origin, (Vec3{1.0f, 2.0f, 3.0f}));
}

// A runner that names itself recurses through the loader until 16 levels have been loaded, then
// stops with one warning naming the normalised effect. Afterwards nesting is back to 0, and
// playedEffects holds the single effect only once despite the repeated plays.
TEST(FxSystem, SelfNamingRunnerStopsAtTheNestingLimit) {
    Fixture f;
    const auto self = effectOf("FxRunner\n{\n playfx /self\n}\n");
    int loads = 0;
    f.fx.effectLoader = [&](const std::string&) {
        ++loads;
        return self;
    };
    testing::internal::CaptureStderr();
    f.fx.playAxes(self, {}, kFxIdentityAxes, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loads, 16);
    EXPECT_EQ(err, "warning: effect nesting deeper than 16: self.efx\n");
    EXPECT_EQ(f.fx.nesting, 0);
    EXPECT_EQ(f.fx.playedEffects.size(), 1u);
}

// runPending plays due impact runs before due pending runs, whatever order they were queued in. A
// run not yet due stays queued (p2 at 50 against time 10), and the due impact run is removed.
TEST(FxSystem, ImpactRunsPlayBeforePendingRunsWhenDue) {
    Fixture f;
    std::vector<std::string> order;
    f.fx.effectLoader = [&](const std::string& name) {
        order.push_back(name);
        return FxEffectPtr{};
    };
    f.fx.pendingRuns.push_back({"p1.efx", {}, kFxIdentityAxes, 5, nullptr});
    f.fx.pendingRuns.push_back({"p2.efx", {}, kFxIdentityAxes, 50, nullptr});
    f.fx.impactRuns.push_back({"i1.efx", {}, {0.0f, 0.0f, 1.0f}, 7});
    f.fx.runPending(10);
    EXPECT_EQ(order, (std::vector<std::string>{"i1.efx", "p1.efx"}));
    ASSERT_EQ(f.fx.pendingRuns.size(), 1u);
    EXPECT_EQ(f.fx.pendingRuns[0].name, "p2.efx");
    EXPECT_TRUE(f.fx.impactRuns.empty());
}

// frand applies the linear step in the comment, then takes bits 17 to 31 of the new state as a
// 15-bit value divided by 32768, giving a result in [0, 1).
TEST(FxSystem, GeneratorsAndAxes) {
    Fixture f;
    // s = s * 214013 + 2531011 on 0x89ABCDEF gives 0x6FA3B0F6.
    EXPECT_FLOAT_EQ(f.fx.frand(), static_cast<float>((0x6FA3B0F6u >> 17) & 0x7fff) / 32768.0f);
    EXPECT_EQ(f.seed, 0x6FA3B0F6u);
    // crtRand does not read the fixture seed: it draws from its own state.
    EXPECT_EQ(f.fx.crtRand(), 41);  // the first draw from a state of 1
    // The direction of length 2 gives a unit forward axis (1, 0, 0), for which the second axis is
    // −y and the third +z; a zero direction falls back to a forward axis of +z.
    const FxAxes axes = tlm::game::axesFromDirection({2.0f, 0.0f, 0.0f});
    expectNear(axes[0], {1.0f, 0.0f, 0.0f}, "forward");
    expectNear(axes[1], {0.0f, -1.0f, 0.0f}, "second");
    expectNear(axes[2], {0.0f, 0.0f, 1.0f}, "third");
    expectNear(tlm::game::axesFromDirection({})[0], {0.0f, 0.0f, 1.0f}, "zero direction");
}

// clear empties particles, pending runs and deferred plays but keeps the loader callback and the
// list of played effects.
TEST(FxSystem, ClearKeepsCallbacksAndPlayedEffects) {
    Fixture f;
    f.fx.effectLoader = [](const std::string&) { return FxEffectPtr{}; };
    // The Particle fills particles and the delayed FxRunner fills pendingRuns, so each list that
    // clear must empty holds something.
    f.fx.playAxes(effectOf("Particle\n{\n}\nFxRunner\n{\n playfx a\n delay 5\n}\n"), {}, kFxIdentityAxes, 0);
    f.fx.deferredPlays.push_back({});
    f.fx.clear();
    EXPECT_TRUE(f.fx.particles.empty());
    EXPECT_TRUE(f.fx.pendingRuns.empty());
    EXPECT_TRUE(f.fx.deferredPlays.empty());
    EXPECT_TRUE(static_cast<bool>(f.fx.effectLoader));
    EXPECT_EQ(f.fx.playedEffects.size(), 1u);
}

// The histogram switch comes from the environment, so a child program runs twice: once with
// TLM_FX_HIST set to 1 and once with it unset. With the switch on, each skipped element type and
// name gets its own stderr line; with it off, stderr stays empty.
TEST(FxSystem, UnknownTypesAreReportedOnceUnderTheHistogramSwitch) {
    const std::string prog = tlm::test::testProgram("fx_hist_prog");
    tlm::test::ChildOptions on;
    on.setEnv["TLM_FX_HIST"] = "1";
    const auto counted = tlm::test::runChild({prog}, on);
    EXPECT_EQ(counted.exitCode, 0) << counted.err;
    EXPECT_EQ(counted.err, "fx skip element type Sprite name smoke\nfx skip element type Ribbon name trail\n");
    tlm::test::ChildOptions off;
    off.unsetEnv.push_back("TLM_FX_HIST");
    const auto quiet = tlm::test::runChild({prog}, off);
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
}

// Playing one effect object twice, or playing a copy made after playedEffects is cleared and the
// source released, must consume the same draws and give the same particle fields as parsing the
// text anew for each play.
TEST(FxSystem, ReplaysAndCopiedEffectsDrawLikeAFreshEffect) {
    const std::string text =
        "Emitter\n{\n name e\n count 1 3\n life 200 400\n org -2 -2 -2 2 2 2\n spawnflags orgOnSphere\n"
        " radius 3 6\n height 1 2\n flags useRandomSize\n emitfx /puff\n density 8 12\n variance 2\n"
        " shaders\n [\n gfx/a gfx/b gfx/c\n ]\n velocityx\n {\n  curve\n  [\n  0 40\n  1 80\n  ]\n"
        "  scale 1 2\n }\n}\nParticle\n{\n name p\n gravity -100 100\n rotation 0 90\n deathfx boom\n}\n";
    // playTwice plays the first effect at time 0 and then obtains the second effect. It clears
    // particles so only the second play's particles remain, then plays the second effect at time
    // 10.
    const auto playTwice = [](FxSystem& fx, FxEffectPtr& first, const std::function<FxEffectPtr()>& second) {
        fx.playAxes(first, {1.0f, 2.0f, 3.0f}, kFxIdentityAxes, 0);
        const FxEffectPtr next = second();
        fx.particles.clear();
        fx.playAxes(next, {1.0f, 2.0f, 3.0f}, kFxIdentityAxes, 10);
        return next;
    };
    // Reference: each play parses its own effect.
    Fixture fresh;
    FxEffectPtr freshFirst = effectOf(text);
    playTwice(fresh.fx, freshFirst, [&] { return effectOf(text); });
    // The same effect played again, and a copy played after its source is gone.
    Fixture again;
    FxEffectPtr againFirst = effectOf(text);
    playTwice(again.fx, againFirst, [&] { return againFirst; });
    Fixture copied;
    FxEffectPtr source = effectOf(text);
    const FxEffectPtr copy = playTwice(copied.fx, source, [&] {
        // The copy is made before the source is released and playedEffects is cleared, so the
        // copy's play cannot reach anything recorded about the source.
        auto made = std::make_shared<const EfxEffect>(*source);
        copied.fx.playedEffects.clear();
        source.reset();
        return made;
    });
    // The emitter's count of 1 to 3 plus the particle gives at least two, so both elements take
    // part in the comparison.
    ASSERT_GE(fresh.fx.particles.size(), 2u);
    for (const Fixture* f : {&again, &copied}) {
        EXPECT_EQ(f->seed, fresh.seed);
        ASSERT_EQ(f->fx.particles.size(), fresh.fx.particles.size());
        for (size_t i = 0; i < fresh.fx.particles.size(); ++i) {
            const auto& want = fresh.fx.particles[i];
            const auto& got = f->fx.particles[i];
            expectNear(got.origin, want.origin, "origin");
            EXPECT_EQ(got.deathTime, want.deathTime);
            EXPECT_EQ(got.randSize, want.randSize);
            EXPECT_EQ(got.velocityScale, want.velocityScale);
            EXPECT_EQ(got.shaderIndex, want.shaderIndex);
            EXPECT_EQ(got.emitFxName, want.emitFxName);
            EXPECT_EQ(got.emitDistance, want.emitDistance);
            EXPECT_EQ(got.gravity, want.gravity);
            EXPECT_EQ(got.rotation, want.rotation);
            EXPECT_EQ(got.deathFxName, want.deathFxName);
        }
    }
    // The copy's particles use the copy's own curves.
    const auto& emitter = copied.fx.particles.front();
    // The copy's particles point into the copy's own elements and curves, not into the released
    // source.
    EXPECT_EQ(emitter.element, &copy->elements[0]);
    EXPECT_EQ(emitter.velocityCurves[0], tlm::game::graph(copy->elements[0], "velocityx"));
    EXPECT_NE(emitter.velocityCurves[0], nullptr);
}
