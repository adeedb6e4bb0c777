/*
 * Checks that networkStep, given two received snapshots, places a falling remote grenade on its
 * path at the command time. It also checks that each new event of a remote player and of the
 * grenade plays exactly once, and that damage feedback rises once per new damage event. The
 * fixture files each snapshot in a 32-slot table by message number and moves the last newest to
 * previous. Its step runs the network step with a render time 100 ms before `now`, and the writer
 * stores settings in the world's cvars.
 */
#include "netgame/network_step.hpp"

#include "game/combat/combat_state.hpp"
#include "game/mp/mp_state.hpp"
#include "game/mp/remote_mirror.hpp"
#include "netgame/remote_view_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace network_step_events_test {

using tlm::test::entAt;
using tlm::test::psAt;
using tlm::test::SnapshotBuilder;
namespace net = tlm::net;
namespace netgame = tlm::netgame;

// The network step over two received snapshots of a remote player and a falling grenade.
class NetworkStepEvents : public tlm::test::NetworkStepFixture {
protected:
    // A snapshot of player 1 with its ring at `playerSequence` (event 154 in slot 3), and the
    // grenade 100 falling with its ring at `bounces` (bounce events on surface 2).
    net::ClientSnapshot received(int32_t message, int32_t serverTime, int32_t playerSequence, int32_t bounces,
                                 int32_t damageEvent) {
        SnapshotBuilder b(message, serverTime);
        // The damage event number, with a count of 20 and a yaw of 64.
        b.ps(psAt().damageEvent, damageEvent).ps(psAt().damageCount, 20).ps(psAt().damageYaw, 64);
        netgame::Record& player = b.entity(1, netgame::kEtPlayer, {100, 0, 0});
        netgame::snap::putWord(player, entAt().clientNum, 1);
        netgame::snap::putWord(player, entAt().eventSequence, playerSequence);
        // Event slots are 4 bytes apart, so +12 is slot 3, the slot that sequence 3 fills.
        netgame::snap::putWord(player, entAt().events + 12, 154);
        netgame::Record& grenade = b.entity(100, netgame::kEtGeneral);
        netgame::Trajectory fall;
        fall.type = 5;
        fall.time = 1000;
        fall.base = {0, 0, 500};
        fall.delta = {100, 0, 0};
        // The fall starts at time 1000 and moves 100 units a second along x.
        netgame::writeTrajectory(grenade, entAt().pos, fall);
        netgame::snap::putWord(grenade, entAt().eventSequence, bounces);
        // All four slots hold 187, so whichever slot a new bounce lands in is read as a bounce.
        for (int k = 0; k < 4; ++k) netgame::snap::putWord(grenade, entAt().events + 4 * k, 187);
        netgame::snap::putWord(grenade, entAt().surfaceType, 2);
        return b.snapshot;
    }

    void receive(const net::ClientSnapshot& s) {
        // Message number & 31 picks the snapshot's slot in the table.
        client.snapshots[size_t(s.messageNum & 31)] = s;
        client.previous = client.newest;
        client.newest = s;
    }

    void step(int64_t now, int64_t worldViewTime) {
        netgame::networkStep(client, *world, state, now, double(now) - 100.0, worldViewTime,
                             [this](const std::string& name, const std::string& value) { world->cvars[name] = value; });
    }

    size_t heard(const std::string& prefix) const {
        const std::vector<std::string> aliases = playedAliases();
        return size_t(std::count_if(aliases.begin(), aliases.end(),
                                    [&](const std::string& a) { return a.rfind(prefix, 0) == 0; }));
    }

    float grenadeX() const {
        return world->mpState->remoteModels.at(100)->object->get("origin").asVector()[0];
    }

};

TEST_F(NetworkStepEvents, TheStepPlacesObjectsAndPlaysEventsAndDamageFeedback) {
    receive(received(10, 1000, 3, 0, 4));
    step(1060, 900);
    ASSERT_EQ(world->mpState->remoteModels.count(100), 1u);
    // 60 ms after the trajectory starts, at 100 units/s, gives x = 6.
    EXPECT_NEAR(grenadeX(), 6.0f, 0.01f);  // on its path at the command time
    EXPECT_EQ(heard("weap_raise"), 0u);      // a player seen for the first time
    EXPECT_EQ(heard("grenade_bounce_"), 0u);
    EXPECT_TRUE(world->combat.remoteIdentityChanged);
    EXPECT_EQ(state.view.damageMessage, 10);

    played.clear();
    const int32_t feedbackBefore = world->combat.damageFeedbackEvent;
    receive(received(11, 1050, 4, 1, 5));
    step(1110, 950);
    // Command time 1110 is 110 ms into the fall, giving x = 11.
    EXPECT_NEAR(grenadeX(), 11.0f, 0.01f);
    // The player's ring moving from 3 to 4 gives one new event, heard as a raise sound.
    EXPECT_EQ(heard("weap_raise"), 1u);
    EXPECT_EQ(heard("grenade_bounce_"), 1u);
    // Damage event 4 becoming 5 raises the feedback once, with the snapshot's count of 20.
    EXPECT_EQ(world->combat.damageFeedbackEvent, feedbackBefore + 1);
    EXPECT_EQ(world->combat.damageFeedbackCount, 20);
    EXPECT_EQ(state.view.damageMessage, 11);

    // The same snapshots again play nothing more.
    played.clear();
    // The event sequences are unchanged, so no event is new.
    step(1120, 960);
    EXPECT_EQ(heard("weap_raise") + heard("grenade_bounce_"), 0u);
}

}  // namespace network_step_events_test
