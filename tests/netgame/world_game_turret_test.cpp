// Turrets on the server side of a network game: the shot and stop-sound events of each
// turret, and what the snapshots say of a turret and of the client that mans it.

#include "netgame/world_game.hpp"

#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/turrets/mp_turret.hpp"
#include "game/world/level_fixture.hpp"
#include "netgame/records.hpp"
#include "netgame/snapshot_fields.hpp"
#include "support/mp_game_folder.hpp"
#include "support/weapon_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

namespace world_game_turret_test {

using tlm::netgame::WorldGame;
namespace snap = tlm::netgame::snap;
using Ring = std::array<int32_t, 4>;

// A match with the map turret "mg42" and a server game bound to it.
class WorldGameTurretTest : public tlm::test::LevelFixture {
protected:
    // The weapon file goes into the folder before load() and the MP scripts before mpStart, and
    // sv_maxclients is set before mpStart; the WorldGame is built only after the match has
    // started. Both ASSERTs stop the test here if load() made no turret entity or left it without
    // turret state, since every test reaches the turret through gun->turret.
    void SetUp() override {
        folder.add("weapons/mp/mg42", tlm::test::weaponFile({{"weaponClass", "turret"},
                                                             {"loopFireSound", "mg_loop"},
                                                             {"stopFireSound", "mg_stop"},
                                                             {"rightArc", "45"},
                                                             {"leftArc", "45"}}));
        load({{{"classname", "info_player_start"}, {"origin", "0 0 16"}},
              {{"classname", "misc_turret"},
               {"model", "xmodel/mg"},
               {"origin", "50 0 0"},
               {"angles", "0 0 0"},
               {"weaponinfo", "mg42"}}},
             true);
        tlm::test::addMpScripts(folder);
        world->cvars["sv_maxclients"] = "4";
        tlm::game::mpStart(*world, tlm::test::kMpGametype);
        game = std::make_unique<WorldGame>(world.get(), "m", "tiny", 5, 8);
        gun = first("misc_turret");
        ASSERT_NE(gun, nullptr);
        ASSERT_NE(gun->turret, nullptr);
    }
    // The ring is looked up by the gun's entity number, so it is only meaningful after SetUp has
    // set gun.
    const tlm::netgame::EventRing& ring() { return game->turretRings[gun->number].second; }

    std::unique_ptr<WorldGame> game;
    tlm::game::Entity* gun = nullptr;
};

TEST_F(WorldGameTurretTest, ShotsAndStopSoundsBecomeEvents) {
    tlm::game::TurretState& t = *gun->turret;
    t.fireCount = 10;
    // The first forward sees fireCount go from 0 to 10. The ring has four slots, so only the last
    // four shots stay and sequence is 4.
    game->forwardToClients();
    EXPECT_EQ(ring().sequence, 4) << "ten new shots: the last four";
    EXPECT_EQ(ring().events, (Ring{175, 175, 175, 175}));
    EXPECT_EQ(ring().parms, (Ring{254, 254, 254, 254})) << "nobody mans it";

    tlm::game::Entity* user = world->spawnEntity("player");
    t.inUse = true;
    t.owner = user->object;
    t.fireCount = 11;
    t.stopSoundCount = 1;
    // One new shot and one stop sound give two events, so sequence goes from 4 to 6. Slots are
    // taken in sequence order, 4 % 4 = 0 and then 5 % 4 = 1, so the shot lands in slot 0 and the
    // stop sound in slot 1. Slots 2 and 3 keep shots from the first forward.
    game->forwardToClients();
    EXPECT_EQ(ring().sequence, 6);
    // The stop event's parm, masked to its low byte, is a 1-based index into sounds.names; that is
    // why stop - 1 is looked up below.
    const int32_t stop = (ring().parms[1] & 0xFF);
    EXPECT_EQ(ring().events, (Ring{175, 179, 175, 175}));
    // A shot's parm is now the low byte of the user's entity number.
    EXPECT_EQ(ring().parms[0], user->number & 0xFF);
    EXPECT_EQ(game->sounds.names.at(size_t(stop - 1)), "mg_stop");

    t.fireCount = 3;  // went down: counts from there without events
    game->forwardToClients();
    t.fireCount = 4;
    game->forwardToClients();
    // Only the step from 3 to 4 adds an event, so sequence goes from 6 to 7.
    EXPECT_EQ(ring().sequence, 7);
}

TEST_F(WorldGameTurretTest, TheSnapshotCarriesTheTurretAndItsUser) {
    // Slot 1 is the client that mounts the turret, so it is kept apart from the world's own
    // player.
    for (int32_t slot : {0, 1}) {  // the first is the world's own player
        ASSERT_TRUE(game->clientConnect(slot, slot == 0 ? "\\name\\ann" : "\\name\\bob"));
        game->clientBegin(slot);
    }
    // clientNumber turns net slot 1 into an index into mpState->clients.
    const int32_t mp = game->clientNumber(1);
    tlm::game::MpClient& client = world->mpState->clients.at(size_t(mp));
    ASSERT_NE(client.player, world->player);
    // The client is made a playing, healthy player before mpClientTurret is called with the gun as
    // its use target.
    client.player->object->set("sessionstate", "playing");
    client.player->object->set("health", int32_t{100});
    client.useTarget = gun->number;
    ASSERT_TRUE(tlm::game::mpClientTurret(*world, mp, true));
    // Pitch, yaw and a single shot are set after mounting, and forwardToClients then publishes
    // them.
    gun->turret->pitch = 4.0f;
    gun->turret->yaw = -8.0f;
    gun->turret->fireCount = 1;
    game->forwardToClients();

    const tlm::net::SnapshotView view = game->snapshot(1);
    // The snapshot names entities by wire number, not by entity number, so the view lock and the
    // entity list are both matched against this value.
    const int32_t wire = game->wireNumber(*gun);
    const snap::PsOffsets& ps = snap::psOffsets();
    EXPECT_EQ(snap::readWord(view.playerState, ps.viewLockEntity), wire);
    EXPECT_EQ(snap::readWord(view.playerState, ps.viewLockMode), 1);
    EXPECT_EQ(snap::readWord(view.playerState, ps.eFlags) & tlm::netgame::kEfTurret, 0x300) << "standing";

    const snap::EntityOffsets& at = snap::entityOffsets();
    const auto found = std::find_if(view.entities.begin(), view.entities.end(),
                                    [wire](const auto& entry) { return entry.first == wire; });
    ASSERT_NE(found, view.entities.end());
    const std::vector<uint8_t>& record = *found->second;
    EXPECT_EQ(snap::readWord(record, at.eType), tlm::netgame::kEtTurret);
    // angles2 holds the pitch, and the float 4 bytes further on holds the yaw.
    EXPECT_EQ(snap::readFloat(record, at.angles2), 4.0f);
    EXPECT_EQ(snap::readFloat(record, at.angles2 + 4), -8.0f);
    const int32_t loop = snap::readWord(record, at.loopSound);
    // Checked first so that loop - 1 is a valid index into sounds.names.
    ASSERT_GT(loop, 0);
    EXPECT_EQ(game->sounds.names.at(size_t(loop - 1)), "mg_loop");
    // fireCount 1 gives one event: sequence 1, a shot 175 in slot 0, and the user's entity number
    // masked to one byte as its parm.
    EXPECT_EQ(snap::readWord(record, at.eventSequence), 1);
    EXPECT_EQ(snap::readWord(record, at.events), 175);
    EXPECT_EQ(snap::readWord(record, at.eventParms), client.player->number & 0xFF);

    tlm::game::mpClientTurretRelease(*world, mp);
    // This snapshot is taken without another forwardToClients, and it already shows the view lock
    // and turret flags cleared.
    const tlm::net::SnapshotView off = game->snapshot(1);
    EXPECT_EQ(snap::readWord(off.playerState, ps.viewLockEntity), tlm::netgame::kWireNone);
    EXPECT_EQ(snap::readWord(off.playerState, ps.eFlags) & tlm::netgame::kEfTurret, 0);
}

}  // namespace world_game_turret_test
