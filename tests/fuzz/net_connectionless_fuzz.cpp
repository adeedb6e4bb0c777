// Random texts to the connectionless answers. The input is a list of requests separated
// by 0 bytes; the first byte of each picks the sender and how far the clock moves, and
// '@' in the rest stands for the challenge the sender holds.
#include "fuzz.hpp"
#include "net_requests.hpp"

#include "net/connectionless.hpp"

#include <string>

using tlm::fuzz::check;
using tlm::net::ConnectionlessServer;

namespace {

ConnectionlessServer::Address senderOf(uint8_t pick) { return {0x0A000000u + (pick & 7), uint16_t(pick & 0x18)}; }

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    using namespace std::string_literals;
    return {
        {"handshake", "\x01getchallenge"s + '\0' + "\x01" + "connect \"\\protocol\\118\\challenge\\@\\qport\\9\""},
        {"browser", "\x02getinfo xxx"s + '\0' + "\x03getstatus xxx" + '\0' + "\x42getstatus"},
        {"errors", "\x05" "connect \"\\protocol\\117\""s + '\0' + "\x06" + "connect x" + '\0' + "\x07" + "bogus"},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ConnectionlessServer server;
    server.limits.senderSlots = 4;
    server.limits.senderBurst = 3;
    server.limits.statusBurst = 5;
    const auto challengeOf = [&](uint8_t pick) { return server.challengeFor(senderOf(pick)); };
    tlm::fuzz::forEachRequest(tlm::fuzz::input(data, size), challengeOf, [&](uint8_t pick, const std::string& text) {
        const ConnectionlessServer::Address from = senderOf(pick);
        server.now = static_cast<int32_t>(uint32_t(server.now) + (pick >> 5) * 9000u);
        ConnectionlessServer::ConnectRequest connect;
        const auto reply = server.handle(from, text, &connect);
        if (connect.challenge != 0) {
            check(reply == "connectResponse");
            check(connect.address == from && server.challengeFor(from) == connect.challenge);
        }
        if (reply) check(reply->size() + 4 <= tlm::net::kStatusDatagramLimit || reply->rfind("statusResponse", 0) != 0);
        check(server.challenges.size() == tlm::net::kChallengeSlots);
        check(server.senders.size() <= 4);
    });
    return 0;
}
