/*
 * Tests address parsing and printing, and the two transports behind UdpSocket. While a MemoryUdp
 * object exists, sockets go through its per-port queues. With none alive, they are
 * operating-system sockets on loopback. Link joins a client Netchan and a server Netchan, each
 * sending through its own socket to the other's port. Link::send pumps one fragment at a time and
 * feeds each datagram to the receiving channel. exchangeMessagesOfEverySize then runs the same
 * traffic over either transport.
 */
#include "net/address.hpp"
#include "net/msg.hpp"
#include "net/netchan.hpp"
#include "net/udp.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using tlm::net::kLoopbackIp;
using tlm::net::kMaxMessageLength;
using tlm::net::kMessageBufferSize;
using tlm::net::MemoryUdp;
using tlm::net::Msg;
using tlm::net::NetAddress;
using tlm::net::Netchan;
using tlm::net::NetSide;
using tlm::net::UdpSocket;

TEST(NetAddress, ParsesDottedAddressesAndPorts) {
    struct Case {
        std::string text;
        std::optional<NetAddress> address;
    };
    // Only lowercase "localhost" is accepted as a name. A missing port uses the default passed to
    // parse (28960), an empty port gives 0, and the port takes its leading digits cut to 16 bits,
    // so 70000 gives 4464. An octet over 255, with more than three digits, empty, or next to a
    // leading space fails, as do a wrong octet count and a second colon.
    const Case cases[] = {
        {"localhost", NetAddress{kLoopbackIp, 28960}},
        {"localhost:5", NetAddress{kLoopbackIp, 5}},
        {"10.0.0.5:1234", NetAddress{0x0A000005, 1234}},
        {"10.0.0.5:", NetAddress{0x0A000005, 0}},
        {"10.0.0.5:12ab", NetAddress{0x0A000005, 12}},
        {"10.0.0.5:70000", NetAddress{0x0A000005, 70000 & 0xFFFF}},
        {"10.0.0.5:99999999999999999999", NetAddress{0x0A000005, 65535}},  // 10^20 - 1 cut to 16 bits
        {"255.255.255.255", NetAddress{0xFFFFFFFF, 28960}},
        {"1.2.3.4", NetAddress{0x01020304, 28960}},
        {"example.org", std::nullopt},
        {"Localhost", std::nullopt},
        {":28960", std::nullopt},
        {"", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1.2.3.256", std::nullopt},
        {"1.2.3.0004", std::nullopt},
        {"1..3.4", std::nullopt},
        {" 1.2.3.4", std::nullopt},
        {"1.2.3.4:5:6", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The sentinel {7, 7} shows that a failed parse leaves `out` untouched.
        NetAddress out{7, 7};
        EXPECT_EQ(NetAddress::parse(c.text, out, 28960), c.address.has_value());
        EXPECT_EQ(out, c.address.value_or(NetAddress{7, 7}));
    }
}

TEST(NetAddress, PrintsDottedTextWithPort) {
    EXPECT_EQ((NetAddress{0x0A000005, 28960}).toString(), "10.0.0.5:28960");
    EXPECT_EQ((NetAddress{0xFFFFFFFF, 65535}).toString(), "255.255.255.255:65535");
    EXPECT_EQ((NetAddress{0, 0}).toString(), "0.0.0.0:0");
}

TEST(MemoryUdp, CarriesDatagramsBetweenSocketsOfTheProcess) {
    MemoryUdp exchange;
    UdpSocket a, b;
    ASSERT_TRUE(a.open(0, 0));
    ASSERT_TRUE(b.open(0, 0));
    // Ports are handed out from 50000 in order of opening, and sockets report ip 0.
    EXPECT_EQ(a.localPort(), 50000);
    EXPECT_EQ(b.localPort(), 50001);
    EXPECT_EQ(a.localIp(), 0u);
    EXPECT_TRUE(a.enableBroadcast());

    const uint8_t hello[] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_TRUE(b.sendTo({0x01020304, 50000}, hello, 5));  // the address part is ignored
    EXPECT_TRUE(b.sendTo({kLoopbackIp, 50000}, hello, 2));
    EXPECT_TRUE(b.sendTo({kLoopbackIp, 50000}, hello, 0));
    // A datagram to a port no socket holds is lost, yet sendTo still reports success.
    EXPECT_TRUE(b.sendTo({kLoopbackIp, 40000}, hello, 5));  // nobody there: it vanishes

    uint8_t buf[8];
    NetAddress from;
    int64_t age = -1;
    // In memory, a datagram is delivered with age 0, and the sender appears as loopback with its
    // port.
    EXPECT_EQ(a.receive(buf, sizeof buf, from, 0, &age), 5);
    EXPECT_EQ(from, (NetAddress{kLoopbackIp, 50001}));
    EXPECT_EQ(age, 0);
    EXPECT_EQ(std::string(buf, buf + 5), "hello");
    EXPECT_EQ(a.receive(buf, 1, from, 0), 1);  // cut to the capacity
    EXPECT_EQ(buf[0], 'h');
    // An empty datagram and an empty queue both return 0.
    EXPECT_EQ(a.receive(buf, sizeof buf, from, 0), 0);  // the empty datagram
    EXPECT_EQ(a.receive(buf, sizeof buf, from, 0), 0);
    // b received nothing, since its own datagram went to the unheld port 40000.
    EXPECT_EQ(b.receive(buf, sizeof buf, from, 0), 0);
}

TEST(MemoryUdp, ReopeningAPortDiscardsItsQueueAndClosingRemovesIt) {
    MemoryUdp exchange;
    UdpSocket a, b;
    ASSERT_TRUE(a.open(0, 28960));
    ASSERT_TRUE(b.open(0, 0));
    EXPECT_EQ(a.localPort(), 28960);
    const uint8_t x = 'x';
    b.sendTo({kLoopbackIp, 28960}, &x, 1);
    // Reopening the same port discards the byte queued for it.
    ASSERT_TRUE(a.open(0, 28960));
    uint8_t buf[4];
    NetAddress from;
    EXPECT_EQ(a.receive(buf, sizeof buf, from, 0), 0);

    // Closing removes the port's queue and resets localPort to 0. Later datagrams to that port
    // vanish, receive returns -1, and sendTo fails.
    a.close();
    EXPECT_EQ(exchange.queues.count(28960), 0u);
    EXPECT_EQ(a.localPort(), 0);
    b.sendTo({kLoopbackIp, 28960}, &x, 1);
    EXPECT_EQ(exchange.queues.count(28960), 0u);
    EXPECT_EQ(a.receive(buf, sizeof buf, from, 0), -1);
    EXPECT_FALSE(a.sendTo({kLoopbackIp, 50000}, &x, 1));

    // A port taken explicitly is skipped by the next free one.
    ASSERT_TRUE(a.open(0, 50001));
    UdpSocket c;
    ASSERT_TRUE(c.open(0, 0));
    EXPECT_EQ(c.localPort(), 50002);
}

TEST(UdpSocket, ExchangesDatagramsOverLoopback) {
    ASSERT_EQ(MemoryUdp::active(), nullptr);
    UdpSocket a, b;
    ASSERT_TRUE(a.open(kLoopbackIp, 0));
    ASSERT_TRUE(b.open(kLoopbackIp, 0));
    EXPECT_EQ(a.localIp(), kLoopbackIp);
    ASSERT_NE(a.localPort(), 0);
    ASSERT_NE(a.localPort(), b.localPort());
    EXPECT_TRUE(a.enableBroadcast());

    uint8_t buf[16];
    NetAddress from;
    // A timeout of 0 returns 0 at once when nothing is waiting.
    EXPECT_EQ(a.receive(buf, sizeof buf, from, 0), 0);  // idle: nothing, at once

    const std::string text = "0123456789abcdefXYZ";
    ASSERT_TRUE(b.sendTo({kLoopbackIp, a.localPort()}, reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size())));
    int64_t age = -1;
    // The 19-byte datagram is read into 16 bytes, and the other 3 are discarded, not left for the
    // next receive.
    EXPECT_EQ(a.receive(buf, sizeof buf, from, 2000, &age), 16);  // cut to the capacity
    EXPECT_EQ(std::string(buf, buf + 16), text.substr(0, 16));
    EXPECT_EQ(from, (NetAddress{kLoopbackIp, b.localPort()}));
    EXPECT_GE(age, 0);
    EXPECT_LE(age, 5'000'000);
    EXPECT_EQ(a.receive(buf, sizeof buf, from, 0), 0);  // the rest of the datagram is gone
}

TEST(UdpSocket, FailsAsResultsWhenClosedOrTheBindIsRefused) {
    UdpSocket a;
    uint8_t buf[4] = {};
    NetAddress from;
    EXPECT_EQ(a.localPort(), 0);
    // A closed socket reports port 0 and ip 0xFFFFFFFF, and every operation fails.
    EXPECT_EQ(a.localIp(), 0xFFFFFFFFu);
    EXPECT_FALSE(a.enableBroadcast());
    EXPECT_FALSE(a.sendTo({kLoopbackIp, 9}, buf, 4));
    EXPECT_EQ(a.receive(buf, sizeof buf, from, 0), -1);

    ASSERT_TRUE(a.open(kLoopbackIp, 0));
    UdpSocket b;
    // Binding a port already held fails, and fd stays -1.
    EXPECT_FALSE(b.open(kLoopbackIp, a.localPort()));  // taken, and no address reuse
    EXPECT_EQ(b.fd, -1);
    // A negative length is refused, even on an open socket.
    EXPECT_FALSE(a.sendTo({kLoopbackIp, 9}, buf, -1));
    a.close();
    EXPECT_EQ(a.fd, -1);
}

namespace {

// Two channel ends over two sockets: the client's and a server slot's.
struct Link {
    Link() {
        EXPECT_TRUE(clientSocket.open(kLoopbackIp, 0));
        EXPECT_TRUE(serverSocket.open(kLoopbackIp, 0));
        const NetAddress toServer{kLoopbackIp, serverSocket.localPort()};
        const NetAddress toClient{kLoopbackIp, clientSocket.localPort()};
        // Both ends use qport 4242. Each channel's send callback writes to its own socket,
        // addressed to the other end's port.
        client = std::make_unique<Netchan>(NetSide::Client, 4242, [this, toServer](const uint8_t* b, int32_t n) {
            EXPECT_TRUE(clientSocket.sendTo(toServer, b, n));
        });
        server = std::make_unique<Netchan>(NetSide::Server, 4242, [this, toClient](const uint8_t* b, int32_t n) {
            EXPECT_TRUE(serverSocket.sendTo(toClient, b, n));
        });
    }

    // Sends the message fragment by fragment, taking each datagram off the receiving
    // socket before the next goes, and returns what the receiver delivered.
    std::vector<std::vector<uint8_t>> send(bool fromClient, const std::vector<uint8_t>& message) {
        Netchan& out = fromClient ? *client : *server;
        Netchan& in = fromClient ? *server : *client;
        UdpSocket& socket = fromClient ? serverSocket : clientSocket;
        std::vector<std::vector<uint8_t>> delivered;
        auto take = [&] {
            NetAddress from;
            // Each datagram is read with a 2000 ms timeout, so a lost fragment fails the check
            // instead of hanging.
            const int32_t n = socket.receive(buffer.data(), int32_t(buffer.size()), from, 2000);
            EXPECT_GT(n, 0);
            Msg m = Msg::reader(buffer.data(), n);
            // The limit is the whole buffer rather than the n bytes received, so process can place
            // a reassembled message in the buffer. The payload is then taken from readCount to
            // curSize.
            m.maxSize = int32_t(buffer.size());
            if (in.process(m)) delivered.emplace_back(buffer.begin() + m.readCount, buffer.begin() + m.curSize);
        };
        // transmit sends the first datagram. While unsentFragments is set, each
        // transmitNextFragment sends one more, and it is taken off the socket before the next goes
        // out.
        EXPECT_TRUE(out.transmit(message.data(), int32_t(message.size())));
        take();
        while (out.unsentFragments) {
            out.transmitNextFragment();
            take();
        }
        return delivered;
    }

    UdpSocket clientSocket, serverSocket;
    std::unique_ptr<Netchan> client, server;
    // Sized to kMessageBufferSize, so any datagram or reassembled message fits.
    std::vector<uint8_t> buffer = std::vector<uint8_t>(size_t(kMessageBufferSize));
};

void exchangeMessagesOfEverySize(Link& link) {
    // The sizes include 1299 and 1300 around a boundary, 2700, and the largest message allowed.
    const int32_t sizes[] = {1299, 1300, 2700, kMaxMessageLength};
    for (const bool fromClient : {true, false}) {
        for (const int32_t size : sizes) {
            SCOPED_TRACE(std::to_string(size) + (fromClient ? " from the client" : " from the server"));
            std::vector<uint8_t> message(static_cast<size_t>(size));
            // The pattern depends on the size, so a mix-up between messages would show.
            for (size_t i = 0; i < message.size(); ++i) message[i] = uint8_t(i * 13 + size);
            const auto delivered = link.send(fromClient, message);
            ASSERT_EQ(delivered.size(), 1u);
            EXPECT_EQ(delivered[0], message);
        }
    }
    // Four messages went each way, and each counts once in incomingSequence however many fragments
    // it took.
    EXPECT_EQ(link.server->incomingSequence, 4);
    EXPECT_EQ(link.client->incomingSequence, 4);
}

}  // namespace

TEST(NetchanOverUdp, MessagesOfEverySizeOverTheInProcessExchange) {
    MemoryUdp exchange;
    Link link;
    exchangeMessagesOfEverySize(link);
}

TEST(NetchanOverUdp, MessagesOfEverySizeOverLoopbackSockets) {
    Link link;
    // A real socket has a descriptor, which confirms this run uses the operating system rather
    // than the exchange.
    ASSERT_NE(link.clientSocket.fd, -1);
    exchangeMessagesOfEverySize(link);
}
