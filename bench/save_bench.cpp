// A save of a level of 500 entities, 436 of them map entities of several classes and 64
// soldiers from a spawner, 32 of them killed and left as corpses: building the save file,
// and parsing it and restoring it into a fresh world of the map. Goals (release): each
// within 50 ms.

#include "game/combat/damage.hpp"
#include "game/save/save_file.hpp"
#include "game/save/world_restore.hpp"
#include "game/world/world.hpp"
#include "support/ai_level.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The player start and the spawner count toward this total, so the constructor's loop adds 434
// filler entities to reach 436.
constexpr size_t kMapEntities = 436;
constexpr int32_t kSoldiers = 64;

// The folder is declared before the world, so it is constructed first and destroyed last. Every
// world this level hands out comes from make() over that folder.
struct Level {
    tlm::test::GameFolder folder;
    std::unique_ptr<tlm::game::World> world;

    Level() {
        tlm::test::addAiFiles(folder, {"axis_rifle"}, {"hold"}, {"death"});
        std::vector<tlm::test::MapEntity> entities = {
            {{"classname", "info_player_start"}, {"origin", "0 -400 0"}},
            tlm::test::actorSpawner("actor_axis_rifle", {0, 0, 0}, true, {{"count", "9999"}})};
        const char* const classes[] = {"script_origin", "script_model", "trigger_multiple", "info_notnull"};
        // Filler number i takes class i % 4, an origin of "i%900 i/3 0" and the name t<i>
        // targeting t<i+1>, so the fillers form one chain. For example, i = 2 is a
        // trigger_multiple "t2" at "2 0 0" that targets "t3".
        while (entities.size() < kMapEntities) {
            const size_t i = entities.size();
            entities.push_back({{"classname", classes[i % 4]},
                                {"origin", std::to_string(i % 900) + " " + std::to_string(i / 3) + " 0"},
                                {"targetname", "t" + std::to_string(i)},
                                {"target", "t" + std::to_string(i + 1)}});
        }
        folder.addMap("m", tlm::test::aiRoom().entities(tlm::test::entityText(entities)).build());
        folder.addLevelScript("m", "main()\n{\n}\n");
        world = make();
        world->start();
        // The spawner is looked up among the started world's entities. If several are flagged, the
        // last one wins. Finding none throws out of the constructor, and so out of level().
        tlm::game::Entity* spawner = nullptr;
        for (const auto& e : world->entities)
            if (e->isSpawner) spawner = e.get();
        if (spawner == nullptr) throw std::runtime_error("no spawner");
        world->ai.actorLimitOff = true;  // 64 soldiers, past the actor limit
        for (int32_t i = 0; i < kSoldiers; ++i) {
            tlm::game::Entity* soldier = world->spawnActor(*spawner, true, tlm::script::Value());
            if (soldier == nullptr) throw std::runtime_error("no soldier");
            // Soldiers are lined up 15 units apart along x at y 200: i = 0 stands at -480 and i =
            // 63 at 465.
            soldier->object->set("origin", tlm::game::Vec3{-480.0f + 15.0f * static_cast<float>(i), 200.0f, 0.0f});
            // The first half of the soldiers, i = 0 to 31, take 1000 damage from the player.
            if (i < kSoldiers / 2)
                tlm::game::damage(*world, *soldier, world->player, 1000, {0, 1, 0}, {0, 0, 40}, "MOD_RIFLE_BULLET",
                                  "none", 0, nullptr);
        }
        // Forty frames are stepped after the spawns and the damage, so the saved world is one that
        // has run on past them.
        for (int i = 0; i < 40; ++i) world->frame(true);
    }

    // The same factory builds both the saved world and every fresh world restored into, so both
    // use map "m" from the same folder. Prints are silenced.
    std::unique_ptr<tlm::game::World> make() {
        auto w = std::make_unique<tlm::game::World>(folder.vfs(), "m", false, nullptr);
        w->hooks.print = [](const std::string&) {};
        return w;
    }
};

// A function-local static: the level is built on the first call, outside any timed loop, and
// shared by both benchmarks.
Level& level() {
    static Level l;
    return l;
}

void BM_BuildSaveFile(benchmark::State& state) {
    Level& l = level();
    size_t size = 0;
    for (auto _ : state) {
        // Each iteration builds the whole file from the same unchanged world. The size kept is the
        // last file's size.
        const std::vector<uint8_t> file = tlm::game::buildSaveFile(*l.world, tlm::game::SaveRequest{"b", "", "", 0, 1});
        size = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["entities"] = static_cast<double>(l.world->entities.size());
    state.counters["file_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_BuildSaveFile)->Unit(benchmark::kMillisecond);

// The file is built once, before the loop. Each iteration times only parsing and restoring; making
// and preparing the fresh world happen while timing is paused.
void BM_ParseAndRestore(benchmark::State& state) {
    Level& l = level();
    const std::vector<uint8_t> file = tlm::game::buildSaveFile(*l.world, tlm::game::SaveRequest{"b", "", "", 0, 1});
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<tlm::game::World> fresh = l.make();
        fresh->prepareStart();
        state.ResumeTiming();
        tlm::game::LoadedSave loaded;
        const std::string error = tlm::game::parseSaveFile(file, loaded);
        if (!error.empty()) state.SkipWithError(error.c_str());
        tlm::game::restoreSave(*fresh, loaded);
        state.PauseTiming();
        // The fresh world is destroyed while timing is paused, so its teardown is not counted.
        fresh.reset();
        state.ResumeTiming();
    }
    state.counters["file_bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_ParseAndRestore)->Unit(benchmark::kMillisecond);

}  // namespace
