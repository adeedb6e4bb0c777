#pragma once

// A network client that predicts: the game client, its world of the demo map, its weapon and
// the prediction state, stepped one client frame at a time on a clock the test gives.

#include "fs/vfs.hpp"
#include "game/bots/nav_setup.hpp"
#include "game/combat/local_weapon_hooks.hpp"
#include "game/mp/remote_mirror.hpp"
#include "game/weapons/inventory.hpp"
#include "game/weapons/weapon_cache.hpp"
#include "game/world/world.hpp"
#include "net/game_client.hpp"
#include "netgame/configstrings.hpp"
#include "netgame/net_weapon.hpp"
#include "netgame/network_step.hpp"
#include "netgame/prediction.hpp"
#include "support/demo_game.hpp"

#include <memory>
#include <string>

namespace tlm::test {

class PredictingClient {
public:
    explicit PredictingClient(const fs::Vfs& vfs)
        : mirror(std::make_unique<game::World>(vfs, kDemoMap, true, nullptr)) {
        game::mpStartRemote(*mirror);
        // Bound as the client program binds its weapon.
        game::bindLocalWeapon(weapon, mirror);
    }
    // The weapon's hooks refer to `mirror`.
    PredictingClient(const PredictingClient&) = delete;
    PredictingClient& operator=(const PredictingClient&) = delete;

    // The game client's poll and the network step, which applies the newest snapshot with
    // the ammunition the client used and the server has not acknowledged; then the weapon
    // the client shows.
    void poll(int64_t now) {
        client.poll(now, 0);
        network.prediction = &state;
        netgame::networkStep(client, *mirror, network, now, double(client.commandTime(now)) - 100.0, 0,
                             [this](const std::string& name, const std::string& value) { mirror->cvars[name] = value; });
        client.receivedCommands.clear();
        const net::ClientSnapshot& s = client.newest;
        if (!s.valid || s.messageNum == selectedMessage_ || !mirror->player) return;
        selectedMessage_ = s.messageNum;
        const netgame::PsFields fields = acknowledged();
        state.selection.snapshot(fields.pm_type, client.gamestateCount,
                                 netgame::weaponNameFromList(client.configstrings, fields.weapon), inventory().owned,
                                 state.weaponName);
    }

    // The prediction step and the predicted weapon of one client frame.
    void step(int64_t now, float forward, float right, uint32_t buttons) {
        // The client runs movement with the same mantle animations as the server.
        netgame::setMantleAnims(game::mpMantleAnims(*mirror));
        netgame::PredictionInput input;
        input.nowMs = now;
        input.forward = forward;
        input.right = right;
        input.buttons = buttons;
        netgame::runPredictionStep(state, client, *mirror, weapon, input);
        shotsShown += netgame::runPredictedWeapon(state, client, *mirror, weapon, false);
    }

    netgame::PsFields acknowledged() const { return netgame::readPs(client.newest.playerState); }

    // Playing, with the chosen weapon raised on both sides.
    bool ready() const {
        const netgame::PsFields fields = acknowledged();
        return client.newest.valid && fields.pm_type == 0 && fields.weapon != 0 && !state.weaponName.empty() &&
               weapon.weaponName == state.weaponName && weapon.state == game::PlayerWeapon::State::Idle &&
               fields.weaponstate == 0;
    }

    game::Inventory& inventory() { return mirror->inventory(*mirror->player); }

    net::GameClient client;
    std::unique_ptr<game::World> mirror;
    game::PlayerWeapon weapon;
    netgame::PredictionState state;
    netgame::NetworkStepState network;
    int shotsShown = 0;

private:
    int32_t selectedMessage_ = -1;
};

}  // namespace tlm::test
