// Posing an animated entity with attachments into world bones, and rays against map props.

#include "game/anim/animstate.hpp"
#include "game/collision/static_model.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/model_files.hpp"
#include "support/xanim_writer.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;
using tlm::test::TestBone;

namespace {

// Bone count including the root; body() builds exactly this many bones, so the walk and run
// animations built from body() carry one track per bone.
constexpr int kBodyBones = 80;

// A soldier-sized skeleton: a root, then bones each hanging from an earlier one.
std::vector<TestBone> body() {
    // Bone i hangs from bone (i - 1) / 2, so the hierarchy is a binary tree: bones 1 and 2 hang
    // from the root, 3 and 4 from bone 1, and bone 79 from bone 39, about six levels deep. Bones
    // 10 and 20 take the names that the rifle and helmet attachments look up; every other non-root
    // bone gets the same two triples.
    std::vector<TestBone> bones{{"tag_origin"}};
    for (int i = 1; i < kBodyBones; ++i) {
        const std::string name = i == 10 ? "tag_weapon_right" : i == 20 ? "j_head" : "j_bone" + std::to_string(i);
        bones.push_back({name, (i - 1) / 2, {4, 1, 2}, {100, 200, 300}});
    }
    return bones;
}

// An animation of every body bone turning over 30 frames.
std::string bodyAnim(int16_t sign) {
    tlm::test::XAnimFile file;
    file.frameCount = 30;
    file.frameRate = 30;
    file.flags = 1;
    for (const TestBone& b : body()) {
        tlm::test::XAnimFileBone bone;
        bone.name = b.name;
        // Frames 0 to 30 inclusive give 31 rotation keys; the last is sign * 30 * 300 = ±9000,
        // well inside int16_t.
        for (int f = 0; f <= 30; ++f) bone.rot.keys.push_back({0, 0, static_cast<int16_t>(sign * f * 300)});
        // Only two translation keys, at frames 0 and 30.
        bone.trans.keys = {{0, 0, 0}, {1, 2, 3}};
        bone.trans.frames = {0, 30};
        file.bones.push_back(bone);
    }
    return tlm::test::writeXAnim(file);
}

// A cube of side 16 around the model's origin: six faces of two triangles.
std::vector<tlm::test::XModelFileCollSurf> crate() {
    // b copies a before the in-plane entries are written, so each face's two triangles share their
    // first four values and differ only in the sign of these 1/16 entries.
    const float e = 1.0f / 16.0f;
    tlm::test::XModelFileCollSurf s;
    for (int axis = 0; axis < 3; ++axis) {
        for (float sign : {1.0f, -1.0f}) {
            std::array<float, 12> a{}, b{};
            a[static_cast<size_t>(axis)] = sign;
            a[3] = 8;
            const auto u = static_cast<size_t>((axis + 1) % 3), v = static_cast<size_t>((axis + 2) % 3);
            b = a;
            a[4 + u] = e, a[7] = -0.5f, a[8 + v] = e, a[11] = -0.5f;
            b[4 + u] = -e, b[7] = -0.5f, b[8 + v] = -e, b[11] = -0.5f;
            s.tris.push_back(a);
            s.tris.push_back(b);
        }
    }
    // Bounds of ±8 match the cube of side 16.
    s.mins = {-8, -8, -8};
    s.maxs = {8, 8, 8};
    s.bone = 0;
    s.contents = 1;
    return {s};
}

struct PoseScene {
    tlm::test::GameFolder folder;
    std::unique_ptr<World> world;
    Entity* soldier = nullptr;

    PoseScene() {
        tlm::test::addTestModel(folder, "soldier", body());
        tlm::test::addTestModel(folder, "rifle", {{"tag_weapon"}, {"tag_flash", 0, {30, 0, 0}}, {"tag_clip", 0, {5, 0, -3}}});
        tlm::test::addTestModel(folder, "gear", body());  // follows the body bone for bone
        tlm::test::addTestModel(folder, "helmet", {{"j_helmet"}, {"tag_plume", 0, {0, 0, 5}}});
        folder.add("animtrees/soldier.atr", "walk run");
        folder.add("xanim/walk", bodyAnim(1));
        folder.add("xanim/run", bodyAnim(-1));
        folder.addEntityMap("m", {});
        // The false selects a single-player world, as GrenadeRoom's multiplayer flag shows.
        world = std::make_unique<World>(folder.vfs(), "m", false, nullptr);
        soldier = world->spawnEntity("actor");
        soldier->object->set("model", Value("xmodel/soldier"));
        soldier->object->set("origin", Value(tlm::script::Vec3{100, 200, 0}));
        soldier->object->set("angles", Value(tlm::script::Vec3{0, 45, 0}));
        // The rifle hangs on bone 10 and the helmet on bone 20, the two bones body() names
        // specially.
        soldier->attachments = {{"xmodel/rifle", "tag_weapon_right"}, {"xmodel/gear", ""}, {"xmodel/helmet", "j_head"}};
        world->useAnimTree(*soldier, "soldier");
        AnimState::SetArgs args;
        args.blendTime = 0;
        // With no blend time, the goal weights 0.7 and 0.3 sum to 1 across the two nodes.
        args.goalWeight = 0.7f;
        soldier->animState->set(1, args);
        args.goalWeight = 0.3f;
        soldier->animState->set(2, args);
        // Different times put the two animations at different keys, so the blend mixes two
        // distinct poses.
        soldier->animState->nodes[1].time = 0.37f;
        soldier->animState->nodes[2].time = 0.61f;
    }
};

void BM_EntityBonesThreeAttachments(benchmark::State& state) {
    PoseScene scene;
    // Each iteration poses the whole entity with its three attachments; the bones counter reports
    // the size of one result after the loop.
    for (auto _ : state) benchmark::DoNotOptimize(scene.world->entityBones(*scene.soldier));
    state.counters["bones"] = static_cast<double>(scene.world->entityBones(*scene.soldier).size());
}
BENCHMARK(BM_EntityBonesThreeAttachments)->Unit(benchmark::kMicrosecond);

// A field of props, 32 by 32 crates 64 units apart, turned and scaled, and rays along it.
struct PropScene {
    tlm::test::GameFolder folder;
    std::unique_ptr<World> world;
    std::vector<std::pair<Vec3, Vec3>> rays;

    // 32 × 32 = 1,024 crates, 64 units apart, fill x and y from 0 to 1984; yaws step as (7i + 13j)
    // % 360, e.g. 20 degrees for i = j = 1.
    PropScene() {
        tlm::test::addTestModel(folder, "crate", {{"tag_origin"}}, crate());
        std::vector<tlm::test::MapEntity> props;
        for (int j = 0; j < 32; ++j) {
            for (int i = 0; i < 32; ++i) {
                props.push_back({{"classname", "misc_model"},
                                 {"model", "xmodel/crate"},
                                 {"origin", std::to_string(i * 64) + " " + std::to_string(j * 64) + " 8"},
                                 {"angles", "0 " + std::to_string((i * 7 + j * 13) % 360) + " 0"},
                                 {"modelscale", "1.5"}});
            }
        }
        folder.addEntityMap("m", props);
        world = std::make_unique<World>(folder.vfs(), "m", false, nullptr);
        // A fixed seed makes the 256 rays the same on every run, all at the crates' height of 8.
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> at(0.0f, 2048.0f);
        for (int k = 0; k < 256; ++k) rays.push_back({{at(rng), at(rng), 8}, {at(rng), at(rng), 8}});
    }
};

void BM_PropRayOneModel(benchmark::State& state) {
    PropScene scene;
    const StaticModel& prop = scene.world->collision.staticModel(0);
    // The ray crosses (0, 0, 8), the origin given to the first prop in the spawn loop.
    const Vec3 start{-100, 3, 8}, end{100, -3, 8};
    for (auto _ : state) benchmark::DoNotOptimize(traceStaticModel(prop, start, end, ~0u, 1.0f));
    state.counters["hit"] = traceStaticModel(prop, start, end, ~0u, 1.0f).hit ? 1.0 : 0.0;
}
BENCHMARK(BM_PropRayOneModel);

void BM_PropRayThroughField(benchmark::State& state) {
    PropScene scene;
    size_t k = 0;
    for (auto _ : state) {
        // The index wraps, so the run cycles through the 256 rays.
        const auto& [start, end] = scene.rays[k++ % scene.rays.size()];
        benchmark::DoNotOptimize(scene.world->collision.traceWorld(start, end, {}, {}, ~0u));
    }
    int hits = 0;
    // A fraction below 1 counts as a hit; the counter reports the hitting share of the 256 rays.
    for (const auto& [start, end] : scene.rays) hits += scene.world->collision.traceWorld(start, end, {}, {}, ~0u).fraction < 1.0f;
    state.counters["props"] = static_cast<double>(scene.world->collision.staticModelCount());
    state.counters["rays hitting"] = static_cast<double>(hits) / static_cast<double>(scene.rays.size());
}
BENCHMARK(BM_PropRayThroughField)->Unit(benchmark::kMicrosecond);

}  // namespace
