// The draw list's CPU work, on the model stand-ins that keep skinned vertices in memory.
// Goals in a release build: skinning a 5,000-vertex model (half its vertices with two
// weights) into GpuVertex records at most 0.1 ms; buildSceneDrawList over 500 entities (32
// characters of 80 bones and 1,000 vertices with one attachment and two blended
// animations, 8 brush models, the rest static) at most 1 ms.

#include "render/draw_list.hpp"
#include "render/scene_models.hpp"

#include "game/anim/animstate.hpp"
#include "game/anim/animtree.hpp"
#include "support/client/draw_list_world.hpp"
#include "skinned_surface.hpp"
#include "support/model_files.hpp"
#include "support/xanim_writer.hpp"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using tlm::test::TestBone;

// A chain of bones, each 2 units above the last and turned a little.
std::vector<TestBone> chain(int count) {
    std::vector<TestBone> bones{{"tag_origin", -1, {}, {}}};
    for (int b = 1; b < count; ++b)
        bones.push_back({b == 1 ? "tag_weapon_right" : "bone" + std::to_string(b), b - 1, {0.0f, 0.0f, 2.0f},
                         tlm::test::packedRotation(tlm::assets::anglesQuat(1.0f, 2.0f, 0.0f))});
    return bones;
}

// An animation turning every bone of the chain by `degrees` over two frames.
std::string sway(int bones, float degrees) {
    tlm::test::XAnimFile file;
    file.frameCount = 2;
    file.frameRate = 20;
    file.flags = 1;
    for (int b = 1; b < bones; ++b) {
        tlm::test::XAnimFileBone bone;
        bone.name = b == 1 ? "tag_weapon_right" : "bone" + std::to_string(b);
        bone.rot.keys = {{0, 0, 0}, tlm::test::packedRotation(tlm::assets::anglesQuat(degrees, 0.0f, 0.0f))};
        file.bones.push_back(bone);
    }
    return tlm::test::writeXAnim(file);
}

struct BenchWorld {
    tlm::test::DrawListWorld w;
    BenchWorld() {
        tlm::test::addSkinnedTestModel(w.folder, "soldier", chain(80), {tlm::bench::skinnedSurface(1000, 80)}, {"mc/skin"});
        tlm::test::addSkinnedTestModel(w.folder, "pack", chain(4), {tlm::bench::skinnedSurface(60, 4)}, {"mc/skin"});
        w.folder.add("animtrees/soldier.atr", "walk lean");
        w.folder.add("xanim/walk", sway(80, 20.0f));
        w.folder.add("xanim/lean", sway(80, -10.0f));
        int made = int(w.world->entities.size());
        for (int c = 0; c < 32; ++c, ++made) {
            tlm::game::Entity& e = w.spawnModel("xmodel/soldier", {200.0f + float(c) * 10.0f, float(c % 8) * 20.0f, 0.0f});
            e.isActor = true;
            e.attachments = {{"xmodel/pack", "bone40"}};
            w.world->useAnimTree(e, "soldier");
            for (tlm::game::AnimNodeState& n : e.animState->nodes) n.weight = n.goalWeight = 0.5f;
            w.context.prevAnimStates.emplace(e.number, *e.animState);
        }
        for (int b = 0; b < 8; ++b, ++made) {
            tlm::game::Entity& e = w.spawnModel("*1", {300.0f, float(b) * 40.0f, 0.0f}, "script_brushmodel");
            (void)e;
        }
        for (; made < 500; ++made) w.spawnModel("xmodel/crate", {float(made % 40) * 30.0f, float(made / 40) * 30.0f, 0.0f});
        w.context.frameAlpha = 0.5f;
        w.world->levelTime = 5000;
    }
};

void BM_SkinModel(benchmark::State& state) {
    tlm::test::GameFolder folder;
    tlm::test::addSkinnedTestModel(folder, "big", chain(80), {tlm::bench::skinnedSurface(5000, 80)}, {"mc/skin"});
    tlm::render::Scene scene;
    const tlm::render::Scene::CpuModel* model = tlm::render::cachedCpuModel(
        scene, folder.vfs(), "xmodel/big", [](const std::string&) { return tlm::render::MatInfo{}; });
    if (!model) {
        state.SkipWithError("model did not load");
        return;
    }
    tlm::assets::XPose pose = tlm::assets::bindPose(model->parts);
    for (auto& r : pose.rotations) r = tlm::assets::multiply(r, tlm::assets::anglesQuat(3.0f, 4.0f, 5.0f));
    std::vector<tlm::render::GpuVertex> out;
    for (auto _ : state) {
        tlm::render::skinnedVertices(model->surfaces, model->materials, pose, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["vertices"] = double(out.size());
}
BENCHMARK(BM_SkinModel)->Unit(benchmark::kMicrosecond);

void BM_BuildSceneDrawList(benchmark::State& state) {
    BenchWorld bench;
    const tlm::render::Camera camera;
    size_t items = 0;
    for (auto _ : state) {
        const auto list = tlm::render::buildSceneDrawList(bench.w.context, camera);
        items = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["items"] = double(items);
    state.counters["entities"] = double(bench.w.world->entities.size());
}
BENCHMARK(BM_BuildSceneDrawList)->Unit(benchmark::kMicrosecond);

}  // namespace
