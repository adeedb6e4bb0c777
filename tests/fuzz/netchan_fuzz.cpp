// Random datagrams into a net channel of either side, delivered into buffers of the full
// message size or barely larger than the datagram; afterwards a real message must still
// get through. Reassembly never copies outside its buffers.
#include "fuzz.hpp"

#include "net/msg.hpp"
#include "net/netchan.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

using tlm::net::kMaxMessageLength;
using tlm::net::kMessageBufferSize;
using tlm::net::Msg;
using tlm::net::Netchan;
using tlm::net::NetSide;

using tlm::fuzz::check;

namespace {

// Input layout: one byte of mode (bit 0: server side, bit 1: small buffers), then
// datagrams, each a 16-bit little-endian length and that many bytes.
std::string datagrams(uint8_t mode, NetSide from, const std::vector<int32_t>& sizes) {
    std::string input(1, char(mode));
    Netchan sender(from, 0x2222, [&](const uint8_t* b, int32_t n) {
        input.push_back(char(n & 0xFF));
        input.push_back(char(n >> 8));
        input.append(reinterpret_cast<const char*>(b), size_t(n));
    });
    for (const int32_t size : sizes) {
        std::vector<uint8_t> message(static_cast<size_t>(size), static_cast<uint8_t>(size));
        sender.transmit(message.data(), size);
        while (sender.unsentFragments) sender.transmitNextFragment();
    }
    return input;
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"whole", datagrams(1, NetSide::Client, {10, 0, 1299})},
        {"fragments", datagrams(0, NetSide::Server, {2700, 1300, 5})},
        {"small buffers", datagrams(3, NetSide::Client, {2700, 40})},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    const NetSide side = (mode & 1) ? NetSide::Server : NetSide::Client;
    const bool smallBuffers = (mode & 2) != 0;
    // Channels are made once: their buffers are large. Each run starts from a fresh state.
    static Netchan clientEnd(NetSide::Client, 0, nullptr), serverEnd(NetSide::Server, 0, nullptr);
    Netchan& receiver = side == NetSide::Client ? clientEnd : serverEnd;
    receiver.incomingSequence = receiver.dropped = receiver.fragmentSequence = receiver.fragmentLength = 0;

    static std::vector<uint8_t> large(static_cast<size_t>(kMessageBufferSize));
    size_t pos = 1;
    while (pos + 2 <= size) {
        const size_t length = std::min<size_t>(size_t(data[pos] | data[pos + 1] << 8), size - pos - 2);
        const uint8_t* bytes = data + pos + 2;
        pos += 2 + length;

        // A small buffer holds exactly the datagram and a few bytes more, so the sanitizer
        // sees any write past it.
        std::vector<uint8_t> small;
        uint8_t* buffer = large.data();
        auto capacity = int32_t(large.size());
        if (smallBuffers) {
            small.resize(length + (length % 7));
            buffer = small.data();
            capacity = int32_t(small.size());
        }
        if (length > 0) std::memcpy(buffer, bytes, length);
        Msg m = Msg::reader(buffer, int32_t(length));
        m.maxSize = capacity;

        const int32_t before = receiver.incomingSequence;
        if (receiver.process(m)) {
            check(receiver.incomingSequence > before);
            check(m.readCount == 4 || m.readCount == 6);
            check(m.curSize >= m.readCount && m.curSize <= m.maxSize);
            check(m.curSize - 4 <= kMaxMessageLength);
        } else {
            check(receiver.incomingSequence == before);
        }
        check(receiver.fragmentLength >= 0 && receiver.fragmentLength <= kMaxMessageLength);
    }

    // Whatever came before, the next real message arrives whole. It takes a number past
    // any partial message, since forged fragments under the same number would spoil it.
    const int32_t last = std::max(receiver.incomingSequence, receiver.fragmentSequence);
    if (last >= 0x7FFFFFF0) return 0;
    static std::vector<std::vector<uint8_t>> sent;
    static Netchan toServer(NetSide::Client, 7, [](const uint8_t* b, int32_t n) { sent.emplace_back(b, b + n); });
    static Netchan toClient(NetSide::Server, 7, [](const uint8_t* b, int32_t n) { sent.emplace_back(b, b + n); });
    Netchan& sender = side == NetSide::Server ? toServer : toClient;
    sent.clear();
    sender.outgoingSequence = last + 1;
    std::vector<uint8_t> message(2700);
    for (size_t i = 0; i < message.size(); ++i) message[i] = uint8_t(i);
    sender.transmit(message.data(), int32_t(message.size()));
    while (sender.unsentFragments) sender.transmitNextFragment();
    bool delivered = false;
    for (auto& d : sent) {
        std::memcpy(large.data(), d.data(), d.size());
        Msg m = Msg::reader(large.data(), int32_t(d.size()));
        m.maxSize = int32_t(large.size());
        if (receiver.process(m)) {
            delivered = m.curSize - m.readCount == int32_t(message.size()) &&
                        std::memcmp(large.data() + m.readCount, message.data(), message.size()) == 0;
        }
    }
    check(delivered);
    return 0;
}
