// An effect text played plain and bolted, then its particles stepped over 2 s of 50 ms
// frames above a floor, with due runs played and the dead retired through their death effect.
// Nested and queued plays get the effect itself, so an input meets the system's own bounds
// on what one play makes and what it holds.
#include "fuzz.hpp"

#include "assets/efx.hpp"
#include "game/fx/fx_system.hpp"

#include <cstddef>
#include <memory>
#include <stdexcept>

// The seeds cover physics particles with impact and death effects, a relative emitter, delayed
// runners, an effect that plays itself, and sphere, cylinder and trace spawn shapes.
tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"particle",
         "Particle\n{\n name p\n count 2 5\n delay 0 100\n life 300 900\n org -1 -2 -3 1 2 3\n"
         " flags usePhysics impactFx deathFx\n impactfx hit\n deathfx /die\n bounce 0.5\n"
         " velocityz\n {\n  curve\n  [\n  0 -50\n  1 -20\n  ]\n  scale 1 2\n }\n}\n"},
        {"emitter",
         "Emitter\n{\n name e\n flags emitFx relative useModel\n emitfx puff\n models\n [\n m\n ]\n"
         " density 10\n variance 2\n angledelta 10 20 30\n"
         " velocityx\n {\n  curve\n  [\n  0 100\n  1 100\n  ]\n }\n}\n"},
        {"runner",
         "FxRunner\n{\n playfx self\n}\nFxRunner\n{\n playfx //later\n delay 100\n spawnflags randrotaroundfwd\n}\n"
         "CameraShake\n{\n life 1 2\n}\n"},
        {"self", "Particle\n{\n count 4\n life 100000\n}\nFxRunner\n{\n count 2\n playfx self\n}\n"},
        {"shapes",
         "Cloud\n{\n spawnflags orgOnSphere axisFromSphere\n radius 5 10\n}\n"
         "Line\n{\n spawnflags org2fromTrace traceImpactFx\n impactfx spark\n shaders\n [\n a b\n ]\n"
         " sequenceStartFrameMode 1\n sequencePlayRateMode 1\n}\n"
         "Tail\n{\n spawnflags orgOnCylinder\n radius 4\n height 8\n life 0.5\n}\nSprite\n{\n}\n"},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tlm;
    std::shared_ptr<const assets::EfxEffect> effect;
    try {
        // Parse errors and throws from the flag words end the input before anything plays.
        effect = std::make_shared<const assets::EfxEffect>(assets::parseEfx(fuzz::input(data, size)));
        for (const auto& element : effect->elements) {
            element.flagBits();
            element.spawnFlagBits();
        }
    } catch (const std::runtime_error&) {
        return 0;
    }
    uint32_t seed = 0x89ABCDEF;
    game::FxSystem fx;
    fx.seed = &seed;
    // Every name loads the input effect, so each nested play, emit or death effect plays it again.
    fx.effectLoader = [&](const std::string&) { return effect; };
    fx.atlasSource = [](const std::string&) { return std::make_pair(2, 2); };
    // The floor is the plane z = 0. A segment from z >= 0 to below it hits at start.z / (start.z -
    // end.z) with an up normal; for example, 40 to -10 gives 0.8. Box sizes are ignored, and all
    // other segments miss.
    fx.traceFn = [](const game::Vec3& start, const game::Vec3& end, const game::Vec3&, const game::Vec3&,
                    float& fraction, game::Vec3& normal) {
        if (!(start[2] >= 0.0f && end[2] < 0.0f)) return false;
        fraction = start[2] / (start[2] - end[2]);
        normal = {0.0f, 0.0f, 1.0f};
        return true;
    };
    int boltCalls = 0;
    // The bolt puts its tag at (10,20,30) with axes, and returns false on calls 3, 6, 9 and so on.
    auto bolt = std::make_shared<game::FxBolt>([&](game::FxTag& tag) {
        tag.origin = {10.0f, 20.0f, 30.0f};
        tag.hasAxes = true;
        return ++boltCalls % 3 != 0;
    });
    // One plain play starts 40 units above the floor and one bolted play starts at time 0.
    fx.play(effect, {0.0f, 0.0f, 40.0f}, {0.0f, 1.0f, 0.0f}, 0);
    fx.playBolted(effect, bolt, game::kFxIdentityAxes, 0);
    // There are forty 50 ms steps, up to 2000 ms.
    for (int64_t now = 50; now <= 2000; now += 50) {
        fx.runPending(now);
        // The survivors keep their order and the list its storage.
        size_t kept = 0;
        for (game::FxParticle& p : fx.particles) {
            // Particles not yet spawned are kept without stepping. Ones that stepEmitter drops, or
            // whose death time has passed, go through deathEffect and are left out.
            if (p.spawnTime <= now) {
                const bool alive = fx.stepEmitter(p, now);
                if (!alive || p.deathTime <= now) {
                    fx.deathEffect(p, alive);
                    continue;
                }
            }
            // Survivors move forward in place. A particle already at its slot is not moved onto
            // itself.
            if (&p != &fx.particles[kept]) fx.particles[kept] = std::move(p);
            ++kept;
        }
        fx.particles.erase(fx.particles.begin() + static_cast<std::ptrdiff_t>(kept), fx.particles.end());
        // Deferred plays are cleared each frame without being played.
        fx.deferredPlays.clear();
    }
    return 0;
}
