// What one play and the live system may hold: an effect that plays itself stays within the
// bounds, each bound is reported once per system, and effects within them play whole.

#include "game/fx/fx_fixture.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

using tlm::game::FxBolt;
using tlm::game::FxEffectPtr;
using tlm::game::FxSystem;
using tlm::game::FxTag;
using tlm::game::kFxIdentityAxes;
using tlm::test::fx::effectOf;
using tlm::test::fx::Fixture;

namespace fx_system_limits_test {

// Every name the loader is asked for gives this effect.
void loadAlways(Fixture& f, const FxEffectPtr& effect) {
    f.fx.effectLoader = [effect](const std::string&) { return effect; };
}

// How often each warning line was written (a debug switch latched by an earlier test may
// add others).
std::map<std::string, int> lineCounts(const std::string& text) {
    std::map<std::string, int> counts;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("warning: ")) ++counts[line];
    return counts;
}

const char* const kPlayLine = "warning: effect play above 8192 element copies, the rest dropped: spark";
const char* const kNestingLine = "warning: effect nesting deeper than 16: self.efx";
const char* const kParticlesLine = "warning: effect particles above 8192, new ones dropped";
const char* const kQueueLine = "warning: effect queue above 8192 entries, new ones dropped";

}  // namespace fx_system_limits_test

using fx_system_limits_test::lineCounts;
using fx_system_limits_test::loadAlways;

// One particle and two plays of itself at every level: unbounded, one play makes 2^17 - 1
// particles (with "count 64" it exhausts memory).
TEST(FxLimits, SelfPlayingEffectStaysWithinOnePlay) {
    Fixture f;
    const FxEffectPtr self =
        effectOf("Particle\n{\n name spark\n life 100000\n}\nFxRunner\n{\n name again\n count 2\n playfx self\n}\n");
    loadAlways(f, self);
    testing::internal::CaptureStderr();
    f.fx.playAxes(self, {}, kFxIdentityAxes, 0);
    const size_t first = f.fx.particles.size();
    EXPECT_GT(first, 1000u);
    EXPECT_LE(first, static_cast<size_t>(FxSystem::kMaxPlayCopies));
    // A second play, bolted, gets a budget of its own and writes no new line.
    f.fx.playBolted(self, std::make_shared<FxBolt>([](FxTag&) { return true; }), kFxIdentityAxes, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.fx.particles.size(), 2 * first);
    EXPECT_EQ(lineCounts(err), (std::map<std::string, int>{{fx_system_limits_test::kNestingLine, 1},
                                                           {fx_system_limits_test::kPlayLine, 1}}));
    // Nothing is left half done.
    EXPECT_EQ(f.fx.nesting, 0);
    EXPECT_EQ(f.fx.playDepth, 0);
    EXPECT_EQ(f.fx.currentBolt, nullptr);
    EXPECT_TRUE(f.fx.pendingRuns.empty());
    EXPECT_EQ(f.fx.playedEffects.size(), 1u);
}

// Elements at the largest count, and two of them in one play, play whole and quietly.
TEST(FxLimits, EffectsWithinTheBoundsPlayWhole) {
    struct Case {
        const char* text;
        size_t particles, decals, pendingRuns;
    };
    const Case cases[] = {
        {"Particle\n{\n count 4096\n}\n", 4096, 0, 0},
        {"Particle\n{\n count 4096\n}\nTail\n{\n count 4096\n}\n", 8192, 0, 0},
        {"Decal\n{\n count 4096\n shaders\n [\n m\n ]\n}\n", 0, 4096, 0},
        {"FxRunner\n{\n count 4096\n delay 10\n playfx later\n}\n", 0, 0, 4096},
    };
    for (const Case& c : cases) {
        Fixture f;
        testing::internal::CaptureStderr();
        f.fx.playAxes(effectOf(c.text), {}, kFxIdentityAxes, 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.text;
        EXPECT_EQ(f.fx.particles.size(), c.particles) << c.text;
        EXPECT_EQ(f.fx.decals.size(), c.decals) << c.text;
        EXPECT_EQ(f.fx.pendingRuns.size(), c.pendingRuns) << c.text;
    }
}

// Effects that play themselves again frame after frame, through a delayed runner, a death
// effect and an emitter, doubling or more per frame: the live lists stay within
// their bounds over 12 frames and each bound reached is reported once.
TEST(FxLimits, SelfReplayOverFramesStaysBounded) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    const std::string playLine = "warning: effect play above 8192 element copies, the rest dropped: ";
    const Case cases[] = {
        {"FxRunner\n{\n count 2\n delay 50\n playfx self\n}\nParticle\n{\n count 64\n life 1000\n}\n",
         {playLine, fx_system_limits_test::kParticlesLine}},
        {"Particle\n{\n count 4\n life 50\n flags deathFx\n deathfx self\n}\n", {playLine}},
        {"Emitter\n{\n life 1000\n flags emitFx\n emitfx self\n density 10\n velocityx\n {\n  curve\n  [\n  0 1000\n"
         "  1 1000\n  ]\n }\n}\n",
         {fx_system_limits_test::kParticlesLine, fx_system_limits_test::kQueueLine}},
    };
    for (const Case& c : cases) {
        Fixture f;
        loadAlways(f, effectOf(c.text));
        testing::internal::CaptureStderr();
        f.fx.playAxes(f.fx.effectLoader("self.efx"), {}, kFxIdentityAxes, 0);
        for (int64_t now = 50; now <= 600; now += 50) {
            f.fx.sprites(now);
            ASSERT_LE(f.fx.particles.size(), FxSystem::kMaxParticles) << c.text << " at " << now;
            ASSERT_LE(f.fx.pendingRuns.size(), FxSystem::kMaxQueued) << c.text << " at " << now;
            ASSERT_LE(f.fx.deferredPlays.size(), FxSystem::kMaxQueued) << c.text << " at " << now;
        }
        std::map<std::string, int> want;
        for (const std::string& line : c.lines) want[line] = 1;
        EXPECT_EQ(lineCounts(testing::internal::GetCapturedStderr()), want) << c.text;
        EXPECT_EQ(f.fx.playDepth, 0) << c.text;
    }
}
