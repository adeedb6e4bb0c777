/*
 * Tests the network Server against the in-process MemoryUdp exchange and a FakeGame that records
 * the calls the server makes into the game. The ServerTest fixture creates the exchange first,
 * then the game, then a Server with four slots. Its helpers build an out-of-band request and hand
 * it straight to handleOutOfBand at the virtual time `now`. They then pop the reply from the
 * exchange queue of the sender's port, so each request and its answer stay synchronous. The tests
 * cover the challenge and connect handshake, refusals, private slots, reconnects, slot reuse
 * delays, map changes, ping, userinfo limits, LAN detection, port search, per-address limits and
 * qport range.
 */
#include "net/infostring.hpp"
#include "net/outofband.hpp"
#include "net/server.hpp"
#include "net/udp.hpp"
#include "support/fake_game.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

using tlm::net::isLanAddress;
using tlm::net::kLoopbackIp;
using tlm::net::kSlotActive;
using tlm::net::kSlotConnected;
using tlm::net::kSlotFree;
using tlm::net::kSlotPrimed;
using tlm::net::MemoryUdp;
using tlm::net::NetAddress;
using tlm::net::NetSide;
using tlm::net::Server;
using tlm::net::UdpSocket;
using tlm::test::FakeGame;

namespace server_test {

// The fixture's server binds this port on the exchange. The tests that build their own Server
// reuse it, and the real-socket test picks its own port.
constexpr uint16_t kServerPort = 28960;

// A server on the in-process exchange, driven with a virtual clock.
class ServerTest : public ::testing::Test {
protected:
    // These settings must come before open(), which creates the slots. With four slots, the info
    // replies read sv_maxclients 4.
    ServerTest() {
        server.maxClients = 4;
        // Every sender of the exchange is 127.0.0.1: the per-sender limit stays out of the way.
        server.requestLimits.senderBurst = 100000;
        server.startTime = 0;
    }

    // Discards whatever the game recorded while opening, so a later takeCalls returns only the
    // calls caused by the test.
    void open() {
        ASSERT_TRUE(server.open(kServerPort));
        game.takeCalls();
    }

    // A client socket of the exchange; its address as the server sees it.
    NetAddress clientAddress(UdpSocket& socket, uint32_t ip = kLoopbackIp) {
        // Opening with ip 0 and port 0 takes the next free exchange port, counting up from 50000.
        // The exchange routes by port alone, so `ip` can present any sender address while replies
        // still reach this socket.
        EXPECT_TRUE(socket.open(0, 0));
        return {ip, socket.localPort()};
    }

    // The server handles one out-of-band text from `from` at `now`; the text it sent back.
    std::optional<std::string> ask(const NetAddress& from, std::string_view text) {
        // The server handles the request inside this call at the virtual time `now`. Any reply is
        // already queued when replyTo reads it.
        const std::vector<uint8_t> packet = tlm::net::makeOutOfBand(text);
        server.handleOutOfBand(from, packet.data(), int32_t(packet.size()), now);
        return replyTo(from);
    }

    // The next datagram queued for that address's port, as out-of-band text.
    static std::optional<std::string> replyTo(const NetAddress& to) {
        // operator[] creates an empty queue for a port that never received anything, so that case
        // returns nullopt. This needs a live MemoryUdp.
        auto& queue = MemoryUdp::active()->queues[to.port];
        if (queue.empty()) return std::nullopt;
        // The bytes are moved out before pop_front destroys the element.
        std::vector<uint8_t> bytes = std::move(queue.front().bytes);
        queue.pop_front();
        return tlm::net::outOfBandText(bytes.data(), int32_t(bytes.size()));
    }

    // Handshake of a client at `from`; the connect reply.
    std::optional<std::string> join(const NetAddress& from, int32_t qport, std::string extra = {}) {
        const std::optional<std::string> reply = ask(from, "getchallenge");
        EXPECT_TRUE(reply && reply->rfind("challengeResponse ", 0) == 0);
        // Everything after the 18-character "challengeResponse " prefix is the challenge. With no
        // reply, "0" is sent so the connect still goes out and fails on the challenge.
        const std::string challenge = reply ? reply->substr(18) : "0";
        // The name and qport are both derived from `qport`. `extra` is appended raw, for example a
        // "\\password\\..." pair.
        std::string info = "\\name\\p" + std::to_string(qport) + "\\protocol\\118\\challenge\\" + challenge +
                           "\\qport\\" + std::to_string(qport) + extra;
        return ask(from, "connect \"" + info + "\"");
    }

    // Declared first, so it is built before the server opens on it and destroyed after everything
    // that uses it.
    MemoryUdp exchange;
    FakeGame game;
    Server server{game, 1};
    // The virtual clock passed with every request. It starts at 1000 so that `now + n` delays and
    // the ping arithmetic have room.
    int64_t now = 1000;
};

}  // namespace server_test

using server_test::kServerPort;
using server_test::ServerTest;

TEST_F(ServerTest, OpenCreatesDefaultSlotsAndPublishesTheirCount) {
    // The slot count is read at open(), so changing it here yields six slots instead of four.
    server.maxClients = 6;
    open();
    ASSERT_EQ(server.clients.size(), 6u);
    EXPECT_EQ(server.socket.localPort(), kServerPort);
    EXPECT_EQ(server.connectionless.info.maxClients, 6);
    for (const Server::Client& c : server.clients) {
        // Ping 999 is also what updatePing reports with no usable acknowledgements, and rate 5000
        // matches an empty userinfo. frames[31] must exist, so every slot has at least 32 frames.
        EXPECT_EQ(c.state, kSlotFree);
        EXPECT_EQ(c.ping, 999);
        EXPECT_EQ(c.rate, 5000);
        EXPECT_EQ(c.deltaMessage, -1);
        EXPECT_EQ(c.frames[31].messageNum, -1);
        EXPECT_EQ(c.frames[0].ackTime, -1);
        EXPECT_EQ(c.netchan, nullptr);
    }
    // The value before any map. The newMap test shows it toggling between 4 and 0.
    EXPECT_EQ(server.snapFlags, 4);
    EXPECT_EQ(server.lastSubFrameTime, -1);
}

TEST_F(ServerTest, HandshakeAdmitsAClientIntoASlot) {
    open();
    UdpSocket socket;
    const NetAddress from = clientAddress(socket);
    const std::optional<std::string> challengeReply = ask(from, "getchallenge");
    ASSERT_TRUE(challengeReply);
    // Parsing the number and printing it back must reproduce the whole reply, so the text after
    // the prefix is nothing but a decimal integer.
    const int32_t challenge = int32_t(std::stoll(challengeReply->substr(18)));
    EXPECT_EQ(*challengeReply, "challengeResponse " + std::to_string(challenge));

    const std::string userinfo = "\\name\\bob\\rate\\25000\\snaps\\30\\protocol\\118\\challenge\\" +
                                 std::to_string(challenge) + "\\qport\\4242";
    // Advancing the clock before connect shows that lastReceiveTime takes the time of the connect
    // request.
    now = 1500;
    EXPECT_EQ(ask(from, "connect \"" + userinfo + "\""), "connectResponse");
    const Server::Client& c = server.clients[0];
    EXPECT_EQ(c.state, kSlotConnected);
    EXPECT_EQ(c.address, from);
    EXPECT_EQ(c.qport, 4242);
    EXPECT_EQ(c.challenge, challenge);
    EXPECT_EQ(c.userinfo, userinfo);
    EXPECT_EQ(c.lastReceiveTime, 1500);
    // The userinfo asks for 25000, but a LAN sender with limitLanRate off gets 99999. The userinfo
    // test has the same case for 0xC0A80102.
    EXPECT_EQ(c.rate, 99999);  // loopback counts as local
    // "snaps 30" gives 1000 / 30 = 33 ms, truncated.
    EXPECT_EQ(c.snapshotMsec, 33);
    ASSERT_NE(c.netchan, nullptr);
    EXPECT_EQ(c.netchan->side, NetSide::Server);
    EXPECT_EQ(c.netchan->qport, 4242);
    // The game is told the slot index and the full userinfo string, exactly once.
    EXPECT_EQ(game.takeCalls(), std::vector<std::string>{"clientConnect 0 " + userinfo});

    // The slot's channel sends to the client's address.
    const uint8_t message[] = {1, 2, 3};
    // One transmit of three bytes yields one datagram four bytes longer than the payload.
    c.netchan->transmit(message, 3);
    ASSERT_EQ(exchange.queues[from.port].size(), 1u);
    EXPECT_EQ(exchange.queues[from.port].front().bytes.size(), 4u + 3u);
    // Emptied so the next ask pops the info reply rather than this datagram.
    exchange.queues[from.port].clear();

    // Info replies count the slot.
    const std::optional<std::string> info = ask(from, "getinfo x");
    ASSERT_TRUE(info);
    // The count reflects the one connected slot against the four in total.
    EXPECT_NE(info->find("\\clients\\1\\sv_maxclients\\4\\"), std::string::npos);
}

TEST_F(ServerTest, RepliesGoThroughTheSocketAndTheHostRefreshesTheInfo) {
    open();
    // The host fills these fields before each info or status reply is built.
    server.fillInfo = [](tlm::net::ServerInfo& info) {
        info.hostname = "Fake";
        info.mapname = "mp_fake";
        info.gametype = "sd";
        info.players = {{5, 40, "ann"}};
    };
    UdpSocket socket;
    const NetAddress from = clientAddress(socket);
    std::vector<uint8_t> request = tlm::net::makeOutOfBand("getinfo abc");
    // This time the request goes through the sockets themselves: the client socket sends to the
    // server's port, and the server reads it with a zero timeout.
    ASSERT_TRUE(socket.sendTo({kLoopbackIp, kServerPort}, request.data(), int32_t(request.size())));
    uint8_t buffer[1400];
    NetAddress sender;
    const int32_t n = server.socket.receive(buffer, sizeof buffer, sender, 0);
    EXPECT_EQ(sender, from);
    server.handleOutOfBand(sender, buffer, n, now);
    const int32_t m = socket.receive(buffer, sizeof buffer, sender, 0);
    EXPECT_EQ(sender, (NetAddress{kLoopbackIp, kServerPort}));
    // "abc", the argument of getinfo, comes back as the challenge value, and the host's fields
    // follow in a fixed order.
    EXPECT_EQ(tlm::net::outOfBandText(buffer, m),
              "infoResponse\n\\challenge\\abc\\protocol\\118\\hostname\\Fake\\mapname\\mp_fake\\sv_maxclients\\4"
              "\\gametype\\sd\\hw\\1\\mod\\0\\voice\\0");
    // Each player becomes one line: the two numbers, then the quoted name.
    EXPECT_EQ(ask(from, "getstatus"), "statusResponse\n\\pswrd\\0\\mod\\0\n5 40 \"ann\"\n");
    // Unknown commands and truncated packets both get no reply at all.
    EXPECT_EQ(ask(from, "unknown"), std::nullopt);
    const uint8_t shortPacket[] = {0xFF, 0xFF, 0xFF};
    server.handleOutOfBand(from, shortPacket, 3, now);
    EXPECT_EQ(replyTo(from), std::nullopt);
}

TEST_F(ServerTest, HostHookSeesTextAndRawBytesFirst) {
    open();
    UdpSocket socket;
    const NetAddress from = clientAddress(socket);
    std::string seenText, seenRaw;
    int64_t seenNow = 0;
    // The hook runs before the server's own handling. Returning true consumes the request, and
    // here that happens only for text starting with "rcon".
    server.onOutOfBand = [&](const NetAddress& a, const std::string& text, std::string_view raw, int64_t t) {
        EXPECT_EQ(a, from);
        seenText = text;
        seenRaw = std::string(raw);
        seenNow = t;
        return text.rfind("rcon", 0) == 0;
    };
    // The request holds a '%', a second line, and a NUL followed by more bytes.
    const std::string raw = std::string("rcon pa%ss status\nsecond line") + '\0' + "x";
    EXPECT_EQ(ask(from, raw), std::nullopt);
    // The text passed to the hook stops at the first newline and has '%' turned into '.'. The raw
    // view keeps every byte, including those after the NUL.
    EXPECT_EQ(seenText, "rcon pa.ss status");
    EXPECT_EQ(seenRaw, raw);
    EXPECT_EQ(seenNow, now);
    // Not consumed: the server answers.
    EXPECT_TRUE(ask(from, "getchallenge"));
    EXPECT_EQ(seenText, "getchallenge");
}

TEST_F(ServerTest, RefusalsLeaveTheSlotFree) {
    server.maxClients = 1;
    open();
    UdpSocket a, b;
    const NetAddress first = clientAddress(a), second = clientAddress(b);
    std::string rejection = "GAME_INVALIDPASSWORD";
    // Any non-empty string from this host hook refuses the client with that string as the error.
    // An empty string admits.
    server.admitClient = [&](const std::string&) { return rejection; };

    // The refusal is also logged to stdout, which is captured to check the exact line.
    testing::internal::CaptureStdout();
    EXPECT_EQ(join(first, 1), "error\nGAME_INVALIDPASSWORD");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Game rejected a connection: GAME_INVALIDPASSWORD.\n");
    EXPECT_EQ(server.clients[0].state, kSlotFree);

    rejection.clear();
    // With the host admitting, the game's own refusal is answered with EXE_CANNOTJOIN, and again
    // no slot is taken.
    game.refused = {0};
    EXPECT_EQ(join(first, 1), "error\nEXE_CANNOTJOIN");
    EXPECT_EQ(server.clients[0].state, kSlotFree);

    game.refused.clear();
    EXPECT_EQ(join(first, 1), "connectResponse");
    // A full server says so even when the host would reject the client too.
    rejection = "GAME_INVALIDPASSWORD";
    // Fullness is checked before the host hook, so the answer is EXE_SERVERISFULL and the only
    // slot keeps its client with qport 1.
    EXPECT_EQ(join(second, 2), "error\nEXE_SERVERISFULL");
    EXPECT_EQ(server.clients[0].qport, 1);
    // A wrong challenge is reported even on a full server, so the challenge is checked before
    // fullness.
    EXPECT_EQ(ask(second, "connect \"\\protocol\\118\\challenge\\5\\qport\\2\""), "error\nEXE_BAD_CHALLENGE");
}

TEST_F(ServerTest, PrivateSlotsOpenOnlyToTheirPassword) {
    struct Case {
        std::string privatePassword;
        std::string userinfoPassword;  // empty: no password key
        int32_t slot;
    };
    const Case cases[] = {
        {"secret", "secret", 0},
        {"secret", "wrong", 2},
        {"secret", "", 2},
        {"secret", "Secret", 2},
        {"", "", 2},  // no password: the private slots stay closed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.privatePassword + "/" + c.userinfoPassword);
        FakeGame g;
        // A fresh game and server for each case, so every case starts with all four slots free.
        // Slots 0 and 1 are private.
        Server s(g, 3);
        s.maxClients = 4;
        s.privateClients = 2;
        s.privatePassword = c.privatePassword;
        s.requestLimits.senderBurst = 100000;
        ASSERT_TRUE(s.open(kServerPort));
        UdpSocket socket;
        const NetAddress from = clientAddress(socket);
        // The same as the fixture's ask, but aimed at this local server `s`.
        const auto reply = [&](const std::string& text) {
            const std::vector<uint8_t> packet = tlm::net::makeOutOfBand(text);
            s.handleOutOfBand(from, packet.data(), int32_t(packet.size()), now);
            return replyTo(from);
        };
        const std::string challenge = reply("getchallenge")->substr(18);
        // An empty case value leaves the password key out entirely.
        const std::string password = c.userinfoPassword.empty() ? "" : "\\password\\" + c.userinfoPassword;
        EXPECT_EQ(reply("connect \"\\protocol\\118\\qport\\9\\challenge\\" + challenge + password + "\""),
                  "connectResponse");
        // The cases show that only an exact, case-sensitive match with a non-empty privatePassword
        // lands in slot 0. Every other case takes slot 2, the first public slot.
        for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(s.clients[size_t(i)].state, i == c.slot ? kSlotConnected : kSlotFree);
    }
}

TEST_F(ServerTest, PublicSlotsFullKeepsWrongPasswordsOutOfPrivateOnes) {
    // Four slots with two private, so only slots 2 and 3 are public.
    server.privateClients = 2;
    server.privatePassword = "secret";
    open();
    UdpSocket sockets[4];
    // Two clients without a password fill both public slots, 2 and 3.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(join(clientAddress(sockets[i]), 10 + i), "connectResponse");
    // A wrong password does not open a private slot, so the server reports itself full.
    EXPECT_EQ(join(clientAddress(sockets[2]), 12, "\\password\\nope"), "error\nEXE_SERVERISFULL");
    EXPECT_EQ(join(clientAddress(sockets[3]), 13, "\\password\\secret"), "connectResponse");
    EXPECT_EQ(server.clients[0].qport, 13);
    EXPECT_EQ(server.clients[2].qport, 10);
    // A client in a public slot that reconnects keeps it.
    EXPECT_EQ(join({kLoopbackIp, server.clients[3].address.port}, 11), "connectResponse");
    EXPECT_EQ(server.clients[3].qport, 11);
}

TEST_F(ServerTest, ReconnectFromTheSameIpAndQportTakesTheOldSlot) {
    open();
    UdpSocket a, b, c, d;
    ASSERT_EQ(join(clientAddress(a), 100), "connectResponse");
    const NetAddress first = clientAddress(b);
    ASSERT_EQ(join(first, 200), "connectResponse");
    // A marker value: seeing 0 later proves the slot was reset rather than kept.
    server.clients[1].reliableSequence = 9;
    game.takeCalls();

    // Same ip and qport from a new port: the game hears the old client leave first.
    const NetAddress moved = clientAddress(c);
    // Matching ip and qport replace the client even from another port. The game gets
    // clientDisconnect for slot 1 before clientConnect for the new client.
    ASSERT_EQ(join(moved, 200), "connectResponse");
    const std::vector<std::string> calls = game.takeCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "clientDisconnect 1");
    EXPECT_EQ(calls[1].rfind("clientConnect 1 ", 0), 0u);
    EXPECT_EQ(server.clients[1].address, moved);
    EXPECT_EQ(server.clients[1].reliableSequence, 0);  // a fresh slot

    // Another ip with that qport is someone else.
    ASSERT_EQ(join(clientAddress(d, 0x0A000009), 200), "connectResponse");
    EXPECT_EQ(server.clients[2].qport, 200);

    // A dropped slot still closed to others reopens to its own client.
    server.clients[3] = Server::Client{};
    server.clients[3].address = {0x0A000007, 1};
    server.clients[3].qport = 300;
    server.clients[3].reuseAfter = now + 2000;
    UdpSocket e, f;
    // A different ip with the same qport is not that client. With slots 0–2 held and slot 3
    // closed, the server is full.
    EXPECT_EQ(join(clientAddress(e, 0x0A000008), 300), "error\nEXE_SERVERISFULL");
    // Ip and qport both match the slot's previous client, so the closed slot opens to it early.
    EXPECT_EQ(join(clientAddress(f, 0x0A000007), 300), "connectResponse");
    EXPECT_EQ(server.clients[3].state, kSlotConnected);
}

TEST_F(ServerTest, ClosedSlotsReopenAfterTheirDelay) {
    server.maxClients = 1;
    open();
    // The slot stays closed while now < reuseAfter. The next join, at now equal to reuseAfter, is
    // admitted.
    server.clients[0].reuseAfter = now + 1;
    UdpSocket a;
    const NetAddress from = clientAddress(a);
    EXPECT_EQ(join(from, 1), "error\nEXE_SERVERISFULL");
    now += 1;
    EXPECT_EQ(join(from, 1), "connectResponse");
}

TEST_F(ServerTest, NewMapFlipsSnapFlagsFromTheSecondMapAndResetsSlots) {
    open();
    EXPECT_EQ(server.snapFlags, 4);
    // The first map leaves snapFlags at 4. From the second map on, each newMap toggles it: 0 at
    // map 2, 4 at map 3.
    server.newMap(1);
    EXPECT_EQ(server.snapFlags, 4);
    EXPECT_TRUE(server.mapStarted);
    server.baselinesCached = true;
    Server::Client& c = server.clients[1];
    c.state = kSlotActive;
    c.reliableSequence = 12;
    c.rate = 25000;
    c.deltaMessage = 5;
    c.gamestateMessageNum = 3;
    c.lastUserCmdTime = 777;
    c.acceptRewind = true;
    c.playout.hold = 30;
    c.playout.queue.push_back({});
    c.lastPlayerState.assign(10, 1);
    c.lastSnapshotTime = 600;
    // The fields are messageNum, view, sentTime and ackTime, in the order the reset checks below
    // read them.
    c.frames[4] = {4, {}, 100, 140};
    c.frames[4].view.serverTime = 600;
    c.frames[4].view.playerState.assign(5, 2);
    // A primed slot is also demoted, to show that both active and primed slots return to
    // connected.
    server.clients[2].state = kSlotPrimed;
    server.newMap(2);
    EXPECT_EQ(server.snapFlags, 0);
    // serverId takes the argument of newMap.
    EXPECT_EQ(server.serverId, 2);
    EXPECT_FALSE(server.baselinesCached);
    // Active and primed slots fall back to connected, and free slots stay free. Per-map state is
    // cleared, but reliableSequence and rate, tied to the connection, survive.
    EXPECT_EQ(c.state, kSlotConnected);
    EXPECT_EQ(server.clients[2].state, kSlotConnected);
    EXPECT_EQ(server.clients[0].state, kSlotFree);
    EXPECT_EQ(c.deltaMessage, -1);
    EXPECT_EQ(c.gamestateMessageNum, -1);
    EXPECT_EQ(c.lastUserCmdTime, 0);
    EXPECT_FALSE(c.acceptRewind);
    EXPECT_EQ(c.playout.hold, 0);
    EXPECT_TRUE(c.playout.queue.empty());
    EXPECT_TRUE(c.lastPlayerState.empty());
    EXPECT_EQ(c.lastSnapshotTime, -1);
    EXPECT_EQ(c.frames[4].messageNum, -1);
    EXPECT_EQ(c.frames[4].sentTime, 0);
    EXPECT_EQ(c.frames[4].ackTime, -1);
    EXPECT_EQ(c.frames[4].view.serverTime, 0);
    EXPECT_TRUE(c.frames[4].view.playerState.empty());
    EXPECT_EQ(c.reliableSequence, 12);
    EXPECT_EQ(c.rate, 25000);
    server.newMap(3);
    EXPECT_EQ(server.snapFlags, 4);
}

TEST_F(ServerTest, PingIsTheMeanAcknowledgedRoundTrip) {
    open();
    Server::Client& c = server.clients[0];
    c.state = kSlotActive;
    // Frame i is sent at 1000 + i, and ackTime -1 means not acknowledged. With nothing
    // acknowledged, the ping stays 999.
    for (int i = 0; i < 32; ++i) c.frames[size_t(i)] = {i, {}, 1000 + i, -1};
    server.updatePing(c);
    EXPECT_EQ(c.ping, 999);
    // A single acknowledged frame, 37 ms after it was sent, gives a ping of 37.
    c.frames[7].ackTime = 1007 + 37;
    server.updatePing(c);
    EXPECT_EQ(c.ping, 37);
    c.frames[8].ackTime = 1008 + 40;  // mean 38.5, truncated
    server.updatePing(c);
    EXPECT_EQ(c.ping, 38);
    // The round trips are 37, 40 and 5000, so the mean would be (37 + 40 + 5000) / 3 = 1692. The
    // result is 999 instead.
    c.frames[9].ackTime = 1009 + 5000;
    server.updatePing(c);
    EXPECT_EQ(c.ping, 999);
    // A slot that is not active reports 999 whatever its acknowledgements.
    c.state = kSlotPrimed;
    c.frames[9].ackTime = 1009 + 10;
    server.updatePing(c);
    EXPECT_EQ(c.ping, 999);
}

TEST_F(ServerTest, UserinfoSetsRateAndSnapshotSpacing) {
    struct Case {
        std::string userinfo;
        uint32_t ip;
        int32_t maxSnaps;
        bool limitLanRate;
        int32_t rate, snapshotMsec;
        bool subFrames;
    };
    // Missing or empty keys give rate 5000 and 50 ms. Off the LAN, rate is clamped to 1000..90000:
    // 100 becomes 1000, -5 becomes 1000, and the huge value becomes 90000. The LAN ip gets 99999
    // unless limitLanRate is set. snaps is capped by maxSnaps, so 100 with a cap of 60 gives 1000
    // / 60 = 16, and 60 with a cap of 30 gives 33. A value of 0, a negative or a non-number gives
    // 1000 ms. In these cases subFrameSnapshots is set only when the spacing comes out at 16.
    const Case cases[] = {
        {"", 0x08080808, 60, false, 5000, 50, false},
        {"\\rate\\\\snaps\\", 0x08080808, 60, false, 5000, 50, false},
        {"\\rate\\25000\\snaps\\20", 0x08080808, 60, false, 25000, 50, false},
        {"\\rate\\100", 0x08080808, 60, false, 1000, 50, false},
        {"\\rate\\99999999999", 0x08080808, 60, false, 90000, 50, false},
        {"\\rate\\-5", 0x08080808, 60, false, 1000, 50, false},
        {"\\rate\\25000", 0xC0A80102, 60, false, 99999, 50, false},
        {"\\rate\\25000", 0xC0A80102, 60, true, 25000, 50, false},
        {"\\snaps\\60", 0x08080808, 60, false, 5000, 16, true},
        {"\\snaps\\60", 0x08080808, 30, false, 5000, 33, false},
        {"\\snaps\\30", 0x08080808, 60, false, 5000, 33, false},
        {"\\snaps\\100", 0x08080808, 60, false, 5000, 16, true},
        {"\\snaps\\0", 0x08080808, 60, false, 5000, 1000, false},
        {"\\snaps\\-40", 0x08080808, 60, false, 5000, 1000, false},
        {"\\snaps\\x", 0x08080808, 60, false, 5000, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userinfo);
        server.maxSnaps = c.maxSnaps;
        server.limitLanRate = c.limitLanRate;
        // applyUserinfo reads only the client's userinfo and address here, so a standalone Client
        // works without open().
        Server::Client client;
        client.userinfo = c.userinfo;
        client.address = {c.ip, 1};
        server.applyUserinfo(client);
        EXPECT_EQ(client.rate, c.rate);
        EXPECT_EQ(client.snapshotMsec, c.snapshotMsec);
        EXPECT_EQ(client.subFrameSnapshots, c.subFrames);
    }
}

TEST(ServerAddresses, LanAddressesUnlessTheWanSwitchIsSet) {
    struct Case {
        uint32_t ip;
        bool lan;
    };
    // Each range is probed inside and just past its edges. For example, 0xAC1FFFFF is LAN while
    // 0xAC200001 and 0xAC0F0001 on either side are not.
    const Case cases[] = {
        {0x0A000001, true},  {0x7F000001, true},  {0xA9FE0101, true},  {0xAC100001, true},
        {0xAC1FFFFF, true},  {0xAC200001, false}, {0xAC0F0001, false}, {0xC0A80001, true},
        {0xC0A90001, false}, {0x08080808, false}, {0x0B000001, false}, {0xA9FF0001, false},
    };
    for (const Case& c : cases) EXPECT_EQ(isLanAddress({c.ip, 1}), c.lan) << NetAddress{c.ip, 1}.toString();
    // Setting TLM_NET_WAN, even to an empty value, makes every address count as non-LAN. It is
    // removed again so later tests see the default.
    setenv("TLM_NET_WAN", "", 1);
    for (const Case& c : cases) EXPECT_FALSE(isLanAddress({c.ip, 1}));
    unsetenv("TLM_NET_WAN");
}

// With no MemoryUdp alive, these are operating-system sockets.
TEST(ServerSockets, OpenFirstFreeSkipsATakenPort) {
    // Real sockets: a port found free now is taken, the server binds one after it.
    UdpSocket taken;
    ASSERT_TRUE(taken.open(kLoopbackIp, 0));
    const uint16_t port = taken.localPort();
    ASSERT_NE(port, 0);
    FakeGame game;
    Server server(game, 1);
    // openFirstFree tries port, port + 1, and so on, up to `count` ports, and returns the one it
    // bound, or 0. The taken port forces a later one inside port..port+9.
    const uint16_t bound = server.openFirstFree(port, 10);
    ASSERT_NE(bound, 0);
    EXPECT_GT(bound, port);
    EXPECT_LT(bound, port + 10);
    EXPECT_EQ(server.socket.localPort(), bound);
    // Without a maxClients setting, opening creates eight slots.
    EXPECT_EQ(server.clients.size(), 8u);

    Server other(game, 1);
    // A count of 1 tries only the taken port, and a count of 0 tries none, so both return 0.
    EXPECT_EQ(other.openFirstFree(port, 1), 0);
    EXPECT_EQ(other.openFirstFree(port, 0), 0);
    EXPECT_FALSE(other.open(port));
}

TEST_F(ServerTest, OneAddressHoldsAtMostItsShareOfTheSlots) {
    struct Case {
        int32_t limit;
        int32_t admittedFromOne;  // of six connects from one address
    };
    for (const Case& k : {Case{4, 4}, Case{1, 1}, Case{0, 6}}) {
        SCOPED_TRACE(k.limit);
        FakeGame g;
        Server s(g, 3);
        s.maxClients = 8;
        // maxClientsPerAddress caps how many slots one ip may hold. A limit of 0 means no cap, so
        // all six connects from loopback are admitted.
        s.maxClientsPerAddress = k.limit;
        s.requestLimits.senderBurst = 100000;
        ASSERT_TRUE(s.open(kServerPort));
        const auto connect = [&](const NetAddress& from, int32_t qport) {
            // The empty string stands for the connect request. Its challenge comes from
            // challengeFor with the sender's address, rather than from the parsed reply.
            for (const std::string& text : {std::string("getchallenge"), std::string()}) {
                std::string ask = text;
                if (ask.empty()) {
                    ask = "connect \"\\protocol\\118\\qport\\" + std::to_string(qport) + "\\challenge\\" +
                          std::to_string(s.connectionless.challengeFor({from.ip, from.port})) + "\"";
                }
                const std::vector<uint8_t> packet = tlm::net::makeOutOfBand(ask);
                s.handleOutOfBand(from, packet.data(), int32_t(packet.size()), now);
            }
            // Both replies are queued by now. The challenge reply is dropped and the connect reply
            // is returned.
            replyTo(from);
            return replyTo(from);
        };
        UdpSocket sockets[7];
        for (int32_t i = 0; i < 6; ++i) {
            EXPECT_EQ(connect(clientAddress(sockets[i]), 10 + i),
                      i < k.admittedFromOne ? "connectResponse" : "error\nEXE_SERVERISFULL")
                << i;
        }
        // Another address still gets a slot, and a holder of the full address may reconnect.
        EXPECT_EQ(connect(clientAddress(sockets[6], 0x0A000002), 10), "connectResponse");
        // The client in slot 0 (loopback, qport 10) reconnects from its own port and is admitted
        // even with loopback at its limit. It reuses slot 0, so the count below does not grow.
        EXPECT_EQ(connect({kLoopbackIp, s.clients[0].address.port}, 10), "connectResponse");
        // The slots held are the loopback admissions plus the one client from the other ip. For a
        // limit of 4 that is 5.
        EXPECT_EQ(std::count_if(s.clients.begin(), s.clients.end(),
                                [](const Server::Client& c) { return c.state != kSlotFree; }),
                  k.admittedFromOne + 1);
    }
}

TEST_F(ServerTest, ConnectQportsOutsideSixteenBitsAreRefused) {
    open();
    struct Case {
        std::string qport;
        std::string answer;
    };
    const Case cases[] = {
        {"0", "connectResponse"},
        {"65535", "connectResponse"},
        {"65536", "error\nEXE_CANNOTJOIN"},
        {"-1", "error\nEXE_CANNOTJOIN"},
        {"2147483647", "error\nEXE_CANNOTJOIN"},
    };
    UdpSocket sockets[std::size(cases)];
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].qport);
        // A distinct ip for each case keeps one case's client from being taken as a reconnect of
        // another's.
        const NetAddress from = clientAddress(sockets[i], 0x0A000001 + uint32_t(i));
        const std::string challenge = ask(from, "getchallenge")->substr(18);
        EXPECT_EQ(ask(from, "connect \"\\protocol\\118\\challenge\\" + challenge + "\\qport\\" + cases[i].qport + "\""),
                  cases[i].answer);
    }
    // Only the two qports that fit in 16 bits, 0 and 65535, took a slot.
    EXPECT_EQ(std::count_if(server.clients.begin(), server.clients.end(),
                            [](const Server::Client& c) { return c.state != kSlotFree; }),
              2);
}
