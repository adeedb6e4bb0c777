// Plays an effect with two elements of types the system does not play, twice, so that the
// skip report of each type and name shows once.

#include "assets/efx.hpp"
#include "game/fx/fx_system.hpp"

#include <memory>

int main() {
    using namespace tlm;
    auto effect = std::make_shared<const assets::EfxEffect>(assets::parseEfx(
        "Sprite\n{\n name smoke\n}\nRibbon\n{\n name trail\n}\nParticle\n{\n name spark\n}\n"));
    uint32_t seed = 0x89ABCDEF;
    game::FxSystem fx;
    fx.seed = &seed;
    for (int i = 0; i < 2; ++i) fx.playAxes(effect, {}, game::kFxIdentityAxes, 0);
    return fx.particles.size() == 2 ? 0 : 3;
}
