// The view weapon's CPU work on the model stand-ins that keep skinned vertices in memory.
// Goals in a release build: addLocalViewWeapon with hands of 3,000 and a gun of 2,000
// vertices on 80-bone skeletons and two animation layers at most 0.15 ms; buildKillcamScene
// over 64 archived entities at most 0.1 ms more than buildSceneDrawList of the same world.

#include "render/killcam_view.hpp"
#include "render/view_weapon.hpp"

#include "game/killcam/archive_state.hpp"
#include "game/mp/mp_state.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "support/client/view_weapon_world.hpp"

#include "skinned_surface.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using tlm::test::TestBone;

// A chain of bones 2 units apart, the second named "tag_weapon" (hands) or "tag_flash" (gun).
std::vector<TestBone> chain(int count, const char* second) {
    // The root bone has parent -1; each later bone hangs off the one before it, 2 units along x,
    // with the same small rotation.
    std::vector<TestBone> bones{{"tag_origin", -1, {}, {}}};
    for (int b = 1; b < count; ++b)
        bones.push_back({b == 1 ? second : "bone" + std::to_string(b), b - 1, {2.0f, 0.0f, 0.0f},
                         tlm::test::packedRotation(tlm::assets::anglesQuat(1.0f, 2.0f, 0.0f))});
    return bones;
}

// An animation turning every bone of the chain by `degrees` over 11 frames.
std::string sway(int bones, float degrees) {
    // Eleven frames at a frame rate of 30, with rotation keys only at frames 0 and 10.
    tlm::test::XAnimFile file;
    file.frameCount = 11;
    file.frameRate = 30;
    for (int b = 1; b < bones; ++b) {
        tlm::test::XAnimFileBone bone;
        // The bone names follow the hands chain: bone 1 is tag_weapon, and the rest are boneN.
        bone.name = b == 1 ? "tag_weapon" : "bone" + std::to_string(b);
        bone.rot.frames = {0, 10};
        bone.rot.keys = {{0, 0, 0}, tlm::test::packedRotation(tlm::assets::anglesQuat(degrees, 0.0f, 0.0f))};
        file.bones.push_back(bone);
    }
    return tlm::test::writeXAnim(file);
}

void BM_AddLocalViewWeapon(benchmark::State& state) {
    tlm::test::ViewWeaponWorld w;
    // Both models use 80-bone chains; the hands surface has 3000 vertices and the gun surface
    // 2000.
    tlm::test::addSkinnedTestModel(w.folder, "big_hands", chain(80, "tag_weapon"), {tlm::bench::skinnedSurface(3000, 80)}, {"mc/skin"});
    tlm::test::addSkinnedTestModel(w.folder, "big_gun", chain(80, "tag_flash"), {tlm::bench::skinnedSurface(2000, 80)}, {"mc/skin"});
    // The two layers turn the bones in opposite directions, by 20 and -10 degrees.
    w.folder.add("xanim/big_idle", sway(80, 20.0f));
    w.folder.add("xanim/big_ads", sway(80, -10.0f));
    w.folder.add("weapons/mp/big_mp", tlm::test::weaponFile({{"handModel", "big_hands"},
                                                            {"gunModel", "big_gun"},
                                                            {"idleAnim", "big_idle"},
                                                            {"adsUpAnim", "big_ads"}}));
    tlm::game::PlayerWeapon weapon;
    weapon.weaponName = "big_mp";
    weapon.weaponDef = tlm::game::weapon(*w.world, "big_mp");
    weapon.anim = "big_idle";
    weapon.animTime = 0.2f;
    // An ads fraction and an aim weight of 0.5 keep both animation layers in use.
    weapon.adsFraction = 0.5f;
    tlm::game::AimBlend blend;
    blend.aim.weight = 0.5f;
    const tlm::game::ViewWeaponMotion motion;
    const tlm::game::GunBob bob;
    const tlm::game::RecoilKick recoil;
    const tlm::render::LocalViewWeapon local{weapon, blend, motion, bob, recoil, std::make_shared<tlm::render::ViewFlash>()};
    std::vector<tlm::render::DrawItem> items;
    for (auto _ : state) {
        // The list is cleared on every iteration, so it holds only one frame's items.
        items.clear();
        tlm::render::addLocalViewWeapon(w.view, items, tlm::render::Camera{}, local, true);
        benchmark::DoNotOptimize(items.data());
    }
    // Exactly two items are expected, one for the hands and one for the gun.
    if (items.size() != 2)
        state.SkipWithError("the hands and gun were not drawn");
}
BENCHMARK(BM_AddLocalViewWeapon)->Unit(benchmark::kMicrosecond);

// 64 crates archived in the two frames the local client watches half a second back.
struct ReplayWorld {
    tlm::test::ViewWeaponWorld w;
    ReplayWorld() {
        // Local client 0 is the watcher: a spectator of the killer with an archivetime of 0.5.
        tlm::game::MpState& mp = *w.world->mpState;
        mp.localClient = 0;
        tlm::game::Entity& watcher = w.spawnModel("xmodel/crate", {-900.0f, 0.0f, 0.0f}, "player");
        tlm::game::Entity& killer = w.spawnModel("xmodel/crate", {-900.0f, 50.0f, 0.0f}, "player");
        watcher.object->set("sessionstate", "spectator");
        watcher.object->set("spectatorclient", int32_t{killer.number});
        watcher.object->set("archivetime", 0.5f);
        mp.clients[0].state = mp.clients[1].state = 2;
        mp.clients[0].player = &watcher;
        mp.clients[1].player = &killer;
        std::vector<int32_t> crates;
        for (int i = 0; i < 64; ++i)
            crates.push_back(w.spawnModel("xmodel/crate", {100.0f + float(i % 8) * 20.0f, float(i / 8) * 20.0f, 0.0f}).number);
        mp.archive.enabled = true;
        // This gives 100 frames, 50 ms apart, at times 0 to 4950.
        mp.archive.frameCount = 100;
        for (int64_t f = 0; f < 100; ++f) {
            tlm::game::ArchivedFrame& frame = mp.archive.frames.emplace_back();
            frame.time = f * 50;
            frame.clients.resize(2);
            frame.clients[1].active = true;
            frame.clients[1].number = killer.number;
            frame.clients[1].weapon = tlm::game::ArchiveText("rifle_mp");
            // Only frames 89 to 99 carry crates; 89 times 50 is 4450, which is 500 ms before the
            // last frame at 4950.
            if (f < 89)
                continue;
            for (size_t i = 0; i < crates.size(); ++i) {
                tlm::game::ArchivedEntity a;
                a.number = crates[i];
                // Archived positions are shifted 20 units in x from the spawn position and by f in
                // y; for example, crate 9 in frame 95 is at (140, 115).
                a.origin = {120.0f + float(i % 8) * 20.0f, float(i / 8) * 20.0f + float(f), 0.0f};
                a.model = tlm::game::ArchiveText("xmodel/crate");
                frame.entities.push_back(std::make_shared<const tlm::game::ArchivedEntity>(std::move(a)));
            }
        }
    }
};

void BM_BuildKillcamScene(benchmark::State& state) {
    ReplayWorld r;
    size_t items = 0;
    for (auto _ : state) {
        // The 0.5 matches the watcher's archivetime.
        const auto list = tlm::render::buildKillcamScene(r.w.context, tlm::render::Camera{}, 0.5f);
        items = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["items"] = double(items);
}
BENCHMARK(BM_BuildKillcamScene)->Unit(benchmark::kMicrosecond);

// Builds the same world's ordinary draw list, which serves as the baseline that the killcam scene
// is compared against.
void BM_BuildSceneDrawListOfTheReplayWorld(benchmark::State& state) {
    ReplayWorld r;
    size_t items = 0;
    for (auto _ : state) {
        const auto list = tlm::render::buildSceneDrawList(r.w.context, tlm::render::Camera{});
        items = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["items"] = double(items);
}
BENCHMARK(BM_BuildSceneDrawListOfTheReplayWorld)->Unit(benchmark::kMicrosecond);

}  // namespace
