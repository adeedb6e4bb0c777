// A map turret in a network match, end to end in one process: a client takes the turret with
// its use button through its commands and holds attack for a second; the server's snapshots
// carry the shots with the user's number, the stop sound and the view lock; a second client's
// mirror world shows each shot once; the user's disconnect frees the turret.

#include "netgame/remote_view.hpp"
#include "netgame/world_game.hpp"

#include "game/move/buttons.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/mp/remote_mirror.hpp"
#include "game/turrets/mp_turret.hpp"
#include "game/world/level_fixture.hpp"
#include "netgame/records.hpp"
#include "netgame/snapshot_fields.hpp"
#include "netgame/usercmd_move.hpp"
#include "support/model_files.hpp"
#include "support/mp_game_folder.hpp"
#include "support/player_anim_files.hpp"
#include "support/weapon_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace turret_e2e_test {

namespace netgame = tlm::netgame;
namespace snap = tlm::netgame::snap;
using tlm::game::Vec3;

// The turret "mg42" (fire time 0.1 s) at (60, 0, 0) facing +x in a closed room; the server
// game of the match, and a mirror world of the same map for the watching client.
class TurretEndToEnd : public tlm::test::LevelFixture {
protected:
    void SetUp() override {
        tlm::test::addPlayerAnimFiles(folder);
        tlm::test::addTestModel(folder, "mg",
                                {{"tag_origin"},
                                 {"tag_aim", 0, {0, 0, 20}},
                                 {"tag_aim_animated", 1, {0, 0, 0}},
                                 {"tag_player", 2, {-30, 0, 20}},
                                 {"tag_flash", 2, {40, 0, 0}}});
        folder.add("weapons/mp/mg42", tlm::test::weaponFile({{"weaponType", "bullet"},
                                                             {"weaponClass", "turret"},
                                                             {"fireTime", "0.1"},
                                                             {"fireSound", "mg_fire"},
                                                             {"loopFireSound", "mg_loop"},
                                                             {"stopFireSound", "mg_stop"},
                                                             {"rightArc", "45"},
                                                             {"leftArc", "45"},
                                                             {"topArc", "10"},
                                                             {"bottomArc", "20"},
                                                             {"maxRange", "1000"}}));
        tlm::test::MapBuilder map;
        map.room({-512, -512, 0}, {512, 512, 256}, 16);
        load(map,
             {{{"classname", "worldspawn"}},
              {{"classname", "info_player_start"}, {"origin", "0 0 0"}},
              {{"classname", "misc_turret"},
               {"model", "xmodel/mg"},
               {"origin", "60 0 0"},
               {"angles", "0 0 0"},
               {"weaponinfo", "mg42"}}},
             true);
        tlm::test::addMpScripts(folder);
        world->cvars["sv_maxclients"] = "4";
        tlm::game::mpStart(*world, tlm::test::kMpGametype);
        game = std::make_unique<netgame::WorldGame>(world.get(), "m", "tiny", 5, 8);
        gun = first("misc_turret");
        ASSERT_NE(gun, nullptr);
        ASSERT_NE(gun->turret, nullptr);
        world->vm.notifyHook = [this](const tlm::script::ObjectPtr& o, const std::string& event,
                                      const std::vector<tlm::script::Value>&) {
            if (o == gun->object) gunNotes.push_back(event);
        };

        mirror = std::make_unique<tlm::game::World>(folder.vfs(), "m", true, nullptr);
        mirror->hooks.print = [](const std::string&) {};
        tlm::game::mpStartRemote(*mirror);
    }

    // Connects, begins and places the slot's player, playing at health 100, looking along +x.
    tlm::game::Entity& join(int32_t slot, const std::string& name, const Vec3& origin) {
        EXPECT_TRUE(game->clientConnect(slot, "\\name\\" + name));
        game->clientBegin(slot);
        tlm::game::Entity& player = *tlm::game::mpClientEntity(*world, game->clientNumber(slot));
        player.object->set("origin", origin);
        player.object->set("sessionstate", "playing");
        player.object->set("health", int32_t{100});
        return player;
    }

    // One server frame: each playing client sends a command with its buttons, the world runs,
    // and the watcher's mirror takes the watcher's snapshot.
    void frame(unsigned userButtons) {
        game->clientThink(kUser, netgame::makeUserCmd(game->serverTime() + 50, userButtons, 0, 0, 0, 0, 0));
        game->clientThink(kWatcher, netgame::makeUserCmd(game->serverTime() + 50, 0, 0, 0, 0, 0, 0));
        game->runFrame(50);
        watch();
    }

    void watch() {
        const tlm::net::SnapshotView view = game->snapshot(kWatcher);
        tlm::net::ClientSnapshot s;
        s.valid = true;
        s.messageNum = ++message;
        s.serverTime = game->serverTime();
        s.playerState = view.playerState;
        for (const auto& [number, record] : view.entities) s.entities[number] = *record;
        for (const auto& [number, record] : view.clients) s.clients[number] = *record;
        std::map<int, std::string> cs;
        for (const auto& [index, text] : game->configstrings()) cs[index] = text;
        remote.apply(*mirror, s, cs, game->clientNumber(kWatcher), mirror->levelTime, nullptr);
        remote.turretEvents(*mirror, s, cs, nullptr);
        mirror->levelTime += 50;
    }

    // Shots the mirror's copy of the gun made.
    int32_t shotsOnTheMirror() const {
        for (const auto& e : mirror->entities)
            if (e->turret && e->mapEntityIndex == gun->mapEntityIndex) return e->turret->fireCount;
        return -1;
    }

    static constexpr int32_t kUser = 1;
    static constexpr int32_t kWatcher = 2;
    std::unique_ptr<netgame::WorldGame> game;
    tlm::game::Entity* gun = nullptr;
    std::vector<std::string> gunNotes;
    std::unique_ptr<tlm::game::World> mirror;
    netgame::RemoteView remote;
    int32_t message = 0;
    std::vector<int32_t> stopSounds;  // sound numbers of the stop events
};

TEST_F(TurretEndToEnd, AClientTakesTheTurretFiresASecondAndFreesItWhenItLeaves) {
    join(0, "host", {-300, -300, 0});
    tlm::game::Entity& user = join(kUser, "gunner", {20, 0, 0});
    join(kWatcher, "watcher", {-200, 100, 0});
    const int32_t mp = game->clientNumber(kUser);

    // The use search finds the gun in front of the user; the next press takes it.
    frame(0);
    frame(0);
    frame(tlm::game::kButtonUseReload);
    ASSERT_TRUE(tlm::game::mpClientOnTurret(*world, mp)) << "the use press took the turret";
    EXPECT_TRUE(gun->turret->inUse);
    EXPECT_EQ(gun->turret->owner, user.object);
    const snap::PsOffsets& ps = snap::psOffsets();
    const int32_t wire = game->wireNumber(*gun);
    {
        const tlm::net::SnapshotView view = game->snapshot(kUser);
        EXPECT_EQ(snap::readWord(view.playerState, ps.viewLockEntity), wire);
        EXPECT_NE(snap::readWord(view.playerState, ps.eFlags) & netgame::kEfTurret, 0);
    }

    // A second of attack: ten shots at 0.1 s; the ring carries each with the user's number.
    std::vector<int32_t> shotParms;
    int32_t lastSequence = -1;
    const snap::EntityOffsets& at = snap::entityOffsets();
    auto readRing = [&] {
        const tlm::net::SnapshotView view = game->snapshot(kWatcher);
        const auto found = std::find_if(view.entities.begin(), view.entities.end(),
                                        [wire](const auto& entry) { return entry.first == wire; });
        ASSERT_NE(found, view.entities.end());
        const std::vector<uint8_t>& record = *found->second;
        const int32_t sequence = snap::readWord(record, at.eventSequence);
        if (lastSequence >= 0) {
            for (int32_t s = lastSequence; s != sequence; s = (s + 1) & 0xFF) {
                const int32_t k = s & 3;
                const int32_t event = snap::readWord(record, at.events + 4 * k) & 0xFF;
                const int32_t parm = snap::readWord(record, at.eventParms + 4 * k) & 0xFF;
                if (event == 175) shotParms.push_back(parm);
                if (event == 179) stopSounds.push_back(parm);
            }
        }
        lastSequence = sequence;
    };
    readRing();
    const int32_t shotsBefore = gun->turret->fireCount;
    for (int i = 0; i < 20; ++i) {
        frame(tlm::game::kButtonAttack);
        readRing();
    }
    const int32_t shots = gun->turret->fireCount - shotsBefore;
    EXPECT_GE(shots, 9);
    EXPECT_LE(shots, 11);
    EXPECT_EQ(static_cast<int32_t>(shotParms.size()), shots);
    for (int32_t parm : shotParms) EXPECT_EQ(parm, user.number & 0xFF);
    EXPECT_EQ(shotsOnTheMirror(), shots) << "each shot shown once";

    // Letting go of attack stops the loop with the stop sound once the fire sound's hold ends.
    for (int i = 0; i < 20 && stopSounds.empty(); ++i) {
        frame(0);
        readRing();
    }
    ASSERT_EQ(stopSounds.size(), 1u);
    EXPECT_EQ(game->sounds.names.at(size_t(stopSounds[0] - 1)), "mg_stop");
    EXPECT_EQ(shotsOnTheMirror(), shots) << "no shot after the release of attack";

    gunNotes.clear();
    game->clientDisconnect(kUser);
    EXPECT_FALSE(gun->turret->inUse);
    EXPECT_NE(std::find(gunNotes.begin(), gunNotes.end(), "turret_deactivate"), gunNotes.end());
    EXPECT_NE(std::find(gunNotes.begin(), gunNotes.end(), "turretownerchange"), gunNotes.end());
}

}  // namespace turret_e2e_test
