// Datagrams into a game server serving the fake game over the in-process exchange, whose
// three slots are connected, primed and active. The input is a list of chunks: a header
// byte (slot in bits 0-1, kind in bits 2-3, clock step in bits 4-7), a length byte, and
// that many bytes. Kind 0 sends the bytes as they are, kind 1 behind a channel header with
// the slot's next sequence and qport, kinds 2 and 3 as the body of a well-framed client
// message (kind 3 after a move). Each chunk is followed by a poll.
#include "fuzz.hpp"
#include "net_requests.hpp"

#include "net/msg.hpp"
#include "net/raw_client.hpp"
#include "net/server.hpp"

#include <set>
#include <string>

using tlm::fuzz::check;
using tlm::net::Server;

namespace {

std::string chunk(uint8_t header, const std::string& bytes) {
    return std::string(1, char(header)) + char(bytes.size()) + bytes;
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    using namespace std::string_literals;
    // Client command op (2 in 3 bits), sequence 1, "say hi".
    const std::string command = "\x02\x00\x00\x00\x10say hi\x00"s;
    return {
        {"command", chunk(0x1A, command)},
        {"move", chunk(0x1E, "") + chunk(0x3E, "\x01")},
        {"raw", chunk(0x11, "\x05\x00\x00\x00\x0c\x00\x07\x01\x00\x00\x00\x00\x00\x00\x00"s) + chunk(0x20, "\xff\xff\xff\xffgetinfo x")},
        {"disconnect", chunk(0x0A, "\x02\x00\x00\x00\x10" "disconnect\x00"s)},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tlm::test::ServerHarness h(3);
    tlm::test::RawClient* slots[3] = {&h.connect(10), &h.connect(11), &h.connect(12)};
    h.prime(*slots[1]);
    h.prime(*slots[2]);
    h.activate(*slots[2]);
    for (tlm::test::RawClient* c : slots) c->decode = false;

    const std::string_view in = tlm::fuzz::input(data, size);
    for (size_t at = 0; at + 2 <= in.size();) {
        const auto header = uint8_t(in[at]);
        const size_t length = std::min<size_t>(uint8_t(in[at + 1]), in.size() - at - 2);
        const std::string_view bytes = in.substr(at + 2, length);
        at += 2 + length;
        tlm::test::RawClient& c = *slots[(header & 3) % 3];
        const int kind = (header >> 2) & 3;
        if (kind == 0) {
            c.sendRaw(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        } else if (kind == 1) {
            std::vector<uint8_t> framed(6);
            tlm::net::Msg m = tlm::net::Msg::writer(framed.data(), 6);
            m.writeLong(c.chan->outgoingSequence++);
            m.writeShort(c.qport);
            framed.insert(framed.end(), bytes.begin(), bytes.end());
            c.sendRaw(framed);
        } else {
            c.send([&](tlm::net::Msg& m) {
                if (kind == 3) c.writeMove(m, {tlm::net::UserCmd{int32_t(h.now)}});
                m.writeData(bytes.data(), int32_t(bytes.size()));
            });
        }
        h.now += (header >> 4) * 13;
        h.server.poll(h.now, 0);
        for (tlm::test::RawClient* client : slots) client->receive();

        std::set<int32_t> used;
        for (size_t i = 0; i < h.server.clients.size(); ++i) {
            const Server::Client& s = h.server.clients[i];
            if (s.state == tlm::net::kSlotFree) continue;
            used.insert(int32_t(i));
            check(s.netchan != nullptr);
            check(s.reliableAcknowledge >= 0 && s.reliableAcknowledge <= s.reliableSequence);
            check(int64_t(s.reliableSequence) - s.reliableAcknowledge <= 129);
            check(s.lastPlayerState.empty() || s.lastPlayerState.size() == size_t(tlm::net::kPlayerStateSize));
        }
        check(used == h.game.connected);
    }
    return 0;
}
