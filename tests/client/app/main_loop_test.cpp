// One pass's world time on a real world under a manual clock, the interpolation history, the
// draw list's pass count and trace stamps, the profiling end, the sound hooks with subtitles
// and the heartbeat, and the end of a load.

#include "client/app/main_loop.hpp"
#include "client/host/host_hooks.hpp"
#include "client/play/create_world.hpp"
#include "client/play/level_load.hpp"
#include "client/state/client_app.hpp"
#include "client/view/frame.hpp"
#include "game/mp/remote_mirror.hpp"
#include "game/turrets/turret_state.hpp"
#include "game/world/object_keys.hpp"
#include "net/game_client.hpp"
#include "support/client/client_rig.hpp"
#include "support/game_folder.hpp"
#include "support/wav_writer.hpp"
#include "util/clock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace main_loop_test {

using namespace tlm::client;
using tlm::game::Vec3;

// Nanoseconds per millisecond, matching the manual clock.
constexpr uint64_t kMs = 1000000;

class MainLoop : public ::testing::Test {
protected:
    // The clock starts at 1000 ms. full.wav holds 4800 samples at 48000 Hz, so it lasts 0.1 s.
    // "talk" carries a subtitle and "hum" loops. Seeding frameClockNs from the clock makes the
    // first pass's delta just that pass's length.
    MainLoop() : clock(1000 * kMs) {
        folder.addEntityMap("box", {{{"classname", "worldspawn"}},
                                    {{"classname", "info_player_start"}, {"origin", "0 0 0"}},
                                    {{"classname", "script_origin"}, {"origin", "10 20 30"}}});
        folder.addLevelScript("box", "main()\n{\n}\n");
        folder.add("sound/full.wav", tlm::test::wavFile(48000, 1, tlm::test::constantSamples(1, 4800, 1000)));
        folder.add("soundaliases/client.csv",
                   "name,file,channel,loop,subtitle\n"
                   "weap_sniper_heartbeat,full.wav,auto\n"
                   "breath_in,full.wav,auto\n"
                   "talk,full.wav,auto,,HELLO_THERE\n"
                   "hum,full.wav,auto,looping\n");
        tlm::test::mountClient(app, folder.path());
        app.sound.aliases.load(app.files.vfs, "box", false, "all_sp");
        app.loop.timing.frameClockNs = clock.ns();
        app.loop.running = true;
    }

    void makeWorld() {
        // Output from creating the world and ending its load is captured and thrown away.
        // finishLevelLoad must follow createWorld before world time advances.
        testing::internal::CaptureStdout();
        app.world.world = createWorld(app, "box", nullptr);
        finishLevelLoad(app);
        std::fflush(stdout);
        testing::internal::GetCapturedStdout();
    }

    // A pass of `ms` whose events end now: the world-time phase and the clock's update.
    void pass(uint64_t ms) {
        clock.advanceMs(ms);
        app.loop.eventEndNs = clock.ns();
        app.loop.timing.dt = frameDelta(app.loop.eventEndNs, app.loop.timing.frameClockNs);
        advanceWorld(app);
        // The frame clock moves only after advanceWorld, so the next pass's delta runs from this
        // pass's event end.
        app.loop.timing.frameClockNs = app.loop.eventEndNs;
    }

    tlm::util::ManualClock clock;
    tlm::test::GameFolder folder;
    ClientApp app;
};

TEST_F(MainLoop, PassesOf25MsRunAWorldFrameEveryOther) {
    makeWorld();
    const int64_t start = app.world.world->levelTime;
    pass(25);
    EXPECT_EQ(app.world.world->levelTime, start);
    EXPECT_NEAR(app.loop.timing.alpha, 0.5f, 1e-4);
    // After 25 ms of a 50 ms frame the view time is levelTime + 25 − 50, held at zero or above.
    EXPECT_EQ(passViewTime(app), std::max<int64_t>(0, start + 25 - 50));
    pass(25);
    EXPECT_EQ(app.world.world->levelTime, start + 50);
    // levelEnd.realTime follows the manual clock: 1000 ms at start plus the 50 ms of these passes.
    EXPECT_EQ(app.world.world->levelEnd.realTime, 1050);
    pass(1000);
    EXPECT_EQ(app.world.world->levelTime, start + 250);  // at most four frames a pass
}

TEST_F(MainLoop, PauseHoldsTheWorldAndTheMixer) {
    makeWorld();
    // While cl_paused is "1" neither level time nor the accumulator moves. Mixing 100 stereo
    // frames into the 200-float buffer leaves the looping voice's read position at 0.
    const int32_t voice = app.sound.mixer->play("hum");
    ASSERT_NE(voice, 0);
    setSetting(app.profile, "cl_paused", "1");
    const int64_t start = app.world.world->levelTime;
    pass(200);
    EXPECT_EQ(app.world.world->levelTime, start);
    EXPECT_FLOAT_EQ(app.loop.timing.accumulator, 0.0f);
    std::vector<float> out(200);
    app.sound.mixer->mix(out.data(), 100);
    EXPECT_EQ(app.sound.mixer->voice(voice)->readPos, 0.0);

    setSetting(app.profile, "cl_paused", "0");
    pass(100);
    EXPECT_EQ(app.world.world->levelTime, start + 100);
    app.sound.mixer->mix(out.data(), 100);
    EXPECT_GT(app.sound.mixer->voice(voice)->readPos, 0.0);
}

TEST_F(MainLoop, WithoutAWorldTimeStandsStill) {
    // With no world nothing is accumulated and the view time is 0.
    pass(300);
    EXPECT_FLOAT_EQ(app.loop.timing.accumulator, 0.0f);
    EXPECT_EQ(passViewTime(app), 0);
}

TEST_F(MainLoop, TimeScaleRampSlowsTheWorld) {
    makeWorld();
    // A ramp already past its end is applied in full before time is added, so 40 ms·0.25 = 0.01 s
    // and the ramp clears.
    app.loop.timing.ramp = {clock.ns() - 10 * kMs, clock.ns() - kMs, 1.0f, 0.25f};  // already at its end
    pass(40);
    EXPECT_FLOAT_EQ(app.loop.timing.timeScale, 0.25f);
    EXPECT_NEAR(app.loop.timing.accumulator, 0.01f, 1e-6);
    EXPECT_EQ(app.loop.timing.ramp.startNs, 0u);
}

TEST_F(MainLoop, HistoryHoldsThePlaceBeforeTheFrame) {
    makeWorld();
    tlm::game::World& world = *app.world.world;
    tlm::game::Entity* mover = world.spawnEntity("script_model");
    mover->object->set("origin", tlm::script::Value(Vec3{1, 2, 3}));
    mover->object->set("angles", tlm::script::Value(Vec3{0, 90, 0}));
    tlm::game::Entity* gun = world.spawnEntity("misc_turret");
    gun->object->set("origin", tlm::script::Value(Vec3{4, 5, 6}));
    gun->turret = std::make_unique<tlm::game::TurretState>();
    gun->turret->pitch = 5.0f;
    gun->turret->yaw = -30.0f;
    // rebuildHistory stores a pose by entity number for each recorded entity. Only turret entities
    // get an aim, stored as pitch then yaw, and the player's origin is kept separately.
    rebuildHistory(app.loop.history, world);
    const EntityPose& pose = app.loop.history.poses.at(static_cast<size_t>(mover->number));
    EXPECT_TRUE(pose.valid);
    EXPECT_EQ(pose.origin, (Vec3{1, 2, 3}));
    EXPECT_EQ(pose.angles, (Vec3{0, 90, 0}));
    EXPECT_FALSE(pose.aim);
    ASSERT_TRUE(app.loop.history.playerOrigin);
    EXPECT_EQ(*app.loop.history.playerOrigin, (Vec3{0, 0, 0}));
    EXPECT_FALSE(app.loop.history.vehicleBodyAxis) << "the player rides nothing";

    // The drawing blends the gun's aim from the place before the frame.
    gun->turret->yaw = 10.0f;
    fillDrawContext(app);
    // The draw context reads the aim from history, (5, −30), not from the yaw of 10 set
    // afterwards.
    EXPECT_EQ(app.frame.draw.prevAims.at(gun->number), (std::pair<float, float>{5.0f, -30.0f}));
    EXPECT_EQ(app.frame.draw.prevAims.count(mover->number), 0u);
    EXPECT_EQ(app.frame.draw.prevPoses.at(gun->number).origin, (Vec3{4, 5, 6}));
}

// The draw list counts one pass per drawn frame, and none without a world.
TEST_F(MainLoop, EachDrawnFrameCountsOneDrawListPass) {
    app.frame.draw.effectEvents = [] {};  // drawn without a GPU
    tlm::client::drawFrame(app, 64, 48, false);
    EXPECT_EQ(app.frame.draw.passCounter, 0);
    makeWorld();
    // passCounter increases by one per drawFrame once a world exists and stays 0 without one.
    for (int64_t pass = 1; pass <= 3; ++pass) {
        tlm::client::drawFrame(app, 64, 48, false);
        EXPECT_EQ(app.frame.draw.passCounter, pass);
    }
}

// Connected, the draw list's traces carry the time the network step shows and the pass's
// start in microseconds; without a connection the clock is 0.
TEST_F(MainLoop, TheDrawContextCarriesTheClientClockAndThePassStart) {
    makeWorld();
    app.loop.passStartNs = 7000123456;
    app.net.remoteTime = 5432.75;
    fillDrawContext(app);
    // frameMicros truncates 7000123456 ns to 7000123 µs. Without a connection the client clock is
    // 0. With one it is remoteTime truncated, so 5432.75 becomes 5432.
    EXPECT_EQ(app.frame.draw.clientClock, 0);
    EXPECT_EQ(app.frame.draw.frameMicros, 7000123u);
    app.connection.client = std::make_unique<tlm::net::GameClient>();
    fillDrawContext(app);
    EXPECT_EQ(app.frame.draw.clientClock, 5432);
    // The client is removed again so the fixture ends without a connection.
    app.connection.client.reset();
}

TEST_F(MainLoop, MirrorHistoryLeavesOutMapEntitiesAndTrajectories) {
    folder.addEntityMap("duel", {{{"classname", "worldspawn"}}, {{"classname", "script_model"}, {"origin", "5 5 5"}}}, true);
    app.connection.client = std::make_unique<tlm::net::GameClient>();
    const auto world = createWorld(app, "mp/duel", nullptr);
    tlm::game::Entity* mapEntity = nullptr;
    for (tlm::game::Entity* e : world->entityIndex.live)
        if (e->mapEntityIndex >= 0 && e->classname == "script_model") mapEntity = e;
    ASSERT_NE(mapEntity, nullptr);
    tlm::game::Entity* plain = world->spawnEntity("script_model");
    tlm::game::Entity* flying = world->spawnEntity("script_model");
    tlm::game::keys::kNetTraj.set(*flying->object, true);
    // In a connected multiplayer world the history skips entities that came from the map and
    // entities flagged with kNetTraj. A script_model spawned plainly is still recorded.
    rebuildHistory(app.loop.history, *world);
    const auto recorded = [this](const tlm::game::Entity* e) {
        const auto& poses = app.loop.history.poses;
        return static_cast<size_t>(e->number) < poses.size() && poses[static_cast<size_t>(e->number)].valid;
    };
    EXPECT_TRUE(recorded(plain));
    EXPECT_FALSE(recorded(flying));
    EXPECT_FALSE(recorded(mapEntity));
}

TEST_F(MainLoop, SecondProfilingReportEndsTheRun) {
    app.loop.prof.period = 1;
    testing::internal::CaptureStdout();
    int passes = 0;
    // With period 1 the third call ends the run. The report shows zeros because no frame or draw
    // time was added, and afterwards passContinues is false.
    while (app.loop.running && passes < 10) {
        profilingReport(app);
        ++passes;
    }
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(passes, 3);
    EXPECT_EQ(out.rfind("prof: frame 0 ms, waterUpdate 0, draw 0, swapchainWait 0, wall ", 0), 0u) << out;
    EXPECT_FALSE(passContinues(app));
}

TEST_F(MainLoop, DedicatedRequestEndsThePass) {
    EXPECT_TRUE(passContinues(app));
    // Any pending dedicated request ends the pass.
    app.loop.dedicatedRequest.emplace();
    EXPECT_FALSE(passContinues(app));
}

TEST_F(MainLoop, SoundHookQueuesSubtitles) {
    makeWorld();
    float length = 0;
    // The length is the clip's 4800/48000 = 0.1 s. The subtitle is queued with the current clock,
    // and the owner passed in is kept on the voice.
    const int32_t id = app.world.world->hooks.playSound("talk", nullptr, &length, 4);
    ASSERT_NE(id, 0);
    EXPECT_FLOAT_EQ(length, 0.1f);
    ASSERT_EQ(app.hud.subtitles.size(), 1u);
    EXPECT_EQ(app.hud.subtitles[0].text, "HELLO_THERE");
    EXPECT_EQ(app.hud.subtitles[0].startedAt, clock.ns());
    EXPECT_EQ(app.sound.mixer->voice(id)->owner, 4);
    // An alias with no subtitle queues nothing, and an unknown alias returns voice 0.
    app.world.world->hooks.playSound("breath_in", nullptr, nullptr, -1);
    EXPECT_EQ(app.hud.subtitles.size(), 1u);
    EXPECT_EQ(app.world.world->hooks.playSound("nothing", nullptr, nullptr, -1), 0);
}

// With the HUD pass left out (TLM_NO_HUD) nothing is drawn, but the queued subtitles still
// expire after their minimum time instead of piling up.
TEST_F(MainLoop, SubtitlesExpireWithoutTheHudPass) {
    makeWorld();
    app.hud.switches.noHud = true;
    app.world.world->hooks.playSound("talk", nullptr, nullptr, -1);
    ASSERT_EQ(app.hud.subtitles.size(), 1u);
    // At exactly 3000 ms the subtitle is kept; one millisecond later frameHud removes it even
    // though nothing is drawn.
    clock.advanceMs(3000);
    EXPECT_TRUE(frameHud(app, 640, 480, tlm::render::Camera{}).empty());
    EXPECT_EQ(app.hud.subtitles.size(), 1u) << "within its three seconds";
    clock.advanceMs(1);
    EXPECT_TRUE(frameHud(app, 640, 480, tlm::render::Camera{}).empty());
    EXPECT_TRUE(app.hud.subtitles.empty());
}

// Left and right sums of the next 480 frames.
std::pair<float, float> sides(tlm::audio::Mixer& mixer) {
    std::vector<float> out(960);
    mixer.mix(out.data(), 480);
    std::pair<float, float> sum{0.0f, 0.0f};
    // The mix is interleaved stereo: even indices are the left channel and odd ones the right.
    for (size_t i = 0; i < out.size(); i += 2) {
        sum.first += std::abs(out[i]);
        sum.second += std::abs(out[i + 1]);
    }
    return sum;
}

TEST_F(MainLoop, SoundsWhileLoadingHearFromThePlayer) {
    makeWorld();
    tlm::game::World& world = *app.world.world;
    ASSERT_NE(world.player, nullptr);
    world.player->object->set("angles", tlm::script::Value(Vec3{0, 90, 0}));  // facing +y: +x is to the right
    const Vec3 east{100, 0, 0};

    // A source at +x sits straight ahead of the loaded listener, so both sides come out equal
    // within 1%.
    world.hooks.playSound("breath_in", &east, nullptr, -1);  // loaded: the listener stays facing +x
    const auto ahead = sides(*app.sound.mixer);
    EXPECT_NEAR(ahead.first, ahead.second, 0.01f * ahead.first);

    app.sound.mixer->stopAll(0);
    app.sound.mixer->setLoading(true);
    // While loading, the listener takes the player's pose facing +y, so the +x source plays
    // clearly louder on the right.
    world.hooks.playSound("breath_in", &east, nullptr, -1);
    app.sound.mixer->setLoading(false);  // a loading mixer plays nothing
    const auto right = sides(*app.sound.mixer);
    EXPECT_GT(right.second, 1.5f * right.first);
}

TEST_F(MainLoop, HeartbeatIsHeldOnce) {
    // The heartbeat voice is kept in app.world.voices. A second request starts nothing new and
    // leaves both the held voice and the active count unchanged. An unknown alias returns 0.
    EXPECT_EQ(playBreathSound(app, "weap_sniper_heartbeat"), 0);
    const int32_t held = app.world.voices.heartbeat;
    EXPECT_NE(held, 0);
    const int32_t playing = app.sound.mixer->active();
    EXPECT_EQ(playBreathSound(app, "weap_sniper_heartbeat"), 0);
    EXPECT_EQ(app.world.voices.heartbeat, held);
    EXPECT_EQ(app.sound.mixer->active(), playing);
    EXPECT_EQ(playBreathSound(app, "breath_in"), 100);
    EXPECT_EQ(playBreathSound(app, "nothing"), 0);
}

TEST_F(MainLoop, PregameWaitsUnlessAutoContinue) {
    makeWorld();
    app.sound.mixer->setLoading(true);
    setSetting(app.profile, "ui_autoContinue", "1");
    // With ui_autoContinue "1" the load does not pause; with "0" it sets cl_paused to "1".
    pauseForPregame(app);
    EXPECT_NE(getSetting(app.profile, "cl_paused"), "1");
    setSetting(app.profile, "ui_autoContinue", "0");
    pauseForPregame(app);
    EXPECT_EQ(getSetting(app.profile, "cl_paused"), "1");

    app.switches.startTrace = true;
    app.switches.startTimeNs = static_cast<int64_t>(clock.ns());
    testing::internal::CaptureStdout();
    // With the start trace on, ending the load prints one line with the real and level times. It
    // also turns off the mixer's loading state and asks for the clock to restart after the next
    // present.
    finishLevelLoad(app);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[start-trace] real 0 ms, level " +
                                                          std::to_string(app.world.world->levelTime) +
                                                          " ms: load ended (pregame, paused)\n");
    EXPECT_FALSE(app.sound.mixer->loading());
    EXPECT_TRUE(app.loop.restartClockAfterPresent);
}

TEST_F(MainLoop, MultiplayerWorldNeverWaitsInPregame) {
    folder.addEntityMap("duel", {{{"classname", "worldspawn"}}}, true);
    app.connection.client = std::make_unique<tlm::net::GameClient>();
    app.world.world = createWorld(app, "mp/duel", nullptr);
    setSetting(app.profile, "ui_autoContinue", "0");
    // A multiplayer world is not paused for the pregame even when ui_autoContinue is "0".
    pauseForPregame(app);
    EXPECT_NE(getSetting(app.profile, "cl_paused"), "1");
}

}  // namespace main_loop_test
