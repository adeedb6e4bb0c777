// One world frame of animation for 50 entities: the weight pass and a truncated time pass
// that stops at notetracks, each entity blending three animations with notes.

#include "fs/vfs.hpp"
#include "game/anim/animstate.hpp"
#include "game/anim/animtree.hpp"
#include "support/temp_dir.hpp"
#include "support/xanim_writer.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

using tlm::game::AnimLibrary;
using tlm::game::AnimState;

namespace {

// Times one animation frame for 50 entities that share a tree given as text. Scene writes the tree
// file and three xanim files with notetracks into a temporary directory and then mounts it.
// entities gives each entity walk, run and twitch at goal weights 0.5, 0.3 and 0.2, with a rate
// that differs per entity. runFrames calls updateWeight on every entity before updateTruncated on
// every entity and counts each note callback. The two benchmarks differ only in whether the three
// animations sit in a loopsync group.
constexpr int kEntities = 50;

struct Scene {
    Scene(const char* treeText) {
        // The directories are created before any file is written into them, and the VFS is mounted
        // last, once every file exists.
        std::filesystem::create_directories(dir / "animtrees");
        std::filesystem::create_directories(dir / "xanim");
        tlm::test::writeFile(dir / "animtrees/soldier.atr", treeText);
        // walk has 30 frames with notes at frames 7 and 22; run has 20 frames and twitch 45, all
        // at rate 30.
        addAnim("walk", 30, 30, {{"step_left", 7}, {"step_right", 22}});
        addAnim("run", 20, 30, {{"step_left", 5}, {"step_right", 15}, {"breath", 18}});
        addAnim("twitch", 45, 30, {{"blink", 10}, {"shift", 30}});
        vfs.mountDirectory(dir.path(), "");
    }

    void addAnim(const std::string& name, uint16_t frames, int16_t rate,
                 std::vector<std::pair<std::string, uint16_t>> notes) {
        tlm::test::XAnimFile file;
        file.frameCount = frames;
        file.frameRate = rate;
        file.flags = 1;
        file.notes = std::move(notes);
        tlm::test::writeFile(dir / ("xanim/" + name), tlm::test::writeXAnim(file));
    }

    std::vector<AnimState> entities(AnimLibrary& library) {
        const auto* tree = library.tree("soldier");
        std::vector<AnimState> states;
        const float weights[] = {0.5f, 0.3f, 0.2f};
        const char* names[] = {"walk", "run", "twitch"};
        for (int e = 0; e < kEntities; ++e) {
            AnimState state(*tree, library);
            for (int a = 0; a < 3; ++a) {
                AnimState::SetArgs args;
                args.goalWeight = weights[a];
                args.blendTime = 0.3f;
                // Rates rise by 0.01 per entity, from 0.8 for entity 0 to 1.29 for entity 49, so
                // the entities do not run in step.
                args.rate = 0.8f + 0.01f * static_cast<float>(e);
                // Each animation notifies under its own name plus _notes, such as walk_notes.
                args.notify = std::string(names[a]) + "_notes";
                state.set(tree->find(names[a]), args);
            }
            states.push_back(std::move(state));
        }
        return states;
    }

    tlm::test::TempDir dir;
    tlm::fs::Vfs vfs;
};

void runFrames(benchmark::State& bench, const char* treeText) {
    Scene scene(treeText);
    AnimLibrary library(scene.vfs);
    std::vector<AnimState> states = scene.entities(library);
    int64_t notes = 0;
    // The callback only counts; it ignores both string arguments.
    const tlm::game::AnimNoteCallback count = [&notes](const std::string&, const std::string&) { ++notes; };
    for (auto _ : bench) {
        for (AnimState& state : states) {
            bool alive = false;
            bool moving = false;
            state.updateWeight(0, 0.0f, 0, 0.05f, true, alive, moving);
        }
        for (AnimState& state : states) state.updateTruncated(0.05f, true, count);
    }
    benchmark::DoNotOptimize(notes);
    bench.SetItemsProcessed(bench.iterations() * kEntities);
    // The counter gives the notes of all 50 entities per frame, as the total divided by the
    // iteration count.
    bench.counters["notes/frame"] = benchmark::Counter(static_cast<double>(notes) / static_cast<double>(bench.iterations()));
}

void BM_Update50EntitiesThreeBlended(benchmark::State& bench) {
    runFrames(bench, "body { walk run twitch }\nother { a b c }\n");
}
BENCHMARK(BM_Update50EntitiesThreeBlended);

void BM_Update50EntitiesThreeInSyncGroup(benchmark::State& bench) {
    runFrames(bench, "body: loopsync { walk run twitch }\nother { a b c }\n");
}
BENCHMARK(BM_Update50EntitiesThreeInSyncGroup);

}  // namespace
