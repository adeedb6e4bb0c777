/*
 * Runs one frame of the network client after its game client was polled, and only while primed or
 * active. It takes the server's "a" weapon commands out of the queue for weapon prediction and
 * syncs the server's settings. Between two snapshots it places the other players, the follow view
 * and the killcam view. With a valid newest snapshot it applies damage feedback, a steadied clock
 * offset and the snapshot itself, then the trajectory, missile, turret, player and follow events.
 * NetworkStepState carries the applied settings, the clock offset and the produced views from one
 * call to the next.
 */
#include "netgame/network_step.hpp"

#include "game/mp/remote_mirror.hpp"
#include "game/world/world.hpp"
#include "net/game_client.hpp"
#include "net/tokenizer.hpp"
#include "netgame/prediction.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

namespace tlm::netgame {

namespace {

// The kept clock offset moves only when it is off by more than this.
constexpr int64_t kNsOffsetSlackMs = 16;
// The other players move on past the newest snapshot by at most this.
constexpr double kNsExtrapolateMs = 30.0;

void nsSyncSettings(const net::GameClient& client, const game::World& world, NetworkStepState& state,
                    const SettingWriter& writeSetting, const SettingOwner& ownsSetting) {
    // A setting is written when its value differs from the last one applied, or when the world no
    // longer has a setting by that name. The applied value is recorded even without a writer.
    for (const auto& [name, value] : RemoteView::syncedDvars(client.configstrings, ownsSetting)) {
        const auto applied = state.appliedSettings.find(name);
        const bool changed = applied == state.appliedSettings.end() || applied->second != value;
        if (!changed && world.cvars.find(std::string_view(name)) != world.cvars.end()) continue;
        if (writeSetting) writeSetting(name, value);
        state.appliedSettings[name] = value;
    }
}

}  // namespace

void networkStep(net::GameClient& client, game::World& world, NetworkStepState& state, int64_t now,
                 double renderTime, int64_t worldViewTime, const SettingWriter& writeSetting,
                 const SettingOwner& ownsSetting) {
    if (client.state != net::ClientState::Primed && client.state != net::ClientState::Active) return;
    const int ownClient = client.clientNum;

    // Reliable server commands are the client program's, but for "a", the weapon the server
    // chose, which goes to the prediction's weapon selection and leaves the queue.
    if (state.prediction) {
        PredictionState& prediction = *state.prediction;
        std::vector<std::string>& received = client.receivedCommands;
        // Erase-remove keeps the other commands in their order for the client program.
        received.erase(std::remove_if(received.begin(), received.end(),
                                      [&](const std::string& text) {
                                          const std::vector<std::string> words = net::tokenize(text);
                                          if (words.empty() || words[0] != "a") return false;
                                          prediction.selection.serverCommand(words, client.configstrings,
                                                                             prediction.weaponName);
                                          return true;
                                      }),
                       received.end());
    }

    nsSyncSettings(client, world, state, writeSetting, ownsSetting);

    const net::ClientSnapshot* from = nullptr;
    const net::ClientSnapshot* to = nullptr;
    float fraction = 0.0f;
    // Both views are cleared each step, so neither outlives the time spent between two snapshots.
    state.following = false;
    state.killcamView = game::MpKillcamView{};
    const bool between = client.interpolation(renderTime, &from, &to, &fraction);
    if (between) {
        std::vector<game::RemotePlayer> players =
            state.view.players(*from, *to, fraction, ownClient, client.configstrings);
        const net::ClientSnapshot& newest = client.newest;
        // Moves players ahead only once render time passes the newest snapshot, and never while
        // following. The reach is capped at 30 ms: at render time 1045 with the newest at 1000,
        // they move by 30.
        if (newest.valid && renderTime > double(newest.serverTime) && !RemoteView::following(*to)) {
            RemoteView::extrapolate(players, float(std::min(renderTime - double(newest.serverTime), kNsExtrapolateMs)));
        }
        game::mpSetRemotePlayers(world, players);
        float origin[3] = {};
        float angles[3] = {};
        state.following = RemoteView::followView(*from, *to, fraction, origin, angles);
        if (state.following) {
            std::copy(origin, origin + 3, state.followOrigin.begin());
            std::copy(angles, angles + 3, state.followAngles.begin());
        }
        state.killcamView = state.view.killcamView(*from, *to, fraction, client.configstrings, worldViewTime);
    }

    if (!client.newest.valid) return;
    // The lowest double as start time selects every stored snapshot.
    state.view.damageFeedback(world, client.snapshotsFrom(std::numeric_limits<double>::lowest()));

    const int64_t offset = worldViewTime - int64_t(client.commandTime(now));
    // Hysteresis on the offset: with 100 kept, a new 110 leaves it, while 120 replaces it. The
    // first step always sets it.
    if (!state.clockOffset || std::llabs(offset - *state.clockOffset) > kNsOffsetSlackMs) state.clockOffset = offset;
    // The snapshot's server time plus the kept offset gives its time on the world's clock.
    state.view.apply(world, client.newest, client.configstrings, ownClient,
                     int64_t(client.newest.serverTime) + *state.clockOffset,
                     state.prediction ? &state.prediction->weapon.ammo : nullptr);

    if (between) {
        // Trajectories are placed a delay behind command time, based on the snapshot interval,
        // using the snapshots from that time on.
        const int placeTime = client.commandTime(now) - RemoteView::trajectoryDelayMs(client.snapshotIntervalMs());
        const std::vector<const net::ClientSnapshot*> stored = client.snapshotsFrom(double(placeTime));
        state.view.placeTrajectories(world, stored, placeTime);
        state.view.missileEvents(world, stored);
    }
    if (between) state.view.turretEvents(world, *to, client.configstrings, state.prediction ? &state.prediction->turret : nullptr);
    state.view.playerEvents(world, client.newest, client.configstrings, ownClient);
    state.view.followEvents(world, client.newest, client.configstrings, worldViewTime);
}

}  // namespace tlm::netgame
