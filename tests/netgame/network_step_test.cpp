/*
 * Checks the rest of networkStep. It copies server-published settings into the world through a
 * writer, and it applies the newest snapshot with a clock offset that is kept while new readings
 * stay within 16 ms of it. It does nothing in the disconnected, challenging and connecting states.
 * It places other players by interpolating between two snapshots and going at most 30 ms past the
 * newest. The fixture's step records each write and, unless told otherwise, passes an owner test
 * that claims "sensitivity" as the client's own setting.
 */
#include "netgame/network_step.hpp"

#include "game/weapons/shell_shock_world.hpp"
#include "netgame/remote_view_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace network_step_test {

using tlm::test::psAt;
using tlm::test::SnapshotBuilder;
namespace net = tlm::net;
namespace netgame = tlm::netgame;

class NetworkStep : public tlm::test::NetworkStepFixture {
protected:
    // One step; the writer records and stores what it sets, as the client program does.
    void step(int64_t now, int64_t worldViewTime, bool withOwner = true) {
        const netgame::SettingWriter write = [this](const std::string& name, const std::string& value) {
            written.emplace_back(name, value);
            world->cvars[name] = value;
        };
        // Settings this test claims are left to the client and never written.
        const netgame::SettingOwner owns = [](const std::string& name) { return name == "sensitivity"; };
        // The render time is always 100 ms before the command time.
        netgame::networkStep(client, *world, state, now, double(now) - 100.0, worldViewTime, write,
                             withOwner ? owns : netgame::SettingOwner{});
    }

    // The newest snapshot: a shock that starts at `shockStart`, so that its client start shows
    // the clock offset the step applied.
    void receive(int32_t message, int32_t serverTime, int32_t shockStart) {
        SnapshotBuilder b(message, serverTime);
        // A shock that lasts 1000 ms, starting at `shockStart` in server time.
        b.ps(psAt().shockType, 1).ps(psAt().shockStartTime, shockStart).ps(psAt().shockDuration, 1000);
        client.newest = b.snapshot;
    }

    std::vector<std::pair<std::string, std::string>> written;
};

TEST_F(NetworkStep, SyncedSettingsAreSetWhenNewChangedOrMissingInTheWorld) {
    using Written = std::vector<std::pair<std::string, std::string>>;
    const auto publish = [&](int i, const std::string& name, const std::string& value) {
        // Names and values are published side by side at the same index.
        client.configstrings[netgame::kCsSyncedNames + i] = name;
        client.configstrings[netgame::kCsSyncedValues + i] = value;
    };
    publish(0, "jump_height", "45");
    publish(1, "sensitivity", "99");
    publish(2, "scr_dm_scorelimit", "5");
    step(1000, 900);
    // "sensitivity" is skipped because the owner test claims it.
    EXPECT_EQ(written, (Written{{"jump_height", "45"}, {"scr_dm_scorelimit", "5"}}));

    written.clear();
    step(1050, 950);
    // Unchanged values that are still present in the world are not written again.
    EXPECT_TRUE(written.empty());

    publish(2, "scr_dm_scorelimit", "7");
    world->cvars.erase("jump_height");
    step(1100, 1000);
    // jump_height is written again because it is missing from the world, even though it did not
    // change; the score limit is written because it changed.
    EXPECT_EQ(written, (Written{{"jump_height", "45"}, {"scr_dm_scorelimit", "7"}}));
    EXPECT_EQ(state.appliedSettings.at("scr_dm_scorelimit"), "7");

    // Without a test of the client's own settings only the listed names pass.
    written.clear();
    publish(0, "jump_height", "50");
    publish(2, "scr_dm_scorelimit", "9");
    step(1150, 1050, false);
    EXPECT_EQ(written, (Written{{"jump_height", "50"}}));
}

TEST_F(NetworkStep, AppliesTheNewestSnapshotWithTheKeptClockOffset) {
    // Offset = world view time - command time (now with a zero clock offset).
    receive(1, 2000, 1900);
    // Offset = 4000 - 1000 = 3000, so the shock's client start is 1900 + 3000 = 4900.
    step(1000, 4000);
    EXPECT_EQ(state.view.appliedMessage, 1);
    ASSERT_TRUE(state.clockOffset);
    EXPECT_EQ(*state.clockOffset, 3000);
    EXPECT_EQ(state.view.shockStartClient, 1900 + 3000);

    struct Case {
        int64_t now, worldViewTime;
        int64_t keptOffset;
    };
    const Case cases[] = {
        {1050, 4060, 3000},  // 10 ms off: kept
        {1100, 4116, 3000},  // 16 ms off: kept
        {1150, 4167, 3017},  // 17 ms off: replaced
        {1200, 4200, 3000},  // 17 ms back: replaced
    };
    int32_t message = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        const int32_t shockStart = 1900 + message;  // a new shock start: its client start is set anew
        receive(message++, int32_t(c.now) + 1000, shockStart);
        step(c.now, c.worldViewTime);
        EXPECT_EQ(*state.clockOffset, c.keptOffset);
        EXPECT_EQ(state.view.shockStartClient, shockStart + c.keptOffset);
        // The world's shell shock is given the same client start.
        EXPECT_EQ(tlm::game::shellShock(*world).start, shockStart + c.keptOffset);
    }
}

TEST_F(NetworkStep, NothingWhileNotConnectedAndNoApplicationWithoutASnapshot) {
    client.configstrings[netgame::kCsSyncedNames] = "jump_height";
    client.configstrings[netgame::kCsSyncedValues] = "45";
    receive(1, 2000, 1900);
    // None of these three states writes settings or applies the snapshot.
    for (const net::ClientState s : {net::ClientState::Disconnected, net::ClientState::Challenging,
                                     net::ClientState::Connecting}) {
        client.state = s;
        step(1000, 4000);
    }
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(state.view.appliedMessage, -1);

    client.state = net::ClientState::Primed;
    // Once primed, settings are written even though there is no valid snapshot to apply.
    client.newest.valid = false;
    step(1000, 4000);
    EXPECT_EQ(written.size(), 1u);
    EXPECT_EQ(state.view.appliedMessage, -1);
    EXPECT_FALSE(state.clockOffset);
    EXPECT_FALSE(state.following);
    EXPECT_FALSE(state.killcamView.active);
}

TEST_F(NetworkStep, OtherPlayersBetweenTwoSnapshotsAndALittlePastTheNewest) {
    const auto snapshotAt = [&](int32_t message, int32_t serverTime, float x, bool following) {
        SnapshotBuilder b(message, serverTime);
        if (following) b.ps(psAt().pmFlags, netgame::kPmfFollow);
        // Each player stands at x + its number and moves 100 units/s along x.
        for (const int32_t c : {0, 3, kOwn}) {
            netgame::Record& r = b.entity(c, netgame::kEtPlayer, {x + float(c), 0.0f, 0.0f});
            netgame::snap::putWord(r, tlm::test::entAt().clientNum, c);
            // Byte 24 of the position trajectory holds its x velocity.
            netgame::snap::putFloat(r, netgame::positionTrajectoryOffset() + 24, 100.0f);  // velocity x
            b.client(c, "p" + std::to_string(c), 1);
        }
        return b.snapshot;
    };
    // Two snapshots 50 ms apart, with the players 10 units further along in the second.
    client.snapshots[0] = snapshotAt(1, 1000, 0.0f, false);
    client.snapshots[1] = snapshotAt(2, 1050, 10.0f, false);
    client.newest = client.snapshots[1];
    const auto slotX = [&](size_t slot) {
        const tlm::game::Entity* e = world->mpState->clients.at(slot).player;
        return e ? e->object->get("origin").asVector()[0] : -1.0f;
    };

    struct Case {
        double renderTime;
        float client3X, client0X;  // client 0 stands at the own slot
    };
    const Case cases[] = {
        {1025.0, 8.0f, 5.0f},
        {1050.0, 13.0f, 10.0f},
        {1060.0, 14.0f, 11.0f},   // 10 ms past the newest at 100 units/s
        {1200.0, 16.0f, 13.0f},   // at most 30 ms
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.renderTime);
        // No writer is passed, since these checks concern only placement.
        netgame::networkStep(client, *world, state, 1000, c.renderTime, 900, {});
        EXPECT_NEAR(slotX(3), c.client3X, 1e-3f);
        EXPECT_NEAR(slotX(size_t(kOwn)), c.client0X, 1e-3f);
        EXPECT_EQ(world->mpState->clients.at(64).player, nullptr);  // the own player is predicted
        EXPECT_FALSE(state.following);
        EXPECT_FALSE(state.killcamView.active);
    }

    // Following: the followed player's view, and no extrapolation.
    client.snapshots[0] = snapshotAt(3, 1100, 0.0f, true);
    client.snapshots[1] = snapshotAt(4, 1150, 10.0f, true);
    client.newest = client.snapshots[1];
    // Render time 1200 is 50 ms past the newest snapshot at 1150, yet the players stay at the
    // newest positions.
    netgame::networkStep(client, *world, state, 1100, 1200.0, 900, {});
    EXPECT_TRUE(state.following);
    EXPECT_TRUE(state.killcamView.active);
    EXPECT_NEAR(slotX(3), 13.0f, 1e-3f);
    EXPECT_NEAR(slotX(64), 10.0f + float(kOwn), 1e-3f);
}

}  // namespace network_step_test
