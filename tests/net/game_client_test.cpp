/*
 * Tests a game client's connection life against two kinds of server end. The first is a real
 * Server over a fake game, reached through an in-memory datagram exchange. The second is a
 * scripted end, where the test writes out-of-band replies and channel messages itself.
 * GameClientTest polls server and client in lockstep on one shared millisecond clock, can drop or
 * swap queued datagrams, and checks what the game saw through its recorded calls. ScriptedTest
 * builds each server message by compressing a body, scrambling it and sending it through a
 * server-side Netchan, so the client's handling of handshakes, gamestates, commands and errors can
 * be driven exactly.
 */
#include "net/game_client.hpp"

#include "net/huffman.hpp"
#include "net/msg.hpp"
#include "net/netchan.hpp"
#include "net/netfield.hpp"
#include "net/outofband.hpp"
#include "net/scramble.hpp"
#include "net/server.hpp"
#include "net/server_ops.hpp"
#include "net/udp.hpp"
#include "support/fake_game.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace game_client_test {

using namespace tlm::net;
// Both fixtures put the server end on this port; oob defaults its sender to it, and
// HandshakeEdgeCases shows the client ignoring a reply from the next port up.
constexpr uint16_t kServerPort = 28960;

// The fake game with the map's server id in its system info.
class ServedGame : public tlm::test::FakeGame {
public:
    // Config string 1 carries the server id taken from mapId, so setting mapId before
    // server.newMap lets a test expect the new id on the client.
    std::map<int32_t, std::string> configstrings() override {
        std::map<int32_t, std::string> out = FakeGame::configstrings();
        out[1] = "\\sv_serverid\\" + std::to_string(mapId);
        return out;
    }
    int32_t mapId = 7;
};

// A record as the client holds it: the game may send shorter records, which mean zeros after.
std::vector<uint8_t> padded(const std::vector<uint8_t>& record, int32_t size) {
    // resize zero-extends a shorter record, or cuts a longer one, so every comparison happens at
    // the client's fixed record size.
    std::vector<uint8_t> out = record;
    out.resize(size_t(size), 0);
    return out;
}

// A null shared record is all zero.
bool sameRecords(const SnapshotRecords& sent, const std::map<int32_t, std::vector<uint8_t>>& held, int32_t size) {
    // Differing counts fail at once, so the loop only has to look up each sent number in held.
    if (sent.size() != held.size()) return false;
    for (const auto& [number, record] : sent) {
        const auto it = held.find(number);
        // A number missing from held fails; a null shared record compares as an empty vector
        // padded to all zeros.
        if (it == held.end() || padded(record ? *record : std::vector<uint8_t>{}, size) != it->second) return false;
    }
    return true;
}

// What the server sent for a message number equals what the client holds.
bool sameAsSent(const Server::Client& slot, const ClientSnapshot& s) {
    // The server keeps 32 frames indexed by the low five bits of the message number; message 37,
    // for example, sits in slot 37 & 31 = 5. The messageNum check fails when a newer message has
    // since overwritten that slot.
    const SentSnapshot& sent = slot.frames[size_t(s.messageNum & 31)];
    if (sent.messageNum != s.messageNum) return false;
    // Server time, the padded player state and both record maps must all match for the snapshot to
    // count as received intact.
    return sent.view.serverTime == s.serverTime && padded(sent.view.playerState, kPlayerStateSize) == s.playerState &&
           sameRecords(sent.view.entities, s.entities, kEntityStateSize) &&
           sameRecords(sent.view.clients, s.clients, kClientStateSize);
}

class GameClientTest : public ::testing::Test {
protected:
    GameClientTest() {
        // Four slots, a sender burst of 1 << 30 and no flood protection keep the server from
        // refusing the handshake's repeated packets; the map id 7 matches ServedGame's default
        // mapId.
        server.maxClients = 4;
        server.requestLimits.senderBurst = 1 << 30;
        server.floodProtect = false;
        server.open(kServerPort);
        server.newMap(7);
    }

    NetAddress serverAddress() const { return {kLoopbackIp, kServerPort}; }

    // Polls client and server every `step` ms until `done` or `until`.
    bool runUntil(const std::function<bool()>& done, int64_t until, int64_t step = 10) {
        // Each step first checks done, then polls the server, shuffles, polls the client and
        // shuffles again, with both sides seeing the same now. The final done() lets a state
        // reached on the last step count.
        for (; now < until; now += step) {
            if (done()) return true;
            server.poll(now, 0);
            shuffle();
            client.poll(now, 0);
            shuffle();
        }
        return done();
    }

    // A predicate that never holds makes runUntil use the whole span, so now advances by ms.
    void runFor(int64_t ms) { runUntil([] { return false; }, now + ms); }

    bool reachActive() {
        client.connect(serverAddress(), now);
        // Three simulated seconds cover the challenge, the connect, the gamestate and the first
        // snapshot.
        return runUntil([&] { return client.state == ClientState::Active; }, now + 3000);
    }

    // Loses and reorders datagrams in every queue when set.
    void shuffle() {
        // With no loss and no reordering the queues are left untouched, so the other tests stay
        // deterministic.
        if (lossPercent == 0 && !reorder) return;
        for (auto& [port, queue] : exchange.queues) {
            std::deque<MemoryUdp::Datagram> kept;
            for (auto& d : queue) {
                // Each datagram survives with a chance of (100 - lossPercent) percent; the fixed
                // seed repeats the same losses on every run.
                if (int(rng() % 100) >= lossPercent) kept.push_back(std::move(d));
            }
            // In about one pass in four, the first two kept datagrams trade places.
            if (reorder && kept.size() > 1 && rng() % 4 == 0) std::swap(kept[0], kept[1]);
            queue = std::move(kept);
        }
    }

    std::vector<std::string> callsStarting(const std::string& head) {
        std::vector<std::string> out;
        for (const std::string& c : game.calls) {
            // rfind from position 0 matches only at the start, so this is a prefix test.
            if (c.rfind(head, 0) == 0) out.push_back(c);
        }
        return out;
    }

    // Pending datagrams keyed by destination port; the tests read, clear and append to these
    // queues directly.
    MemoryUdp exchange;
    ServedGame game;
    // Members initialise in declaration order, so the exchange and game exist before the Server is
    // built over the game.
    Server server{game, 1};
    GameClient client;
    // The shared simulated clock in milliseconds; every poll and connect in these tests uses it.
    int64_t now = 1000;
    int lossPercent = 0;
    bool reorder = false;
    // A fixed seed makes loss and reordering reproducible.
    std::mt19937 rng{44};
};

// A server end scripted by the test: out-of-band answers and channel messages.
class ScriptedTest : public ::testing::Test {
protected:
    ScriptedTest() {
        // A socket on kServerPort makes the client's outgoing datagrams collect in queue
        // kServerPort for inspection. The client's own port is read only after connect has opened
        // its socket, and injected replies are sent to that port.
        socket.open(0, kServerPort);
        client.connect({kLoopbackIp, kServerPort}, now);
        clientAddress = {kLoopbackIp, client.socket.localPort()};
    }

    void oob(const std::string& text, uint16_t fromPort = kServerPort) {
        // The reply goes straight onto the client's queue with the chosen sender port, so no
        // server socket is involved.
        const std::vector<uint8_t> bytes = makeOutOfBand(text);
        exchange.queues[clientAddress.port].push_back({{kLoopbackIp, fromPort}, bytes});
    }

    // Answers the handshake; the client then holds a channel.
    void handshake() {
        // Challenge 1234 here must match the 1234 that message() folds into the scramble key.
        oob("challengeResponse 1234");
        client.poll(now, 0);
        oob("connectResponse");
        client.poll(now, 0);
        // The server-side channel is made only after connectResponse, so its sequence starts
        // alongside the client's new channel. Its transmit callback writes each packet into the
        // client's queue as if it came from the server port.
        chan = std::make_unique<Netchan>(NetSide::Server, client.qport, [this](const uint8_t* b, int32_t n) {
            exchange.queues[clientAddress.port].push_back({{kLoopbackIp, kServerPort}, std::vector<uint8_t>(b, b + n)});
        });
    }

    // One server message whose body `write` fills; delivered by a poll.
    void message(const std::function<void(Msg&)>& write, int32_t acknowledge = 0) {
        // The body is written first; the 4-byte header and the compressed body then go into a
        // separate buffer of the maximum message length.
        std::vector<uint8_t> body = std::vector<uint8_t>(size_t(kMessageBufferSize));
        Msg b = Msg::writer(body.data(), int32_t(body.size()));
        write(b);
        std::vector<uint8_t> out = std::vector<uint8_t>(size_t(kMaxMessageLength));
        // This writer is limited to 4 bytes and holds only the acknowledge number at the start of
        // out.
        Msg h = Msg::writer(out.data(), 4);
        h.writeLong(acknowledge);
        const int32_t n = Huffman::protocol().compress(body.data(), b.curSize, out.data() + 4, int32_t(out.size()) - 4);
        // The key byte is 1234 xor the channel's outgoing sequence, cut to 8 bits, together with
        // the client's reliable command at acknowledge & 127. The client can only read the message
        // if it derives the same key.
        scramble(out.data() + 4, n, uint8_t(1234u ^ uint32_t(chan->outgoingSequence)),
                 client.reliableCommands[size_t(acknowledge & 127)]);
        chan->transmit(out.data(), 4 + n);
        while (chan->unsentFragments) chan->transmitNextFragment();
        client.poll(now, 0);
    }

    // A minimal gamestate: its command sequence, config string 1 with server id 300, the end
    // marker, then two longs the client reads after it.
    static void gamestate(Msg& m, int32_t sequence = 0) {
        m.writeByte(server_op::kGamestate);
        m.writeLong(sequence);
        m.writeByte(server_op::kConfigstring);
        m.writeShort(1);
        m.writeBigString("\\sv_serverid\\300");
        m.writeByte(server_op::kEnd);
        m.writeLong(3);
        m.writeLong(99);
    }

    // A command whose sequence is not above the client's last one is ignored, as the repeat tests
    // show.
    static void command(Msg& m, int32_t sequence, const std::string& text) {
        m.writeByte(server_op::kServerCommand);
        m.writeLong(sequence);
        m.writeString(text);
    }

    MemoryUdp exchange;
    UdpSocket socket;
    GameClient client;
    NetAddress clientAddress;
    std::unique_ptr<Netchan> chan;
    int64_t now = 1000;
};

}  // namespace game_client_test

using game_client_test::GameClientTest;
using game_client_test::ScriptedTest;
using game_client_test::kServerPort;
using namespace tlm::net;

TEST(GameClientNames, StateNames) {
    EXPECT_STREQ(clientStateName(ClientState::Disconnected), "disconnected");
    EXPECT_STREQ(clientStateName(ClientState::Challenging), "challenging");
    EXPECT_STREQ(clientStateName(ClientState::Connecting), "connecting");
    EXPECT_STREQ(clientStateName(ClientState::Primed), "primed");
    EXPECT_STREQ(clientStateName(ClientState::Active), "active");
    // Any value outside the enum maps to "?".
    EXPECT_STREQ(clientStateName(ClientState(9)), "?");
}

TEST_F(GameClientTest, HandshakeReachesActiveWithTheGamestate) {
    ASSERT_TRUE(reachActive()) << client.error;
    EXPECT_EQ(client.gamestateCount, 1);
    EXPECT_EQ(client.clientNum, 0);
    EXPECT_EQ(client.serverId, 7);
    EXPECT_EQ(client.configstrings.at(0), "cs0-1");
    EXPECT_GE(client.snapshotCount, 1);
    EXPECT_EQ(callsStarting("clientConnect").size(), 1u);
    // The connect userinfo must carry protocol 118 and the challenge the server issued.
    EXPECT_NE(callsStarting("clientConnect")[0].find("\\protocol\\118\\challenge\\"), std::string::npos);
    // The game sees clientBegin only after further traffic following Active, hence the extra 500
    // ms.
    runFor(500);
    EXPECT_EQ(callsStarting("clientBegin").size(), 1u);
    EXPECT_TRUE(game_client_test::sameAsSent(server.clients[0], client.newest));
    EXPECT_GT(client.snapshotIntervalMs(), 0);
}

TEST_F(GameClientTest, ConnectingWithoutAServerTimesOut) {
    // Nothing listens on port 28999, so no challenge reply comes; polling in 100 ms steps for up
    // to 12 s reaches the time-out.
    client.connect({kLoopbackIp, 28999}, now);
    EXPECT_EQ(client.state, ClientState::Challenging);
    runUntil([&] { return client.state == ClientState::Disconnected; }, now + 12000, 100);
    EXPECT_EQ(client.error, "connection timed out");
    EXPECT_EQ(client.errorKey, "EXE_DISCONNECTED_FROM_SERVER");
}

TEST_F(ScriptedTest, HandshakeEdgeCases) {
    oob("challengeResponse");  // no number: ignored
    client.poll(now, 0);
    EXPECT_EQ(client.state, ClientState::Challenging);
    oob("challengeResponse 77", kServerPort + 1);  // another port: ignored
    client.poll(now, 0);
    EXPECT_EQ(client.state, ClientState::Challenging);
    // Earlier challenge requests are cleared so the size check counts only what the accepted
    // challenge sends.
    exchange.queues[kServerPort].clear();
    oob("challengeResponse 1234");
    client.poll(now, 0);
    EXPECT_EQ(client.state, ClientState::Connecting);
    EXPECT_EQ(client.challenge, 1234);
    ASSERT_EQ(exchange.queues[kServerPort].size(), 1u);  // the connect request in the same poll
    const auto& d = exchange.queues[kServerPort].front();
    const std::string text = outOfBandText(d.bytes.data(), int32_t(d.bytes.size())).value();
    // The connect request quotes the whole userinfo: fixed defaults, then the challenge and the
    // client's qport.
    EXPECT_EQ(text, "connect \"\\cl_anonymous\\0\\snaps\\60\\rate\\90000\\name\\player\\protocol\\118\\challenge\\1234"
                    "\\qport\\" + std::to_string(client.qport) + "\"");
    oob("connectResponse");
    client.poll(now, 0);
    Netchan* first = client.netchan.get();
    ASSERT_NE(first, nullptr);
    // A repeated connectResponse still leaves a channel and the Connecting state; the test does
    // not require the same channel object.
    oob("connectResponse");
    client.poll(now, 0);
    EXPECT_NE(client.netchan.get(), nullptr);
    EXPECT_EQ(client.state, ClientState::Connecting);
    // Empty channel messages every 50 ms do not stop the 20-second time-out.
    for (now += 50; now <= 1000 + 20000; now += 50) client.poll(now, 0);
    EXPECT_EQ(client.state, ClientState::Connecting);
    now += 50;
    client.poll(now, 0);
    EXPECT_EQ(client.error, "connection timed out");
}

TEST_F(ScriptedTest, ErrorPacketsCountOnlyBeforeTheGamestate) {
    // Before a gamestate an error packet disconnects: the key is its second line without the CR
    // LF, and the error is the whole text.
    oob("error\nEXE_SERVERISFULL\r\n");
    client.poll(now, 0);
    EXPECT_EQ(client.state, ClientState::Disconnected);
    EXPECT_EQ(client.errorKey, "EXE_SERVERISFULL");
    EXPECT_EQ(client.error, "error\nEXE_SERVERISFULL\r\n");

    client.connect({kLoopbackIp, kServerPort}, now);
    handshake();
    message([](Msg& m) { gamestate(m); });
    EXPECT_EQ(client.state, ClientState::Primed);
    // Server id 300 is kept as its low byte, 300 & 0xFF = 44.
    EXPECT_EQ(client.serverId, 300 & 0xFF);
    // Once the client is Primed, an out-of-band error no longer ends the connection.
    oob("error\nEXE_BAD");
    client.poll(now, 0);
    EXPECT_EQ(client.state, ClientState::Primed);
}

TEST_F(ScriptedTest, ServerCommandsAndConfigstringPieces) {
    handshake();
    // The gamestate's sequence 10 means the commands must start at 11.
    message([](Msg& m) { gamestate(m, 10); });
    message([](Msg& m) {
        // "x" starts config string 5, "y" extends it and "z" finishes it, giving "abcdef". "d"
        // sets a string directly, with extra spaces allowed, and index 2048 is out of range, so
        // nothing is stored for it.
        ScriptedTest::command(m, 11, "x 5 ab");
        ScriptedTest::command(m, 12, "y 5 cd");
        ScriptedTest::command(m, 12, "y 5 repeated");  // repeat: ignored
        ScriptedTest::command(m, 13, "z 5 ef");
        ScriptedTest::command(m, 14, "d 2048 nothing");
        ScriptedTest::command(m, 15, "d   6 six words");
        m.writeByte(server_op::kEnd);
    });
    EXPECT_EQ(client.configstrings[5], "abcdef");
    EXPECT_EQ(client.configstrings[6], "six words");
    EXPECT_EQ(client.configstrings.count(2048), 0u);
    // Every accepted command is recorded, including the pieces; only the repeated sequence 12 is
    // left out.
    EXPECT_EQ(client.receivedCommands,
              (std::vector<std::string>{"x 5 ab", "y 5 cd", "z 5 ef", "d 2048 nothing", "d   6 six words"}));
    EXPECT_EQ(client.serverCommandSequence, 15);
    EXPECT_EQ(client.state, ClientState::Primed);

    // A big configstring stops growing at 16384 characters until the next "x".
    message([](Msg& m) {
        // Twenty-one 1000-character pieces would make 21000 characters, but the held piece stops
        // at 16384; "z 7 end" then adds 3 for 16387 and clears the held piece.
        ScriptedTest::command(m, 16, "x 7 " + std::string(1000, 'a'));
        for (int i = 0; i < 20; ++i) ScriptedTest::command(m, 17 + i, "y 7 " + std::string(1000, 'b'));
        m.writeByte(server_op::kEnd);
    });
    EXPECT_EQ(client.bigConfigstring.size(), 16384u);
    message([](Msg& m) { ScriptedTest::command(m, 37, "z 7 end"); });
    EXPECT_EQ(client.configstrings[7].size(), 16387u);
    EXPECT_TRUE(client.bigConfigstring.empty());
}

TEST_F(ScriptedTest, DisconnectCommandEndsTheConnection) {
    handshake();
    message([](Msg& m) { gamestate(m, 4); });
    message([](Msg& m) {
        // Sequence 4 equals the gamestate's and is skipped; "w" at 5 disconnects, so command 6 is
        // never handled and nothing is recorded.
        ScriptedTest::command(m, 4, "w");  // repeated sequence: ignored
        ScriptedTest::command(m, 5, "w");
        ScriptedTest::command(m, 6, "print after");
    });
    EXPECT_EQ(client.state, ClientState::Disconnected);
    EXPECT_TRUE(client.serverDisconnected);
    EXPECT_EQ(client.errorKey, "EXE_SERVER_DISCONNECTED");
    EXPECT_EQ(client.error, "disconnected by the server");
    EXPECT_TRUE(client.receivedCommands.empty());
}

TEST_F(ScriptedTest, MalformedMessagesFail) {
    struct Case {
        std::function<void(Msg&)> write;
        std::string error;
    };
    const std::vector<Case> cases = {
        {[](Msg& m) { m.writeByte(9); }, "illegible server message 9"},
        {[](Msg& m) {
             m.writeByte(server_op::kGamestate);
             m.writeLong(0);
             m.writeByte(server_op::kConfigstring);
             // Index 2048 is past the config string range, the same index that the "d" command
             // ignores.
             m.writeShort(2048);
             m.writeBigString("x");
         },
         "configstring index out of range"},
        {[](Msg& m) {
             m.writeByte(server_op::kGamestate);
             m.writeLong(0);
             // 5 is not an operation allowed inside a gamestate, and the error names the value.
             m.writeByte(5);
         },
         "bad gamestate command 5"},
    };
    // Every case reconnects and handshakes again, because the previous case left the client
    // disconnected.
    for (const Case& k : cases) {
        client.connect({kLoopbackIp, kServerPort}, now);
        handshake();
        message(k.write);
        EXPECT_EQ(client.state, ClientState::Disconnected) << k.error;
        EXPECT_EQ(client.error, k.error);
    }
}

TEST_F(ScriptedTest, GamestateIndicesWrapSafely) {
    handshake();
    // A negative sequence from the server must not index outside the command ring.
    message([](Msg& m) { gamestate(m, -5); });
    EXPECT_EQ(client.state, ClientState::Primed);
    UserCmd c;
    c.serverTime = 100;
    client.sendCommand(c, now);
    EXPECT_EQ(client.lastCommand()->serverTime, 100);
    // A new gamestate hides the old commands.
    message([](Msg& m) { gamestate(m, 3); });
    EXPECT_EQ(client.gamestateCount, 2);
    EXPECT_EQ(client.lastCommand(), nullptr);
    EXPECT_TRUE(client.commandsAfter(-1000).empty());
    EXPECT_EQ(client.lastCommandTime, 0);
}

TEST_F(ScriptedTest, UnacknowledgedCommandsRideEveryMessageUntilAcknowledged) {
    handshake();
    client.addReliableCommand("hello");
    exchange.queues[kServerPort].clear();
    // A connecting client's empty channel messages every 50 ms carry it.
    const auto carried = [&] {
        int count = 0;
        for (const auto& d : exchange.queues[kServerPort]) {
            const std::string bytes(d.bytes.begin(), d.bytes.end());
            count += bytes.size() > 6 ? 1 : 0;
        }
        return count;
    };
    for (int i = 0; i < 3; ++i) {
        now += 50;
        client.poll(now, 0);
    }
    EXPECT_EQ(carried(), 3);
    std::vector<size_t> sizes;
    for (const auto& d : exchange.queues[kServerPort]) sizes.push_back(d.bytes.size());
    exchange.queues[kServerPort].clear();
    // The header's acknowledge of 1 also picks "hello", reliable command 1, as part of the
    // scramble key.
    message([](Msg& m) { m.writeByte(server_op::kEnd); }, 1);  // the server acknowledges it
    EXPECT_EQ(client.reliableAcknowledge, 1);
    now += 50;
    client.poll(now, 0);
    ASSERT_EQ(exchange.queues[kServerPort].size(), 1u);
    // Once acknowledged, the command is no longer carried, so the next datagram is smaller than
    // the first one that carried it.
    EXPECT_LT(exchange.queues[kServerPort].front().bytes.size(), sizes[0]);
}

TEST_F(ScriptedTest, DisconnectSendsThreeMessages) {
    handshake();
    message([](Msg& m) { gamestate(m); });
    exchange.queues[kServerPort].clear();
    // Disconnect sends three datagrams at once, stores "disconnect" as reliable command 1 and sets
    // no error.
    client.disconnect();
    EXPECT_EQ(client.state, ClientState::Disconnected);
    EXPECT_EQ(exchange.queues[kServerPort].size(), 3u);
    EXPECT_EQ(client.reliableCommands[1], "disconnect");
    EXPECT_TRUE(client.error.empty());
}

TEST_F(GameClientTest, ThousandCommandsReachTheGameInOrder) {
    ASSERT_TRUE(reachActive());
    game.calls.clear();
    std::vector<int32_t> sentTimes;
    for (int i = 0; i < 1000; ++i) {
        UserCmd c;
        // Each step polls client and server directly with no shuffling and advances now by 1 ms.
        c.serverTime = client.commandTime(now) + i;  // strictly rising
        c.forwardMove = 10;
        client.sendCommand(c, now);
        sentTimes.push_back(c.serverTime);
        now += 1;
        client.poll(now, 0);
        server.poll(now, 0);
    }
    runFor(300);
    std::vector<int32_t> thinks;
    // substr(14) skips "clientThink 0 ", which is 14 characters, leaving the command's server
    // time.
    for (const std::string& c : callsStarting("clientThink 0 ")) thinks.push_back(std::stoi(c.substr(14)));
    // Every sent command arrives once and in order; keep-alives follow.
    for (int32_t t : sentTimes) EXPECT_TRUE(std::binary_search(thinks.begin(), thinks.end(), t)) << t;
    EXPECT_TRUE(std::is_sorted(thinks.begin(), thinks.end()));
    EXPECT_EQ(std::adjacent_find(thinks.begin(), thinks.end()), thinks.end());
}

TEST_F(GameClientTest, LongReliableCommandsGoOutWholeInOrder) {
    ASSERT_TRUE(reachActive());
    game.calls.clear();
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i) {
        std::string text = "say " + std::to_string(i) + " ";
        // Each text is padded to exactly 1000 characters with a letter that differs per command,
        // so any mix-up shows.
        text += std::string(1000 - text.size(), char('a' + i));
        expected.push_back("clientCommand 0 " + text);
        client.addReliableCommand(text);
    }
    runUntil([&] { return callsStarting("clientCommand").size() >= 10; }, now + 2000);
    EXPECT_EQ(callsStarting("clientCommand"), expected);
    EXPECT_EQ(client.state, ClientState::Active);
}

TEST_F(GameClientTest, ReliableOverflowFailsTheConnection) {
    ASSERT_TRUE(reachActive());
    // 128 unacknowledged commands fit; the 129th overflows and disconnects, and the sequence stops
    // at acknowledge + 128.
    for (int i = 0; i < 128; ++i) client.addReliableCommand("wait");
    EXPECT_EQ(client.state, ClientState::Active);
    client.addReliableCommand("one too many");
    EXPECT_EQ(client.state, ClientState::Disconnected);
    EXPECT_EQ(client.error, "reliable command overflow");
    EXPECT_EQ(client.reliableSequence, client.reliableAcknowledge + 128);
}

TEST_F(GameClientTest, KickEndsWithTheKey) {
    ASSERT_TRUE(reachActive());
    server.dropClient(0, "EXE_PLAYERKICKED");
    runUntil([&] { return client.state == ClientState::Disconnected; }, now + 500);
    EXPECT_TRUE(client.serverDisconnected);
    EXPECT_EQ(client.errorKey, "EXE_PLAYERKICKED");
    EXPECT_EQ(client.error, "EXE_PLAYERKICKED");
}

TEST_F(GameClientTest, NewMapBringsASecondGamestate) {
    ASSERT_TRUE(reachActive());
    // mapId is set before newMap so the new config string carries id 9.
    game.mapId = 9;
    server.newMap(9);
    ASSERT_TRUE(runUntil([&] { return client.gamestateCount == 2 && client.state == ClientState::Active; }, now + 2000));
    EXPECT_EQ(client.serverId, 9);
    EXPECT_TRUE(game_client_test::sameAsSent(server.clients[0], client.newest));
}

TEST_F(GameClientTest, DisconnectTellsTheServer) {
    ASSERT_TRUE(reachActive());
    client.disconnect();
    EXPECT_EQ(client.state, ClientState::Disconnected);
    EXPECT_TRUE(client.error.empty());
    // One server poll reads the client's disconnect datagrams and frees slot 0.
    server.poll(now, 0);
    EXPECT_EQ(server.clients[0].state, kSlotFree);
}

TEST_F(GameClientTest, LossAndReorderingStillEndActive) {
    lossPercent = 5;
    reorder = true;
    ASSERT_TRUE(reachActive()) << client.error;
    int32_t lastTime = 0;
    // 300 commands, one every 10 ms, give three simulated seconds under 5 percent loss.
    for (int i = 0; i < 300; ++i) {
        UserCmd c;
        c.serverTime = client.commandTime(now);
        client.sendCommand(c, now);
        lastTime = c.serverTime;
        runFor(10);
    }
    EXPECT_EQ(client.state, ClientState::Active);
    EXPECT_GT(client.snapshotCount, 20);
    EXPECT_TRUE(game_client_test::sameAsSent(server.clients[0], client.newest));
    EXPECT_GT(lastTime, 0);
}

TEST_F(GameClientTest, AClockJumpBackRunsEveryCommandOnce) {
    // The server stalls past its resync limit, then its messages take 550 ms to arrive: the
    // client's clock goes back and the server, resyncing, takes the first command after the
    // jump as a rewind. A command every 25 ms: the last 32 still cover the commands before it.
    ASSERT_TRUE(reachActive());
    const uint16_t clientPort = client.socket.localPort();
    // Datagrams bound for the client wait here, each stamped with the time it may arrive.
    std::deque<std::pair<int64_t, MemoryUdp::Datagram>> line;  // with the time each arrives
    int64_t delay = 0;
    int32_t lowered = 0;
    const auto step = [&](bool serverRuns) {
        if (serverRuns) server.poll(now, 0);
        std::deque<MemoryUdp::Datagram>& queue = exchange.queues[clientPort];
        // New datagrams move from the client's queue into line stamped now + delay; those that are
        // due then go back, in order, before the client polls.
        for (MemoryUdp::Datagram& d : queue) line.emplace_back(now + delay, std::move(d));
        queue.clear();
        for (; !line.empty() && line.front().first <= now; line.pop_front()) queue.push_back(std::move(line.front().second));
        const int32_t before = client.lastCommandTime;
        client.poll(now, 0);
        // Records how far a poll moved lastCommandTime back.
        if (client.lastCommandTime < before) lowered = before - client.lastCommandTime;
        UserCmd c;
        c.serverTime = client.commandTime(now);
        c.forwardMove = 10;
        client.sendCommand(c, now);
        now += 25;
    };
    // 20 steps run normally, 24 steps (600 ms) run without the server, then 80 steps run with a
    // 550 ms delivery delay.
    for (int i = 0; i < 20; ++i) step(true);
    game.calls.clear();
    for (int i = 0; i < 24; ++i) step(false);
    delay = 550;
    for (int i = 0; i < 80; ++i) step(true);
    ASSERT_GE(lowered, 401);
    ASSERT_EQ(client.state, ClientState::Active);
    std::vector<int32_t> thinks;
    for (const std::string& c : callsStarting("clientThink 0 ")) thinks.push_back(std::stoi(c.substr(14)));
    // is_sorted_until stops at the first think earlier than the one before it, which is the
    // rewind.
    const auto rewind = std::is_sorted_until(thinks.begin(), thinks.end());
    ASSERT_NE(rewind, thinks.end()) << "the rewind was taken";
    EXPECT_TRUE(std::is_sorted(rewind, thinks.end()));
    std::vector<int32_t> once = thinks;
    std::sort(once.begin(), once.end());
    EXPECT_EQ(std::adjacent_find(once.begin(), once.end()), once.end()) << "a command ran twice";
}

TEST(GameClientUdp, HandshakeOverLoopback) {
    game_client_test::ServedGame game;
    Server server{game, 1};
    server.requestLimits.senderBurst = 1 << 30;
    // openFirstFree returns 0 when no port from 29600 onward can be opened, hence the check.
    const uint16_t port = server.openFirstFree(29600, 50);
    ASSERT_NE(port, 0);
    server.newMap(7);
    GameClient client;
    int64_t now = 1000;
    ASSERT_TRUE(client.connect({kLoopbackIp, port}, now));
    // At most 400 rounds of 10 ms, stopping early on Active or Disconnected.
    for (int i = 0; i < 400 && client.state != ClientState::Active && client.state != ClientState::Disconnected; ++i) {
        server.poll(now, 0);
        client.poll(now, 2);
        now += 10;
    }
    EXPECT_EQ(client.state, ClientState::Active) << client.error;
}

TEST_F(GameClientTest, WaitForHandshakeRunsUntilTheGamestate) {
    // A client that is not handshaking returns at once. In the second call, each clock read
    // advances now by 10 ms and each idle call polls the server, until the gamestate leaves the
    // client Primed.
    client.waitForHandshake([&] { return now; }, 20, nullptr);  // not handshaking: returns at once
    ASSERT_TRUE(client.connect(serverAddress(), now));
    int idles = 0;
    client.waitForHandshake([&] { return now += 10; }, 20, [&] {
        ++idles;
        server.poll(now, 0);
    });
    EXPECT_EQ(client.state, ClientState::Primed);
    EXPECT_GT(idles, 1);
}
