#pragma once

// A network client that predicts: the game client, its world of the demo map, its weapon and
// the prediction state, stepped one client frame at a time on a clock the test gives.

#include "fs/vfs.hpp"
#include "game/bots/nav_setup.hpp"
#include "game/mp/remote_mirror.hpp"
#include "game/weapons/inventory.hpp"
#include "game/world/world.hpp"
#include "net/game_client.hpp"
#include "net/tokenizer.hpp"
#include "netgame/configstrings.hpp"
#include "netgame/prediction.hpp"
#include "netgame/weapon_ammo.hpp"
#include "support/demo_game.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tlm::test {

class PredictingClient {
public:
    explicit PredictingClient(const fs::Vfs& vfs)
        : mirror(std::make_unique<game::World>(vfs, kDemoMap, true, nullptr)) {
        game::mpStartRemote(*mirror);
        netgame::bindClientWeapon(*mirror, weapon);
    }

    // The game client's poll, the server's commands and the snapshot's inventory.
    void poll(int64_t now) {
        client.poll(now, 0);
        for (const std::string& text : client.receivedCommands) {
            state.selection.serverCommand(net::tokenize(text), client.configstrings, state.weaponName);
        }
        client.receivedCommands.clear();
        mirrorInventory();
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
    int shotsShown = 0;

private:
    static int32_t word(const std::vector<uint8_t>& ps, size_t offset) {
        int32_t value = 0;
        if (offset + 4 <= ps.size()) std::memcpy(&value, ps.data() + offset, 4);
        return value;
    }

    // The snapshot's inventory and ammunition less the client's own unacknowledged use, once
    // per snapshot; and the weapon the client shows.
    void mirrorInventory() {
        const net::ClientSnapshot& s = client.newest;
        if (!s.valid || s.messageNum == mirroredMessage_ || !mirror->player) return;
        mirroredMessage_ = s.messageNum;
        const netgame::PsFields fields = acknowledged();
        game::Inventory& held = inventory();
        held.owned.clear();
        const std::vector<std::string> names = netgame::weaponList(client.configstrings);
        netgame::PredictedAmmo::Counters counts;
        for (size_t i = 0; i < 64; ++i) {
            if (((static_cast<uint32_t>(word(s.playerState, 1348 + 4 * (i / 32))) >> (i % 32)) & 1u) == 0) continue;
            const std::string name = netgame::weaponNameFromList(client.configstrings, static_cast<int>(i));
            if (name.empty()) continue;
            held.owned.insert(name);
            const int stock = netgame::weaponAmmoSlot(*mirror, names, name, false);
            if (stock >= 0 && stock < 64) {
                counts.stock[netgame::weaponAmmoName(*mirror, name, false)] = word(s.playerState, 324 + 4 * size_t(stock));
            }
            const int clip = netgame::weaponAmmoSlot(*mirror, names, name, true);
            if (clip >= 0 && clip < 64) {
                counts.clip[netgame::weaponAmmoName(*mirror, name, true)] = word(s.playerState, 836 + 4 * size_t(clip));
            }
        }
        state.weapon.ammo.adjust(fields.commandTime, counts);
        held.clip = counts.clip;
        held.stock = counts.stock;
        state.selection.snapshot(fields.pm_type, client.gamestateCount,
                                 netgame::weaponNameFromList(client.configstrings, fields.weapon), held.owned,
                                 state.weaponName);
    }

    int32_t mirroredMessage_ = -1;
};

}  // namespace tlm::test
