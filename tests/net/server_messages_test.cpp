/*
 * Exercises the server's message handling end to end through ServerHarness, which owns a Server, a
 * recording game, and an exchange of per-port datagram queues. RawClient writes and reads channel
 * messages byte by byte. Each test connects, primes and activates slots, then sends crafted
 * messages and runs deliver() to let the server poll them. It checks slot fields, the game calls
 * recorded since the last takeCalls(), and what the client got back. The harness clock now is
 * moved by hand, to pass flood and reconnect windows.
 */
#include "net/msg.hpp"
#include "net/server.hpp"
#include "raw_client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using tlm::net::kSlotActive;
using tlm::net::kSlotConnected;
using tlm::net::kSlotFree;
using tlm::net::kSlotPrimed;
using tlm::net::Msg;
using tlm::test::RawClient;
using tlm::test::ServerHarness;

namespace server_messages_test {

// The game log is drained each time, so calls of other kinds are thrown away too.
class ServerMessagesTest : public ::testing::Test, protected ServerHarness {
protected:
    // The game calls of one kind since the last take.
    std::vector<std::string> callsStarting(const std::string& head) {
        std::vector<std::string> out;
        for (const std::string& call : game.takeCalls()) {
            if (call.rfind(head, 0) == 0) out.push_back(call);
        }
        return out;
    }
};

}  // namespace server_messages_test

using server_messages_test::ServerMessagesTest;

// Each step needs the one before. The gamestate sent on priming is message 1, and the first move's
// time, 25, is what activates the slot and gives clientThink its time.
TEST_F(ServerMessagesTest, HandshakePrimesAndActivatesThroughTheChannel) {
    RawClient& c = connect(11);
    EXPECT_EQ(server.clients[0].state, kSlotConnected);
    prime(c);
    EXPECT_EQ(server.clients[0].state, kSlotPrimed);
    EXPECT_EQ(c.gamestates, 1);
    EXPECT_EQ(server.clients[0].gamestateMessageNum, 1);
    activate(c, 25);
    EXPECT_EQ(server.clients[0].state, kSlotActive);
    EXPECT_EQ(server.clients[0].lastUserCmdTime, 25);
    EXPECT_EQ(game.takeCalls(), (std::vector<std::string>{"clientConnect 0 \\protocol\\118\\challenge\\" +
                                                              std::to_string(c.challenge) + "\\qport\\11\\snaps\\20",
                                                          "configstrings", "baselines", "clientNumber 0",
                                                          "clientBegin 0", "clientThink 0 25"}));
}

// Commands are numbered from 1 per slot. -1 reaches every slot, and slot 9 is outside the table,
// so the sequence stays at 2. The ring has 128 entries indexed by sequence & 127, so c128 lands at
// 0. The 129th would overwrite an unacknowledged entry, so index 1 gets the overflow notice and
// the slot is marked for dropping.
TEST_F(ServerMessagesTest, ReliableCommandsArriveInOrderAndTheRingOverflowsAtTheHundredTwentyNinth) {
    RawClient& c = join(11);
    server.sendServerCommand(0, "print \"hello\"");
    server.sendServerCommand(-1, "cs 2 x");
    server.sendServerCommand(9, "beyond the table");  // nothing
    EXPECT_EQ(server.clients[0].reliableSequence, 2);
    EXPECT_EQ(server.sendSnapshot(0, -1) > 0, true);
    ASSERT_TRUE(c.receive());
    EXPECT_EQ(c.serverCommandLog, (std::vector<std::pair<int32_t, std::string>>{{1, "print \"hello\""}, {2, "cs 2 x"}}));

    // The client never acknowledges: 128 pending commands are stored normally...
    for (int i = 3; i <= 128; ++i) server.sendServerCommand(0, "c" + std::to_string(i));
    EXPECT_EQ(server.clients[0].reliableCommands[0], "c128");
    EXPECT_TRUE(server.clients[0].dropReason.empty());
    EXPECT_TRUE(exchange.queues[c.address.port].empty());
    // ... the 129th sends "disconnect" out of band and stores the overflow notice instead.
    server.sendServerCommand(0, "c129");
    EXPECT_EQ(server.clients[0].reliableCommands[1], "w \"EXE_SERVERCOMMANDOVERFLOW\"");
    EXPECT_EQ(server.clients[0].dropReason, "EXE_SERVERCOMMANDOVERFLOW");
    c.receive();
    EXPECT_EQ(c.outOfBand, std::vector<std::string>{"disconnect"});
}

// Acknowledges the server must refuse: the body of such a message is ignored.
TEST_F(ServerMessagesTest, OutOfRangeReliableAcknowledgesAreRefused) {
    RawClient& c = join(11);
    for (int i = 0; i < 130; ++i) server.sendServerCommand(0, "c");
    server.clients[0].dropReason.clear();
    server.clients[0].reliableAcknowledge = 100;
    const int32_t sequence = server.clients[0].reliableSequence;  // 130
    struct Case {
        int32_t ack;
        bool taken;
    };
    // With the sequence at 130, an acknowledge is taken only in (130-128, 130]: 2, -1 and 131 are
    // refused, while 3 and 130 pass. A refused message is dropped whole, so its say never reaches
    // the game.
    for (const Case& k : {Case{-1, false}, Case{sequence - 128, false}, Case{sequence + 1, false},
                          Case{sequence - 127, true}, Case{sequence, true}}) {
        SCOPED_TRACE(k.ack);
        server.clients[0].reliableAcknowledge = 100;
        c.reliableAcknowledge = k.ack;
        // The client's ring must hold the same command text the server sent at that acknowledge.
        c.serverCommands[size_t(k.ack & 127)] = server.clients[0].reliableCommands[size_t(k.ack & 127)];
        // A second between messages keeps flood protection out of the way.
        now += 1000;
        c.command("say " + std::to_string(k.ack));
        deliver();
        EXPECT_EQ(server.clients[0].reliableAcknowledge, k.taken ? k.ack : 100);
        EXPECT_EQ(callsStarting("clientCommand").size(), k.taken ? 1u : 0u);
        // The refused message's command was never counted, so the next one reuses its number.
        if (!k.taken) --c.commandSequence;  // the server never took it
    }
}

// A repeat of an already-taken sequence is skipped inside one message. Skipping from 2 to 4 loses
// a reliable command, so the slot is dropped with the lost-commands reason. A disconnect command
// drops the slot with its own reason, sent as the last reliable command.
TEST_F(ServerMessagesTest, ClientCommandSequencesAreCheckedAndDisconnectDrops) {
    RawClient& c = join(11);
    game.takeCalls();
    c.send([&](Msg& m) {
        c.writeCommand(m, "say one");
        c.writeCommand(m, "say again", 1);  // the same sequence: already taken
        c.writeCommand(m, "say two");
    });
    deliver();
    EXPECT_EQ(callsStarting("clientCommand"), (std::vector<std::string>{"clientCommand 0 say one"}));
    // "say two" counted for flood protection: wait, then skip a sequence.
    now += 1000;
    c.send([&](Msg& m) { c.writeCommand(m, "say four", 4); });
    deliver();
    EXPECT_EQ(server.clients[0].state, kSlotFree);
    EXPECT_EQ(callsStarting("clientDisconnect"), std::vector<std::string>{"clientDisconnect 0"});
    c.receive();
    ASSERT_FALSE(c.serverCommandLog.empty());
    EXPECT_EQ(c.serverCommandLog.back().second, "w \"EXE_LOSTRELIABLECOMMANDS\"");

    RawClient& d = join(12);
    game.takeCalls();
    d.command("disconnect");
    deliver();
    EXPECT_EQ(server.clients[1].state, kSlotFree);
    EXPECT_EQ(callsStarting("client"), std::vector<std::string>{"clientDisconnect 1"});
    d.receive();
    EXPECT_EQ(d.serverCommandLog.back().second, "w \"EXE_DISCONNECTED\"");
}

// A counted command within 300 ms of another is held back, while 800 ms later it passes. team and
// mr pass at any gap, and so does score when it carries arguments. lastClientCommand reaches 2 in
// each case, so a held command still uses up its sequence. Each case frees its slot and client
// list so the next join starts clean.
TEST_F(ServerMessagesTest, FloodProtectionHoldsCountedCommandsOnly) {
    struct Case {
        std::string first;
        std::string second;
        int64_t gap;
        bool secondPassed;
    };
    const Case cases[] = {
        {"say a", "say b", 300, false},   {"say a", "say b", 800, true},
        {"say a", "score ", 300, true},   {"say a", "score", 300, false},
        {"say a", "team axis", 300, true}, {"say a", "mr 1 2", 300, true},
        {"score ", "say b", 300, true},
    };
    int32_t qport = 20;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.first + " / " + k.second);
        RawClient& c = join(++qport);
        const int32_t slot = int32_t(clients.size()) - 1;
        game.takeCalls();
        c.command(k.first);
        deliver();
        now += k.gap;
        c.command(k.second);
        deliver();
        EXPECT_EQ(callsStarting("clientCommand").size(), k.secondPassed ? 2u : 1u);
        EXPECT_EQ(server.clients[size_t(slot)].lastClientCommand, 2);  // taken either way
        server.dropClient(slot, "EXE_PLAYERKICKED");
        server.clients[size_t(slot)] = {};
        clients.clear();
    }
}

// The userinfo arrives within the flood window, so it never reaches the game. The server still
// applies it: the rate 25000 is stored, and snaps 60 gives a snapshot interval of 1000/60 = 16 ms
// with sub-frame snapshots.
TEST_F(ServerMessagesTest, HeldBackUserinfoStillChangesTheRate) {
    RawClient& c = join(11, "\\snaps\\20");
    server.limitLanRate = true;
    c.command("say a");
    deliver();
    game.takeCalls();
    now += 100;
    c.command("userinfo \"\\rate\\25000\\snaps\\60\"");
    deliver();
    EXPECT_TRUE(callsStarting("clientCommand").empty());
    EXPECT_EQ(server.clients[0].rate, 25000);
    EXPECT_EQ(server.clients[0].snapshotMsec, 16);
    EXPECT_TRUE(server.clients[0].subFrameSnapshots);
    EXPECT_EQ(server.clients[0].userinfo, "\\rate\\25000\\snaps\\60");
}

// Counts of 0 and 33 are written into the count field with no commands behind them. Any count
// outside 1..32 must produce no clientThink, while 1 and 32 produce exactly that many.
TEST_F(ServerMessagesTest, MoveCountsOutsideOneToThirtyTwoTakeNothing) {
    RawClient& c = join(11);
    for (const int count : {0, 33, 1, 32}) {
        SCOPED_TRACE(count);
        game.takeCalls();
        const bool valid = count >= 1 && count <= 32;
        std::vector<tlm::net::UserCmd> cmds(valid ? size_t(count) : 0u);
        const int32_t start = server.clients[0].lastUserCmdTime;
        for (size_t i = 0; i < cmds.size(); ++i) cmds[i].serverTime = start + 1 + int32_t(i);
        c.send([&](Msg& m) { c.writeMove(m, cmds, true, count); });
        deliver();
        const std::vector<std::string> calls = game.takeCalls();
        const size_t thinks = size_t(std::count_if(calls.begin(), calls.end(),
                                                   [](const std::string& s) { return s.rfind("clientThink", 0) == 0; }));
        EXPECT_EQ(thinks, valid ? size_t(count) : 0u);
    }
}

// After newMap(8), a message still carrying id 7 makes the server send the gamestate again and put
// the slot back to primed, dropping the message body. A second stale message acknowledges nothing
// newer, so no third gamestate is sent. Only a move with id 8 activates the slot again.
TEST_F(ServerMessagesTest, PreviousMapIdResendsTheGamestateOnceAndIgnoresTheBody) {
    RawClient& c = join(11);
    server.newMap(8);
    game.takeCalls();
    c.command("say stale");  // still carries id 7
    deliver();
    c.receive();
    EXPECT_EQ(c.gamestates, 2);
    EXPECT_EQ(server.clients[0].state, kSlotPrimed);
    c.command("say stale again");  // acknowledges nothing newer than that gamestate
    deliver();
    c.receive();
    EXPECT_EQ(c.gamestates, 2);
    EXPECT_TRUE(callsStarting("clientCommand").empty());
    c.serverId = 8;
    c.move({30});
    deliver();
    EXPECT_EQ(server.clients[0].state, kSlotActive);
}

// The last time is 1000. Without acceptRewind, older times are refused. With it, a step back to
// 700 is still refused, while 599 is taken and clears the flag. A move back to 1000 then resets
// the state for the next case.
TEST_F(ServerMessagesTest, RewoundCommandsPassOnlyInTheResyncWindow) {
    RawClient& c = join(11);
    c.move({1000});
    deliver();
    game.takeCalls();
    struct Case {
        bool rewind;
        int32_t time;
        bool taken;
    };
    for (const Case& k : {Case{false, 500, false}, Case{true, 700, false}, Case{true, 599, true}, Case{false, 100, false}}) {
        SCOPED_TRACE(k.time);
        server.clients[0].acceptRewind = k.rewind;
        c.move({k.time});
        deliver();
        EXPECT_EQ(callsStarting("clientThink").size(), k.taken ? 1u : 0u);
        if (k.taken) {
            EXPECT_FALSE(server.clients[0].acceptRewind);  // once
            EXPECT_EQ(server.clients[0].lastUserCmdTime, k.time);
            c.move({1000});
            deliver();
            game.takeCalls();
        }
    }
}

// Each move message repeats recent commands. The server must run only commands it has not seen
// since the jump: 700 and 970 run even though 970 is below the earlier 1000, and later repeats of
// them are skipped.
TEST_F(ServerMessagesTest, CommandsFromBeforeAClockJumpBackRunOnce) {
    // The client's clock went back from 1000 to 500 in the resync window; its messages still
    // repeat the commands of 960..1000, which ran before the jump.
    RawClient& c = join(11);
    c.move({960, 980, 1000});
    deliver();
    game.takeCalls();
    server.clients[0].acceptRewind = true;
    const std::pair<std::vector<int32_t>, std::vector<std::string>> cases[] = {
        {{960, 980, 1000, 500}, {"clientThink 0 500"}},
        // Past 960 again: only the commands after the jump are new.
        {{960, 980, 1000, 500, 700, 970}, {"clientThink 0 700", "clientThink 0 970"}},
        {{980, 1000, 500, 700, 970, 985}, {"clientThink 0 985"}},
    };
    for (const auto& [times, thinks] : cases) {
        SCOPED_TRACE(times.back());
        c.move(times);
        deliver();
        EXPECT_EQ(callsStarting("clientThink"), thinks);
    }
}

// The 2000 ms delay counts from the poll time for a kick (1000 + 2000 = 3000), but from the last
// receive for a disconnect (900 + 2000 = 2900). One millisecond before reuseAfter a new client is
// put in slot 1, and at reuseAfter it gets slot 0.
TEST_F(ServerMessagesTest, KickedSlotsStayClosedForTheReconnectDelay) {
    struct Case {
        std::string reason;
        int64_t lastReceive;
        int64_t reuseAfter;
    };
    for (const Case& k : {Case{"EXE_PLAYERKICKED", 900, 3000}, Case{"EXE_DISCONNECTED", 900, 2900}}) {
        SCOPED_TRACE(k.reason);
        join(11);
        server.pollTime = 1000;
        server.clients[0].lastReceiveTime = k.lastReceive;
        server.dropClient(0, k.reason);
        EXPECT_EQ(server.clients[0].state, kSlotFree);
        EXPECT_EQ(server.clients[0].reuseAfter, k.reuseAfter);
        // Another client gets the next slot while the delay lasts.
        now = k.reuseAfter - 1;
        connect(30);
        EXPECT_EQ(server.clients[1].state, kSlotConnected);
        now = k.reuseAfter;
        connect(31);
        EXPECT_EQ(server.clients[0].state, kSlotConnected);
        EXPECT_EQ(server.clients[0].qport, 31);
        server.shutdown("EXE_SERVERQUIT");
        for (auto& slot : server.clients) slot = {};
        clients.clear();
        now = 1000;
    }
}

// 100 pending 60-byte commands cannot all fit in the final message, so only the reason is sent,
// numbered 101, after the 100 commands. When there is room, pending commands go first. Dropping a
// free slot sends nothing.
TEST_F(ServerMessagesTest, FinalMessageCarriesTheReasonEvenWhenCommandsOverflowIt) {
    RawClient& c = join(11);
    for (int i = 0; i < 100; ++i) server.sendServerCommand(0, std::string(60, 'x'));
    server.dropClient(0, "EXE_PLAYERKICKED");
    ASSERT_TRUE(c.receive());
    ASSERT_EQ(c.serverCommandLog.size(), 1u);
    EXPECT_EQ(c.serverCommandLog[0], (std::pair<int32_t, std::string>{101, "w \"EXE_PLAYERKICKED\""}));

    RawClient& d = join(12);
    server.sendServerCommand(1, "print a");
    server.dropClient(1, "EXE_SERVERQUIT");
    ASSERT_TRUE(d.receive());
    EXPECT_EQ(d.serverCommandLog, (std::vector<std::pair<int32_t, std::string>>{{1, "print a"}, {2, "w \"EXE_SERVERQUIT\""}}));
    server.dropClient(1, "again");  // a free slot: nothing
    EXPECT_TRUE(exchange.queues[d.address.port].empty());
}

TEST_F(ServerMessagesTest, BadOpEndsTheMessageKeepingEarlierOps) {
    RawClient& c = join(11);
    game.takeCalls();
    c.send([&](Msg& m) {
        c.writeCommand(m, "say kept");
        // Op 5, written in 3 bits, is not a valid op, so parsing stops here and the later say is
        // lost.
        m.writeBits(5, 3);
        c.writeCommand(m, "say lost");
    });
    testing::internal::CaptureStderr();
    deliver();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: bad command byte 5 for client 0\n");
    EXPECT_EQ(callsStarting("clientCommand"), std::vector<std::string>{"clientCommand 0 say kept"});
}

// Three datagrams are sent from another socket with the slot's qport. None may move the slot's
// address or advance its incoming sequence. A real message from the client's new port is followed,
// and its command is run.
TEST_F(ServerMessagesTest, NewSenderPortIsFollowedOnlyForAPlausibleMessage) {
    RawClient& c = join(11);
    const uint16_t oldPort = c.address.port;
    const int32_t incoming = server.clients[0].netchan->incomingSequence;

    // A forged datagram from another port with the right qport and a huge sequence.
    tlm::net::UdpSocket forger;
    forger.open(0, 0);
    std::vector<uint8_t> forged = {0xFF, 0xFF, 0xFF, 0x70, 11, 0, ServerHarness::kMapId, 0, 0, 0, 0, 0, 0, 0, 0, 3};
    for (const std::vector<uint8_t>& bytes :
         {forged, std::vector<uint8_t>{0x40, 0, 0, 0, 11, 0, 99, 1, 0, 0, 0, 0, 0, 0, 0, 3},
          std::vector<uint8_t>{0x40, 0, 0, 0, 11, 0, ServerHarness::kMapId, 0x50, 0, 0, 0, 0, 0, 0, 0, 3}}) {
        forger.sendTo(c.server, bytes.data(), int32_t(bytes.size()));
        deliver();
        EXPECT_EQ(server.clients[0].address.port, oldPort);
        EXPECT_EQ(server.clients[0].netchan->incomingSequence, incoming);
    }

    // The real client moves to a new port: its next message is followed.
    c.socket.close();
    c.socket.open(0, 0);
    c.address.port = c.socket.localPort();
    game.takeCalls();
    c.command("say moved");
    deliver();
    EXPECT_EQ(server.clients[0].address.port, c.address.port);
    EXPECT_EQ(callsStarting("clientCommand"), std::vector<std::string>{"clientCommand 0 say moved"});
}

// An acknowledge of -1 indexes frame 31, whose empty entry does not match it, so that frame's
// ackTime stays -1. An acknowledge of a message never sent refuses the whole message, so the move
// is not run, no delta base is kept, and the next snapshot is sent in full.
TEST_F(ServerMessagesTest, RingIndicesFromPacketsAreMasked) {
    RawClient& c = join(11);
    c.messageAcknowledge = -1;  // masks to 31, whose empty entry (number -1) never matches
    c.move({40});
    deliver();
    EXPECT_EQ(server.clients[0].messageAcknowledge, -1);
    EXPECT_EQ(server.clients[0].frames[31].ackTime, -1);
    // An acknowledge of a message never sent refuses the whole message.
    c.messageAcknowledge = 0x7FFFFFFF;
    c.move({41});
    deliver();
    EXPECT_EQ(server.clients[0].messageAcknowledge, -1);
    EXPECT_EQ(server.clients[0].lastUserCmdTime, 40);
    EXPECT_EQ(server.clients[0].deltaMessage, -1);
    EXPECT_GT(server.sendSnapshot(0, -1), 0);
    c.receive();
    ASSERT_FALSE(c.snapshots.empty());
    EXPECT_EQ(c.snapshots.back().deltaNum, 0);
}

namespace server_messages_test {

// A channel datagram of only the client header: sequence, qport, server id, acknowledges.
std::vector<uint8_t> bareHeader(int32_t sequence, int32_t qport, int32_t serverId, int32_t messageAck) {
    // 4 + 2 + 1 + 4 + 4 bytes fill the 15 exactly.
    std::vector<uint8_t> bytes(15);
    Msg m = Msg::writer(bytes.data(), int32_t(bytes.size()));
    m.writeLong(sequence);
    m.writeShort(qport);
    m.writeByte(serverId);
    m.writeLong(messageAck);
    m.writeLong(0);
    return bytes;
}

// Polls for `ms` while the client moves every 50 ms; the snapshots it got meanwhile.
size_t playFor(ServerHarness& h, RawClient& c, int64_t ms, int32_t& commandTime) {
    // A 1000 ms run makes 20 polls, each with one move 50 ms after the last.
    const size_t before = c.snapshots.size();
    for (const int64_t end = h.now + ms; h.now < end; h.now += 50) {
        c.move({commandTime += 50});
        h.server.poll(h.now, 0);
        c.receive();
    }
    return c.snapshots.size() - before;
}

}  // namespace server_messages_test

// Each attack of one client costs only that client: the other keeps its slot and its snapshots.
TEST(HostileClient, CostsOnlyItself) {
    using server_messages_test::bareHeader;
    // Each case has a hostile action, whether the second client was already active, and what the
    // server must allow afterwards.
    struct Case {
        const char* name;
        bool playing;                           // the attacker sent a move before
        std::function<void(RawClient&)> attack;
        size_t commandsPassed;                  // of the attacker's, to the game
        int32_t slotsHeld;                      // afterwards, of 8
        size_t refused;                         // "server is full" answers to the attacker
    };
    // 150 counted says in two messages. Flood protection lets only the first through.
    const auto chatFlood = [](RawClient& a) {
        for (int half = 0; half < 2; ++half) {
            a.send([&](Msg& m) {
                for (int i = 0; i < 75; ++i) a.writeCommand(m, "say x");
            });
        }
    };
    // Ten header-only messages with the wrong server id and an acknowledge of a message never
    // sent. None may bring a gamestate back.
    const auto phantomAcks = [](RawClient& a) {
        for (int i = 0; i < 10; ++i) a.sendRaw(bareHeader(1000 + i, a.qport, ServerHarness::kMapId + 1, 0x7FFFFFFF));
    };
    // Ten connects with new qports from the same address. Two more slots are taken and the other
    // eight get "server is full".
    const auto slotFill = [](RawClient& a) {
        for (int32_t qport = 200; qport < 210; ++qport) {
            a.sendOutOfBand("connect \"\\protocol\\118\\challenge\\" + std::to_string(a.challenge) + "\\qport\\" +
                            std::to_string(qport) + "\"");
        }
    };
    const Case cases[] = {
        {"chat flood before playing", false, chatFlood, 1, 2, 0},
        {"chat flood while playing", true, chatFlood, 1, 2, 0},
        {"acknowledges of messages never sent", false, phantomAcks, 0, 2, 0},
        {"connects alone from one address", false, slotFill, 0, 4, 8},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ServerHarness h(8);
        RawClient& honest = h.join(11);
        int32_t commandTime = 10;
        server_messages_test::playFor(h, honest, 200, commandTime);
        RawClient& attacker = h.connect(12);
        h.prime(attacker);
        if (k.playing) h.activate(attacker);
        h.game.takeCalls();
        attacker.receive();
        // Datagrams counted from here show what the server answered to the hostile action alone.
        const int32_t datagramsBefore = attacker.datagrams;

        k.attack(attacker);
        h.deliver();
        size_t passed = 0;
        for (const std::string& call : h.game.takeCalls()) passed += call.rfind("clientCommand 1 ", 0) == 0;
        EXPECT_EQ(passed, k.commandsPassed);
        attacker.receive();
        if (!k.playing && k.refused == 0) EXPECT_EQ(attacker.datagrams, datagramsBefore);  // nothing answered
        EXPECT_EQ(std::count(attacker.outOfBand.begin(), attacker.outOfBand.end(), "error\nEXE_SERVERISFULL"),
                  std::ptrdiff_t(k.refused));
        EXPECT_EQ(std::count_if(h.server.clients.begin(), h.server.clients.end(),
                                [](const tlm::net::Server::Client& c) { return c.state != kSlotFree; }),
                  k.slotsHeld);

        // 1000 ms of play gives 20 polls. At least 15 snapshots and an active, undropped slot show
        // the honest client kept its service.
        EXPECT_GE(server_messages_test::playFor(h, honest, 1000, commandTime), 15u);
        EXPECT_EQ(h.server.clients[0].state, kSlotActive);
        EXPECT_TRUE(h.server.clients[0].dropReason.empty());
        EXPECT_TRUE(honest.outOfBand.empty());
    }
}

// Only an acknowledge of a message the slot was really sent brings a gamestate back.
TEST_F(ServerMessagesTest, WrongServerIdGetsAGamestateOnlyForAMessageReallySent) {
    // Two keep-alives after the gamestate, so the slot has been sent messages beyond it. sent is
    // the number of the next message, which has not gone out yet.
    RawClient& c = connect(11);
    prime(c);
    for (int i = 0; i < 2; ++i, now += 50) server.poll(now, 0);  // keep-alives after the gamestate
    c.receive();
    const int32_t sent = server.clients[0].netchan->outgoingSequence;  // the next message's number
    struct Case {
        int32_t ack;
        int32_t replyBytes;  // -1: some
    };
    int32_t sequence = 100;
    // Acknowledges of sent, of sent + 1000, and of the largest value all name messages never sent,
    // so nothing is answered and the acknowledge stays below sent. sent - 1 was really sent, so a
    // gamestate follows.
    for (const Case& k : {Case{0x7FFFFFFF, 0}, Case{sent, 0}, Case{sent + 1000, 0}, Case{sent - 1, -1}}) {
        SCOPED_TRACE(k.ack);
        c.sendRaw(server_messages_test::bareHeader(++sequence, c.qport, kMapId + 1, k.ack));
        deliver();
        auto& queue = exchange.queues[c.address.port];
        int32_t bytes = 0;
        for (const auto& d : queue) bytes += int32_t(d.bytes.size());
        queue.clear();
        if (k.replyBytes < 0) {
            EXPECT_GT(bytes, 0);
            EXPECT_EQ(server.clients[0].messageAcknowledge, k.ack);
        } else {
            EXPECT_EQ(bytes, k.replyBytes);
            EXPECT_LT(server.clients[0].messageAcknowledge, sent);
        }
    }
}

// All 100 bad messages are parsed, but only kPerSecond warning lines are printed. A second later
// one poll prints the count of lines left out, 100 - 80 = 20 shown, and a further poll prints
// nothing more.
TEST_F(ServerMessagesTest, WarningsOfOneClientAreLimitedAndTheRestCounted) {
    RawClient& c = join(11);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 100; ++i) c.send([](Msg& m) { m.writeBits(5, 3); });
    deliver();
    const std::string burst = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(burst.begin(), burst.end(), '\n'), tlm::net::LineLimit::kPerSecond);
    EXPECT_EQ(burst.rfind("WARNING: bad command byte 5 for client 0\n", 0), 0u);

    // A second later the next frame says how many were left out, once.
    now += 1000;
    testing::internal::CaptureStderr();
    server.poll(now, 0);
    now += 50;
    server.poll(now, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "client 0: 80 lines left out\n");
}
