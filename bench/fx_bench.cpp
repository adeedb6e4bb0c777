// The effect system: playing a 10-element effect, and stepping 2,000 live particles through
// one 50 ms frame.
// Goals (release build): playAxes of the effect <= 20 us; the 2,000 particles <= 0.3 ms.

#include "assets/efx.hpp"
#include "game/fx/fx_system.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using tlm::game::FxSystem;

// Parses the effect text once and hands it out as a shared const effect, so every play in a
// benchmark reads the same parsed data.
std::shared_ptr<const tlm::assets::EfxEffect> effectOf(const std::string& text) {
    return std::make_shared<const tlm::assets::EfxEffect>(tlm::assets::parseEfx(text));
}

// Two velocity blocks appended to every element below; velocityx also carries a scale line.
const std::string kVelocity =
    " velocityx\n {\n  curve\n  [\n  0 40\n  1 80\n  ]\n  scale 1 2\n }\n"
    " velocityz\n {\n  curve\n  [\n  0 10\n  1 -30\n  ]\n }\n";

// Ten elements of the kinds a muzzle flash or an impact holds.
std::string tenElements() {
    std::string text;
    for (int i = 0; i < 10; ++i) {
        // The type cycles with i % 3, so the ten elements are four Particle (i = 0, 3, 6, 9),
        // three Tail and three Emitter.
        const char* type = i % 3 == 0 ? "Particle" : i % 3 == 1 ? "Tail" : "Emitter";
        text += std::string(type) + "\n{\n name e" + std::to_string(i) +
                "\n count 1 2\n life 200 400\n org -2 -2 -2 2 2 2\n spawnflags orgOnSphere\n radius 3 6\n"
                " flags useRandomColors useRandomSize emitFx\n emitfx puff\n density 8 12\n"
                " shaders\n [\n gfx/a gfx/b\n ]\n" +
                kVelocity + "}\n";
    }
    return text;
}

void BM_PlayTenElements(benchmark::State& state) {
    const auto effect = effectOf(tenElements());
    // fx keeps only a pointer to this seed, so the local must outlive fx.
    uint32_t seed = 0x89ABCDEF;
    FxSystem fx;
    fx.seed = &seed;
    fx.atlasSource = [](const std::string&) { return std::make_pair(2, 2); };
    for (auto _ : state) {
        fx.playAxes(effect, {100.0f, 0.0f, 0.0f}, tlm::game::kFxIdentityAxes, 0);
        benchmark::DoNotOptimize(fx.particles.data());
        // Clearing after each play makes every iteration time one play of the effect rather than a
        // play onto a growing list.
        fx.particles.clear();
    }
}
BENCHMARK(BM_PlayTenElements);

void BM_StepTwoThousandParticles(benchmark::State& state) {
    std::string text;
    for (const char* type : {"Particle", "Tail", "Emitter"}) {
        text += std::string(type) + "\n{\n life 100000000\n flags emitFx\n emitfx puff\n density 10\n variance 2\n" +
                kVelocity + "}\n";
    }
    const auto effect = effectOf(text);
    uint32_t seed = 0x89ABCDEF;
    FxSystem fx;
    fx.seed = &seed;
    while (fx.particles.size() < 2000) fx.playAxes(effect, {}, tlm::game::kFxIdentityAxes, 0);
    // The last play can overshoot 2,000, so the list is cut back to exactly 2,000.
    fx.particles.resize(2000);
    // now advances by 50 each iteration, so it would take two million iterations to reach the life
    // of 100000000 given above.
    int64_t now = 0;
    for (auto _ : state) {
        now += 50;
        for (auto& p : fx.particles) benchmark::DoNotOptimize(fx.stepEmitter(p, now));
        // Plays that stepping queued in deferredPlays are dropped each frame so they don't carry
        // into the next iteration.
        fx.deferredPlays.clear();
    }
}
BENCHMARK(BM_StepTwoThousandParticles);

}  // namespace
