// Pumps one plain and one bolted effect event at view time 1000 and prints when each started,
// so that tests can set TLM_FX_MS, which the pump reads once per run.

#include "game/world/world.hpp"
#include "render/fx_events.hpp"
#include "support/client/draw_list_world.hpp"

#include <cstdio>

int main() {
    tlm::test::DrawListWorld w;
    w.folder.add("fx/p.efx", "Particle\n{\n flags relative\n}\n");
    uint32_t seed = 1;
    tlm::game::FxSystem fx;
    fx.seed = &seed;
    tlm::render::EffectCache cache;
    cache.vfs = &w.folder.vfs();
    w.context.effects = &fx;
    w.world->levelTime = 1000;
    w.context.frameAlpha = 1.0f;
    tlm::render::DrawnTag drawn;
    drawn.frame = w.context.passCounter;
    drawn.valid = true;
    w.context.tagRecorder.drawn[{3, "tag_flash"}] = drawn;
    tlm::game::FxEvent plain;
    plain.name = "fx/p.efx";
    tlm::game::FxEvent bolted = plain;
    bolted.entity = 3;
    bolted.tag = "tag_flash";
    w.world->outbox.fxEvents = {plain, bolted};
    tlm::render::pumpEffectEvents(w.context, cache);
    if (fx.particles.size() != 2) return 1;
    std::printf("plain %lld bolted %lld\n", static_cast<long long>(fx.particles[0].spawnTime),
                static_cast<long long>(fx.particles[1].spawnTime));
    return 0;
}
