/*
 * Checks what the server writes to a raw client: the gamestate after connect, full and delta
 * snapshots and which acknowledged message a delta starts from, entity and client records that
 * leave and return, the rate delay, and the fresh start after a new map. Tests advance the game
 * with runFrame, call sendSnapshot directly instead of polling, and let the client decode with
 * receive. The client acknowledges by sending a move that deliver hands to the server, and
 * expectSameAsGame compares each decoded snapshot with the game's own view for that slot.
 */
#include "net/netfield.hpp"
#include "net/server.hpp"
#include "raw_client.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tlm::net::kSlotActive;
using tlm::net::SnapshotView;
using tlm::test::RawClient;
using tlm::test::RawSnapshot;
using tlm::test::ServerHarness;

namespace server_snapshot_test {

class ServerSnapshotTest : public ::testing::Test, protected ServerHarness {
protected:
    // The client decoded exactly what the game showed it.
    void expectSameAsGame(const RawSnapshot& got, int32_t slot) {
        // recordMap turns the view's raw records into the keyed form the client decodes into,
        // using each record kind's fixed size.
        const SnapshotView want = game.snapshot(slot);
        EXPECT_EQ(got.serverTime, game.time);
        EXPECT_TRUE(got.playerState == want.playerState);
        EXPECT_TRUE(got.entities == tlm::test::recordMap(want.entities, tlm::net::kEntityStateSize));
        EXPECT_TRUE(got.clients == tlm::test::recordMap(want.clients, tlm::net::kClientStateSize));
    }

    // The client acknowledges the newest message it received.
    void acknowledge(RawClient& c, int32_t commandTime) {
        // A move carries the client's acknowledgment of the newest message it got; deliver passes
        // it to the server before the next snapshot is built.
        c.move({commandTime});
        deliver();
    }
};

}  // namespace server_snapshot_test

using server_snapshot_test::ServerSnapshotTest;

TEST_F(ServerSnapshotTest, GamestateCarriesConfigstringsBaselinesAndTheClientNumber) {
    // The client must echo the value the server was given.
    server.checksumFeed = 0x1234567;
    RawClient& c = connect(11);
    prime(c);
    std::map<int32_t, std::string> nonEmpty;
    // Empty configstrings are not sent, so only the non-empty ones are compared.
    for (const auto& [index, text] : game.configstrings()) {
        if (!text.empty()) nonEmpty[index] = text;
    }
    EXPECT_EQ(c.configstrings, nonEmpty);
    EXPECT_TRUE(c.baselines == game.baselines());
    EXPECT_EQ(c.clientNumber, 0);
    EXPECT_EQ(c.checksumFeed, 0x1234567);

    // Baselines are fetched once per map.
    game.takeCalls();
    RawClient& d = connect(12);
    prime(d);
    // The second connect calls the game only for clientConnect, configstrings and clientNumber; no
    // baselines call appears, because baselines are fetched once per map.
    EXPECT_EQ(game.takeCalls(), (std::vector<std::string>{"clientConnect 1 \\protocol\\118\\challenge\\" +
                                                              std::to_string(d.challenge) + "\\qport\\12\\snaps\\20",
                                                          "configstrings", "clientNumber 1"}));
    EXPECT_EQ(d.clientNumber, 1);
    EXPECT_TRUE(d.baselines == c.baselines);
}

TEST_F(ServerSnapshotTest, FirstSnapshotIsFullThenDeltasFollowTheAcknowledgedOne) {
    RawClient& c = join(11);
    game.runFrame(50);
    // An offset of -1 sends the frame itself; a non-negative offset sends a sub-frame that many ms
    // later.
    server.sendSnapshot(0, -1);
    ASSERT_TRUE(c.receive());
    ASSERT_EQ(c.snapshots.size(), 1u);
    // deltaNum 0 means a full snapshot, since nothing has been acknowledged yet.
    EXPECT_EQ(c.snapshots[0].deltaNum, 0);
    EXPECT_EQ(c.snapshots[0].flags, 4);
    expectSameAsGame(c.snapshots[0], 0);
    acknowledge(c, 60);

    game.runFrame(50);
    server.sendSnapshot(0, -1);
    ASSERT_TRUE(c.receive());
    // deltaNum 1 means the delta starts from the message just before, the one acknowledged.
    EXPECT_EQ(c.snapshots.back().deltaNum, 1);
    expectSameAsGame(c.snapshots.back(), 0);
    // Sub-frame snapshots carry the game's view at the offset and its time.
    server.sendSnapshot(0, 16);
    ASSERT_TRUE(c.receive());
    EXPECT_EQ(c.snapshots.back().serverTime, game.time + 16);
    EXPECT_TRUE(c.snapshots.back().playerState == game.snapshotAt(0, 16).playerState);
}

TEST_F(ServerSnapshotTest, BasesOlderThanTwentyEightMessagesAreNeverUsed) {
    struct Case {
        int32_t later;
        int32_t deltaNum;
    };
    // A base 28 messages back is still used; at 29 the server falls back to a full snapshot.
    for (const Case& k : {Case{1, 1}, Case{28, 28}, Case{29, 0}}) {
        SCOPED_TRACE(k.later);
        // A qport per case keeps each case's client in its own new slot.
        RawClient& c = join(int32_t(20 + k.later));
        const int32_t slot = int32_t(clients.size()) - 1;
        server.sendSnapshot(slot, -1);
        ASSERT_TRUE(c.receive());
        acknowledge(c, 100);  // the base: the first snapshot
        // The client reads nothing between these sends, so the acknowledged base falls k.later
        // messages behind the last one.
        for (int32_t i = 0; i < k.later; ++i) {
            game.runFrame(50);
            server.sendSnapshot(slot, -1);
        }
        ASSERT_TRUE(c.receive());
        EXPECT_EQ(c.snapshots.back().deltaNum, k.deltaNum);
        expectSameAsGame(c.snapshots.back(), slot);
        // Resetting the game clock lets the next case start again from server time 0.
        game.time = 0;
    }
}

TEST_F(ServerSnapshotTest, SharedUnchangedRecordsCostNothingAndRecordOrderDoesNotMatter) {
    game.stillEntities = {64, 65, 66, 67};
    RawClient& c = join(11);
    // A second client adds a second client record to every snapshot.
    join(12);
    server.sendSnapshot(0, -1);
    ASSERT_TRUE(c.receive());
    acknowledge(c, 100);
    // sendSnapshot's return value is compared as the size of the message it wrote.
    const int32_t moving = server.sendSnapshot(0, -1);
    ASSERT_TRUE(c.receive());
    expectSameAsGame(c.snapshots.back(), 0);
    acknowledge(c, 110);

    // Same records in descending order: the same message.
    game.reversedRecords = true;
    const int32_t reversed = server.sendSnapshot(0, -1);
    ASSERT_TRUE(c.receive());
    EXPECT_EQ(c.snapshots.back().deltaNum, 1);
    expectSameAsGame(c.snapshots.back(), 0);
    // Reversed record order must give the same delta and the same size as before.
    EXPECT_EQ(reversed, moving);
    EXPECT_EQ(c.snapshots.back().entities.size(), 4u);
    EXPECT_EQ(c.snapshots.back().clients.size(), 2u);
}

TEST_F(ServerSnapshotTest, LeavingEntitiesAreRemovedAndReturningOnesComeFromTheirBaseline) {
    RawClient& c = join(11);
    server.sendSnapshot(0, -1);
    ASSERT_TRUE(c.receive());
    acknowledge(c, 100);

    // Hidden entities leave the view, so the delta must remove them from the client's copy.
    game.hiddenEntities = {65, 67};
    server.sendSnapshot(0, -1);
    ASSERT_TRUE(c.receive());
    EXPECT_EQ(c.snapshots.back().entities.count(65), 0u);
    EXPECT_EQ(c.snapshots.back().entities.count(64), 1u);
    expectSameAsGame(c.snapshots.back(), 0);
    acknowledge(c, 110);

    // At server time 0 every entity equals its baseline: a returning one costs almost
    // nothing, where coding it from zeros would cost its whole record.
    game.hiddenEntities.clear();
    const int32_t withReturn = server.sendSnapshot(0, -1);
    ASSERT_TRUE(c.receive());
    // The base is the acknowledged snapshot in which 65 and 67 were absent, so they come back
    // coded against their baselines.
    EXPECT_EQ(c.snapshots.back().deltaNum, 1);
    expectSameAsGame(c.snapshots.back(), 0);
    EXPECT_TRUE(c.snapshots.back().entities.at(65) == game.baselines().at(65));
    acknowledge(c, 120);
    const int32_t unchanged = server.sendSnapshot(0, -1);
    // A message bringing entities back must cost little more than an unchanged one.
    EXPECT_LT(withReturn - unchanged, 16);
}

// One frame's records shared by every view: each client still gets the delta from the
// snapshot it acknowledged, or from the baselines when it acknowledged none.
TEST_F(ServerSnapshotTest, ClientsSharingAFramesRecordsGetDeltasFromTheirOwnBases) {
    game.sharedFrames = true;
    for (int32_t q = 11; q <= 14; ++q) join(q);
    const auto sendAll = [&] {
        for (int32_t slot = 0; slot < 4; ++slot) server.sendSnapshot(slot, -1);
        for (auto& c : clients) ASSERT_TRUE(c->receive());
    };
    game.runFrame(50);
    sendAll();
    // Slots 0 to 2 acknowledge the first frame and only slots 0 and 1 the second, so slot 2 deltas
    // from two messages back and slot 3, which acknowledged nothing, gets a full snapshot.
    for (int32_t slot = 0; slot < 3; ++slot) acknowledge(*clients[size_t(slot)], 100);
    game.hiddenEntities = {65};
    game.runFrame(50);
    sendAll();
    for (int32_t slot = 0; slot < 2; ++slot) acknowledge(*clients[size_t(slot)], 110);
    game.hiddenEntities = {66};
    game.runFrame(50);
    sendAll();
    const int32_t deltaNums[] = {1, 1, 2, 0};
    for (int32_t slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        const auto& got = clients[size_t(slot)]->snapshots.back();
        EXPECT_EQ(got.deltaNum, deltaNums[slot]);
        // Entity 66 is hidden in every view, so no client may keep it, whatever its base.
        EXPECT_EQ(got.entities.count(66), 0u);
        expectSameAsGame(got, slot);
    }
}

TEST_F(ServerSnapshotTest, ClientRecordsAppearAndLeave) {
    RawClient& c = join(11);
    server.sendSnapshot(0, -1);
    ASSERT_TRUE(c.receive());
    acknowledge(c, 100);
    // A joining client adds a record to the snapshots of existing clients, and dropping it removes
    // that record.
    join(12);
    server.sendSnapshot(0, -1);
    ASSERT_TRUE(c.receive());
    EXPECT_EQ(c.snapshots.back().clients.size(), 2u);
    expectSameAsGame(c.snapshots.back(), 0);
    acknowledge(c, 110);
    server.dropClient(1, "EXE_DISCONNECTED");
    server.sendSnapshot(0, -1);
    ASSERT_TRUE(c.receive());
    EXPECT_EQ(c.snapshots.back().clients.size(), 1u);
    expectSameAsGame(c.snapshots.back(), 0);
}

TEST_F(ServerSnapshotTest, RateDelayFollowsTheBytesAndTheCappedRate) {
    struct Case {
        int32_t rate;
        int32_t maxRate;
        int32_t bytes;
        int32_t delay;
    };
    // The delay is (bytes * 1000 + 48000) / rate, with bytes capped at 1500 and the rate capped by
    // maxRate when that is non-zero; e.g. row 4 caps 25000 at 1000 and gives 1048000 / 1000 =
    // 1048.
    const Case cases[] = {
        {5000, 0, 1000, 209},    // (1000 * 1000 + 48000) / 5000
        {5000, 0, 4000, 309},    // bytes count up to 1500
        {25000, 5000, 1000, 209},
        {25000, 10, 1000, 1048},  // a cap below 1000 counts as 1000
        {99999, 0, 0, 0},
    };
    for (const Case& k : cases) {
        // A fresh Client for each row keeps rows independent; only rate and maxRate vary.
        tlm::net::Server::Client client;
        client.rate = k.rate;
        server.maxRate = k.maxRate;
        EXPECT_EQ(server.rateDelay(client, k.bytes), k.delay) << k.rate << " " << k.maxRate << " " << k.bytes;
    }
}

TEST_F(ServerSnapshotTest, NewMapFlipsTheFlagsAndSendsAFreshGamestate) {
    RawClient& c = join(11);
    // A new map with server id 8 clears snapFlags.
    server.newMap(8);
    EXPECT_EQ(server.snapFlags, 0);
    // The client takes the new server id; its next move gets a second gamestate, and the move
    // after that makes the slot active again.
    c.serverId = 8;
    c.move({20});
    deliver();
    c.receive();
    EXPECT_EQ(c.gamestates, 2);
    c.move({30});
    deliver();
    EXPECT_EQ(server.clients[0].state, kSlotActive);
    server.sendSnapshot(0, -1);
    ASSERT_TRUE(c.receive());
    // After the new gamestate the first snapshot is full and carries the cleared flags.
    EXPECT_EQ(c.snapshots.back().deltaNum, 0);
    EXPECT_EQ(c.snapshots.back().flags, 0);
    expectSameAsGame(c.snapshots.back(), 0);
}
