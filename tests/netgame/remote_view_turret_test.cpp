// Turret fire on a network client: the snapshot's turret use and aim applied to the mirror,
// the client's own predicted shots and sounds, and the turret events of the snapshots.

#include "game/turrets/turret_setup.hpp"
#include "game/world/world.hpp"
#include "netgame/predicted_turret.hpp"
#include "remote_view_fixture.hpp"
#include "support/model_files.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace remote_view_turret_test {

using tlm::game::Vec3;
using tlm::netgame::PredictedTurret;
using tlm::netgame::Record;
namespace netgame = tlm::netgame;
namespace snap = tlm::netgame::snap;

// The mirror of a map with the turret "mg42" at (100, 0, 0) (fire time 0.1 s); sound 1 is
// its loop alias and sound 2 its stop alias.
class RemoteTurretTest : public tlm::test::RemoteViewFixture {
protected:
    // The map is loaded with a real misc_turret instead of the base mirror map, and sounds are
    // captured through the hook before the mirror starts.
    void SetUp() override {
        tlm::test::addPlayerAnimFiles(folder);
        tlm::test::addTestModel(folder, "mg", {{"tag_origin"}, {"tag_aim", 0, {0, 0, 20}}, {"tag_flash", 1, {40, 0, 0}}});
        folder.add("weapons/mp/mg42", tlm::test::weaponFile({{"weaponClass", "turret"},
                                                             {"fireTime", "0.1"},
                                                             {"fireSound", "mg_fire"},
                                                             {"loopFireSound", "mg_loop"},
                                                             {"loopFireSoundPlayer", "mg_loop_plr"},
                                                             {"stopFireSound", "mg_stop"},
                                                             {"rightArc", "45"},
                                                             {"leftArc", "45"}}));
        load(tlm::test::MapBuilder(), {{{"classname", "info_player_start"}, {"origin", "0 0 0"}},
                                       {{"classname", "misc_turret"},
                                        {"model", "xmodel/mg"},
                                        {"origin", "100 0 0"},
                                        {"angles", "0 0 0"},
                                        {"weaponinfo", "mg42"}}},
             true);
        // Each played alias is recorded along with whether an origin was given, that origin and
        // the entity. The hook returns 0.
        world->hooks.playSound = [this](const std::string& alias, const Vec3* origin, float*, int32_t entity) {
            played.push_back({alias, origin != nullptr, origin ? *origin : Vec3{}, entity});
            return int32_t{0};
        };
        startMirror();
        gun = first("misc_turret");
        ASSERT_NE(gun, nullptr);
        // initTurret runs only if loading the map left the gun without turret data.
        if (!gun->turret) tlm::game::initTurret(*world, *gun, "mg42");
        cs[netgame::kCsSounds] = "mg_loop";
        cs[netgame::kCsSounds + 1] = "mg_stop";
        // Sounds from setup are cleared, so each test sees only its own.
        played.clear();
    }

    tlm::test::SnapshotBuilder playing(int message, int serverTime) { return {message, serverTime}; }
    // The local player on the gun as the server's player state says.
    void mount() {
        tlm::test::SnapshotBuilder s(1, 1000);
        // eFlags 0x100 together with the gun's wire number as view-lock entity and lock mode 1 is
        // what puts the player on the gun.
        s.ps(tlm::test::psAt().eFlags, 0x100).ps(tlm::test::psAt().viewLockEntity, wireOf(*gun));
        s.ps(tlm::test::psAt().viewLockMode, 1);
        apply(s);
        ASSERT_TRUE(world->turrets.player.onTurret());
        // Mounting may play sounds, so they are cleared to keep them out of the checks that
        // follow.
        played.clear();
    }
    // A turret record of the gun with the ring's sequence, events and parameters.
    Record turretRecord(int32_t sequence, std::array<int32_t, 4> events, std::array<int32_t, 4> parms = {},
                        int32_t loopSound = 0) {
        // A zeroed record typed as a turret on the gun's wire number. Its four event slots are
        // filled from the arrays, with slot k at offset 4 * k.
        Record r(size_t(tlm::net::kEntityStateSize), 0);
        netgame::writeEntity(r, netgame::RemoteEntity{wireOf(*gun), netgame::kEtTurret, 0, {}, {}});
        const snap::EntityOffsets& at = snap::entityOffsets();
        snap::putWord(r, at.eventSequence, sequence);
        snap::putWord(r, at.loopSound, loopSound);
        for (int k = 0; k < 4; ++k) {
            snap::putWord(r, at.events + 4 * k, events[size_t(k)]);
            snap::putWord(r, at.eventParms + 4 * k, parms[size_t(k)]);
        }
        return r;
    }
    tlm::net::ClientSnapshot withTurret(int message, const Record& record) {
        // The server time follows the message number (1000 + 50 * message), and the gun is the
        // only entity.
        tlm::test::SnapshotBuilder s(message, 1000 + 50 * message);
        s.snapshot.entities[wireOf(*gun)] = record;
        return s;
    }

    tlm::game::Entity* gun = nullptr;
};

TEST_F(RemoteTurretTest, TheSnapshotPutsThePlayerOnTheTurretAndAimsIt) {
    mount();
    EXPECT_EQ(world->turrets.player.turretEntity, gun->object);
    EXPECT_EQ(world->turrets.player.turretFire, 1);
    EXPECT_EQ(gun->turret->owner, world->player->object);

    struct Case {
        float pitch, yaw;
        Vec3 kept;  // pitch, yaw after the snapshot
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // If either aim component is NaN or infinite, the whole aim is rejected, so the finite yaw 20
    // is not taken either and 5 and -10 stay.
    const Case cases[] = {{5.0f, -10.0f, {5, -10, 0}}, {nan, 20.0f, {5, -10, 0}}, {1.0f, INFINITY, {5, -10, 0}}};
    int message = 2;
    for (const Case& c : cases) {
        tlm::test::SnapshotBuilder s(message++, 2000);
        s.ps(tlm::test::psAt().eFlags, 0x100).ps(tlm::test::psAt().viewLockEntity, wireOf(*gun));
        Record& r = s.entity(wireOf(*gun), netgame::kEtTurret);
        snap::putFloat(r, tlm::test::entAt().angles2, c.pitch);
        snap::putFloat(r, tlm::test::entAt().angles2 + 4, c.yaw);
        apply(s);
        EXPECT_EQ(gun->turret->pitch, c.kept[0]) << c.pitch;
        EXPECT_EQ(gun->turret->yaw, c.kept[1]) << c.yaw;
    }

    // A snapshot without the view lock takes the player off the gun and frees it.
    tlm::test::SnapshotBuilder off(message, 3000);
    apply(off);
    EXPECT_FALSE(world->turrets.player.onTurret());
    EXPECT_FALSE(gun->turret->inUse);
}

TEST_F(RemoteTurretTest, OwnShotsArePredictedAndTheStopSoundPlaysOnce) {
    mount();
    PredictedTurret turret;
    const tlm::net::ClientSnapshot newest = playing(2, 1000);
    struct Step {
        int time;
        bool attack;
        int fired;         // shots shown by this command
        const char* loop;  // the turret's loop alias after it
        std::vector<std::string> sounds;  // aliases played besides the shots' own
    };
    // A fire time of 0.1 s fires at 1000 and 1100 but not at 1050. After the trigger is released
    // the loop keeps going until the stop alias plays once, at 1400.
    const Step steps[] = {
        {1000, true, 1, "mg_loop_plr", {"mg_loop_plr"}},
        {1050, true, 0, "mg_loop_plr", {}},
        {1100, true, 1, "mg_loop_plr", {}},
        {1150, false, 0, "mg_loop_plr", {}},  // still firing for three intervals
        {1400, false, 0, "", {"mg_stop"}},
        {1450, false, 0, "", {}},
    };
    for (const Step& s : steps) {
        const int32_t before = gun->turret->fireCount;
        played.clear();
        netgame::RemoteView::predictTurret(*world, turret, s.time, s.attack, &newest);
        EXPECT_EQ(gun->turret->fireCount - before, s.fired) << s.time;
        EXPECT_EQ(gun->turret->loopSound, s.loop) << s.time;
        std::vector<std::string> others;
        for (const auto& p : played)
            if (p.alias != "mg_fire") others.push_back(p.alias);
        EXPECT_EQ(others, s.sounds) << s.time;
    }
    EXPECT_EQ(turret.predictedShots.size(), 2u);

    // Without a snapshot, the prediction is reset and turret reads -1.
    netgame::RemoteView::predictTurret(*world, turret, 1500, true, nullptr);
    EXPECT_EQ(turret.turret, -1) << "no snapshot: cleared";
}

TEST_F(RemoteTurretTest, ServerShotsOfOthersPlayAndOwnPredictedOnesAreAbsorbed) {
    const auto shots = [this] { return gun->turret->fireCount; };
    // The first sight of sequence 3 only records it. Loop sound 1 names mg_loop.
    view.turretEvents(*world, withTurret(1, turretRecord(3, {175, 175, 175, 0}, {}, 1)), cs, nullptr);
    EXPECT_EQ(shots(), 0) << "first sight plays nothing";
    EXPECT_EQ(gun->turret->loopSound, "mg_loop");

    played.clear();
    // Going from 3 to 5 plays the two new events. Loop sound 0 clears the loop.
    view.turretEvents(*world, withTurret(2, turretRecord(5, {175, 175, 175, 179}, {0, 0, 0, 2}, 0)), cs, nullptr);
    EXPECT_EQ(shots(), 1) << "events 3 (a shot) and 4 (the stop)";
    EXPECT_EQ(gun->turret->loopSound, "");
    bool stopped = false;
    for (const auto& p : played) stopped = stopped || p.alias == "mg_stop";
    EXPECT_TRUE(stopped);

    // A repeated message number is ignored even though its sequence moved.
    view.turretEvents(*world, withTurret(2, turretRecord(7, {175, 175, 175, 175})), cs, nullptr);
    EXPECT_EQ(shots(), 1) << "the same message again";

    mount();
    PredictedTurret turret;
    const tlm::net::ClientSnapshot newest = playing(3, 1000);
    netgame::RemoteView::predictTurret(*world, turret, 1000, true, &newest);
    ASSERT_EQ(turret.predictedShots.size(), 1u);
    const int32_t predicted = shots();
    // Two new events from 5 to 7, with one shot already predicted, add only one to fireCount and
    // empty predictedShots.
    view.turretEvents(*world, withTurret(4, turretRecord(7, {175, 175, 175, 175})), cs, &turret);
    EXPECT_EQ(shots(), predicted + 1) << "of two server shots the first was predicted";
    EXPECT_TRUE(turret.predictedShots.empty());

    view.turretEvents(*world, withTurret(5, Record{}), cs, &turret);
    EXPECT_EQ(view.turretEventSequences.count(wireOf(*gun)), 0u) << "a short record is no turret";
}

TEST_F(RemoteTurretTest, UnknownTurretsAreSkipped) {
    struct Case {
        const char* what;
        int32_t wire;
    };
    // 71 lies below the map entities, 1022 is past the last wire number, and 900 names no map
    // entity; none may record a sequence.
    const Case cases[] = {{"below the map entities", 71}, {"past the last wire number", 1022}, {"no such map entity", 900}};
    int message = 1;
    for (const Case& c : cases) {
        tlm::test::SnapshotBuilder s(message++, 1000);
        Record r = turretRecord(1, {175, 0, 0, 0});
        snap::putWord(r, tlm::test::entAt().eType, netgame::kEtTurret);
        s.snapshot.entities[c.wire] = r;
        view.turretEvents(*world, s, cs, nullptr);
        EXPECT_TRUE(view.turretEventSequences.empty()) << c.what;
    }
}

}  // namespace remote_view_turret_test
