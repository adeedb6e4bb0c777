// The state digest and the whole state stream of a level of 500 entities: 436 script
// objects of several classes and 64 script models standing for actors, 32 alive and 32
// corpses, each with the fields a level gives them. Goals (release): stateDigest within
// 10 ms, saveState within 20 ms.

#include "game/save/state_digest.hpp"
#include "game/save/state_stream.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

struct Level {
    tlm::test::GameFolder folder;
    std::unique_ptr<tlm::game::World> world;

    Level() {
        folder.addMap("m", tlm::test::MapBuilder()
                               .box({-4096, -4096, -16}, {4096, 4096, 0})
                               .entities(tlm::test::entityText({{{"classname", "info_player_start"}, {"origin", "0 0 0"}}}))
                               .build());
        world = std::make_unique<tlm::game::World>(folder.vfs(), "m", false, nullptr);
        world->hooks.print = [](const std::string&) {};
        world->spawnMapEntities();
        const char* const classes[] = {"script_origin", "script_brushmodel", "trigger_multiple", "info_notnull"};
        // The loop runs while the entity count, which includes whatever spawnMapEntities made, is
        // below 436. The current count i picks the class and the fields. For example, i = 5
        // becomes a script_brushmodel at (5, 10, 0) with yaw 5, spawnflags 5, and the name t5
        // targeting t6.
        while (world->entities.size() < 436) {
            const size_t i = world->entities.size();
            tlm::game::Entity* e = world->spawnEntity(classes[i % 4]);
            e->object->set("origin", tlm::game::Vec3{static_cast<float>(i), 2.0f * static_cast<float>(i), 0.0f});
            e->object->set("angles", tlm::game::Vec3{0.0f, static_cast<float>(i % 360), 0.0f});
            e->object->set("targetname", "t" + std::to_string(i));
            e->object->set("target", "t" + std::to_string(i + 1));
            e->object->set("spawnflags", static_cast<int32_t>(i % 8));
        }
        // These 64 models bring the total to 500. The first 32 are alive with health 100; the rest
        // get the corpse model and health 0. Squads of eight are named squad0 to squad7, and every
        // model gets a helmet attachment and the generic_human tree.
        for (int32_t i = 0; i < 64; ++i) {
            tlm::game::Entity* a = world->spawnEntity("script_model");
            const bool alive = i < 32;
            a->object->set("origin", tlm::game::Vec3{static_cast<float>(i) * 64.0f, 512.0f, 0.0f});
            a->object->set("angles", tlm::game::Vec3{0.0f, 90.0f, 0.0f});
            a->object->set("model", alive ? "xmodel/soldier" : "xmodel/soldier_corpse");
            a->object->set("health", int32_t{alive ? 100 : 0});
            a->object->set("team", "axis");
            a->object->set("script_noteworthy", "squad" + std::to_string(i / 8));
            a->object->set("goalradius", 256.0f);
            a->object->set("accuracy", 0.5f);
            a->attachments.emplace_back("xmodel/helmet", "j_helmet");
            a->animTree = "generic_human";
        }
    }
};

// Built once on first use, outside the timed loops, and shared by both benchmarks.
Level& level() {
    static Level l;
    return l;
}

// The digest is recomputed in full every iteration from the same world. Only the last size is
// reported.
void BM_StateDigest(benchmark::State& state) {
    Level& l = level();
    size_t size = 0;
    for (auto _ : state) {
        const std::string digest = l.world->stateDigest();
        size = digest.size();
        benchmark::DoNotOptimize(digest.data());
    }
    state.counters["entities"] = static_cast<double>(l.world->entities.size());
    state.counters["digest_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_StateDigest)->Unit(benchmark::kMillisecond);

void BM_SaveState(benchmark::State& state) {
    Level& l = level();
    size_t size = 0;
    for (auto _ : state) {
        // A new writer each iteration keeps the stream from growing across runs, so stream_bytes
        // is one save's size.
        tlm::script::StateWriter w;
        tlm::game::saveState(*l.world, w);
        size = w.bytes.size();
        benchmark::DoNotOptimize(w.bytes.data());
    }
    state.counters["entities"] = static_cast<double>(l.world->entities.size());
    state.counters["stream_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_SaveState)->Unit(benchmark::kMillisecond);

}  // namespace
