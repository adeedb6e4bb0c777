/*
 * Builds a one-map world with 100 registered models and 32 hand-made client snapshots of 100
 * moving entities, then times the remote view's placeTrajectories and missileEvents passes, apart
 * and together. RemoteEventsScene owns every piece: its constructor loads the map, calls
 * mpStartRemote, registers the models and fills the snapshots before any pass runs. `list` holds
 * pointers into `snapshots`, so that vector must not be resized after construction. nextMessage
 * changes only the second snapshot and clears the world's fxEvents, so each timed pass sees a new
 * message and the outbox does not grow across iterations.
 */
#include "game/mp/mp_state.hpp"
#include "game/mp/remote_mirror.hpp"
#include "game/world/world.hpp"
#include "net/game_client.hpp"
#include "net/netfield.hpp"
#include "netgame/records.hpp"
#include "netgame/remote_view.hpp"
#include "netgame/snapshot_fields.hpp"
#include "support/game_folder.hpp"
#include "support/player_anim_files.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// 32 snapshots 50 ms apart span server times 10000 to 11550.
constexpr int32_t kStoredSnapshots = 32;
constexpr int32_t kMovingEntities = 100;
constexpr int32_t kFirstNumber = 100;
constexpr int32_t kSnapshotMs = 50;

// A mirror with 100 models and 32 stored snapshots, 50 ms apart, of 100 moving entities:
// grenades on gravity paths that bounce (a new path every fourth snapshot, with a bounce
// event), rockets on straight paths that stop, and items that fall.
struct RemoteEventsScene {
    // The folder is declared before `world`, so it is built first and destroyed last, and it
    // outlives the world that loads from its vfs.
    tlm::test::GameFolder folder;
    std::unique_ptr<tlm::game::World> world;
    std::vector<tlm::net::ClientSnapshot> snapshots;
    std::vector<const tlm::net::ClientSnapshot*> list;
    tlm::netgame::RemoteView view;

    RemoteEventsScene() {
        folder.addEntityMap("m", {{{"classname", "worldspawn"}}, {{"classname", "info_player_start"}, {"origin", "0 0 0"}}},
                            true);
        tlm::test::addPlayerAnimFiles(folder);
        world = std::make_unique<tlm::game::World>(folder.vfs(), "m", true, nullptr);
        tlm::game::mpStartRemote(*world);
        std::vector<tlm::game::RemoteModel> models;
        for (int32_t i = 0; i < kMovingEntities; ++i) {
            tlm::game::RemoteModel& m = models.emplace_back();
            m.number = kFirstNumber + i;
            m.model = "xmodel/frag";
        }
        tlm::game::mpSetRemoteModels(*world, models);

        namespace snap = tlm::netgame::snap;
        const snap::EntityOffsets& at = snap::entityOffsets();
        snapshots.resize(kStoredSnapshots);
        for (int32_t s = 0; s < kStoredSnapshots; ++s) {
            tlm::net::ClientSnapshot& shot = snapshots[size_t(s)];
            shot.valid = true;
            shot.messageNum = 100 + s;
            shot.serverTime = 10000 + s * kSnapshotMs;
            shot.playerState.assign(size_t(tlm::net::kPlayerStateSize), 0);
            for (int32_t i = 0; i < kMovingEntities; ++i) {
                tlm::netgame::Record r(size_t(tlm::net::kEntityStateSize), 0);
                // Kind 1 gets the straight path; kinds 0 and 2 share the other path and differ
                // only in eType.
                const int32_t kind = i % 3;
                snap::putWord(r, at.eType, kind == 2 ? 3 : 6);
                tlm::netgame::Trajectory pos;
                // Snapshots 0..3 share leg 0, and 4..7 share leg 1; e.g. s = 5 gives pos.time
                // 10200.
                const int32_t leg = s / 4;  // a new path every fourth snapshot
                pos.time = 10000 + leg * 4 * kSnapshotMs;
                pos.base = {float(i * 10), float(leg * 20), 100.0f};
                if (kind == 1) {
                    // From snapshot 20, whose server time is 11000, the rocket switches to type 0
                    // based at 11000.
                    pos.type = s < 20 ? 2 : 0;  // the rocket stops
                    pos.time = s < 20 ? 10000 : 11000;
                    pos.base = {float(i * 10), 0.0f, 50.0f};
                    pos.delta = {800.0f, 0.0f, 0.0f};
                } else {
                    pos.type = 5;
                    pos.delta = {50.0f, 30.0f, 200.0f};
                }
                tlm::netgame::writeTrajectory(r, at.pos, pos);
                tlm::netgame::Trajectory spin;
                spin.type = 2;
                // The spin shares the path's start time, so it restarts with each new path.
                spin.time = pos.time;
                spin.delta = {360.0f, 0.0f, 0.0f};
                tlm::netgame::writeTrajectory(r, at.apos, spin);
                // The sequence rises by one with each new path, that is every fourth snapshot.
                snap::putWord(r, at.eventSequence, leg & 0xFF);
                for (int32_t k = 0; k < 4; ++k) snap::putWord(r, at.events + 4 * k, 187);
                snap::putWord(r, at.surfaceType, i % 23);
                // Entity numbers 100..199 match the model numbers registered above.
                shot.entities[kFirstNumber + i] = std::move(r);
            }
        }
        for (const tlm::net::ClientSnapshot& shot : snapshots) list.push_back(&shot);
    }

    // The next frame's message: the second snapshot is new and its grenades bounced once more.
    void nextMessage() {
        namespace snap = tlm::netgame::snap;
        const int32_t sequenceAt = snap::entityOffsets().eventSequence;
        tlm::net::ClientSnapshot& second = snapshots[1];
        second.messageNum += 1;
        for (auto& [number, record] : second.entities) {
            // Raising the sequence adds a bounce per message, and it wraps at 256, so 255 becomes
            // 0.
            snap::putWord(record, sequenceAt, (snap::wordAt(record, sequenceAt) + 1) & 0xFF);
        }
        world->outbox.fxEvents.clear();
    }
};

void BM_PlaceTrajectories(benchmark::State& state) {
    RemoteEventsScene scene;
    int placeTime = 10000;
    for (auto _ : state) {
        scene.view.placeTrajectories(*scene.world, scene.list, placeTime);
        // placeTime steps 16 at a time from 10000 and wraps after 11500, staying inside the stored
        // snapshots' times.
        placeTime = placeTime >= 11500 ? 10000 : placeTime + 16;
    }
}
BENCHMARK(BM_PlaceTrajectories)->Unit(benchmark::kMicrosecond);

void BM_MissileEvents(benchmark::State& state) {
    RemoteEventsScene scene;
    for (auto _ : state) {
        // The message change is inside the timed region, so its cost is included in this
        // benchmark.
        scene.nextMessage();
        scene.view.missileEvents(*scene.world, scene.list);
    }
}
BENCHMARK(BM_MissileEvents)->Unit(benchmark::kMicrosecond);

// Both, as the network step calls them once per frame.
void BM_RemoteEventsFrame(benchmark::State& state) {
    RemoteEventsScene scene;
    int placeTime = 10000;
    for (auto _ : state) {
        scene.nextMessage();
        scene.view.placeTrajectories(*scene.world, scene.list, placeTime);
        scene.view.missileEvents(*scene.world, scene.list);
        placeTime = placeTime >= 11500 ? 10000 : placeTime + 16;
    }
}
BENCHMARK(BM_RemoteEventsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
