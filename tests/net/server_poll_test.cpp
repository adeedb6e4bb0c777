/*
 * Drives the server's poll loop on simulated time, using a shared harness and raw clients. It
 * checks how long a poll may wait, how late polls catch up on missed frames or start a resync,
 * when silent clients time out, how snapshots are spaced for local and distant clients,
 * keep-alives for loading clients, datagrams a slot ignores, release of held commands, and trace
 * output. Each test moves the harness's `now` by hand, calls server.poll, then lets clients read.
 * Tests that loop over cases shut the server down and clear every slot and the client list between
 * cases, so each case starts again from slot 0.
 */
#include "net/server.hpp"
#include "raw_client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using tlm::net::kSlotActive;
using tlm::net::kSlotFree;
using tlm::test::RawClient;
using tlm::test::ServerHarness;

namespace server_poll_test {

// Mixing the harness into the gtest fixture lets tests use server, game, clients, now, join and
// connect unqualified.
class ServerPollTest : public ::testing::Test, protected ServerHarness {
protected:
    // Some tests set TLM_NET_WAN in the process environment; clearing it here keeps it from
    // reaching later tests when an assertion ends a test early.
    ~ServerPollTest() override { unsetenv("TLM_NET_WAN"); }

    // Polls every `step` ms until `until`; each client reads what came after each poll.
    void runUntil(int64_t until, int64_t step = 10) {
        // `now` is advanced in place and left at the first step at or past `until`; e.g. now 1000,
        // until 1025, step 10 polls at 1000, 1010 and 1020 and leaves now at 1030.
        for (; now < until; now += step) {
            server.poll(now, 0);
            for (auto& c : clients) c->receive();
        }
    }

    // takeCalls drains the game's record, so each count covers only the calls since the previous
    // take; rfind at position 0 makes this a prefix match.
    size_t countCalls(const std::string& head) {
        const std::vector<std::string> calls = game.takeCalls();
        return size_t(std::count_if(calls.begin(), calls.end(), [&](const std::string& s) { return s.rfind(head, 0) == 0; }));
    }
};

}  // namespace server_poll_test

using server_poll_test::ServerPollTest;

TEST_F(ServerPollTest, WaitEndsAtTheNextFrameOrSubFrame) {
    struct Case {
        int32_t maxSnaps;
        int64_t nextFrame;
        int32_t waitMs;
        int64_t wait;
    };
    // Frames here are 50 ms long: nextFrame 1030 with the clock at 1000 means 20 ms into the
    // frame. The expected wait is the least of waitMs, the time to nextFrame and, with maxSnaps
    // 60, the time to the next sub-frame start as the row comments place it.
    const Case cases[] = {
        {60, 1002, 5, 2},   // a frame due in 2 ms
        {60, 1030, 20, 13}, // 20 ms into the frame: the sub-frame boundary at 33
        {30, 1030, 20, 20}, // no sub-frames: only the frame bounds it
        {60, 1000, 5, 0},   // a frame due now
        {60, 1030, 0, 0},
        {60, 1034, 20, 1},  // 16 ms into the frame: the boundary at 16.7 starts sub-frame 1 at 17
        {60, 1017, 20, 1},  // 33 ms in: sub-frame 2 starts at 34
        {60, 1033, 20, 16}, // 17 ms in: the next one at 33
    };
    for (const Case& k : cases) {
        // Both fields are set straight on the server, so each row is independent of earlier polls.
        server.maxSnaps = k.maxSnaps;
        server.nextFrameTime = k.nextFrame;
        EXPECT_EQ(server.pollWait(1000, k.waitMs), k.wait) << k.maxSnaps << " " << k.nextFrame;
    }
}

TEST_F(ServerPollTest, LatePollsRunTheMissedFramesAndResyncBeyondHalfASecond) {
    // The first poll runs exactly one frame and schedules the next one in nextFrameTime.
    server.poll(now, 0);
    EXPECT_EQ(countCalls("runFrame"), 1u);
    const int64_t due = server.nextFrameTime;

    // 230 ms behind: five frames, no flush, no resync.
    server.clients[0].playout.hold = 30;
    // 230 ms past due is four whole missed frames plus the one due, so five frames run.
    now = due + 230;
    server.poll(now, 0);
    EXPECT_EQ(countCalls("runFrame"), 5u);
    EXPECT_EQ(server.clients[0].playout.hold, 30);
    EXPECT_EQ(server.rewindUntil, -1);

    // 600 ms behind: the queues are flushed, every missed frame runs and a resync starts.
    const int64_t next = server.nextFrameTime;
    // 600 ms past due is 12 missed frames plus the one due, so 13 run, and nextFrameTime lands at
    // next + 13 * 50 = next + 650, the first frame time after now.
    now = next + 600;
    server.poll(now, 0);
    EXPECT_EQ(countCalls("runFrame"), 13u);
    EXPECT_EQ(server.nextFrameTime, next + 650);
    // A hold of 0 shows the play-out queue was flushed, unlike the 230 ms case where hold stayed
    // at 30.
    EXPECT_EQ(server.clients[0].playout.hold, 0);
    // The resync window lasts 3000 ms from the poll that started it.
    EXPECT_EQ(server.rewindUntil, now + 3000);
    // The rewind flag is set on slot 3 too, not only on the joined slot 0.
    EXPECT_TRUE(server.clients[3].acceptRewind);

    // Polling past rewindUntil ends the resync and clears every slot's flag.
    runUntil(server.rewindUntil + 20, 50);
    EXPECT_EQ(server.rewindUntil, -1);
    EXPECT_FALSE(server.clients[3].acceptRewind);
}

TEST_F(ServerPollTest, GameClockGoingBackStartsAResync) {
    runUntil(2000, 50);
    EXPECT_EQ(server.rewindUntil, -1);
    // Setting the game clock back to 0 makes game time run backwards, which is what starts the
    // resync.
    game.time = 0;  // a map restart
    server.poll(now, 0);
    EXPECT_EQ(server.rewindUntil, now + 3000);
}

TEST_F(ServerPollTest, SilentClientsTimeOutOnTheSixthFrameRunningPoll) {
    for (const bool packetBetween : {false, true}) {
        SCOPED_TRACE(packetBetween);
        RawClient& c = join(11);
        const int64_t start = now;
        server.poll(now, 0);
        // Jumping past timeoutMs puts the client over the limit; the slot is freed only on the
        // sixth poll that runs a frame, with polls 50 ms apart.
        now = start + server.timeoutMs + 1;
        for (int poll = 1; poll <= 6; ++poll) {
            // A packet read at poll 4 refreshes the client, so the later polls no longer count and
            // timeoutCount is back to 0 at the end.
            if (packetBetween && poll == 4) {
                c.move({int32_t(now)});
                server.poll(now, 0);  // reads it; no frame is due
            }
            if (poll == 6 && !packetBetween) {
                // 45 ms earlier no frame is due, so this poll must not count toward the six and
                // the slot stays active until the frame-running poll that follows.
                server.poll(now - 45, 0);  // no frame due: not counted
                EXPECT_EQ(server.clients[0].state, kSlotActive);
            }
            server.poll(now, 0);
            // The slot must be free exactly after the sixth poll of the silent run and never in
            // the run with a packet.
            EXPECT_EQ(server.clients[0].state == kSlotFree, poll == 6 && !packetBetween) << poll;
            now += 50;
        }
        if (!packetBetween) {
            EXPECT_EQ(server.clients[0].reuseAfter, 0);
            c.receive();
            // The timed-out client is told why as its last server command.
            EXPECT_EQ(c.serverCommandLog.back().second, "w \"EXE_TIMEDOUT\"");
        } else {
            EXPECT_EQ(server.clients[0].timeoutCount, 0);
        }
        // Shutting down and clearing the slots and the client list lets the next case join into
        // slot 0 again.
        server.shutdown("EXE_SERVERQUIT");
        for (auto& slot : server.clients) slot = {};
        clients.clear();
    }
}

TEST_F(ServerPollTest, DropReasonIsCarriedOutAtTheNextPoll) {
    RawClient& c = join(11);
    // Queuing 129 unsent commands overloads the slot; the poll then performs the drop and sends
    // the client an out-of-band disconnect.
    for (int i = 0; i < 129; ++i) server.sendServerCommand(0, "x");
    server.poll(now, 0);
    EXPECT_EQ(server.clients[0].state, kSlotFree);
    c.receive();
    EXPECT_EQ(c.outOfBand, std::vector<std::string>{"disconnect"});
}

TEST_F(ServerPollTest, LocalClientsGetOneSnapshotPerFrameOrEverySubFrame) {
    struct Case {
        std::string snaps;
        size_t least;
        size_t most;
        int32_t spacing;
    };
    // With snaps 20 only the 50 ms frames send, about 20 per second at least 50 ms apart; with 60,
    // sub-frames send too, 58 to 61 per second at least 14 ms apart.
    for (const Case& k : {Case{"20", 20, 21, 50}, Case{"60", 58, 61, 14}}) {
        SCOPED_TRACE(k.snaps);
        RawClient& c = join(11, "\\snaps\\" + k.snaps);
        const int64_t start = now;
        // A 5 ms step is fine enough that polls do not skip sub-frame starts.
        runUntil(start + 1000, 5);
        const auto& snaps = c.snapshots;
        EXPECT_GE(snaps.size(), k.least);
        EXPECT_LE(snaps.size(), k.most);
        bool subFrameSeen = false;
        for (size_t i = 1; i < snaps.size(); ++i) {
            EXPECT_GE(snaps[i].serverTime - snaps[i - 1].serverTime, k.spacing);
            // A server time that is not a multiple of 50 can only come from a sub-frame.
            if (snaps[i].serverTime % 50 != 0) subFrameSeen = true;
        }
        EXPECT_EQ(subFrameSeen, k.snaps == "60");
        server.shutdown("EXE_SERVERQUIT");
        for (auto& slot : server.clients) slot = {};
        clients.clear();
    }
}

TEST_F(ServerPollTest, DistantClientsAreSpacedByTheirRate) {
    // The WAN switch makes the client count as distant, so its rate paces snapshots.
    setenv("TLM_NET_WAN", "1", 1);
    RawClient& c = join(11, "\\snaps\\20\\rate\\5000");
    EXPECT_EQ(server.clients[0].rate, 5000);
    int32_t previous = -1;
    for (; now < 4000; now += 10) {
        server.poll(now, 0);
        const size_t before = c.snapshots.size();
        c.receive();
        if (c.snapshots.size() == before) continue;
        // Acknowledging each snapshot keeps deltas small, so the rate delay follows the actual
        // message sizes.
        c.move({c.snapshots.back().serverTime});  // acknowledges, so deltas shrink
        const auto& s = server.clients[0];
        // The server schedules the next snapshot after the larger of the rate delay for the
        // message just sent and the client's snapshot interval.
        EXPECT_EQ(s.nextSnapshotTime - s.lastSnapshotTime,
                  std::max(server.rateDelay(s, c.lastMessageLength), s.snapshotMsec));
        if (previous >= 0) EXPECT_GE(c.snapshots.back().serverTime - previous, 50);
        previous = c.snapshots.back().serverTime;
    }
    EXPECT_GE(c.snapshots.size(), 10u);
}

TEST_F(ServerPollTest, LoadingClientsGetKeepAlives) {
    struct Case {
        bool wan;
        int32_t least;
        int32_t most;
    };
    // A distant loading client gets one keep-alive per second, 3 in 3 s; a local one gets about
    // one per 50 ms frame, 59 to 61.
    for (const Case& k : {Case{true, 3, 3}, Case{false, 59, 61}}) {
        SCOPED_TRACE(k.wan);
        if (k.wan) setenv("TLM_NET_WAN", "1", 1);
        // connect and prime without joining leave the client loading, so it must never receive a
        // snapshot.
        RawClient& c = connect(11);
        prime(c);
        const int64_t start = now;
        runUntil(start + 3000, 10);
        EXPECT_GE(c.keepalives, k.least);
        EXPECT_LE(c.keepalives, k.most);
        EXPECT_TRUE(c.snapshots.empty());
        unsetenv("TLM_NET_WAN");
        server.shutdown("EXE_SERVERQUIT");
        for (auto& slot : server.clients) slot = {};
        clients.clear();
    }
}

TEST_F(ServerPollTest, DatagramsTheSlotsDoNotTakeAreIgnored) {
    RawClient& c = join(11);
    // Clearing the recorded calls keeps join's calls out of this test.
    game.takeCalls();
    for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{1, 2, 3, 4, 5}, std::vector<uint8_t>{1, 2, 3},
                                              std::vector<uint8_t>{9, 0, 0, 0, 99, 0, 7, 0, 0}}) {
        c.sendRaw(bytes);
    }
    // An unchanged incoming sequence and an active slot show none of the datagrams was taken as a
    // message or caused a drop.
    const int32_t incoming = server.clients[0].netchan->incomingSequence;
    server.poll(now, 0);
    EXPECT_EQ(server.clients[0].netchan->incomingSequence, incoming);
    EXPECT_EQ(server.clients[0].state, kSlotActive);
}

TEST_F(ServerPollTest, HeldCommandsAreReleasedBeforeFramesAndBetweenThem) {
    RawClient& c = join(11);
    server.poll(now, 0);
    game.takeCalls();
    // Queue commands as a held play-out would and let them fall due.
    auto& playout = server.clients[0].playout;
    // baseTime and one window sample give the queue its time origin, so the commands at 5, 15 and
    // 25 ms fall due in turn.
    playout.baseTime = now;
    playout.window.add(now, 0);
    for (int32_t t : {5, 15, 25}) {
        tlm::net::UserCmd cmd;
        cmd.serverTime = t;
        playout.queue.push_back(cmd);
    }
    now += 10;
    // 10 ms in, only the command at 5 is due, so exactly one runs between frames.
    server.poll(now, 0);  // between frames, sub-frames on: due commands run
    EXPECT_EQ(countCalls("clientThink"), 1u);
    now += 40;
    // At the frame the commands at 15 and 25 are both due and both run.
    server.poll(now, 0);  // the frame's drain at its own frame time
    EXPECT_EQ(countCalls("clientThink"), 2u);

    // A slot that is not active loses its queue at a flush.
    playout.queue.push_back({});
    // Marking the slot primed makes the flush discard its queue without running any command.
    server.clients[0].state = tlm::net::kSlotPrimed;
    server.flushCommands();
    EXPECT_TRUE(playout.queue.empty());
    EXPECT_EQ(countCalls("clientThink"), 0u);
    (void)c;
}

TEST_F(ServerPollTest, TraceLinesFollowTheirSwitches) {
    struct Case {
        bool detailed;  // TLM_NET_TRACE above 1
        bool any;       // TLM_NET_TRACE set at all
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {true, true, {"NETTRACE frame t=", "NETTRACE snap slot=0 t=", "NETTRACE shot slot=0 read->snapshot 0 ms"}, {}},
        {false, true, {"NETTRACE shot slot=1 read->snapshot 0 ms (server time 150)\n"}, {"NETTRACE frame", "NETTRACE snap"}},
        {false, false, {}, {"NETTRACE"}},
    };
    // Incrementing qport before each join gives every case a new client in a new slot.
    int32_t qport = 40;
    for (const Case& k : cases) {
        server.netTrace = k.detailed;
        server.netTraceAny = k.any;
        RawClient& c = join(++qport);
        server.poll(now, 0);
        c.receive();
        testing::internal::CaptureStdout();
        now += 50;
        // The true flag makes the move carry a shot, whose read-to-snapshot time the shot trace
        // line reports.
        c.move({int32_t(game.time) + 40}, true);
        server.poll(now, 0);
        const std::string out = testing::internal::GetCapturedStdout();
        for (const std::string& line : k.present) EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
        for (const std::string& line : k.absent) EXPECT_EQ(out.find(line), std::string::npos) << line << "\n" << out;
        // fireReadTime returns to -1 after the snapshot whether or not tracing is on.
        EXPECT_EQ(server.clients[size_t(clients.size() - 1)].fireReadTime, -1);
    }
}
