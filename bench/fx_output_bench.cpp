// The effect system's frame output and the sprite geometry of the draw list.
// Goals (release build): sprites(now) of 2,000 live particles, stepping included, <= 0.5 ms;
// the geometry of 10,000 sprites (100 tubes of 16 sides, the rest camera-facing, 8
// materials) <= 1 ms.

#include "assets/efx.hpp"
#include "game/fx/fx_system.hpp"
#include "render/fx_geometry.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using tlm::game::FxSprite;
using tlm::game::FxSystem;

// Parses the text once and shares the resulting const effect between all plays of the benchmark.
std::shared_ptr<const tlm::assets::EfxEffect> effectOf(const std::string& text) {
    return std::make_shared<const tlm::assets::EfxEffect>(tlm::assets::parseEfx(text));
}

// Besides the two velocity blocks, this adds curves for colour, alpha, size and rotation change,
// so building sprites has every one of these curves to evaluate.
const std::string kCurves =
    " velocityx\n {\n  curve\n  [\n  0 40\n  1 80\n  ]\n  scale 1 2\n }\n"
    " velocityz\n {\n  curve\n  [\n  0 10\n  1 -30\n  ]\n }\n"
    " rgb\n {\n  curve\n  [\n  0 1 0.5 0.2\n  1 0.2 0.2 0.2\n  ]\n }\n"
    " alpha\n {\n  curve\n  [\n  0 1\n  1 0\n  ]\n }\n"
    " size\n {\n  curve\n  [\n  0 2\n  1 8\n  ]\n }\n"
    " rotationdelta\n {\n  curve\n  [\n  0 10\n  1 30\n  ]\n }\n";

void BM_SpritesOfTwoThousandParticles(benchmark::State& state) {
    std::string text;
    // Four element types, each with the same flags, the same two shaders and all six curves.
    for (const char* type : {"Particle", "OrientedParticle", "Tail", "Cylinder"}) {
        text += std::string(type) + "\n{\n life 100000000\n flags blocksSight useAlpha\n shaders\n [\n gfx/a gfx/b\n ]\n" +
                kCurves + "}\n";
    }
    const auto effect = effectOf(text);
    uint32_t seed = 0x89ABCDEF;
    FxSystem fx;
    fx.seed = &seed;
    fx.atlasSource = [](const std::string&) { return std::make_pair(2, 2); };
    // The view sits 500 units back on x and looks along +x, toward the origin where every play
    // below places its effect.
    fx.hasView = true;
    fx.viewOrigin = {-500.0f, 30.0f, 20.0f};
    fx.viewForward = {1.0f, 0.0f, 0.0f};
    while (fx.particles.size() < 2000) fx.playAxes(effect, {}, tlm::game::kFxIdentityAxes, 0);
    // The last play can overshoot 2,000, so the list is cut back to exactly 2,000.
    fx.particles.resize(2000);
    int64_t now = 0;
    for (auto _ : state) {
        now += 16;
        benchmark::DoNotOptimize(fx.sprites(now));
    }
}
BENCHMARK(BM_SpritesOfTwoThousandParticles)->Unit(benchmark::kMicrosecond);

void BM_GeometryOfTenThousandSprites(benchmark::State& state) {
    std::vector<FxSprite> sprites(10000);
    // Positions fill a 100 x 100 grid, e.g. i = 250 lands at (50, 2); materials cycle through
    // eight names, gfx/m0 to gfx/m7.
    for (size_t i = 0; i < sprites.size(); ++i) {
        FxSprite& s = sprites[i];
        s.material = "gfx/m" + std::to_string(i % 8);
        s.pos = {float(i % 100), float(i / 100), 0.0f};
        s.size = 3.0f;
        s.rotation = float(i);
        s.color = {1.0f, 0.5f, 0.25f, 0.75f};
        // Every hundredth sprite (i = 0, 100, ..., 9900) becomes a 16-sided tube rising from its
        // position to z = 40 and widening from 2 to 4, which gives 100 tubes.
        if (i % 100 == 0) {
            s.tube = true;
            s.tubeSides = 16;
            s.beamStart = s.pos;
            s.beamEnd = {s.pos[0], s.pos[1], 40.0f};
            s.beamStartWidth = 2.0f;
            s.beamEndWidth = 4.0f;
        }
    }
    // Every material name maps to the same additive MatInfo.
    const auto material = [](const std::string&) {
        tlm::render::MatInfo m;
        m.kind = tlm::render::kKindAdditive;
        return m;
    };
    for (auto _ : state) {
        // The two vectors are fixed at +y and +z and the sprites never change, so each iteration
        // builds identical geometry.
        benchmark::DoNotOptimize(
            tlm::render::fxSpriteGeometry(sprites, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, material));
    }
}
BENCHMARK(BM_GeometryOfTenThousandSprites)->Unit(benchmark::kMicrosecond);

}  // namespace
