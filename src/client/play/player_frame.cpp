/*
 * Runs the local player's part of each pass. runPlayerFrame resets and reads the frame flags,
 * chooses the held buttons (a blocked set while menus or freezes hold input) and writes the
 * world's input block. It then takes one of five paths: turret, vehicle, free camera, linked or
 * normal. The normal path fills the move input, builds the move parameters, moves in substeps,
 * runs network prediction, applies move events and places the eye and view. finishPlayerFrame then
 * writes the origin and the move events back to the world. ClientPlayer and app.input.view carry
 * the state that all these steps share.
 */
#include "client/play/player_frame.hpp"

#include "client/host/host_hooks.hpp"
#include "client/host/settings.hpp"
#include "client/menus/menu_helpers.hpp"
#include "client/play/weapon_frame.hpp"
#include "client/state/client_app.hpp"
#include "game/ai/ai_events.hpp"
#include "game/killcam/local_events.hpp"
#include "game/move/move_events.hpp"
#include "game/mp/mp_state.hpp"
#include "game/movers/axis.hpp"
#include "game/mp/spectate.hpp"
#include "game/turrets/player_turret.hpp"
#include "game/turrets/turret_state.hpp"
#include "game/vehicles/vehicle_pose.hpp"
#include "game/vehicles/vehicle_riders.hpp"
#include "game/vehicles/vehicles_state.hpp"
#include "game/weapons/player_weapon.hpp"
#include "game/weapons/view_recoil.hpp"
#include "game/world/world.hpp"
#include "log/events.hpp"
#include "log/trace.hpp"
#include "netgame/remote_view.hpp"
#include "render/third_person.hpp"
#include "util/clock.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace tlm::client {

namespace {

// One pass moves at most 0.1 s, in substeps of at most 1/60 s; kPeriodSeconds spaces the substeps
// that moveSubsteps marks newPeriod.
constexpr float kMaxMoveSeconds = 0.1f;
constexpr float kSubstepSeconds = 1.0f / 60.0f;
constexpr float kPeriodSeconds = 0.066f;
// checkFellOut traces this far below the origin.
constexpr float kFallCheckDepth = 4000.0f;
// kVehicleFlag is the playerMoveFlags bit read as being in a vehicle. The prone, crouch and breath
// bits are written by writeStanceBits, and any bit of kMoveLockBits sets noLean.
constexpr uint32_t kVehicleFlag = 0x20000;
constexpr uint32_t kProneFlag = 0x1;
constexpr uint32_t kCrouchFlag = 0x2;
constexpr uint32_t kBreathFlag = 0x4000;
constexpr uint32_t kMoveLockBits = 0x300;
// The contents mask that spectators move with.
constexpr uint32_t kSpectatorContents = 0x800811;

float numberField(const game::Entity& entity, const char* key, bool& isNumber) {
    // Only int32 and float values count as numbers, so callers can tell a health of 0 from an
    // absent or non-numeric one.
    isNumber = false;
    if (!entity.object) return 0.0f;
    const script::Value* v = entity.object->find(key);
    if (!v) return 0.0f;
    if (v->is<int32_t>()) {
        isNumber = true;
        return static_cast<float>(v->get<int32_t>());
    }
    if (v->is<float>()) {
        isNumber = true;
        return v->get<float>();
    }
    return 0.0f;
}

// Step 1: session, death and the network freeze.
void readSession(ClientApp& app, ClientPlayer& player) {
    PlayerFrameFlags& f = player.flags;
    // The flags start empty on every pass, so a turret, vehicle or death from an earlier pass
    // never lingers.
    f = {};
    game::World* world = app.world.world.get();
    // The session state is read only for a local multiplayer world without a network client, such
    // as a listen server.
    if (world && hasMpLocalPlayer(*world) && !app.connection.client) {
        const int32_t slot = world->mpState->localClient;
        f.sessionState = game::mpSessionState(*world, slot);
        if (f.sessionState == game::kSessionSpectator) {
            f.spectating = true;
            f.followed = game::mpFollowing(*world, slot);
        }
    }
    if (app.connection.client && app.connection.client->newest.valid) {
        const netgame::PsFields ps = netgame::readPs(app.connection.client->newest.playerState);
        // The freeze comes from bit 0x8000 of the newest valid snapshot's pm_flags.
        f.netFrozen = (ps.pm_flags & 0x8000) != 0;
    }
    f.intermission = f.sessionState == game::kSessionIntermission;
    if (world && world->player) {
        bool isNumber = false;
        const float health = numberField(*world->player, "health", isNumber);
        // A player is dead only with numeric health below 1 while not spectating and not in
        // intermission; a health of 0.5 counts as dead.
        f.dead = isNumber && f.sessionState != game::kSessionSpectator && !f.intermission && health < 1.0f;
        // A dead local multiplayer player has his stance toggle cleared.
        if (f.dead && hasMpLocalPlayer(*world) && !app.connection.client) app.input.keys.stanceToggle = 0;
    }
    // inVehicle comes from the world's flag word as it was before this pass's move.
    if (world) f.inVehicle = (world->localInput.playerMoveFlags & kVehicleFlag) != 0;
}

// Step 2: a turret keeps the view within its arcs.
void clampToTurret(ClientApp& app, ClientPlayer& player) {
    const game::World* world = app.world.world.get();
    if (!world || !world->turrets.player.onTurret()) return;
    game::clampPlayerView(*world, app.input.view.pitch, app.input.view.yaw);
    // onTurret is set here, after the reset, so runPlayerFrame later picks the turret path.
    player.flags.onTurret = true;
}

// Step 3: the player watch's event lines.
void watchPlayer(ClientApp& app, ClientPlayer& player) {
    game::World* world = app.world.world.get();
    if (!log::eventsEnabled() || !world || !world->player) return;
    const WeaponFrame& wf = app.weaponFrame;
    log::PlayerSample sample;
    // The sample counts as alive only with a pmType below 4 and no death.
    sample.alive = static_cast<int32_t>(player.state.pmType) < 4 && !player.flags.dead;
    sample.stance = static_cast<int32_t>(player.state.stance);
    sample.onLadder = player.state.onLadder;
    sample.mantling = player.state.mantling;
    sample.onTurret = player.flags.onTurret;
    sample.weapon = wf.weapon.weaponName;
    sample.reloading = wf.weapon.state == game::PlayerWeapon::State::Reload ||
                       wf.weapon.state == game::PlayerWeapon::State::ReloadStart;
    for (const std::string& line : player.watch.update(sample, static_cast<int64_t>(util::ticksMs())))
        log::event("player", line);
}

// Step 5: one trace line whenever the weapon's text changes.
void traceWeapon(ClientApp& app, ClientPlayer& player) {
    // The environment is read once per process, so setting the variable later has no effect.
    static const bool enabled = std::getenv("TLM_WEAPON_TRACE") != nullptr;
    if (!enabled) return;
    const game::PlayerWeapon& w = app.weaponFrame.weapon;
    const std::string& view = w.offhandActive ? w.offhandName : w.weaponName;
    char text[512];
    std::snprintf(text, sizeof text,
                  "weapon=%s view=%s state=%d anim=%s clip=%d stock=%d offhand=%d cook=%d fuse=%d ads=%d buttons=%x "
                  "blocked=%d",
                  w.weaponName.c_str(), view.c_str(), static_cast<int>(w.state), w.anim.c_str(), w.clip, w.stock,
                  w.offhandActive ? 1 : 0, w.cooking() ? 1 : 0, static_cast<int32_t>(w.fuseLeft * 1000.0f) > 0 ? 1 : 0,
                  static_cast<int>(player.state.adsActive), player.buttons, player.flags.blocked ? 1 : 0);
    // A line is traced only when the text differs from the last one traced.
    if (player.weaponTraceLine == text) return;
    const game::World* world = app.world.world.get();
    log::tracef("weapon", "weapontrace rt=%llu t=%lld %s\n", static_cast<unsigned long long>(util::ticksNs() / 1000000),
                static_cast<long long>(world ? world->levelTime : -1), text);
    player.weaponTraceLine = text;
}

// Step 6: TLM_DEBUG_THROW's times add the frag button for 0.15 s each.
bool debugThrowDue(double nowSeconds) {
    // Parsed once: "1.5,3" presses the button during [1.5, 1.65) and [3, 3.15) seconds of the
    // clock; a piece that is not a number becomes 0.
    static const std::vector<double> times = [] {
        std::vector<double> out;
        if (const char* value = std::getenv("TLM_DEBUG_THROW")) {
            std::stringstream list(value);
            std::string piece;
            while (std::getline(list, piece, ',')) out.push_back(std::atof(piece.c_str()));
        }
        return out;
    }();
    return std::any_of(times.begin(), times.end(), [&](double t) { return t <= nowSeconds && nowSeconds < t + 0.15; });
}

// Step 7: the world's local input block.
void writeInputBlock(ClientApp& app, ClientPlayer& player) {
    game::World& world = *app.world.world;
    game::LocalInput& block = world.localInput;
    uint32_t secondary = 0;
    // While no menu is open and the world has frozen the controls, player.buttons is blocked, but
    // the world still sees the keys held, read without forced aiming.
    if (!(app.ui.stack && !app.ui.stack->stack.empty()) && world.ui.controlsFrozen)
        secondary = app.input.keys.buttons(player.flags.inVehicle, false);
    const game::PlayerState& s = player.state;
    // The world sees the view angles with zero roll.
    block.inputMove = {player.move.forward, player.move.right};
    block.inputAngles = {app.input.view.pitch, app.input.view.yaw, 0.0f};
    block.inputStance = s.stance;
    block.viewHeight = s.currentViewHeight;
    block.onGround = s.onGround;
    block.weaponState = static_cast<int32_t>(app.weaponFrame.weapon.state);
    block.lean = s.leanFraction;
    block.inputAdsFraction = app.weaponFrame.weapon.adsFraction;
    world.setHeldButtons(player.buttons | secondary);
}

bool adsAllowedFor(const game::PlayerWeapon& w) {
    using State = game::PlayerWeapon::State;
    const State st = w.state;
    // The two binocular raising states allow aiming only with binoculars active and a definition
    // with a non-zero aimDownSight. Every other binocular state refuses.
    if (st == State::BinocularZoomIn || st == State::BinocularUp)
        return w.binocularsActive && w.binocularDef &&
               game::PlayerWeapon::defNumber(*w.binocularDef, "aimDownSight") != 0.0f;
    if (game::isBinocularState(st)) return false;
    // With no weapon, or with an aimDownSight time of zero, aiming is refused.
    if (w.weaponName.empty() || w.time("aimDownSight", 0.0f) == 0.0f) return false;
    const int n = static_cast<int>(st);
    // The remaining refusals test the state's raw number, so reordering State changes which states
    // refuse.
    return !(n == 1 || n == 2 || n == 10 || n == 11 || (n >= 12 && n <= 16));
}

// The stance and breath bits of the world's player flag word; the other bits stay.
void writeStanceBits(game::World& world, const game::PlayerState& state) {
    uint32_t& flags = world.localInput.playerMoveFlags;
    // The three bits are cleared before being set again, so standing leaves neither stance bit
    // set.
    flags &= ~(kProneFlag | kCrouchFlag | kBreathFlag);
    if (state.stance == game::Stance::Prone) flags |= kProneFlag;
    if (state.stance == game::Stance::Crouching) flags |= kCrouchFlag;
    if (state.holdingBreath) flags |= kBreathFlag;
}

// Step 9: the movement input.
void fillInput(ClientApp& app, ClientPlayer& player, float scaledDt) {
    const game::PlayerWeapon& w = app.weaponFrame.weapon;
    const game::World& world = *app.world.world;
    const uint32_t b = player.buttons;
    const uint32_t flags = world.localInput.playerMoveFlags;
    game::PlayerInput& in = player.input;
    in = {};
    // Example: a forward sum of 127 gives 1.0 and -128 gives about -1.008.
    in.forward = static_cast<float>(player.move.forward) / 127.0f;
    in.right = static_cast<float>(player.move.right) / 127.0f;
    in.jump = (b & 0x400) != 0;
    // Button 0x100 asks for prone ahead of 0x200, which asks for crouch; neither means standing.
    in.stanceRequest = (b & 0x100) ? game::Stance::Prone : (b & 0x200) ? game::Stance::Crouching : game::Stance::Standing;
    in.quietStance = (b & 0x2000) != 0;
    in.leanLeft = (b & 0x40) && !(flags & game::kMoveFlagNoLeanLeft);
    in.leanRight = (b & 0x80) && !(flags & game::kMoveFlagNoLeanRight);
    // Read on every pass while not blocked. Example: "0.5,90" over 0.016 s sets forward to 0.5 and
    // turns the yaw by 1.44 degrees, with the time capped at 0.1 s.
    if (const char* value = std::getenv("TLM_DEBUG_FORWARD"); value && !player.flags.blocked) {
        const DebugForward debug = debugForward(value);
        in.forward = debug.forward;
        app.input.view.yaw += debug.yawRate * std::min(scaledDt, kMaxMoveSeconds);
    }
    in.yaw = app.input.view.yaw;
    in.pitch = app.input.view.pitch;
    in.adsButton = (b & 0x1000) != 0;
    in.adsAllowed = adsAllowedFor(w);
    in.weaponState = static_cast<int32_t>(w.state);
    in.adsFraction = w.adsFraction;
    in.dead = player.flags.dead;
    // A world link of the player also freezes the move input.
    in.frozen = world.ui.controlsFrozen || world.motion.playerLink.has_value();
    in.noLean = (flags & kMoveLockBits) != 0;
    in.breathButton = (b & 0x8000) && !player.flags.blocked;
    const std::string overlay = w.field("adsOverlayReticle");
    // Holding breath needs an adsOverlayReticle that is set and is not "none", on a weapon whose
    // weaponClass is not "item".
    in.breathAllowed = !overlay.empty() && overlay != "none" && w.field("weaponClass") != "item";
    player.state.pmType = world.playerPmType();
}

// Step 10: the move parameters of the frame.
void buildParams(ClientApp& app, ClientPlayer& player) {
    game::World& world = *app.world.world;
    const game::PlayerWeapon& w = app.weaponFrame.weapon;
    game::MoveParams& p = player.params;
    // Single-player parameters come from a cached copy, which the assignment copies, so changes
    // made this pass never reach the cache.
    p = hasMpLocalPlayer(world) ? game::multiplayerMoveParams() : singlePlayerMoveParams(player);
    p.passEntity = world.player ? world.player->number : -1;
    p.mantleAnims = app.window.mantle.loaded() ? &app.window.mantle : nullptr;
    p.speedScale = w.number("moveSpeedScale");
    if (player.flags.spectating) {
        p.spectatorFly = true;
        // spectating is set only with a local multiplayer player, so mpState exists here. The fly
        // speed is 400 with free look allowed, and 0 otherwise.
        p.spectatorSpeed = game::mpSpectateAllowed(world, world.mpState->localClient, game::kSpectateFreeLookBit) ? 400.0f : 0.0f;
        const std::string scale = getSetting(app, "player_spectateSpeedScale");
        // An empty setting gives 2; otherwise the value is clamped to 0..20, so "50" gives 20.
        p.spectatorSpeedScale = scale.empty() ? 2.0f : std::clamp(static_cast<float>(std::atof(scale.c_str())), 0.0f, 20.0f);
        p.contentsMask = kSpectatorContents;
    }
    if (!w.weaponName.empty()) {
        // Without a weapon, the spread fields keep the base parameters' values. The two arrays
        // pair by index, so both must list the same fields in the same order.
        float* spread[] = {&p.hipSpreadStandMin,   &p.hipSpreadDuckedMin, &p.hipSpreadProneMin,  &p.hipSpreadMax,
                           &p.hipSpreadDuckedMax,  &p.hipSpreadProneMax,  &p.hipSpreadDecayRate, &p.hipSpreadFireAdd,
                           &p.hipSpreadTurnAdd,    &p.hipSpreadMoveAdd,   &p.hipSpreadDuckedDecay,
                           &p.hipSpreadProneDecay};
        static const char* const keys[] = {"hipSpreadStandMin", "hipSpreadDuckedMin", "hipSpreadProneMin",
                                           "hipSpreadMax",      "hipSpreadDuckedMax", "hipSpreadProneMax",
                                           "hipSpreadDecayRate", "hipSpreadFireAdd",  "hipSpreadTurnAdd",
                                           "hipSpreadMoveAdd",  "hipSpreadDuckedDecay", "hipSpreadProneDecay"};
        for (size_t k = 0; k < std::size(keys); ++k) *spread[k] = w.number(keys[k]);
    }
}

// Step 11: the move in substeps, each recorded.
void moveInSubsteps(ClientApp& app, ClientPlayer& player, float seconds) {
    const game::CollisionWorld& collision = app.world.world->collision;
    // Zero seconds plan no substeps, so nothing moves and nothing is recorded.
    const MoveSubsteps plan = moveSubsteps(seconds);
    for (int k = 0; k < plan.count; ++k) {
        const float step = plan.steps[static_cast<size_t>(k)].seconds;
        game::RecordedMove record;
        record.before = player.state;
        // Each record holds the state before and after, the entity clips, the input, the substep's
        // length and the parameters, so the move can be replayed.
        record.clips = collision.entityClips();
        game::playerMove(collision, player.state, player.input, step, player.params);
        // A forcedStance of 0 or more from the move becomes the stance toggle.
        if (player.state.forcedStance >= 0) app.input.keys.stanceToggle = player.state.forcedStance;
        record.after = player.state;
        record.input = player.input;
        record.seconds = step;
        record.params = player.params;
        player.moves.add(std::move(record));
    }
}

// Step 12: the command and prediction of a network client.
void predict(ClientApp& app, ClientPlayer& player, const game::PlayerInput& input) {
    // Only a network client with a world predicts. The view goes in and is read back, because the
    // prediction step may change it.
    if (!app.connection.client || !app.world.world) return;
    netgame::PredictionState& pred = player.prediction;
    pred.viewPitch = app.input.view.pitch;
    pred.viewYaw = app.input.view.yaw;
    netgame::PredictionInput in;
    in.nowMs = static_cast<int64_t>(util::ticksMs());
    in.forward = input.forward;
    in.right = input.right;
    in.buttons = player.buttons;
    netgame::runPredictionStep(pred, *app.connection.client, *app.world.world, app.weaponFrame.weapon, in);
    app.input.view.pitch = pred.viewPitch;
    app.input.view.yaw = pred.viewYaw;
    // The predicted state replaces the local one only once a valid snapshot exists.
    if (app.connection.client->newest.valid) player.state = pred.localPlayer;
}

// Steps 13 to 15: knockback, stance bits and movement events.
void applyMoveOutputs(ClientApp& app, ClientPlayer& player, int64_t viewTime) {
    game::World& world = *app.world.world;
    // The knockback strength comes from g_knockback, with 1000 as the default. Hits are cleared
    // after being applied, so each applies once.
    const float knockback = world.cvarFloat("g_knockback", 1000.0f);
    for (const game::KnockbackHit& hit : world.outbox.knockbackHits) game::applyKnockback(player.state, hit, knockback);
    world.outbox.knockbackHits.clear();

    writeStanceBits(world, player.state);

    game::ClientInput& keys = app.input.keys;
    const NewMoveEvents events = takeMoveEvents(player.state, player.lastEventSequence);
    for (int k = 0; k < events.count; ++k) {
        const auto [event, parm] = events.events[static_cast<size_t>(k)];
        game::applyPlayerEvent(world, event, parm);
        if (event == game::kEventStep) app.weaponFrame.impulses.step(parm, viewTime);
        // Events 1 to 69 are counted by the watch along with the current stance.
        if (event >= 1 && event <= 69) player.watch.countMoveEvent(event, static_cast<int32_t>(player.state.stance));
        // Events 140 to 142 set the stance toggle to 0 to 2, unless a prone or crouch hold is
        // active.
        if (event >= 140 && event <= 142 && !keys.proneHold.active && !keys.crouchHold.active) keys.stanceToggle = event - 140;
        // Events 141 and 142 with a parm of 1 or 2 set notice code 4 or 5, timed at viewTime,
        // unless that code is already showing.
        if ((event == 141 || event == 142) && (parm == 1 || parm == 2) && player.notice.code != parm + 3)
            player.notice = {parm + 3, viewTime};
        if (event == game::kEventProneAimCancelled) keys.adsToggle = false;
    }
}

// Step 16: a player with nothing below writes the recorded moves once per world.
void checkFellOut(ClientApp& app, ClientPlayer& player) {
    const game::World& world = *app.world.world;
    if (player.fellOutReported) return;
    const game::Vec3 from = player.state.origin;
    const game::Vec3 to{from[0], from[1], from[2] - kFallCheckDepth};
    const game::TraceResult tr =
        world.collision.trace(from, to, {}, {}, player.params.contentsMask, player.params.passEntity, false, false);
    // Hitting anything within 4000 units, or starting inside a solid, means the player has not
    // fallen out.
    if (tr.fraction < 1.0f || tr.startSolid) return;
    // The flag is set before the write, so even a failed write is not retried. It resets when no
    // world exists and in placePlayerAtLevelStart.
    player.fellOutReported = true;
    if (!player.moves.write(kMoveReplayFile)) return;
    // The main path comes from appStart when present, else from mainDir, and is empty when no
    // positional option was given.
    const std::string main = app.appStart ? app.appStart->mainPath.string()
                             : app.options.positional.empty() ? std::string()
                                                              : app.options.mainDir();
    std::printf("player fell out of the world; wrote %s (tlmgame %s %s --replay %s)\n", kMoveReplayFile, main.c_str(),
                world.mapName.c_str(), kMoveReplayFile);
}

// TLM_PRED_TRACE: the prediction's line of the frame.
void tracePrediction(ClientApp& app, ClientPlayer& player, int64_t viewTime, const game::Vec3& drawn) {
    // A network client must exist; placeEye calls this only when it does.
    net::GameClient& client = *app.connection.client;
    const int64_t rt = static_cast<int64_t>(util::ticksMs());
    // The first line has a dt of 0, because lastPredTraceMs starts below zero.
    const int64_t dt = player.lastPredTraceMs < 0 ? 0 : rt - player.lastPredTraceMs;
    player.lastPredTraceMs = rt;
    const netgame::PsFields ps = netgame::readPs(client.newest.playerState);
    const net::UserCmd* last = client.lastCommand();
    const int32_t render = client.commandTime(viewTime);
    const net::ClientSnapshot* from = nullptr;
    const net::ClientSnapshot* to = nullptr;
    float frac = 0.0f;
    const bool paired = client.interpolation(render, &from, &to, &frac);
    const std::vector<net::UserCmd> replay = client.commandsAfter(ps.commandTime);
    const game::Vec3& pred = player.state.origin;
    log::tracef("pred",
                "predtrace rt=%lld dt=%lld now=%lld cmd=%d snap=%d msg=%d ack=%d srv=%.2f,%.2f,%.2f pred=%.2f,%.2f,%.2f "
                "miss=%.2f draw=%.2f,%.2f,%.2f render=%d frac=%.2f replay=%d first=%d fwd=%d snaps=%d dropped=%d "
                "yaw=%.1f pitch=%.1f%s\n",
                static_cast<long long>(rt), static_cast<long long>(dt), static_cast<long long>(viewTime),
                last ? last->serverTime : 0, client.newest.serverTime, client.newest.messageNum, ps.commandTime,
                static_cast<double>(ps.origin[0]), static_cast<double>(ps.origin[1]), static_cast<double>(ps.origin[2]),
                static_cast<double>(pred[0]), static_cast<double>(pred[1]), static_cast<double>(pred[2]),
                static_cast<double>(player.prediction.predictor.lastError), static_cast<double>(drawn[0]),
                static_cast<double>(drawn[1]), static_cast<double>(drawn[2]), render, static_cast<double>(frac),
                static_cast<int>(replay.size()), replay.empty() ? 0 : replay.front().serverTime,
                last ? last->forwardMove : 0, client.snapshotCount, client.droppedSnapshotCount,
                static_cast<double>(app.input.view.yaw), static_cast<double>(app.input.view.pitch),
                paired ? "" : " nointerp");
}

// Step 19: the eye, at the predicted origin for a network client.
void placeEye(ClientApp& app, ClientPlayer& player, int64_t viewTime) {
    static const bool predTrace = std::getenv("TLM_PRED_TRACE") != nullptr;
    const game::PlayerState& s = player.state;
    // The eye sits at the origin raised by the view height; a network client with a valid snapshot
    // uses the predictor's draw origin at viewTime.
    player.eye = {s.origin[0], s.origin[1], s.origin[2] + s.currentViewHeight};
    if (app.connection.client && app.connection.client->newest.valid) {
        const game::Vec3 drawn = player.prediction.predictor.drawOrigin(viewTime).origin;
        player.eye = {drawn[0], drawn[1], drawn[2] + s.currentViewHeight};
        if (predTrace) tracePrediction(app, player, viewTime, drawn);
    }
}

// Step 20's dead view on a listen server: behind the eye, turned to the death yaw.
void placeDeathCamera(const game::World& world, ClientPlayer& player, ViewAngles& view) {
    const auto trace = [&world](const game::Vec3& start, const game::Vec3& end, const game::Vec3& mins,
                                const game::Vec3& maxs) { return traceCameraHull(&world, start, end, mins, maxs); };
    // The camera is traced against the world's hull from the eye. The six results are the camera's
    // position, then its pitch, yaw and roll.
    const std::array<float, 6> camera =
        game::thirdPersonView(player.eye, player.death.pitch, view.yaw, 0.0f, player.death.yaw, 120.0f, 0.0f, trace);
    player.eye = {camera[0], camera[1], camera[2]};
    view.pitch = camera[3];
    view.yaw = camera[4];
    player.roll = camera[5];
}

// Step 20: bob, landing dip, stair steps, the death view and lean.
void placeView(ClientApp& app, ClientPlayer& player, int64_t viewTime) {
    game::World& world = *app.world.world;
    game::PlayerState& s = player.state;
    ViewAngles& view = app.input.view;
    const game::PlayerWeapon& w = app.weaponFrame.weapon;
    // A spectator takes the followed client's eye and angles when mpClientView supplies them.
    if (player.flags.followed >= 0) {
        game::Vec3 origin{}, angles{};
        if (game::mpClientView(world, player.flags.followed, origin, angles)) {
            player.eye = origin;
            view.pitch = angles[0];
            view.yaw = angles[1];
        }
    }
    const float speed = std::hypot(s.velocity[0], s.velocity[1]);
    const int32_t viewHeight = static_cast<int32_t>(s.currentViewHeight);
    if (!player.flags.dead) {
        player.roll = 0.0f;
        player.death = {};
        player.viewBob = game::viewBob(s.bobCycle, speed, viewHeight, w.adsFraction, w.number("adsViewBobMult"));
        const float yawRad = view.yaw * game::kDegToRad;
        // The right vector at yaw 90 is (1, 0, 0), so bob's side offset moves the eye along x.
        const game::Vec3 right{std::sin(yawRad), -std::cos(yawRad), 0.0f};
        for (int k = 0; k < 2; ++k) player.eye[k] += right[k] * player.viewBob.right;
        player.eye[2] += player.viewBob.up;
        game::ViewImpulses& impulses = app.weaponFrame.impulses;
        // A landing is detected by a change in landingCount, so each landing starts one impulse.
        if (s.landingCount != player.lastLandingCount) {
            player.lastLandingCount = s.landingCount;
            impulses.land(s.lastFallHeight, s.lastFallPercent, viewTime, player.params.fallDamageMinHeight,
                          player.params.fallDamageMaxHeight);
        }
        // The landing offset is added and the step offset subtracted.
        player.eye[2] += impulses.landOffset(viewTime) - impulses.stepOffset(viewTime);
    } else {
        // The death yaw and pitch are captured once per death. The level end's death yaw wins when
        // set, otherwise the current yaw is used.
        if (!player.death.initialised) {
            player.death.initialised = true;
            player.death.yaw = world.levelEnd.deathYaw.value_or(view.yaw);
            player.death.pitch = view.pitch;
        }
        // A single-player death fixes the view at pitch -15 and roll 40, facing the death yaw. A
        // multiplayer death has no roll and uses the death camera.
        if (!hasMpLocalPlayer(world)) {
            view.yaw = player.death.yaw;
            view.pitch = -15.0f;
            player.roll = 40.0f;
        } else {
            player.roll = 0.0f;
        }
    }
    const game::Vec3 lean = game::leanOffset(s.leanFraction, view.yaw);
    for (int k = 0; k < 3; ++k) player.eye[k] += lean[k];
    // The death camera runs after lean, so it starts from the leaned eye.
    if (player.flags.dead && hasMpLocalPlayer(world)) placeDeathCamera(world, player, view);
    // A living eye stays at least 8 units above the origin.
    if (!player.flags.dead) player.eye[2] = std::max(player.eye[2], s.origin[2] + 8.0f);
}

// Step 8's free camera.
void flyFreeCamera(ClientApp& app, ClientPlayer& player, float dt) {
    // This uses the unscaled dt, so the time scale never slows the free camera.
    const ViewAngles& view = app.input.view;
    const game::ClientInput& keys = app.input.keys;
    // Positive pitch looks down, so the forward vector's z is -sin(pitch).
    const float yaw = view.yaw * game::kDegToRad, pitch = view.pitch * game::kDegToRad;
    const game::Vec3 forward{std::cos(yaw) * std::cos(pitch), std::sin(yaw) * std::cos(pitch), -std::sin(pitch)};
    const game::Vec3 right{std::sin(yaw), -std::cos(yaw), 0.0f};
    game::Vec3 dir{};
    auto add = [&](const game::Vec3& v, float sign) {
        for (int k = 0; k < 3; ++k) dir[k] += v[k] * sign;
    };
    if (keys.keyDown("W")) add(forward, 1.0f);
    if (keys.keyDown("S")) add(forward, -1.0f);
    if (keys.keyDown("D")) add(right, 1.0f);
    if (keys.keyDown("A")) add(right, -1.0f);
    if (keys.keyDown("SPACE")) add({0, 0, 1}, 1.0f);
    if (keys.keyDown("C")) add({0, 0, 1}, -1.0f);
    const float length = game::length(dir);
    // No keys means no movement. The direction is normalized, so diagonals fly no faster: W+D at
    // 350 units per second over 0.1 s moves 35 units.
    if (length == 0.0f) return;
    const float speed = keys.keyDown("SHIFT") ? 1200.0f : 350.0f;
    for (int k = 0; k < 3; ++k) player.eye[k] += dir[k] / length * speed * dt;
}

// Step 8's linked path: stance, lean and breath still change; the entity carries the player.
void moveLinked(ClientApp& app, ClientPlayer& player, float scaledDt) {
    game::World& world = *app.world.world;
    fillInput(app, player, scaledDt);
    buildParams(app, player);
    // The move still runs, so stance, lean and breath change. The linked entity's origin then
    // replaces the moved origin, and the velocity is zeroed.
    game::playerMove(world.collision, player.state, player.input, std::min(scaledDt, kMaxMoveSeconds), player.params);
    if (const auto origin = playerEntityOrigin(world)) player.state.origin = *origin;
    player.state.velocity = {};
    writeStanceBits(world, player.state);
    const game::PlayerState& s = player.state;
    player.eye = {s.origin[0], s.origin[1], s.origin[2] + s.currentViewHeight};
}

// Step 8's turret path: the player stands where the turret puts him and sees from its
// "tag_player" with the barrel at the view's aim.
void rideTurret(ClientApp& app, ClientPlayer& player) {
    game::World& world = *app.world.world;
    if (const auto origin = playerEntityOrigin(world)) player.state.origin = *origin;
    player.state.velocity = {};
    const ViewAngles& view = app.input.view;
    float pitch = 0.0f, yaw = 0.0f;
    game::Vec3 eye{};
    // turretView is marked valid only when angles for the view's aim exist; otherwise the eye
    // falls back to the turret's own eye.
    if (game::playerTurretAnglesFor(world, {view.pitch, view.yaw, 0.0f}, pitch, yaw)) {
        player.turretView = {pitch, yaw, true};
        if (game::playerTurretEyeAt(world, pitch, yaw, eye)) player.eye = eye;
    } else if (game::playerTurretEye(world, eye)) {
        player.eye = eye;
    }
    // A network client still predicts from an empty input.
    predict(app, player, game::PlayerInput{});  // standing still
}

// Step 8's vehicle path, the view's turn: the body's axis between its place before the world
// frame and now turns the view by what it turned since the last drawn frame.
void turnWithVehicle(ClientApp& app, ClientPlayer& player) {
    game::World& world = *app.world.world;
    game::Axis body{};
    // Without a body axis, the last ride axis is reused. With neither, the view does not turn.
    if (!game::playerVehicleBodyAxis(world, body)) {
        if (!player.rideAxis) return;
        body = *player.rideAxis;
    }
    // The body is blended from its axis before the world frame by the pass's alpha.
    if (app.loop.history.vehicleBodyAxis) body = blendAxis(*app.loop.history.vehicleBodyAxis, body, app.loop.timing.alpha);
    // The first pass in a vehicle only stores the axis; later passes turn the view by the change
    // since the last one. Yaw follows only while the driving flag is set.
    if (player.rideAxis) {
        const bool turnYaw = (world.localInput.playerMoveFlags & game::kMoveFlagDriving) != 0;
        turnViewWithBody(*player.rideAxis, body, turnYaw, app.input.view.pitch, app.input.view.yaw);
    }
    player.rideAxis = body;
}

// Step 8's vehicle path: the view turns with the body and the eye rides the entity.
void rideVehicle(ClientApp& app, ClientPlayer& player) {
    turnWithVehicle(app, player);
    const game::World& world = *app.world.world;
    const auto origin = playerEntityOrigin(world);
    if (!origin) return;
    const float a = app.loop.timing.alpha;
    // The eye is interpolated by alpha and raised 60 units: with a previous z of 100, a current z
    // of 110 and alpha 0.5, the eye's z is 165.
    for (int k = 0; k < 3; ++k)
        player.eye[k] = player.prevEntityOrigin[k] + ((*origin)[k] - player.prevEntityOrigin[k]) * a;
    player.eye[2] += 60.0f;
    player.state.origin = *origin;
    player.state.velocity = {};
}

// Step 21: the god-mode key as a cycle, then the command line's cheats once.
void applyPendingCheats(ClientApp& app, ClientPlayer& player) {
    game::World& world = *app.world.world;
    if (!world.player) return;
    // The god-mode key runs a cycle: with god on, cheatGod runs, followed by cheatDemigod when
    // cheatGod returns true. With demigod on, only cheatDemigod runs; with neither, cheatGod runs.
    if (player.godRequest) {
        player.godRequest = false;
        if (world.cheats.godMode) {
            if (world.cheatGod()) world.cheatDemigod();
        } else if (world.cheats.demigod) {
            world.cheatDemigod();
        } else {
            world.cheatGod();
        }
    }
    // Command-line cheats apply once, because cheatsPending is cleared first.
    if (!player.cheatsPending) return;
    player.cheatsPending = false;
    const ClientOptions& o = app.options;
    if (o.god) world.cheatGod();
    if (o.demigod) world.cheatDemigod();
    if (o.notarget) world.cheatNotarget();
    if (o.noclip) world.cheatToggle(world.cheats.noclip, "GAME_NOCLIPON", "GAME_NOCLIPOFF");
    if (o.ufo) world.cheatToggle(world.cheats.ufo, "GAME_UFOON", "GAME_UFOOFF");
}

// Steps 9 to 20, the normal path.
void moveNormally(ClientApp& app, ClientPlayer& player, float scaledDt, int64_t viewTime) {
    game::World& world = *app.world.world;
    fillInput(app, player, scaledDt);
    buildParams(app, player);
    // A network client, a spectator following someone, or a player in intermission moves for zero
    // seconds, so no local substeps run.
    const bool still = app.connection.client || player.flags.followed >= 0 || player.flags.intermission;
    moveInSubsteps(app, player, still ? 0.0f : std::min(scaledDt, kMaxMoveSeconds));
    predict(app, player, player.input);
    applyMoveOutputs(app, player, viewTime);
    checkFellOut(app, player);
    // Moving while prone, or any melee state, forces the aim spread to 255.
    if ((player.state.stance == game::Stance::Prone && (player.input.forward != 0.0f || player.input.right != 0.0f)) ||
        app.weaponFrame.weapon.state == game::PlayerWeapon::State::Melee ||
        app.weaponFrame.weapon.state == game::PlayerWeapon::State::MeleeRecovery)
        player.state.aimSpread = 255.0f;
    float yaw = game::mantleClampYaw(player.state, app.input.view.yaw);
    // deltaYaw is added only without a network client, and it is consumed on every pass. The prone
    // clamp then limits the yaw to 85 degrees.
    if (!app.connection.client) yaw += player.state.deltaYaw;
    player.state.deltaYaw = 0.0f;
    app.input.view.yaw = game::proneClampYaw(player.state, yaw, 85.0f);
    // placeEye sets the base eye, and placeView adds bob, impulses, lean and the death view on top
    // of it, so the order matters.
    placeEye(app, player, viewTime);
    placeView(app, player, viewTime);
    world.localInput.onGround = player.state.onGround;
}

}  // namespace

// A local player exists only when the world has multiplayer state and a localClient of 0 or more.
bool hasMpLocalPlayer(const game::World& world) { return world.mpState && world.mpState->localClient >= 0; }

std::optional<game::Vec3> playerEntityOrigin(const game::World& world) {
    // Returns nothing when there is no player, no object, or an origin that is not a vector.
    if (!world.player || !world.player->object) return std::nullopt;
    const script::Value* v = world.player->object->find("origin");
    if (!v || !v->is<game::Vec3>()) return std::nullopt;
    return v->asVector();
}

bool playerLinked(const game::World& world) {
    // The player counts as linked through the world's player link or through a link entry under
    // his entity number.
    if (world.motion.playerLink) return true;
    return world.player && world.motion.links.count(world.player->number) > 0;
}

game::Axis blendAxis(const game::Axis& from, const game::Axis& to, float fraction) {
    // Forward is interpolated and normalized. Left is interpolated, has its part along forward
    // removed and is normalized, and up is their cross product, so the result stays orthogonal. A
    // fraction of 0 gives from's forward.
    const auto between = [fraction](const game::Vec3& a, const game::Vec3& b) {
        return game::add(a, game::scale(game::sub(b, a), fraction));
    };
    const game::Vec3 forward = game::normalizedOrSelf(between(from[0], to[0]));
    const game::Vec3 left = between(from[1], to[1]);
    const game::Vec3 side = game::normalizedOrSelf(game::sub(left, game::scale(forward, game::dot(left, forward))));
    return {forward, side, game::cross(forward, side)};
}

void turnViewWithBody(const game::Axis& before, const game::Axis& now, bool turnYaw, float& pitch, float& yaw) {
    // The view direction is written in the old body frame and rebuilt in the new one. Example: a
    // body yawed by 10 degrees with turnYaw set adds 10 to the yaw.
    const game::Vec3 view = game::anglesAxis({pitch, yaw, 0.0f})[0];
    // The view in the body's frame before, laid on the body's frame now.
    const game::Vec3 inBody{game::dot(view, before[0]), game::dot(view, before[1]), game::dot(view, before[2])};
    const game::Vec3 angles = game::vectorToAngles(game::axisApply({}, now, inBody));
    // Pitch always follows and is clamped to ±89; yaw changes only with turnYaw.
    pitch = std::clamp(game::wrap180(angles[0]), -89.0f, 89.0f);
    if (turnYaw) yaw = game::wrap180(angles[1]);
}

// While input is blocked, the stance is held: a toggle of 1 keeps 0x200, which fillInput reads as
// crouch, and 2 keeps 0x100, read as prone.
uint32_t blockedButtons(int stanceToggle) {
    if (stanceToggle == 1) return 0x200;
    if (stanceToggle == 2) return 0x100;
    return 0;
}

MoveValues moveValues(const game::ClientInput& keys, bool blocked) {
    MoveValues v;
    if (blocked) return v;
    // Each key adds ±127 to the mouse's move. Example: forward plus a mouseForward of 40 sums to
    // 167, which clamps to 127, while forwardSum keeps 167.
    v.forwardSum = keys.mouseForward + (keys.forward.active ? 127 : 0) - (keys.back.active ? 127 : 0);
    // With strafe held, the turn keys become side moves.
    const int turn = keys.strafe.active ? (keys.right.active ? 127 : 0) - (keys.left.active ? 127 : 0) : 0;
    v.rightSum = turn + (keys.moveright.active ? 127 : 0) - (keys.moveleft.active ? 127 : 0) + keys.mouseSide;
    v.forward = std::clamp(v.forwardSum, -128, 127);
    v.right = std::clamp(v.rightSum, -128, 127);
    return v;
}

MoveSubsteps moveSubsteps(float seconds) {
    MoveSubsteps plan;
    float remaining = seconds;
    float countdown = 0.0f;
    // Example: 0.04 s gives steps of 1/60, 1/60 and about 0.0067 s, and only the first is a new
    // period. Zero seconds gives none, and the count never exceeds the steps array.
    while (remaining > 0.0f && plan.count < static_cast<int>(plan.steps.size())) {
        MoveSubstep& step = plan.steps[static_cast<size_t>(plan.count++)];
        step.seconds = std::min(remaining, kSubstepSeconds);
        step.newPeriod = countdown <= 0.0f;
        if (step.newPeriod) countdown = kPeriodSeconds;
        remaining -= step.seconds;
        countdown -= step.seconds;
    }
    return plan;
}

NewMoveEvents takeMoveEvents(const game::PlayerState& state, int32_t& seen) {
    const int32_t seq = static_cast<int32_t>(state.eventSequence);
    // The events form a ring of 4. With more than 4 new events, seen jumps to seq - 4 and the
    // older ones are lost. A sequence more than 4 below seen resets seen and yields nothing.
    if (seq - seen > 4) seen = seq - 4;
    if (seq < seen - 4) seen = seq;
    NewMoveEvents out;
    for (; seen < seq; ++seen) {
        // Example: seen 5 and seq 9 read slots 1, 2, 3 and 0. The double modulo keeps the slot in
        // range for a negative seen.
        const size_t slot = static_cast<size_t>(((seen % 4) + 4) % 4);
        out.events[static_cast<size_t>(out.count++)] = {state.events[slot], state.eventParms[slot]};
    }
    return out;
}

DebugForward debugForward(const char* value) {
    DebugForward out;
    out.forward = static_cast<float>(std::atof(value));
    // "0.5,90" gives forward 0.5 and yawRate 90; without a comma, yawRate keeps its default.
    if (const char* comma = std::strchr(value, ',')) out.yawRate = static_cast<float>(std::atof(comma + 1));
    return out;
}

game::PlayerState respawnState(const game::Vec3& origin) {
    game::PlayerState s;
    s.origin = origin;
    return s;
}

const game::MoveParams& singlePlayerMoveParams(ClientPlayer& player) {
    // Built once per player and cached; callers copy the result.
    if (!player.spParamsMade) {
        player.spParams = game::multiplayerMoveParams();
        player.spParamsMade = true;
    }
    return player.spParams;
}

void placePlayerAtLevelStart(ClientApp& app) {
    ClientPlayer& player = app.player;
    const game::World* world = app.world.world.get();
    const std::optional<game::Vec3> origin = world ? playerEntityOrigin(*world) : std::nullopt;
    // The player starts at the entity's origin, or at the zero vector when it has none.
    player.state = respawnState(origin.value_or(game::Vec3{}));
    player.prevEntityOrigin = player.state.origin;
    player.turretView = {};
    player.rideAxis.reset();
    player.lastEventSequence = 0;
    player.lastLandingCount = 0;
    player.fellOutReported = false;
    player.wasLinked = false;
    player.death = {};
    player.roll = 0.0f;
    // A single-player level's player faces as its start (or its save) turned him.
    if (!world || world->isMultiplayer() || !world->player || !world->player->object) return;
    const script::Value* angles = world->player->object->find("angles");
    if (angles && angles->is<game::Vec3>()) app.input.view.yaw = angles->asVector()[1];
}

void runPlayerFrame(ClientApp& app, float scaledDt, float dt) {
    ClientPlayer& player = app.player;
    game::World* world = app.world.world.get();
    // viewTime is computed once and shared by every step of the pass.
    const int64_t viewTime = passViewTime(app);
    app.input.moves = &player.moves;
    player.startSpread = player.state.aimSpread;
    player.turretView = {};
    readSession(app, player);
    clampToTurret(app, player);
    if (!world) player.fellOutReported = false;
    watchPlayer(app, player);

    const bool menuOpen = app.ui.stack && !app.ui.stack->stack.empty();
    // Input is blocked by a menu that does not pass the mouse through, by a network freeze, or by
    // the world's frozen controls.
    player.flags.blocked = (menuOpen && !menuPassesMouse(app)) || player.flags.netFrozen ||
                           (world && world->ui.controlsFrozen);
    const bool adsForced = app.weaponFrame.weapon.state == game::PlayerWeapon::State::BinocularZoomIn ||
                           app.weaponFrame.weapon.state == game::PlayerWeapon::State::BinocularUp;
    player.buttons = player.flags.blocked ? blockedButtons(app.input.keys.stanceToggle)
                                          : app.input.keys.buttons(player.flags.inVehicle, adsForced);
    traceWeapon(app, player);
    // The debug throw adds button 0x10000 only while input is not blocked.
    if (!player.flags.blocked && debugThrowDue(static_cast<double>(util::ticksNs()) * 1e-9)) player.buttons |= 0x10000;
    player.move = moveValues(app.input.keys, player.flags.blocked);
    if (world) writeInputBlock(app, player);

    player.flags.freeCamera = !world || !app.input.walkMode;
    player.flags.linked = world && playerLinked(*world);
    // prevEntityOrigin is taken from history before any path runs, because rideVehicle
    // interpolates from it.
    if (app.loop.history.playerOrigin) player.prevEntityOrigin = *app.loop.history.playerOrigin;
    if (!player.flags.inVehicle) player.rideAxis.reset();
    if (player.flags.onTurret) {
        rideTurret(app, player);
    } else if (player.flags.inVehicle) {
        rideVehicle(app, player);
    } else if (player.flags.freeCamera) {
        flyFreeCamera(app, player, dt);
        // With no world, the free camera is the whole frame, and cheats are skipped.
        if (!world) return;
    } else if (player.flags.linked) {
        moveLinked(app, player, scaledDt);
    } else {
        // On the first pass after a link ends, the player snaps to the entity's origin before
        // moving normally.
        if (player.wasLinked)
            if (const auto origin = playerEntityOrigin(*world)) player.state.origin = *origin;
        moveNormally(app, player, scaledDt, viewTime);
    }
    player.wasLinked = player.flags.linked;
    player.eyeFromEntity = player.flags.linked || player.flags.inVehicle;
    applyPendingCheats(app, player);
}

void finishPlayerFrame(ClientApp& app) {
    game::World* world = app.world.world.get();
    ClientPlayer& player = app.player;
    // A turret, a vehicle or the world's player link places the player, so nothing is written back
    // in those cases.
    if (!world || player.flags.onTurret || player.flags.inVehicle || world->motion.playerLink) return;
    world->setPlayerOrigin(player.state.origin, {0.0f, app.input.view.yaw, 0.0f});
    game::playerPmEvents(*world, static_cast<int32_t>(player.state.eventSequence), player.state.events,
                         player.state.pmType == game::PmType::ViewOnly);
}

}  // namespace tlm::client
