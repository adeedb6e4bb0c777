/*
 * Runs the client one pass after another until the loop stops or a dedicated host is requested.
 * Every phase reads and writes the shared ClientApp, above all app.loop's timing, history and
 * profiling sums. drainEvents measures dt, turning and the local player spend it, and advanceWorld
 * turns scaled dt into whole 50 ms world frames. Before each world frame, rebuildHistory records
 * every kept entity's pose. The pass ends with menu upkeep and presenting.
 */
#include "client/app/main_loop.hpp"

#include "client/app/loop_timing.hpp"
#include "client/commands/automation.hpp"
#include "client/host/host_hooks.hpp"
#include "client/host/settings.hpp"
#include "client/net/listen_server.hpp"
#include "client/net/net_client.hpp"
#include "client/play/input_events.hpp"
#include "client/play/level_lifecycle.hpp"
#include "client/play/player_frame.hpp"
#include "client/play/weapon_frame.hpp"
#include "client/play/world_commands.hpp"
#include "client/play/world_outputs.hpp"
#include "client/state/client_app.hpp"
#include "client/view/frame.hpp"
#include "client/view/window.hpp"
#include "game/mp/mp_state.hpp"
#include "game/turrets/turret_state.hpp"
#include "game/vehicles/vehicle_riders.hpp"
#include "game/vehicles/vehicles_state.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/world.hpp"
#include "platform/events.hpp"
#include "platform/gpu_resources.hpp"
#include "platform/window.hpp"
#include "util/clock.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tlm::client {

namespace {

double msSince(uint64_t startNs, uint64_t nowNs) { return static_cast<double>(nowNs - startNs) * 1e-6; }

// A mirror of a remote server leaves out the map's own entities and those on a trajectory.
bool historyKeeps(const game::Entity& entity, bool mirror) {
    // A remote mirror keeps only entities that are not from the map and carry no net trajectory.
    if (!mirror) return true;
    return entity.mapEntityIndex < 0 && !(entity.object && game::keys::kNetTraj.get(*entity.object));
}

// Poses, anims and animValid are indexed by entity number and are grown together, so each slot
// exists in all three vectors.
void recordPose(InterpolationHistory& history, const game::Entity& entity) {
    // The key strings are built once rather than on every call.
    static const std::string kOrigin = "origin";
    static const std::string kAngles = "angles";
    if (entity.number < 0 || !entity.object) return;
    const size_t slot = static_cast<size_t>(entity.number);
    if (slot >= history.poses.size()) {
        history.poses.resize(slot + 1);
        history.anims.resize(slot + 1);
        history.animValid.resize(slot + 1);
    }
    EntityPose& pose = history.poses[slot];
    const script::Value* origin = entity.object->find(kOrigin);
    const script::Value* angles = entity.object->find(kAngles);
    pose.valid = true;
    // A missing or non-vector origin reads as the zero vector.
    pose.origin = origin && origin->is<game::Vec3>() ? origin->asVector() : game::Vec3{};
    pose.angles = angles && angles->is<game::Vec3>() ? angles->asVector() : game::Vec3{};
    pose.aim.reset();
    pose.treadTime.reset();
    if (entity.turret) pose.aim = {entity.turret->pitch, entity.turret->yaw};
    if (entity.vehicleState) {
        // A vehicle's turret aim replaces any turret aim set just above.
        pose.aim = {entity.vehicleState->turretPitch, entity.vehicleState->turretYaw};
        pose.treadTime = entity.vehicleState->texScroll;
    }
    if (entity.animState) {
        // A filled slot is assigned into, so its storage is reused.
        if (history.anims[slot])
            *history.anims[slot] = *entity.animState;
        else
            history.anims[slot].emplace(*entity.animState);
        history.animValid[slot] = true;
    }
}

}  // namespace

void rebuildHistory(InterpolationHistory& history, game::World& world) {
    // Every slot is cleared first, so an entity gone since the last frame stays invalid. The
    // vectors never shrink.
    for (EntityPose& pose : history.poses) pose.valid = false;
    std::fill(history.animValid.begin(), history.animValid.end(), false);
    const bool mirror = world.mpState && world.mpState->remoteMirror;
    for (const game::Entity* entity : world.entityIndex.live)
        if (historyKeeps(*entity, mirror)) recordPose(history, *entity);
    // The player origin and vehicle axis are reset, then set only when the world has them.
    history.playerOrigin.reset();
    if (world.player && world.player->object) {
        const script::Value* origin = world.player->object->find("origin");
        if (origin && origin->is<game::Vec3>()) history.playerOrigin = origin->asVector();
    }
    game::Axis body{};
    history.vehicleBodyAxis.reset();
    if (game::playerVehicleBodyAxis(world, body)) history.vehicleBodyAxis = body;
}

void profilingReport(ClientApp& app) {
    ClientLoop& loop = app.loop;
    // Without profiling the clock is not read.
    if (loop.prof.period < 1) return;
    if (auto line = profilingStep(loop.prof, util::ticksNs())) {
        std::fputs(line->c_str(), stdout);
        // The second report stops the loop after this pass.
        if (profilingDone(loop.prof)) loop.running = false;
    }
}

void drainEvents(ClientApp& app) {
    const bool active = platform::textInputActive();
    // When updateTextEntry returns true, text input is flipped from its state before the call.
    if (updateTextEntry(app, active)) platform::setTextInput(!active);
    routeEvents(app, platform::pollEvents(), platform::windowSize(app.platform.gpu));
    app.loop.eventEndNs = util::ticksNs();
    // dt spans from frameClockNs to the end of this pass's event draining.
    app.loop.timing.dt = frameDelta(app.loop.eventEndNs, app.loop.timing.frameClockNs);
}

void advanceWorld(ClientApp& app) {
    game::World* world = app.world.world.get();
    // Without a world there is no ramp step, no world time and no alpha update.
    if (!world) return;
    ClientLoop& loop = app.loop;
    stepTimeRamp(loop.timing, util::ticksNs());
    app.sound.mixer->fadeStep(loop.timing.dt * 1000.0f);
    world->levelEnd.realTime = static_cast<int64_t>(util::ticksNs() / 1000000);
    // cl_paused is read once for the accumulator and again for the mixer.
    addWorldTime(loop.timing, pausedSetting(getSetting(app, "cl_paused")));
    app.sound.mixer->setPaused(pausedSetting(getSetting(app, "cl_paused")));
    // The history is rebuilt before each frame runs, so it holds the state that frame starts from.
    while (takeWorldFrame(loop.timing)) {
        rebuildHistory(loop.history, *world);
        world->frame(true);
        // Only the first passes after a load trace their world frames.
        if (loop.framesSinceLoad <= 2) startTrace(app, "server frame run", world->levelTime);
    }
    updateAlpha(loop.timing);
}

void runLocalPlayer(ClientApp& app) {
    const LoopTiming& timing = app.loop.timing;
    // Movement gets the scaled delta and also the raw one.
    runPlayerFrame(app, timing.dt * timing.timeScale, timing.dt);
    runWeaponFrame(app, timing.dt * timing.timeScale);
    finishPlayerFrame(app);
}

void turnPlayerView(ClientApp& app) { turnView(app, turnDelta(app.loop.timing.dt)); }

void reportPresentedFrame(ClientApp& app) {
    const int count = ++app.loop.framesSinceLoad;
    std::string text = "frame presented #" + std::to_string(count);
    // Only the first frame after a load lists the mixer's voices.
    if (count == 1 && app.sound.mixer)
        for (const std::string& voice : app.sound.mixer->describeVoices())
            if (!voice.empty()) text += " [" + voice + "]";
    const game::World* world = app.world.world.get();
    startTrace(app, text, world ? world->levelTime : 0);
}

void presentFrame(ClientApp& app) {
    const platform::WindowSize size = platform::windowSize(app.platform.gpu);
    const bool ready = app.window.rendererBuilt && app.window.sceneBuilt;
    const bool drawable = platform::windowShowsFrames(app.platform.gpu) && size.pixelWidth > 0 && size.pixelHeight > 0;
    // When drawFrame runs, it runs even when the window cannot show frames and is told so.
    if (ready) drawFrame(app, size.pixelWidth, size.pixelHeight, drawable);
    const uint64_t start = util::ticksNs();
    // frameMs covers the pass up to presenting, and swapchainWaitMs covers presenting itself.
    app.loop.prof.frameMs += msSince(app.loop.passStartNs, start);
    if (!ready)
        platform::presentClearedFrame(app.platform.gpu);
    else if (drawable)
        platform::present(app.platform.gpu, app.frame.target);
    const uint64_t end = util::ticksNs();
    app.loop.prof.swapchainWaitMs += msSince(start, end);
    app.loop.prof.lastFrameUs = (start - app.loop.passStartNs) / 1000;
    app.loop.prof.lastSwapchainWaitUs = (end - start) / 1000;
    // Moving the frame clock to after presenting keeps the time spent here out of the next pass's
    // dt.
    if (app.loop.restartClockAfterPresent) {
        app.loop.restartClockAfterPresent = false;
        app.loop.timing.frameClockNs = end;
    }
    // Only the first three drawable frames after a load are reported.
    if (drawable && app.loop.framesSinceLoad < 3) reportPresentedFrame(app);
}

bool passContinues(const ClientApp& app) { return app.loop.running && !app.loop.dedicatedRequest; }

void runMainLoop(ClientApp& app) {
    ClientLoop& loop = app.loop;
    // TLM_PROF is read once, before the first pass.
    loop.prof.period = profilingPeriod(std::getenv("TLM_PROF"));
    loop.prof.lastReportNs = util::ticksNs();
    // A do-while loop, so at least one pass runs even when the loop is already stopped.
    do {
        profilingReport(app);
        loop.passStartNs = util::ticksNs();
        runListenServer(app);
        runNetworkClient(app);
        drainEvents(app);
        if (app.window.presentDirty) applyPresentMode(app);
        turnPlayerView(app);
        countFrame(loop.fps, loop.eventEndNs);
        runLocalPlayer(app);
        advanceWorld(app);
        applyWorldOutputs(app);
        runWorldCommands(app);
        // When runLevelLifecycle returns false, the clock moves to this pass's event end.
        // Otherwise it stays unless presentFrame restarts it.
        if (!runLevelLifecycle(app)) loop.timing.frameClockNs = loop.eventEndNs;
        runMenuUpkeep(app);
        presentFrame(app);
    } while (passContinues(app));
}

}  // namespace tlm::client
