/*
 * A test base for the local player's frame: it writes two maps of the same floored room, one whose
 * start faces yaw 90, three weapon files and a level script for each map into a game folder, then
 * mounts the folder into a client app marked as running. Tests call makeWorld to create a world
 * and finish loading the level with its console output thrown away, then step the local player
 * with frame, which sets the loop's dt and runs runLocalPlayer. world() dereferences the app's
 * world without a check, so it must only be called after makeWorld.
 */
#pragma once

// A single-player box for the local player's frame: a floored room, a player spawn (in
// "box_north" facing north), two rifles (one the other's alternate) and a pistol in a mounted game folder.

#include "client/app/main_loop.hpp"
#include "client/play/create_world.hpp"
#include "client/play/level_load.hpp"
#include "client/state/client_app.hpp"
#include "game/world/world.hpp"
#include "support/client/client_rig.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"
#include "support/weapon_writer.hpp"

#include <gtest/gtest.h>

#include <cstdio>

namespace tlm::test {

class PlayerBox : public ::testing::Test {
protected:
    PlayerBox() {
        const std::vector<MapEntity> entities{{{"classname", "worldspawn"}},
                                              {{"classname", "info_player_start"}, {"origin", "0 0 0"}}};
        // The room spans −512 to 512 on x and y and 0 to 256 on z, so the start at the origin
        // stands on its floor.
        folder.addMap("box", MapBuilder().room({-512, -512, 0}, {512, 512, 256}, 16).entities(entityText(entities)).build());
        folder.addLevelScript("box", "main()\n{\n}\n");
        // The same room, its start facing north.
        const std::vector<MapEntity> north{
            {{"classname", "worldspawn"}}, {{"classname", "info_player_start"}, {"origin", "0 0 0"}, {"angles", "0 90 0"}}};
        folder.addMap("box_north", MapBuilder().room({-512, -512, 0}, {512, 512, 256}, 16).entities(entityText(north)).build());
        folder.addLevelScript("box_north", "main()\n{\n}\n");
        // The rifle and rifle_gl each name the other as altWeapon; the pistol sits in the primaryb
        // slot with its own ammo and clip names.
        const WeaponKeys rifle{{"weaponSlot", "primary"}, {"ammoName", "rifleammo"}, {"clipName", "rifleclip"},
                               {"clipSize", "5"}, {"maxAmmo", "50"}, {"altWeapon", "rifle_gl"},
                               {"hipSpreadFireAdd", "0.2"}, {"hipSpreadMax", "10"}, {"hipSpreadStandMin", "2"},
                               {"viewKickMinPitch", "1"}, {"viewKickMaxPitch", "2"}, {"fireTime", "0.1"}};
        folder.add("weapons/sp/rifle", weaponFile(rifle));
        folder.add("weapons/sp/rifle_gl", weaponFile({{"weaponSlot", "primary"}, {"altWeapon", "rifle"}}));
        folder.add("weapons/sp/pistol", weaponFile({{"weaponSlot", "primaryb"}, {"ammoName", "pa"}, {"clipName", "pc"}}));
        mountClient(app, folder.path());
        app.loop.running = true;
    }

    // The world is created and the level load is finished back to back, with their output captured
    // and thrown away; calling it again replaces the previous world.
    void makeWorld(const char* map = "box") {
        testing::internal::CaptureStdout();
        app.world.world = client::createWorld(app, map, nullptr);
        client::finishLevelLoad(app);
        std::fflush(stdout);
        testing::internal::GetCapturedStdout();
    }

    game::World& world() { return *app.world.world; }

    // One local player frame of `seconds`, both halves.
    void frame(float seconds) {
        app.loop.timing.dt = seconds;
        client::runLocalPlayer(app);
    }

    GameFolder folder;
    client::ClientApp app;
};

}  // namespace tlm::test
