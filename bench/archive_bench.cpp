/*
 * Measures the killcam archive and the code that reads it back: recording a frame, rewinding the
 * 64 clients for antilag from archived frames or from sent places, and applying a killcam frame.
 * Every benchmark builds its own ArchiveMatch, whose constructor fills the world, and moves time
 * only through record, which advances levelTime by 50 before each archived frame. The rewind and
 * killcam benchmarks record 40 frames before timing, and each timed iteration pairs a rewind or
 * apply with its restore.
 */
#include "game/anim/animtree.hpp"
#include "game/combat/antilag.hpp"
#include "game/killcam/archive.hpp"
#include "game/killcam/killcam_replay.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstddef>
#include <memory>
#include <string>

namespace {

using tlm::game::Vec3;

// A match of 64 begun, playing clients and 200 props with a model and three weighted nodes
// of an animation tree each.
struct ArchiveMatch {
    // Declared first, the folder is destroyed last, after the world that was built from its vfs.
    tlm::test::GameFolder folder;
    std::unique_ptr<tlm::game::AnimTree> tree;
    std::unique_ptr<tlm::game::World> world;

    ArchiveMatch() {
        folder.addEntityMap("m", {{{"classname", "worldspawn"}}}, true);
        tree = std::make_unique<tlm::game::AnimTree>("bench", "idle walk run crouch prone");
        world = std::make_unique<tlm::game::World>(folder.vfs(), "m", true, nullptr);
        tlm::game::World& w = *world;
        // Replaces the client table with 64 default clients, so slots 0 to 63 line up with the
        // player entities spawned below, in order.
        w.mpState->clients.assign(64, tlm::game::MpClient{});
        w.mpState->localClient = -1;
        for (size_t slot = 0; slot < 64; ++slot) {
            tlm::game::Entity* e = w.spawnEntity("player");
            e->isPlayer = true;
            e->object->set("sessionstate", "playing");
            e->object->set("sessionteam", slot % 2 ? "axis" : "allies");
            e->object->set("model", "xmodel/playerbody_american_normandy");
            e->object->set("origin", Vec3{static_cast<float>(slot) * 40.0f, 0, 0});
            e->object->set("health", int32_t{100});
            e->object->set("$weapon", "kar98k_mp");
            e->attachments = {{"xmodel/head_american_normandy01", "bip01 head"},
                              {"xmodel/gear_american_normandy_helmet", "bip01 head"}};
            animate(*e);
            tlm::game::MpClient& client = w.mpState->clients[slot];
            client.state = 2;
            client.player = e;
            client.viewState.weapon = "kar98k_mp";
            client.viewState.viewWeapon = "kar98k_mp";
            client.viewState.animKey = "idleAnim";
            for (std::string& text : client.events.texts) text = "kar98k_mp";
        }
        for (int i = 0; i < 200; ++i) {
            tlm::game::Entity* e = w.spawnEntity("script_model");
            e->object->set("model", "xmodel/prop_barrel_benzin_rusted_large");
            e->object->set("origin", Vec3{0, static_cast<float>(i) * 30.0f, 0});
            e->object->set("angles", Vec3{0, static_cast<float>(i), 0});
            animate(*e);
        }
        // Clips are synced once, after all 264 entities have their models, origins and angles.
        w.syncEntityClips();
        w.mpState->archive.enabled = true;
    }

    void animate(tlm::game::Entity& e) {
        e.animState = std::make_unique<tlm::game::AnimState>(*tree, world->animLibrary);
        // Every node starts at weight 0, then nodes 1 to 3 take 0.5 with goal equal to weight, so
        // three nodes blend and none is fading; indexing nodes[3] needs the state to hold at least
        // four nodes.
        for (tlm::game::AnimNodeState& node : e.animState->nodes) node.weight = node.goalWeight = 0.0f;
        for (size_t n = 1; n <= 3; ++n) e.animState->nodes[n].weight = e.animState->nodes[n].goalWeight = 0.5f;
    }

    void record() {
        world->levelTime += 50;
        tlm::game::mpRecordArchiveFrame(*world);
    }

    ~ArchiveMatch() {
        // The entities' states point into the tree; they go first.
        world.reset();
    }
};

// One recorded frame with the archive full, so the oldest frame is dropped each time; the
// bytes that 1200 frames hold are reported as a counter.
void BM_ArchiveFrame(benchmark::State& state) {
    ArchiveMatch match;
    // mallinfo2().uordblks is glibc's count of bytes in allocated heap blocks, so the difference
    // across the 1200 warm-up records is what those frames left allocated; for example, 52,428,800
    // bytes gives an MB_held_1200 of 50.0.
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 1200; ++i) match.record();
    const size_t after = mallinfo2().uordblks;
    for (auto _ : state) match.record();
    state.counters["MB_held_1200"] = static_cast<double>(after - before) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ArchiveFrame)->Unit(benchmark::kMicrosecond);

// The same while the 64 players move and animate, so their records change every frame.
void BM_ArchiveFrameMoving(benchmark::State& state) {
    ArchiveMatch match;
    const auto step = [&match] {
        for (tlm::game::MpClient& client : match.world->mpState->clients) {
            tlm::game::Entity& e = *client.player;
            Vec3 origin = e.object->get("origin").asVector();
            // Each player moves one unit along y per step, and each node's time climbs by 0.01 and
            // wraps: 0.94 becomes 0.95, and 0.95 fails the < 0.95 test and goes back to 0.0.
            origin[1] += 1.0f;
            e.object->set("origin", origin);
            for (tlm::game::AnimNodeState& node : e.animState->nodes)
                node.time = node.time < 0.95f ? node.time + 0.01f : 0.0f;
        }
        match.record();
    };
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 1200; ++i) step();
    const size_t after = mallinfo2().uordblks;
    for (auto _ : state) step();
    state.counters["MB_held_1200"] = static_cast<double>(after - before) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ArchiveFrameMoving)->Unit(benchmark::kMicrosecond);

// A rewind of the 64 clients from the archive and the restore after the shot.
void BM_AntilagRewindRestore64(benchmark::State& state) {
    ArchiveMatch match;
    for (int i = 0; i < 40; ++i) match.record();
    tlm::game::World& w = *match.world;
    // With frames recorded 50 apart up to levelTime T, the target T - 430 falls between the frames
    // at T - 450 and T - 400.
    const int32_t time = static_cast<int32_t>(w.levelTime) - 430;
    for (auto _ : state) {
        tlm::game::mpAntilagRewind(w, time);
        tlm::game::mpAntilagRestore(w);
    }
}
BENCHMARK(BM_AntilagRewindRestore64)->Unit(benchmark::kMicrosecond);

// The same from the history of sent places.
void BM_AntilagSentPlaces64(benchmark::State& state) {
    ArchiveMatch match;
    tlm::game::World& w = *match.world;
    // Records 49 snapshots at t = 0, 25, ..., 1200, each placing all 64 slots at x = t, so the
    // rewind time 910 falls between the snapshots at 900 and 925.
    for (int32_t t = 0; t <= 1200; t += 25) {
        std::vector<std::pair<int32_t, Vec3>> places;
        for (int32_t slot = 0; slot < 64; ++slot) places.emplace_back(slot, Vec3{static_cast<float>(t), 0, 0});
        tlm::game::mpRecordSentPlaces(w, t, std::move(places));
    }
    w.combat.antilagSentPlaces = true;
    for (auto _ : state) {
        tlm::game::mpAntilagRewind(w, 910);
        tlm::game::mpAntilagRestore(w);
    }
}
BENCHMARK(BM_AntilagSentPlaces64)->Unit(benchmark::kMicrosecond);

// A killcam frame's apply and restore over 500 archived entities with animation states: the
// 64 players, 200 props and 236 more props; the local client in slot 0 watches slot 1.
void BM_KillcamApplyRestore500(benchmark::State& state) {
    ArchiveMatch match;
    tlm::game::World& w = *match.world;
    // The 236 crates are spawned before any record, so they are in all 40 archived frames along
    // with the 264 entities of the match.
    for (int i = 0; i < 236; ++i) {
        tlm::game::Entity* e = w.spawnEntity("script_model");
        e->object->set("model", "xmodel/prop_crate");
        e->object->set("origin", Vec3{static_cast<float>(i) * 30.0f, 100, 0});
        match.animate(*e);
    }
    for (int i = 0; i < 40; ++i) match.record();
    // Slot 0 becomes the local client, a spectator following slot 1's entity number with an
    // archivetime of 1.0, which is the view mpKillcamApply replays.
    w.mpState->localClient = 0;
    tlm::game::Entity& watcher = *w.mpState->clients[0].player;
    watcher.object->set("sessionstate", "spectator");
    watcher.object->set("spectatorclient", int32_t{w.mpState->clients[1].player->number});
    watcher.object->set("archivetime", 1.0f);
    // An untimed first apply checks that at least 500 entities went into killcamSaved; otherwise
    // the run ends with an error instead of timing a smaller replay.
    if (!tlm::game::mpKillcamApply(w, 0.5f) || w.mpState->killcamSaved.size() < 500) {
        state.SkipWithError("the replay did not take 500 entities");
        return;
    }
    for (auto _ : state) {
        tlm::game::mpKillcamApply(w, 0.5f);
        tlm::game::mpKillcamRestore(w);
    }
}
BENCHMARK(BM_KillcamApplyRestore500)->Unit(benchmark::kMicrosecond);

}  // namespace
