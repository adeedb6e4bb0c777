/*
 * Predicts the local player by replaying the client's unacknowledged commands on the newest
 * acknowledged player state with the shared movement code, and builds and sends one command per
 * frame. predict starts from the history entry at or before the acknowledged command time, replays
 * the newer commands and stores the state after each in history. It also runs again the command it
 * predicted last in the previous call, and the difference between the two results becomes a fading
 * correction that drawOrigin adds to the drawn origin. runPredictionStep sends the frame's
 * command, resets everything on a new client or gamestate, reconciles the weapon once per snapshot
 * and then predicts; runPredictedWeapon follows for the same frame's last command.
 */
#include "netgame/prediction.hpp"

#include "game/move/buttons.hpp"
#include "game/world/world.hpp"
#include "net/game_client.hpp"
#include "netgame/configstrings.hpp"
#include "netgame/net_weapon.hpp"
#include "netgame/remote_view.hpp"

#include <algorithm>
#include <cmath>

namespace tlm::netgame {

namespace {

// While the turret flag is set, no command moves the player and velocity is zero.
bool predictOnTurret(const PsFields& fields) { return (fields.eFlags & kEfTurret) != 0; }
bool predictFrozen(const PsFields& fields) { return (fields.pm_flags & kPmfFrozen) != 0; }

// Commands run with the acknowledged state's delta angles put on them.
net::UserCmd predictCommand(const net::UserCmd& command, const PsFields& fields) {
    const int delta[3] = {fields.delta_angles[0], fields.delta_angles[1], fields.delta_angles[2]};
    return withDeltaAngles(command, delta);
}

// The acknowledged fields on top of the base state.
game::PlayerState predictStart(const PsFields& acknowledged, const game::PlayerState* base) {
    game::PlayerState state;
    // base is copied unless it had a movement type other than Normal while the acknowledged
    // pm_type is 0; then the state starts from defaults. The fields the snapshot carries always
    // come from it, and deltaYaw starts at 0.
    if (base && !(base->pmType != game::PmType::Normal && acknowledged.pm_type == 0)) state = *base;
    state.pmType = static_cast<game::PmType>(acknowledged.pm_type);
    state.origin = acknowledged.origin;
    state.velocity = acknowledged.velocity;
    state.bobCycle = acknowledged.bobCycle;
    state.deltaYaw = 0.0f;
    return state;
}

float angleStepDegrees(int32_t now, int32_t before) {
    // The difference is taken in 16-bit angle units and read as signed, so it wraps the short way:
    // now 10 and before 65530 give 16 units, about 0.088 degrees, not almost a full turn.
    const auto units = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(now - before) & 0xFFFF));
    return static_cast<float>(units) * (360.0f / 65536.0f);
}

}  // namespace

game::PlayerState predictPlayer(const game::CollisionWorld& world, const PsFields& acknowledged,
                                const std::vector<net::UserCmd>& commands, const game::PlayerState* base,
                                const WeaponMove* weapon, int entityNumber) {
    game::PlayerState state = predictStart(acknowledged, base);
    // On a turret no command runs, so the acknowledged state stands with zero velocity.
    if (predictOnTurret(acknowledged)) {
        state.velocity = {};
        return state;
    }
    const bool frozen = predictFrozen(acknowledged);
    // Commands at or before the acknowledged time are skipped; each later one runs from the
    // previous command's time, the first from the acknowledged time.
    int previous = acknowledged.commandTime;
    for (const net::UserCmd& command : commands) {
        if (command.serverTime <= acknowledged.commandTime) continue;
        runUsercmd(world, state, predictCommand(command, acknowledged), previous, weapon, entityNumber, frozen);
        previous = command.serverTime;
    }
    return state;
}

void Predictor::reset() {
    // The fade time is saved around the reset.
    const float fade = correctionFadeMs;
    *this = Predictor{};
    correctionFadeMs = fade;
}

const game::PlayerState& Predictor::predict(const game::CollisionWorld& world, const PsFields& acknowledged,
                                            const std::vector<net::UserCmd>& commands, const WeaponMove* weapon,
                                            int64_t nowMs, int entityNumber) {
    const int32_t acked = acknowledged.commandTime;
    // base is the history state of the newest command time not after the acknowledged one; without
    // one it is the last predicted state, or none on the first call.
    auto baseEntry = history.upper_bound(acked);
    const game::PlayerState* base = nullptr;
    if (baseEntry != history.begin()) {
        --baseEntry;
        base = &baseEntry->second;
    } else {
        baseEntry = history.end();
        if (hasLastState) base = &lastState;
    }
    // With no commands, predictPlayer only builds the start state.
    game::PlayerState state = predictPlayer(world, acknowledged, {}, base, weapon, entityNumber);
    // History older than base is erased and base is kept; with no base entry, entries at or after
    // the acknowledged time are never erased.
    if (baseEntry != history.end()) {
        history.erase(history.begin(), baseEntry);
    } else {
        history.erase(history.begin(), history.lower_bound(acked));
    }

    // The previous call's newest command time and origin, to compare with this call's result for
    // the same command.
    const int32_t previousTime = lastPredictedTime;
    const game::Vec3 previousOrigin = lastState.origin;
    const bool hadLastState = hasLastState;
    const bool turret = predictOnTurret(acknowledged);
    const bool frozen = predictFrozen(acknowledged);

    bool matched = false;
    bool ranAny = false;
    int32_t previous = acked;
    for (const net::UserCmd& command : commands) {
        if (command.serverTime <= acked) continue;
        // On a turret, commands are not run but are still recorded, so history and the times
        // advance with an unmoved state.
        if (!turret) {
            runUsercmd(world, state, predictCommand(command, acknowledged), previous, weapon, entityNumber, frozen);
        }
        previous = command.serverTime;
        ranAny = true;
        history.insert_or_assign(command.serverTime, state);
        // This is the command whose result the previous call ended with, now run again from newer
        // acknowledged data; the difference between the two origins is the prediction error.
        if (hadLastState && command.serverTime == previousTime) {
            matched = true;
            const game::Vec3 error{previousOrigin[0] - state.origin[0], previousOrigin[1] - state.origin[1],
                                   previousOrigin[2] - state.origin[2]};
            lastError = std::sqrt(error[0] * error[0] + error[1] * error[1] + error[2] * error[2]);
            // Errors of 0.1 units or less are ignored. The unfaded share of the old offset is kept
            // and the error added: with a 100 ms fade and the last correction 40 ms ago, remaining
            // is 0.6 and offset = 0.6 × old + error, so the drawn origin continues from where it
            // was and slides to the new prediction.
            if (lastError > 0.1f) {
                float remaining = 0.0f;
                if (correctionFadeMs > 0.0f) {
                    remaining = std::max(
                        (correctionFadeMs - static_cast<float>(nowMs - correctionTime)) / correctionFadeMs, 0.0f);
                }
                for (size_t k = 0; k < 3; ++k) correctionOffset[k] = correctionOffset[k] * remaining + error[k];
                correctionTime = nowMs;
            }
        }
    }
    // lastError reports only an error measured in this call.
    if (!matched) lastError = 0.0f;
    while (history.size() > kPredictionHistory) history.erase(history.begin());

    // Without commands, the acknowledged time becomes lastPredictedTime, except when it is older
    // than the last prediction; then the older prediction time is kept.
    if (ranAny) {
        lastPredictedTime = previous;
    } else if (!(hadLastState && acked < previousTime)) {
        lastPredictedTime = acked;
    }
    lastState = state;
    hasLastState = true;
    return lastState;
}

Predictor::Drawn Predictor::drawOrigin(int64_t nowMs) const {
    Drawn drawn;
    drawn.origin = lastState.origin;
    // A fade that is not positive (or NaN) is returned as the factor, and no offset is added.
    if (!(correctionFadeMs > 0.0f)) {
        drawn.factor = correctionFadeMs;
        return drawn;
    }
    // Example: a 100 ms fade, 25 ms after the correction, gives 0.75 of the offset; from 100 ms
    // on, nothing is added.
    drawn.factor = (correctionFadeMs - static_cast<float>(nowMs - correctionTime)) / correctionFadeMs;
    if (!(drawn.factor > 0.0f)) return drawn;
    for (size_t k = 0; k < 3; ++k) drawn.origin[k] += correctionOffset[k] * drawn.factor;
    return drawn;
}

void runPredictionStep(PredictionState& state, net::GameClient& client, game::World& world,
                       game::PlayerWeapon& weapon, const PredictionInput& input) {
    // Before the client is Primed, not even a command is sent.
    if (static_cast<int32_t>(client.state) < static_cast<int32_t>(net::ClientState::Primed)) return;

    // The command carries the weapon's list number: the first n from 1 to 127 whose listed name
    // equals state.weaponName, or 0 when there is no name or it is not listed.
    int weaponNumber = 0;
    if (!state.weaponName.empty()) {
        for (int n = 1; n <= 127; ++n) {
            if (weaponNameFromList(client.configstrings, n) == state.weaponName) {
                weaponNumber = n;
                break;
            }
        }
    }

    const net::ClientSnapshot& newest = client.newest;
    if (newest.valid) {
        const PsFields fields = readPs(newest.playerState);
        // A change of the server's delta angles turns the local view by the same amount; the
        // command carries the view less the delta angles, and the pitch is kept within ±89
        // degrees.
        state.viewYaw += angleStepDegrees(fields.delta_angles[1], state.deltaAngles[1]);
        state.viewPitch += angleStepDegrees(fields.delta_angles[0], state.deltaAngles[0]);
        state.viewPitch = std::clamp(state.viewPitch, -89.0f, 89.0f);
        state.deltaAngles = fields.delta_angles;
    }

    const int64_t now = input.nowMs;
    const net::UserCmd command = lessDeltaAngles(makeUserCmd(client.commandTime(now), input.buttons, input.forward,
                                                              input.right, state.viewPitch, state.viewYaw, weaponNumber),
                                                  state.deltaAngles);
    // Sent every frame, even without a valid snapshot.
    client.sendCommand(command, now);

    if (!newest.valid) return;
    const PsFields fields = readPs(newest.playerState);
    const WeaponMove weaponMove = weaponMoveOf(weapon);
    // A different client or gamestate drops all prediction state; view angles, selection and
    // weapon name are kept.
    if (state.client != &client || state.gamestateCount != client.gamestateCount) {
        state.client = &client;
        state.gamestateCount = client.gamestateCount;
        state.predictor.reset();
        state.weapon.clear();
        state.turret.clear();
        state.reconciledMessage = -1;
    }
    const bool following = RemoteView::following(newest);
    // The weapon is reconciled once per snapshot message, only when the world has a player and the
    // client is not following. reconciledMessage is set while following too, so that snapshot is
    // not reconciled later.
    if (newest.messageNum != state.reconciledMessage && world.player) {
        state.reconciledMessage = newest.messageNum;
        if (!following) {
            game::Inventory& inventory = world.inventory(*world.player);
            state.weapon.snapshot(fields, weaponNameFromList(client.configstrings, fields.weapon), weapon,
                                  inventory.clip, inventory.stock);
        }
    }
    state.drawTime = now;
    const std::vector<net::UserCmd> commands =
        following ? std::vector<net::UserCmd>{} : client.commandsAfter(fields.commandTime);
    state.localPlayer = state.predictor.predict(world.collision, fields, commands, &weaponMove, now,
                                                world.player ? world.player->number : -1);
    // During the intermission the view angles are taken from the snapshot.
    if (fields.pm_type == kPmIntermission) {
        state.viewPitch = fields.viewangles[0];
        state.viewYaw = fields.viewangles[1];
    }
}

int runPredictedWeapon(PredictionState& state, const net::GameClient& client, game::World& world,
                       game::PlayerWeapon& weapon, bool riding) {
    const net::UserCmd* command = client.lastCommand();
    // Without a player or a sent command: no turret prediction and 0 shots.
    if (!world.player || !command) return 0;
    // The turret is predicted on every call, riding or not, from the attack button of the last
    // command.
    RemoteView::predictTurret(world, state.turret, command->serverTime, (static_cast<uint32_t>(command->buttons) & game::kButtonAttack) != 0,
                              client.newest.valid ? &client.newest : nullptr);
    // Riding only idles the weapon: time still advances, and new shots from server events are
    // still reported.
    if (riding) return state.weapon.idle(command->serverTime).first;
    const auto buttons = static_cast<uint32_t>(command->buttons);
    // clientWeaponInput gets this command's buttons and those of the command the weapon ran
    // before; the latter are updated right after.
    const game::PlayerWeapon::Input input = clientWeaponInput(buttons, state.weaponButtons, state.weaponName, state.localPlayer,
                                                              command->forwardMove, command->rightMove);
    state.weaponButtons = buttons;
    game::Inventory& inventory = world.inventory(*world.player);
    return state.weapon.command(command->serverTime, input, weapon, inventory.clip, inventory.stock).first;
}

}  // namespace tlm::netgame
