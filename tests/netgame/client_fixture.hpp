#pragma once

// A multiplayer match over a closed room with a server game bound to it, weapon files for an
// automatic and a bolt-action weapon, and players that the test connects, places and sets
// playing by hand.

#include "game/mp/clients.hpp"
#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/level_fixture.hpp"
#include "game/world/world.hpp"
#include "netgame/usercmd_move.hpp"
#include "netgame/world_game.hpp"
#include "script/value.hpp"
#include "support/mp_game_folder.hpp"
#include "support/weapon_writer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tlm::test {

class ClientFixture : public LevelFixture {
protected:
    void SetUp() override {
        folder.add("weapons/mp/smg_mp",
                   weaponFile({{"weaponClass", "smg"}, {"clipSize", "30"}, {"startAmmo", "120"}, {"fireTime", "0.03"},
                               {"raiseTime", "0"}, {"dropTime", "0"}, {"reloadTime", "0.02"},
                               {"clipName", "smg_clip"}, {"ammoName", "smg_ammo"}, {"damage", "10"},
                               {"hipSpreadStandMin", "2"}, {"hipSpreadMax", "8"}, {"hipSpreadFireAdd", "0.1"},
                               {"aimDownSight", "1"}, {"moveSpeedScale", "1"}, {"meleeDamage", "40"},
                               {"meleeTime", "0.3"}, {"meleeDelay", "0.05"}}));
        folder.add("weapons/mp/rifle_mp",
                   weaponFile({{"weaponClass", "rifle"}, {"clipSize", "5"}, {"startAmmo", "20"}, {"fireTime", "0.3"},
                               {"raiseTime", "0"}, {"dropTime", "0"}, {"clipName", "rifle_clip"},
                               {"ammoName", "rifle_ammo"}, {"boltAction", "1"}, {"rechamberTime", "0.5"}}));
        MapBuilder map;
        map.room({-512, -512, 0}, {512, 512, 256}, 16);
        load(map, {{{"classname", "worldspawn"}}, {{"classname", "info_player_start"}, {"origin", "0 0 0"}}}, true);
        addMpScripts(folder);
        world->cvars["sv_maxclients"] = "4";
        game::mpStart(*world, kMpGametype);
        gameOf = std::make_unique<netgame::WorldGame>(world.get(), "m", "tiny", 5, 8);
        gameOf->serverCommandHook = [this](int32_t slot, const std::string& text) { sent.emplace_back(slot, text); };
    }

    // Connects and begins the slot and puts its player at the origin, playing at health 100,
    // with the weapons (clip full, 60 rounds in stock) and the first of them as "$weapon".
    game::Entity& join(int32_t slot, const std::string& name, const game::Vec3& origin,
                       const std::vector<std::string>& weapons = {}) {
        EXPECT_TRUE(gameOf->clientConnect(slot, "\\name\\" + name));
        gameOf->clientBegin(slot);
        game::Entity& player = *game::mpClientEntity(*world, gameOf->clientNumber(slot));
        player.object->set("origin", origin);
        player.object->set("sessionstate", "playing");
        player.object->set("health", int32_t{100});
        ++mpClient(slot).spawnCount;
        game::Inventory& inventory = world->inventory(player);
        for (const std::string& weapon : weapons) {
            inventory.owned.insert(weapon);
            const std::string base = weapon.substr(0, weapon.find('_'));
            inventory.clip[base + "_clip"] = weapon == "smg_mp" ? 30 : 5;
            inventory.stock[base + "_ammo"] = 60;
        }
        if (!weapons.empty()) player.object->set("$weapon", weapons.front());
        return player;
    }

    game::MpClient& mpClient(int32_t slot) {
        return world->mpState->clients.at(static_cast<size_t>(gameOf->clientNumber(slot)));
    }
    game::Entity& playerOf(int32_t slot) { return *game::mpClientEntity(*world, gameOf->clientNumber(slot)); }
    netgame::WorldGame::Move& moveOf(int32_t slot) { return gameOf->moves.at(slot); }

    // A command at server time + `ahead` ms.
    net::UserCmd command(int32_t ahead, unsigned buttons = 0, float forward = 0.0f, float yaw = 0.0f,
                         int weapon = 0) {
        return netgame::makeUserCmd(gameOf->serverTime() + ahead, buttons, forward, 0.0f, 0.0f, yaw, weapon);
    }

    // The origin the entity shows.
    game::Vec3 originOf(int32_t slot) { return playerOf(slot).object->get("origin").asVector(); }

    std::unique_ptr<netgame::WorldGame> gameOf;
    std::vector<std::pair<int32_t, std::string>> sent;
};

}  // namespace tlm::test
