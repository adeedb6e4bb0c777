// The killcam view: the followed player's hands and gun, and the replayed scene that leaves
// the live world as it found it, also when a model service throws.

#include "render/killcam_view.hpp"

#include "game/anim/animstate.hpp"
#include "game/anim/animtree.hpp"
#include "game/killcam/archive_state.hpp"
#include "game/mp/mp_state.hpp"
#include "render/killcam_camera.hpp"
#include "support/client/view_weapon_world.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace killcam_view_test {

using namespace tlm::render;
using tlm::game::Entity;
using tlm::game::MpKillcamView;
using tlm::game::Vec3;

TEST(KillcamView, ModelPrefix) {
    struct Case {
        const char* name;
        const char* path;
    };
    // The prefix is added unless the name already starts with lower-case "xmodel/", so upper case,
    // or "xmodel" with no slash, still gets one. An empty name stays empty.
    const Case cases[] = {
        {"", ""},
        {"viewmodel_hands", "xmodel/viewmodel_hands"},
        {"xmodel/viewmodel_hands", "xmodel/viewmodel_hands"},
        {"XMODEL/hands", "xmodel/XMODEL/hands"},
        {"xmodel", "xmodel/xmodel"},
    };
    for (const Case& c : cases) EXPECT_EQ(withModelPrefix(c.name), c.path) << c.name;
}

struct KillcamWeaponTest : testing::Test {
    tlm::test::ViewWeaponWorld w;
    KillcamRig rig;

    // An applied replay of the rifle in the weapon state with the animation key at `ms`.
    MpKillcamView replay(const char* weapon, int32_t state, const char* key, int32_t ms) {
        MpKillcamView v;
        v.active = true;
        v.weapon = weapon;
        v.viewState.weaponState = state;
        v.viewState.animKey = key;
        v.viewState.animTime = ms;
        rig.active = true;
        rig.view = v;
        rig.animTimeMs = ms;
        return v;
    }

    std::vector<DrawItem> draw(const MpKillcamView& view) {
        std::vector<DrawItem> items;
        // A default camera is used, so the items' placement reflects only the rig and the view.
        addKillcamViewWeapon(w.view, rig, items, Camera{}, view);
        return items;
    }
};

TEST_F(KillcamWeaponTest, AnimationFrameLoopsOrHoldsByStateAndKey) {
    // At 2500 ms both 20-frame-a-second animations are 50 frames in. The flash sits 40 +
    // the frame ahead.
    struct Case {
        int32_t state;
        const char* key;
        float flashX;
    };
    const Case cases[] = {
        {5, "reloadAnim", 80.0f},  // 41 frames: held at 40
        {5, "idleAnim", 60.0f},    // 31 frames: 50 mod 30
        {5, "", 60.0f},            // no key: the idle animation, looping
        {5, "emptyIdleAnim", 60.0f},  // no such value: the idle animation, looping by its key
        {5, "fireAnim", 70.0f},    // no such value: the idle animation, held
        {0, "reloadAnim", 50.0f},  // idle state loops: 50 mod 40
    };
    for (const Case& c : cases) {
        // Two items mean both the hands and the gun were drawn. The flash's x tracks the animation
        // frame chosen.
        ASSERT_EQ(draw(replay("rifle_mp", c.state, c.key, 2500)).size(), 2u);
        EXPECT_NEAR(rig.flash->flashOrigin[0], c.flashX, 1e-3f) << c.state << " " << c.key;
    }
}

TEST_F(KillcamWeaponTest, HandsFromTheViewModelElseTheWeapon) {
    struct Case {
        const char* viewModel;
        const char* hands;
    };
    // A view model name gets the prefix. An empty one falls back to the weapon's hands model.
    const Case cases[] = {{"stub", "xmodel/stub"}, {"xmodel/stub", "xmodel/stub"}, {"", "xmodel/hands"}};
    for (const Case& c : cases) {
        MpKillcamView v = replay("rifle_mp", 0, "idleAnim", 0);
        v.viewModel = c.viewModel;
        w.memory.skinned.clear();
        const auto items = draw(v);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(w.memory.skinned.count({-2, c.hands}), 1u) << c.viewModel;
        EXPECT_EQ(w.memory.skinned.count({-2, "xmodel/rifle"}), 1u);
        // The first item, the hands, is drawn in a reduced depth range.
        EXPECT_EQ(items[0].depthRange, 0.2f);
    }
}

TEST_F(KillcamWeaponTest, TheViewWeaponDecidesAndNeedsADefinition) {
    MpKillcamView v = replay("rifle_mp", 0, "idleAnim", 0);
    // The view weapon, not the weapon, decides which gun model is drawn.
    v.viewState.viewWeapon = "bare_mp";
    draw(v);
    EXPECT_EQ(w.memory.skinned.count({-2, "xmodel/stub"}), 1u);

    rig.flash->hasFlashTag = true;
    // A weapon with no definition, or with an unusable one, draws nothing and skins no model.
    for (const char* weapon : {"missing_mp", "dud_mp"}) {
        w.memory.skinned.clear();
        EXPECT_TRUE(draw(replay(weapon, 0, "idleAnim", 0)).empty()) << weapon;
        EXPECT_TRUE(w.memory.skinned.empty());
    }
    EXPECT_TRUE(rig.flash->hasFlashTag);  // no gun drawn: the tags stay as they were
}

TEST_F(KillcamWeaponTest, RigMotionMovesTheGun) {
    MpKillcamView v = replay("rifle_mp", 0, "idleAnim", 0);
    // The gun's yaw turns are 40 from the motion, 30 from the bob and 20 from the kick, 90 degrees
    // together. The motion's x of 4 shows up in the translation.
    rig.motion.posOut = {4.0f, 0.0f, 0.0f};
    rig.motion.rotOut = {0.0f, 40.0f, 0.0f};
    rig.gunBob.yaw = 30.0f;
    rig.recoil.gunKick = {0.0f, 20.0f};
    const auto items = draw(v);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_NEAR(items[1].transform[12], 4.0f, 1e-4f);
    EXPECT_NEAR(items[1].transform[0], 0.0f, 1e-4f);  // turned 90 degrees
    EXPECT_NEAR(items[1].transform[1], 1.0f, 1e-4f);
}

TEST_F(KillcamWeaponTest, ScopeUpHidesTheGunButEjectsTheShell) {
    MpKillcamView v = replay("scoped_mp", 0, "idleAnim", 0);
    v.viewState.adsFraction = 1.0f;
    v.viewState.adsIn = true;
    rig.view = v;
    ASSERT_GT(killcamScopeAlpha(rig, w.world.get()), 0.0f);
    rig.flash->pendingFlash = rig.flash->pendingEject = true;
    // With the scope overlay up the gun is hidden, yet the pending flash and ejection are both
    // used up this pass.
    EXPECT_TRUE(draw(v).empty());
    EXPECT_FALSE(rig.flash->pendingFlash);
    EXPECT_FALSE(rig.flash->pendingEject);
    EXPECT_TRUE(rig.flash->hasBrassTag);
    // Only the shell effect is loaded, because no muzzle flash shows while scoped.
    EXPECT_EQ(w.loaded, (std::vector<std::string>{"fx/shell"}));

    // Down from the scope, the gun shows and flashes.
    rig.view.viewState.adsFraction = 0.0f;
    rig.flash->pendingFlash = true;
    EXPECT_EQ(draw(rig.view).size(), 2u);
    EXPECT_EQ(w.loaded, (std::vector<std::string>{"fx/shell", "fx/muzzle"}));
}

// The local client in slot 0 spectates slot 1 half a second back in an archive of 100
// frames; frames 89 and 90 hold an animated prop and the killer.
struct KillcamSceneTest : testing::Test {
    // The same tree is used by the live prop and the archived one, so their node weights can be
    // compared.
    const tlm::game::AnimTree tree{"t", "a b c"};
    tlm::test::ViewWeaponWorld w;
    Entity* watcher = nullptr;
    Entity* killer = nullptr;
    Entity* prop = nullptr;

    void SetUp() override {
        tlm::game::MpState& mp = *w.world->mpState;
        mp.localClient = 0;
        watcher = &w.spawnModel("xmodel/crate", {-900.0f, 0.0f, 0.0f}, "player");
        killer = &w.spawnModel("xmodel/crate", {300.0f, 0.0f, 0.0f}, "player");
        prop = &w.spawnModel("xmodel/crate", {300.0f, 50.0f, 0.0f});
        // The live prop's node 1 weight of 0.25 must survive the replay.
        prop->animState = std::make_unique<tlm::game::AnimState>(tree, w.world->animLibrary);
        prop->animState->nodes[1].weight = 0.25f;
        watcher->object->set("sessionstate", "spectator");
        watcher->object->set("spectatorclient", int32_t{killer->number});
        watcher->object->set("archivetime", 0.5f);
        killer->object->set("sessionstate", "playing");
        mp.clients[0].state = mp.clients[1].state = 2;
        mp.clients[0].player = watcher;
        mp.clients[1].player = killer;
        tlm::game::MpArchive& archive = mp.archive;
        archive.enabled = true;
        archive.frameCount = 100;
        // Frames are 50 apart, so half a second is ten frames back from frame 99, which lands on
        // frame 90 with frame 89 before it.
        for (int64_t i = 0; i < 100; ++i) {
            tlm::game::ArchivedFrame& f = archive.frames.emplace_back();
            f.time = i * 50;
            f.clients.resize(2);
            tlm::game::ArchivedClient& c = f.clients[1];
            c.active = true;
            c.number = killer->number;
            c.eye = {float(i), 0.0f, 60.0f};
            c.weapon = tlm::game::ArchiveText("rifle_mp");
            if (i == 89 || i == 90) {
                tlm::game::ArchivedEntity a;
                a.number = prop->number;
                a.origin = {200.0f, float(i), 0.0f};
                a.model = tlm::game::ArchiveText("xmodel/crate");
                a.animTree = &tree;
                a.animNodes = {{2, tlm::game::AnimNodeState{}}};
                // Node 2 is 0.5 in frame 89 and 1.0 in frame 90, so the weight seen while building
                // tells which frame the interpolation's previous state came from.
                a.animNodes[0].second.weight = i == 89 ? 0.5f : 1.0f;
                f.entities.push_back(std::make_shared<const tlm::game::ArchivedEntity>(std::move(a)));
            }
        }
        // These live interpolation maps must be set aside during a replay and put back afterwards.
        w.context.prevPoses[prop->number] = {{1.0f, 2.0f, 3.0f}, {0.0f, 10.0f, 0.0f}};
        tlm::game::AnimState live(tree, w.world->animLibrary);
        live.nodes[1].weight = 0.75f;
        w.context.prevAnimStates.emplace(prop->number, live);
    }

    // What the replay may touch, as text: the entities' fields and weights and the two maps.
    std::vector<std::string> snapshot() const {
        std::vector<std::string> out;
        for (const Entity* e : {watcher, killer, prop}) {
            std::string s = std::to_string(e->number);
            for (const char* name : {"origin", "angles", "model", "$hidden", "sessionstate"}) {
                const tlm::script::Value* v = e->object->find(name);
                s += std::string(" ") + name + "=" + (v ? v->toString() : "<absent>");
            }
            if (e->animState)
                for (const tlm::game::AnimNodeState& n : e->animState->nodes) s += " w" + std::to_string(n.weight);
            out.push_back(s);
        }
        for (const auto& [n, pose] : w.context.prevPoses)
            out.push_back("pose " + std::to_string(n) + " " + std::to_string(pose.origin[0]) + " " +
                          std::to_string(pose.angles[1]));
        for (const auto& [n, state] : w.context.prevAnimStates)
            for (const tlm::game::AnimNodeState& node : state.nodes)
                out.push_back("anim " + std::to_string(n) + " w" + std::to_string(node.weight));
        return out;
    }

    // Wraps the CPU model service to see the maps while the scene is built.
    void watchBuild(bool fail) {
        auto real = w.context.models.cpuModel;
        w.context.models.cpuModel = [this, real, fail](Scene& scene, const tlm::platform::GpuDevice& device,
                                                       const tlm::fs::Vfs& vfs, const std::string& path) {
            posesSeen = w.context.prevPoses.size();
            const auto prev = w.context.prevAnimStates.find(prop->number);
            prevWeight = prev == w.context.prevAnimStates.end() ? -1.0f : prev->second.nodes[2].weight;
            if (fail)
                throw std::runtime_error("device lost");
            return real(scene, device, vfs, path);
        };
    }

    // Start values that no build records, so a build that never calls the service stays visible.
    size_t posesSeen = 99;
    float prevWeight = -2.0f;
};

TEST_F(KillcamSceneTest, ReplayIsDrawnAndTheLiveWorldComesBack) {
    ASSERT_TRUE(tlm::game::mpKillcamView(*w.world, 1.0f).active);
    const std::vector<std::string> before = snapshot();
    watchBuild(false);
    const auto items = buildKillcamScene(w.context, Camera{}, 1.0f);
    // During the replay the live poses are gone, so nothing is blended with the live game.
    EXPECT_EQ(posesSeen, 0u);          // nothing interpolated from the live game
    EXPECT_FLOAT_EQ(prevWeight, 0.5f);  // the frame before the watched one
    EXPECT_FALSE(items.empty());
    // After the build the replay is no longer applied, and every field and map matches the
    // snapshot.
    EXPECT_FALSE(w.world->mpState->killcamApplied);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(KillcamSceneTest, AThrowingBuildStillRestoresEverything) {
    const std::vector<std::string> before = snapshot();
    watchBuild(true);
    // The throw reaches the caller, but only after the live world has been put back.
    EXPECT_THROW(buildKillcamScene(w.context, Camera{}, 1.0f), std::runtime_error);
    EXPECT_EQ(posesSeen, 0u);
    EXPECT_FALSE(w.world->mpState->killcamApplied);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(KillcamSceneTest, WithoutAReplayTheOrdinarySceneIsBuilt) {
    // A watcher who is playing has no killcam, so the live maps stay in place.
    watcher->object->set("sessionstate", "playing");
    const std::vector<std::string> before = snapshot();
    watchBuild(false);
    const auto items = buildKillcamScene(w.context, Camera{}, 1.0f);
    EXPECT_EQ(posesSeen, 1u);            // the live maps were in place
    EXPECT_FLOAT_EQ(prevWeight, 0.0f);  // the live state's node 2
    // Without a replay the result has the same number of items as the ordinary scene.
    EXPECT_EQ(items.size(), buildSceneDrawList(w.context, Camera{}).size());
    EXPECT_EQ(snapshot(), before);
}

}  // namespace killcam_view_test
