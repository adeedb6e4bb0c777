// Random out-of-band datagrams to a game server with three slots, one of them private,
// serving the fake game over the in-process exchange. The input is a list of datagrams
// separated by 0 bytes; the first byte of each picks the sender, whether the four 0xFF
// bytes lead it, and how far the clock moves. '@' stands for the sender's challenge.
#include "fuzz.hpp"
#include "net_requests.hpp"

#include "net/outofband.hpp"
#include "net/server.hpp"
#include "net/udp.hpp"
#include "support/fake_game.hpp"

#include <set>
#include <string>

using tlm::fuzz::check;
using tlm::net::NetAddress;
using tlm::net::Server;

namespace {

NetAddress senderOf(uint8_t pick) { return {0x7F000000u + (pick & 7), uint16_t(1000 + (pick & 8))}; }

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    using namespace std::string_literals;
    const std::string connect = "connect \"\\protocol\\118\\challenge\\@\\qport\\";
    return {
        {"handshake", "\x01getchallenge"s + '\0' + "\x01" + connect + "7\""},
        {"reconnect", "\x01getchallenge"s + '\0' + "\x01" + connect + "7\"" + '\0' + "\x09getchallenge" + '\0' + "\x09" +
                          connect + "7\""},
        {"private", "\x02getchallenge"s + '\0' + "\x02" + connect + "8\\password\\pw\""},
        {"status", "\x03getstatus x"s + '\0' + "\x13getinfo" + '\0' + "\x04rcon pw% x"},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tlm::net::MemoryUdp exchange;
    tlm::test::FakeGame game;
    Server server(game, 1);
    server.maxClients = 3;
    server.privateClients = 1;
    server.privatePassword = "pw";
    server.startTime = 0;
    server.admitClient = [](const std::string& userinfo) { return tlm::net::gamePasswordRejection("", userinfo); };
    server.onOutOfBand = [](const NetAddress&, const std::string& text, std::string_view raw, int64_t) {
        check(raw.size() >= text.size());
        return text.rfind("rcon", 0) == 0;
    };
    if (!server.open(28960)) return 0;
    int64_t now = 0;
    const auto challengeOf = [&](uint8_t pick) {
        const NetAddress from = senderOf(pick);
        return server.connectionless.challengeFor({from.ip, from.port});
    };
    tlm::fuzz::forEachRequest(tlm::fuzz::input(data, size), challengeOf, [&](uint8_t pick, const std::string& text) {
        const NetAddress from = senderOf(pick);
        now += (pick >> 5) * 700;
        std::vector<uint8_t> bytes = (pick & 16) ? std::vector<uint8_t>(text.begin(), text.end()) : tlm::net::makeOutOfBand(text);
        server.handleOutOfBand(from, bytes.data(), int32_t(bytes.size()), now);
        exchange.queues[from.port].clear();

        check(server.clients.size() == 3);
        std::set<int32_t> connected;
        std::set<std::pair<uint32_t, int32_t>> owners;
        for (size_t i = 0; i < server.clients.size(); ++i) {
            const Server::Client& c = server.clients[i];
            check(c.state == tlm::net::kSlotFree || c.state == tlm::net::kSlotConnected);
            if (c.state == tlm::net::kSlotFree) continue;
            check(c.netchan != nullptr && c.rate >= 1000 && c.snapshotMsec >= 1);
            check(owners.insert({c.address.ip, c.qport}).second);
            connected.insert(int32_t(i));
        }
        check(connected == game.connected);
    });
    return 0;
}
