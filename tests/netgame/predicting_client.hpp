#pragma once

// A network client that predicts: the game client, its world of the demo map, its weapon and
// the prediction state, stepped one client frame at a time on a clock the test gives.

#include "fs/vfs.hpp"
#include "game/bots/nav_setup.hpp"
#include "game/combat/offhand.hpp"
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
#include "util/ascii.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tlm::test {

class PredictingClient {
public:
    explicit PredictingClient(const fs::Vfs& vfs)
        : mirror(std::make_unique<game::World>(vfs, kDemoMap, true, nullptr)) {
        game::mpStartRemote(*mirror);
        bindWeapon();
    }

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
    // Binds the weapon to the mirror's local player as the server binds a player's:
    // definitions, offhand, binoculars and the inventory's ammunition.
    void bindWeapon() {
        game::World* w = mirror.get();
        // The local player's inventory when it owns the weapon (any letter case).
        const auto owning = [w](std::string_view name) -> game::Inventory* {
            if (!w->player) return nullptr;
            game::Inventory& inventory = w->inventory(*w->player);
            return inventory.owned.count(util::asciiLower(name)) ? &inventory : nullptr;
        };
        weapon.definitionOf = [w](std::string_view name) { return game::weapon(*w, name); };
        weapon.offhandFor = [w](std::string_view offhandClass) {
            return w->player ? game::clientOffhandFor(*w, *w->player, offhandClass) : std::string();
        };
        weapon.binocularDefinition = [w]() { return game::binocularWeapon(*w); };
        weapon.ammoOf = [w, owning](std::string_view name) -> std::optional<game::PlayerWeapon::Ammo> {
            game::Inventory* inventory = owning(name);
            if (!inventory) return std::nullopt;
            const std::string weaponName(name);
            return game::PlayerWeapon::Ammo{inventory->clip[netgame::defField(*w, weaponName, "clipname")],
                                            inventory->stock[netgame::defField(*w, weaponName, "ammoname")]};
        };
        weapon.storeAmmo = [w, owning](std::string_view name, int32_t clip, int32_t stock) {
            game::Inventory* inventory = owning(name);
            if (!inventory) return;
            const std::string weaponName(name);
            inventory->clip[netgame::defField(*w, weaponName, "clipname")] = clip;
            inventory->stock[netgame::defField(*w, weaponName, "ammoname")] = stock;
        };
    }

    int32_t selectedMessage_ = -1;
};

}  // namespace tlm::test
