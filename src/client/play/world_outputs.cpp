/*
 * Feeds what the pass's world frames produced back into the client. applyWorldOutputs runs three
 * steps in a fixed order, then passes obituaries and hosted chat to the HUD. placeAfterFrames
 * handles an instant move and rebuilds the linked eye. feedDamage turns a new damage event into
 * spread, a view kick and a direction indicator. applyRequests consumes the world's one-shot
 * requests. Requests sit in std::optional slots and are taken with std::exchange, so each is
 * applied once. WorldOutputs keeps state across passes: the last damage event seen, eight
 * indicators, and a turn spread over drawn frames.
 */
#include "client/play/world_outputs.hpp"

#include "client/play/player_frame.hpp"
#include "client/state/client_app.hpp"
#include "game/killcam/obituaries.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"
#include "hud/hud_chat.hpp"
#include "log/trace.hpp"
#include "util/clock.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace tlm::client {

namespace {

// Marks the local player's pose history slot invalid so its old pose is not used. A negative
// player number, or one past the table, is ignored.
void forgetPlayerHistory(ClientApp& app) {
    const game::World& world = *app.world.world;
    if (!world.player || world.player->number < 0) return;
    const size_t slot = static_cast<size_t>(world.player->number);
    if (slot < app.loop.history.poses.size()) app.loop.history.poses[slot].valid = false;
}

// Steps 1 and 2: the instant move and the linked eye.
void placeAfterFrames(ClientApp& app, WorldOutputs& out) {
    game::World& world = *app.world.world;
    ClientPlayer& player = app.player;
    const auto origin = playerEntityOrigin(world);
    // Blends from the origin recorded last pass.
    if (app.loop.history.playerOrigin) player.prevEntityOrigin = *app.loop.history.playerOrigin;
    // An instant move sets both ends of the blend to the new origin and drops any pending turn, so
    // the eye does not slide across the jump.
    if (world.outbox.playerNoInterpolate) {
        world.outbox.playerNoInterpolate = false;
        if (origin) {
            player.prevEntityOrigin = *origin;
            app.loop.history.playerOrigin = *origin;
            out.turn.pitch = out.turn.yaw = 0.0f;
            forgetPlayerHistory(app);
        }
    }
    if (player.eyeFromEntity && origin) {
        const float a = app.loop.timing.alpha;
        for (int k = 0; k < 3; ++k)
            player.eye[k] = player.prevEntityOrigin[k] + ((*origin)[k] - player.prevEntityOrigin[k]) * a;
        player.eye[2] += player.flags.inVehicle ? 60.0f : player.state.currentViewHeight;
    }
}

// Step 3: the damage kick, spread and direction indicators.
void feedDamage(ClientApp& app, WorldOutputs& out, int64_t viewTime) {
    // Read once per process; any value of the variable turns tracing on.
    static const bool trace = std::getenv("TLM_DAMAGE_TRACE") != nullptr;
    game::World& world = *app.world.world;
    game::CombatState& combat = world.combat;
    game::ViewImpulses& impulses = app.weaponFrame.impulses;
    // On an identity change, feedback resets and the current event number is taken as already
    // seen, so an old event is not replayed as new damage.
    if (combat.remoteIdentityChanged) {
        combat.remoteIdentityChanged = false;
        if (trace) log::tracef("damage", "damagetrace t=%lld reset\n", static_cast<long long>(viewTime));
        impulses.damageTime = 0;
        impulses.flashEnd = 0;
        out.indicators.fill({kEmptyIndicator, 0, 0.0f});
        out.lastDamageEvent = combat.damageFeedbackEvent;
        return;
    }
    // Only a change in the event number counts as new damage.
    if (combat.damageFeedbackEvent == out.lastDamageEvent) return;
    out.lastDamageEvent = combat.damageFeedbackEvent;
    const int32_t amount = combat.damageFeedbackCount;
    const int32_t yawByte = combat.damageFeedbackYaw;
    const int32_t pitchByte = combat.damageFeedbackPitch;
    if (trace)
        log::tracef("damage", "damagetrace t=%lld event=%d count=%d yaw=%d pitch=%d\n", static_cast<long long>(viewTime),
                    combat.damageFeedbackEvent, amount, yawByte, pitchByte);
    game::PlayerState& s = app.player.state;
    // Spread grows by the count, capped at 255, even when the count is 0. For example, 250 + 10
    // gives 255.
    s.aimSpread = std::min(s.aimSpread + static_cast<float>(amount), 255.0f);
    if (amount == 0) return;
    // The health timer never moves back.
    app.hud.timers.healthAt = std::max(app.hud.timers.healthAt, viewTime);
    const float yaw = app.input.view.yaw * game::kDegToRad, pitch = app.input.view.pitch * game::kDegToRad;
    // Pitch is negated in z, so positive pitch looks down.
    const game::Vec3 forward{std::cos(yaw) * std::cos(pitch), std::sin(yaw) * std::cos(pitch), -std::sin(pitch)};
    const game::Vec3 left{-std::sin(yaw), std::cos(yaw), 0.0f};
    // The kick scale is 0.2 with a multiplayer local player and 0.6 otherwise.
    impulses.damage(yawByte, pitchByte, amount, forward, left, viewTime, hasMpLocalPlayer(world) ? 0.2f : 0.6f);
    // Yaw and pitch bytes of 255 still get the kick but no indicator.
    if (yawByte == 255 && pitchByte == 255) return;
    // Noise in [0, 1) comes from rand's low 15 bits.
    const float noise = static_cast<float>(std::rand() & 0x7fff) / 32768.0f;
    // The new indicator overwrites the oldest slot and lasts 2000 ms.
    out.indicators[oldestIndicator(out.indicators)] = {viewTime, 2000, indicatorYaw(yawByte, noise)};
}

// Steps 4 to 9: the world's requests to the local player.
void applyRequests(ClientApp& app, WorldOutputs& out) {
    game::World& world = *app.world.world;
    ClientPlayer& player = app.player;
    ViewAngles& view = app.input.view;
    // A respawn replaces the whole player state and clears the ADS toggle.
    if (const auto spawn = std::exchange(world.outbox.pendingSpawnOrigin, std::nullopt)) {
        player.state = respawnState(*spawn);
        app.input.keys.adsToggle = false;
    }
    // Weapon requests come before outbox requests, so when both are set the outbox origin wins.
    for (auto* request : {&world.weapons.pendingPlayerOrigin, &world.outbox.pendingLocalOrigin}) {
        if (const auto origin = std::exchange(*request, std::nullopt)) {
            player.state.origin = *origin;
            player.state.velocity = {};
            forgetPlayerHistory(app);
        }
    }
    for (auto* request : {&world.weapons.pendingPlayerAngles, &world.outbox.pendingLocalAngles}) {
        if (const auto angles = std::exchange(*request, std::nullopt)) {
            // Pitch is wrapped into -180..180, so 350 becomes -10; yaw is taken as given.
            view.pitch = std::remainder((*angles)[0], 360.0f);
            view.yaw = (*angles)[1];
        }
    }
    if (const auto turn = std::exchange(world.outbox.viewAngleRequest, std::nullopt)) {
        // The turn is the wrapped difference. A target yaw of 10 from a view of 350 gives
        // remainder(-340, 360) = 20. A replace request overwrites the pending turn, another adds
        // to it, and both restart the spread.
        const float pitch = std::remainder(turn->angles[0] - view.pitch, 360.0f);
        const float yaw = std::remainder(turn->angles[1] - view.yaw, 360.0f);
        out.turn.pitch = turn->replace ? pitch : out.turn.pitch + pitch;
        out.turn.yaw = turn->replace ? yaw : out.turn.yaw + yaw;
        out.turn.used = 0.0f;
    }
    // An unlinked player drops any pending turn.
    if (playerLinked(world))
        applyPendingTurn(out.turn, app.loop.timing.alpha, view.pitch, view.yaw);
    else
        out.turn.pitch = out.turn.yaw = 0.0f;
    if (const game::PlayerReturn back = std::exchange(world.outbox.playerReturn, {}); back.pending) {
        player.state.origin = back.position;
        player.state.velocity = {};
        // A negative stance keeps the current toggle.
        if (back.stance >= 0) app.input.keys.stanceToggle = back.stance;
    }
}

}  // namespace

size_t oldestIndicator(const std::array<DamageIndicator, 8>& indicators) {
    size_t best = 0;
    for (size_t k = 1; k < indicators.size(); ++k)
        if (indicators[k].start < indicators[best].start) best = k;
    return best;
}

// Byte 64 with noise 0.5 gives about 90.35 degrees. Byte 0 with noise 0 gives -10, which is cast
// toward zero to -1820, masked to 63716, and returned as about 350.
float indicatorYaw(int32_t yawByte, float noise) {
    const float yaw = static_cast<float>(yawByte) / 255.0f * 360.0f + (noise - 0.5f) * 20.0f;
    const int32_t turn = static_cast<int32_t>(yaw * 65536.0f / 360.0f) & 0xffff;
    return static_cast<float>(turn) * 360.0f / 65536.0f;
}

// The turn is spread over the rest of the frame fraction. With used 0 and alpha 0.5, f is 0.5:
// half is applied, half remains, and used becomes 0.5. At alpha 1, f = 0.5/0.5 = 1 and the rest is
// applied. Once used reaches 1, f is 1, which avoids dividing by zero. Pitch is clamped to ±89 and
// yaw is unbounded.
void applyPendingTurn(PendingTurn& turn, float alpha, float& pitch, float& yaw) {
    if (turn.pitch == 0.0f && turn.yaw == 0.0f) return;
    const float f = turn.used >= 1.0f ? 1.0f : std::clamp((alpha - turn.used) / (1.0f - turn.used), 0.0f, 1.0f);
    pitch = std::clamp(pitch + turn.pitch * f, -89.0f, 89.0f);
    yaw += turn.yaw * f;
    turn.pitch *= 1.0f - f;
    turn.yaw *= 1.0f - f;
    turn.used = std::max(turn.used, alpha);
}

void applyWorldOutputs(ClientApp& app) {
    game::World* world = app.world.world.get();
    if (!world) return;
    WorldOutputs& out = app.worldOutputs;
    const int64_t viewTime = passViewTime(app);
    // An instant move clears the turn here before applyRequests adds a new one in the same pass.
    placeAfterFrames(app, out);
    feedDamage(app, out, viewTime);
    applyRequests(app, out);
    // Multiplayer obituaries go to the HUD only when a multiplayer local player exists.
    if (hasMpLocalPlayer(*world))
        for (const game::MpObituary& obituary : game::takeMpObituaries(*world))
            hud::queueObituaryMessage(app.hud, *world, obituary, util::ticksNs(), viewTime);
    // The chat that reached the local player of a match this client hosts.
    for (const auto& [kind, text] : std::exchange(world->outbox.localChat, {}))
        hud::receiveChatMessage(app.hud, kind, text);
}

}  // namespace tlm::client
