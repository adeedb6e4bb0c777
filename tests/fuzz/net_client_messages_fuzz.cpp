// Decoded server messages into an active game client: the input is one message body read
// by parseServerMessage (gamestates, server commands, snapshots and their record lists).
#include "fuzz.hpp"

#include "net/game_client.hpp"
#include "net/msg.hpp"
#include "net/netchan.hpp"
#include "net/netfield.hpp"

#include <memory>
#include <string>
#include <vector>

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    using namespace std::string_literals;
    return {
        {"gamestate", "\x01\x05\x00\x00\x00\x02\x01\x00\\sv_serverid\\3\x00\x07\x01\x00\x00\x00\x02\x00\x00\x00"s},
        {"commands", "\x04\x01\x00\x00\x00x 5 ab\x00\x04\x02\x00\x00\x00z 5 cd\x00\x07"s},
        {"snapshot", "\x06\x10\x00\x00\x00\x00\x04\x00\x00\x00\x00\x00\x00\xff\x07\x00"s},
        {"disconnect", "\x04\x01\x00\x00\x00w EXE_X\x00"s},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The client starts Active, with a channel whose sends go nowhere. Its incoming sequence is
    // 40.
    tlm::net::GameClient client;
    client.netchan = std::make_unique<tlm::net::Netchan>(tlm::net::NetSide::Client, 1, [](const uint8_t*, int32_t) {});
    client.netchan->incomingSequence = 40;
    client.state = tlm::net::ClientState::Active;
    // Slot 7 holds one valid snapshot numbered 39, one below the incoming sequence. Its entity 5
    // and client 2 records are filled with ones, so the input can reach deltas that use an earlier
    // snapshot as their base.
    client.snapshots[7].valid = true;
    client.snapshots[7].messageNum = 39;
    client.snapshots[7].playerState.assign(size_t(tlm::net::kPlayerStateSize), 0);
    client.snapshots[7].entities[5].assign(size_t(tlm::net::kEntityStateSize), 1);
    client.snapshots[7].clients[2].assign(size_t(tlm::net::kClientStateSize), 1);
    client.newest = client.snapshots[7];
    // The bytes are copied into a vector of exactly the input's size, so any read past the message
    // leaves the allocation where the sanitizer can see it.
    std::vector<uint8_t> bytes(data, data + size);
    tlm::net::Msg m = tlm::net::Msg::reader(bytes.data(), int32_t(bytes.size()));
    client.parseServerMessage(m, 5000);
    return 0;
}
