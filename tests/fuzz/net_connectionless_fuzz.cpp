// Random texts to the connectionless answers. The input is a list of requests separated
// by 0 bytes; the first byte of each picks the sender and how far the clock moves, and
// '@' in the rest stands for the challenge the sender holds.
#include "fuzz.hpp"

#include "net/connectionless.hpp"

#include <cstdlib>
#include <string>

using tlm::net::ConnectionlessServer;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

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
    ConnectionlessServer server(1);
    server.limits.senderSlots = 4;
    server.limits.senderBurst = 3;
    server.limits.statusBurst = 5;
    const std::string_view input = tlm::fuzz::input(data, size);
    size_t pos = 0;
    while (pos < input.size()) {
        size_t end = input.find('\0', pos);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view request = input.substr(pos, end - pos);
        pos = end + 1;
        if (request.empty()) continue;
        const auto pick = static_cast<uint8_t>(request[0]);
        const ConnectionlessServer::Address from{0x0A000000u + (pick & 7), uint16_t(pick & 0x18)};
        server.now = static_cast<int32_t>(uint32_t(server.now) + (pick >> 5) * 9000u);
        std::string text(request.substr(1));
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
            text.replace(at, 1, std::to_string(server.challengeFor(from)));
        }
        ConnectionlessServer::ConnectRequest connect;
        const auto reply = server.handle(from, text, &connect);
        if (connect.challenge != 0) {
            check(reply == "connectResponse");
            check(connect.address == from && server.challengeFor(from) == connect.challenge);
        }
        if (reply) check(reply->size() + 4 <= tlm::net::kStatusDatagramLimit || reply->rfind("statusResponse", 0) != 0);
        check(server.challenges.size() == tlm::net::kChallengeSlots);
        check(server.senders.size() <= 4);
    }
    return 0;
}
