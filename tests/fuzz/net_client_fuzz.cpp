// Datagrams from the server's address into a game client over the in-process exchange. The
// first input byte picks the client's state (challenging, connecting with a channel, primed,
// active); the rest is a list of chunks: a header byte (kind in bits 0-1, clock step in
// bits 2-7), a length byte and that many bytes. Kind 0 sends the bytes as they are, kind 1
// behind a channel header with the next sequence, kinds 2 and 3 as the body of a
// well-framed server message (kind 3 starting with a snapshot op). Each chunk is followed
// by a poll.
#include "fuzz.hpp"

#include "net/game_client.hpp"
#include "net/huffman.hpp"
#include "net/msg.hpp"
#include "net/netchan.hpp"
#include "net/netfield.hpp"
#include "net/scramble.hpp"
#include "net/udp.hpp"

#include <memory>
#include <string>
#include <vector>

using tlm::net::ClientState;
using tlm::net::GameClient;
using tlm::net::Msg;

namespace {

constexpr uint16_t kServerPort = 28960;

std::string chunk(uint8_t header, const std::string& bytes) {
    return std::string(1, char(header)) + char(bytes.size()) + bytes;
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    using namespace std::string_literals;
    return {
        {"challenge", "\x00"s + chunk(0x04, "\xff\xff\xff\xff" "challengeResponse 5")},
        {"error", "\x01"s + chunk(0x04, "\xff\xff\xff\xff" "error\nEXE_X")},
        {"gamestate", "\x01"s + chunk(0x06, "\x01\x00\x00\x00\x00\x07\x01\x00\x00\x00\x02\x00\x00\x00\x07"s)},
        {"command", "\x02"s + chunk(0x06, "\x04\x01\x00\x00\x00x 5 ab\x00\x07"s)},
        {"snapshot", "\x03"s + chunk(0x07, "\x10\x00\x00\x00\x00\x00"s)},
        {"raw", "\x03"s + chunk(0x05, "\x01\x00\x00\x00\x00\x00\x00\x00"s)},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in = tlm::fuzz::input(data, size);
    if (in.empty()) return 0;
    tlm::net::MemoryUdp exchange;
    tlm::net::UdpSocket server;
    server.open(0, kServerPort);
    GameClient client;
    int64_t now = 1000;
    client.connect({tlm::net::kLoopbackIp, kServerPort}, now);
    const uint16_t clientPort = client.socket.localPort();
    const int mode = uint8_t(in[0]) % 4;
    const auto deliver = [&](const uint8_t* b, int32_t n) {
        exchange.queues[clientPort].push_back({{tlm::net::kLoopbackIp, kServerPort}, std::vector<uint8_t>(b, b + n)});
    };
    tlm::net::Netchan chan(tlm::net::NetSide::Server, 0, deliver);
    if (mode >= 1) {
        client.state = ClientState::Connecting;
        client.netchan = std::make_unique<tlm::net::Netchan>(tlm::net::NetSide::Client, client.qport,
                                                             [&](const uint8_t* b, int32_t n) {
                                                                 client.socket.sendTo(client.server, b, n);
                                                             });
        client.lastPacketTime = now;
    }
    if (mode >= 2) client.state = ClientState::Primed;
    if (mode == 3) {
        client.state = ClientState::Active;
        client.newest.valid = true;
        client.newest.playerState.assign(size_t(tlm::net::kPlayerStateSize), 0);
    }

    for (size_t at = 1; at + 2 <= in.size();) {
        const auto header = uint8_t(in[at]);
        const size_t length = std::min<size_t>(uint8_t(in[at + 1]), in.size() - at - 2);
        const std::string_view bytes = in.substr(at + 2, length);
        at += 2 + length;
        const int kind = header & 3;
        if (kind == 0) {
            deliver(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()));
        } else if (kind == 1) {
            chan.transmit(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()));
        } else {
            std::vector<uint8_t> body(bytes.begin(), bytes.end());
            if (kind == 3) body.insert(body.begin(), uint8_t(6));
            std::vector<uint8_t> out(body.size() * 2 + 64);
            Msg h = Msg::writer(out.data(), 4);
            h.writeLong(0);
            const int32_t n = tlm::net::Huffman::protocol().compress(body.data(), int32_t(body.size()), out.data() + 4,
                                                                     int32_t(out.size()) - 4);
            tlm::net::scramble(out.data() + 4, n, uint8_t(uint32_t(client.challenge) ^ uint32_t(chan.outgoingSequence)),
                               client.reliableCommands[0]);
            chan.transmit(out.data(), 4 + n);
        }
        now += header >> 2;
        client.poll(now, 0);
    }
    return 0;
}
