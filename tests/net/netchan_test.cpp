/*
 * Tests Netchan, the channel that numbers messages and splits large ones into fragments. A Sender
 * keeps every datagram its channel emits; deliver hands one datagram to a receiving channel
 * through a Msg over a buffer of chosen size and reports what process accepted. A datagram starts
 * with the 32-bit sequence, whose top bit marks a fragment. A client-side sender adds its 16-bit
 * qport, and a fragment adds its start and length. The tests cover splitting, reassembly, stale
 * and duplicate messages, counts of skipped ones, malformed datagrams and size limits.
 */
#include "net/msg.hpp"
#include "net/netchan.hpp"

#include "support/bytes.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using tlm::net::kFragmentSize;
using tlm::net::kMaxMessageLength;
using tlm::net::kMessageBufferSize;
using tlm::net::Msg;
using tlm::net::Netchan;
using tlm::net::NetSide;
using tlm::test::Bytes;

namespace {

using Datagram = std::vector<uint8_t>;

// A channel whose datagrams are kept in order.
struct Sender {
    // The send callback captures this, so each datagram lands in this Sender's own list.
    explicit Sender(NetSide side, int32_t qport = 0x1234)
        : chan(side, qport, [this](const uint8_t* b, int32_t n) { sent.emplace_back(b, b + n); }) {}

    // Sends a message with all its fragments.
    bool send(const std::vector<uint8_t>& message) {
        // transmit sends the whole message, or only its first fragment; the loop pushes out the
        // rest while unsentFragments is set.
        if (!chan.transmit(message.data(), int32_t(message.size()))) return false;
        while (chan.unsentFragments) chan.transmitNextFragment();
        return true;
    }

    std::vector<Datagram> sent;
    Netchan chan;
};

// What a receiver makes of one datagram: the message bytes when it accepts it.
struct Received {
    bool accepted = false;
    std::vector<uint8_t> message;
    int32_t sequence = 0;
    int32_t readCount = 0;  // where the message starts
};

// Copies the datagram into a buffer of bufferSize bytes and reads it through a Msg whose maxSize
// is the buffer's size. A completed fragmented message comes back in that same buffer, so its size
// limits the message. On acceptance, the first four bytes give the sequence (little-endian), and
// the message runs from readCount to curSize.
Received deliver(Netchan& to, const Datagram& d, int32_t bufferSize = kMessageBufferSize) {
    std::vector<uint8_t> buffer(static_cast<size_t>(bufferSize));
    // Guarded so an empty datagram copies nothing; a datagram longer than the buffer is cut to it.
    if (!d.empty()) std::memcpy(buffer.data(), d.data(), std::min(d.size(), buffer.size()));
    Msg m = Msg::reader(buffer.data(), int32_t(d.size()));
    m.maxSize = bufferSize;
    Received r;
    r.accepted = to.process(m);
    if (r.accepted) {
        r.readCount = m.readCount;
        r.sequence = int32_t(uint32_t(buffer[0]) | uint32_t(buffer[1]) << 8 | uint32_t(buffer[2]) << 16 |
                             uint32_t(buffer[3]) << 24);
        r.message.assign(buffer.begin() + m.readCount, buffer.begin() + m.curSize);
    }
    return r;
}

// Deterministic bytes that differ with the seed. The i >> 8 term changes every 256-byte block, so
// a copy off by a multiple of 256 does not match.
std::vector<uint8_t> pattern(size_t length, uint32_t seed = 1) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
    return bytes;
}

Datagram bytes(const Bytes& b) { return {b.str().begin(), b.str().end()}; }

// A fragment datagram as a client sends it to a server (or, without qport, the other way).
Datagram fragment(int32_t sequence, int32_t start, int16_t length, const std::string& body, bool withQport = false) {
    Bytes b;
    b.u32(uint32_t(sequence) | 0x80000000u);
    if (withQport) b.u16(0x1234);
    b.i32(start).i16(length).raw(body);
    return bytes(b);
}

// A whole datagram with no qport, as a receiver on the client side expects.
Datagram whole(int32_t sequence, const std::string& body = "x") { return bytes(Bytes().i32(sequence).raw(body)); }

}  // namespace

TEST(Netchan, SplitsMessagesIntoFragmentsOf1300Bytes) {
    struct Case {
        int32_t length;
        std::vector<int32_t> fragments;  // empty: one whole datagram
    };
    // A message of 1299 bytes goes in one datagram. From 1300 on it is split into 1300-byte
    // fragments, and a length that is an exact multiple of 1300 ends with an empty fragment, so
    // the last fragment is always shorter than 1300: 2600 sends 1300, 1300, 0.
    const Case cases[] = {
        {0, {}},
        {1299, {}},
        {1300, {1300, 0}},
        {2600, {1300, 1300, 0}},
        {2700, {1300, 1300, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        Sender s(NetSide::Client);
        const auto message = pattern(size_t(c.length));
        ASSERT_TRUE(s.chan.transmit(message.data(), c.length));
        if (c.fragments.empty()) {
            ASSERT_EQ(s.sent.size(), 1u);
            // Sequence 1, then the qport 0x1234, then the message.
            const Datagram expected = bytes(Bytes().i32(1).u16(0x1234).raw({reinterpret_cast<const char*>(message.data()), message.size()}));
            EXPECT_EQ(s.sent[0], expected);
            EXPECT_EQ(s.chan.outgoingSequence, 2);
            continue;
        }
        int32_t start = 0;
        for (size_t i = 0; i < c.fragments.size(); ++i) {
            if (i > 0) {
                EXPECT_TRUE(s.chan.unsentFragments);
                EXPECT_EQ(s.chan.outgoingSequence, 1);  // the number moves on only after the last
                s.chan.transmitNextFragment();
            }
            ASSERT_EQ(s.sent.size(), i + 1);
            const int32_t n = c.fragments[i];
            const std::string body(reinterpret_cast<const char*>(message.data()) + start, size_t(n));
            EXPECT_EQ(s.sent[i], fragment(1, start, int16_t(n), body, true));
            // 1312 is 4 bytes of sequence, 2 of qport, 4 of start, 2 of length and 1300 of body.
            EXPECT_LE(s.sent[i].size(), 1312u);
            start += n;
        }
        EXPECT_FALSE(s.chan.unsentFragments);
        EXPECT_EQ(s.chan.outgoingSequence, 2);
    }
}

TEST(Netchan, ServerSideSendsNoQport) {
    Sender s(NetSide::Server);
    ASSERT_TRUE(s.send({'h', 'i'}));
    EXPECT_EQ(s.sent[0], bytes(Bytes().i32(1).raw("hi")));
}

TEST(Netchan, DeliversMessagesOfEverySizeInBothDirections) {
    const int32_t sizes[] = {0, 1, 1299, 1300, 2600, 2700, 50000, kMaxMessageLength};
    for (const NetSide side : {NetSide::Client, NetSide::Server}) {
        Sender s(side);
        // The receiver is on the other side, so it expects a qport exactly when the sender is a
        // client.
        Netchan receiver(side == NetSide::Client ? NetSide::Server : NetSide::Client, 0, nullptr);
        int32_t sequence = 0;
        for (const int32_t size : sizes) {
            SCOPED_TRACE(size);
            const auto message = pattern(size_t(size), uint32_t(size));
            s.sent.clear();
            ASSERT_TRUE(s.send(message));
            ++sequence;
            for (size_t i = 0; i + 1 < s.sent.size(); ++i) {
                // Every fragment but the last is taken in without delivering a message.
                EXPECT_FALSE(deliver(receiver, s.sent[i]).accepted);
            }
            const Received r = deliver(receiver, s.sent.back());
            ASSERT_TRUE(r.accepted);
            EXPECT_EQ(r.sequence, sequence);
            // After the sequence, and after the qport of a whole datagram from a client.
            const bool qport = side == NetSide::Client && s.sent.size() == 1;
            // A reassembled message comes back after the 4-byte sequence only, even from a client.
            EXPECT_EQ(r.readCount, qport ? 6 : 4);
            EXPECT_EQ(r.message, message);
            EXPECT_EQ(receiver.incomingSequence, sequence);
            EXPECT_EQ(receiver.dropped, 0);
        }
    }
}

TEST(Netchan, RefusesMessagesThatNoReceiverCouldDeliver) {
    Sender s(NetSide::Client);
    const auto tooLong = pattern(size_t(kMaxMessageLength) + 1);
    EXPECT_FALSE(s.chan.transmit(tooLong.data(), kMaxMessageLength + 1));
    EXPECT_FALSE(s.chan.transmit(tooLong.data(), kMessageBufferSize));
    EXPECT_FALSE(s.chan.transmit(tooLong.data(), -1));
    EXPECT_TRUE(s.sent.empty());
    EXPECT_FALSE(s.chan.unsentFragments);
    EXPECT_EQ(s.chan.outgoingSequence, 1);
}

// A fresh receiver accepting sequence 3 counts 1 and 2 as dropped. A second 3 and an older 2 are
// refused. Sequence 7 then adds 4, 5 and 6 to the count, making 3 more.
TEST(Netchan, DropsStaleAndDuplicateMessagesAndCountsSkippedOnes) {
    Netchan r(NetSide::Client, 0, nullptr);
    EXPECT_TRUE(deliver(r, whole(3)).accepted);
    EXPECT_EQ(r.dropped, 2);
    EXPECT_FALSE(deliver(r, whole(3)).accepted);
    EXPECT_FALSE(deliver(r, whole(2)).accepted);
    EXPECT_EQ(r.incomingSequence, 3);
    const Received seven = deliver(r, whole(7, "abc"));
    ASSERT_TRUE(seven.accepted);
    EXPECT_EQ(r.dropped, 3);
    EXPECT_EQ(seven.message, (std::vector<uint8_t>{'a', 'b', 'c'}));
    // A fragment of an old message is stale too.
    EXPECT_FALSE(deliver(r, fragment(6, 0, 1, "z")).accepted);
    EXPECT_EQ(r.incomingSequence, 7);
}

// On the server side the two qport bytes are skipped, both in a whole datagram and in a fragment.
TEST(Netchan, ServerSideSkipsTheQport) {
    Netchan r(NetSide::Server, 0, nullptr);
    const Received got = deliver(r, bytes(Bytes().i32(1).u16(0xBEEF).raw("go")));
    ASSERT_TRUE(got.accepted);
    EXPECT_EQ(got.message, (std::vector<uint8_t>{'g', 'o'}));
    EXPECT_TRUE(deliver(r, fragment(2, 0, 2, "ab", true)).accepted);
}

TEST(Netchan, LostDuplicatedAndReorderedFragments) {
    const std::string a(1300, 'a'), b(1300, 'b'), c(100, 'c');
    const Datagram f0 = fragment(5, 0, 1300, a), f1 = fragment(5, 1300, 1300, b), f2 = fragment(5, 2600, 100, c);
    const std::string all = a + b + c;
    const std::vector<uint8_t> message(all.begin(), all.end());

    struct Case {
        const char* name;
        std::vector<Datagram> order;
        bool delivered;  // by the last datagram
    };
    // Fragments are gathered only in order: one whose start is not the length gathered so far is
    // ignored. "reordered" thus drops f2 and keeps only f0 and f1, and a resent f2 completes the
    // message. A first fragment of sequence 6 starts a new message, so the older f2 no longer ends
    // anything.
    const Case cases[] = {
        {"in order", {f0, f1, f2}, true},
        {"second lost", {f0, f2}, false},
        {"first lost", {f1, f2}, false},
        {"duplicates ignored", {f0, f0, f1, f0, f1, f2}, true},
        {"reordered", {f0, f2, f1}, false},
        {"reordered then resent", {f0, f2, f1, f2}, true},
        {"restart from the first", {f0, f1, fragment(6, 0, 1300, a), f2}, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Netchan r(NetSide::Client, 0, nullptr);
        Received last;
        for (size_t i = 0; i < k.order.size(); ++i) {
            last = deliver(r, k.order[i]);
            if (i + 1 < k.order.size()) {
                EXPECT_FALSE(last.accepted);
            }
        }
        EXPECT_EQ(last.accepted, k.delivered);
        if (k.delivered) {
            EXPECT_EQ(last.message, message);
            EXPECT_EQ(r.incomingSequence, 5);
        } else {
            EXPECT_EQ(r.incomingSequence, 0);
        }
    }
}

TEST(Netchan, ANewerMessageEndsThePartialOneAndNextMessagesStillArrive) {
    Netchan r(NetSide::Client, 0, nullptr);
    EXPECT_FALSE(deliver(r, fragment(5, 0, 1300, std::string(1300, 'a'))).accepted);
    // The whole message 6 ends the partial message 5, which is counted with 1 to 4 as dropped (5);
    // a late fragment of 5 is then stale.
    const Received six = deliver(r, whole(6, "new"));
    ASSERT_TRUE(six.accepted);
    EXPECT_EQ(r.dropped, 5);
    EXPECT_FALSE(deliver(r, fragment(5, 1300, 3, "end")).accepted);
}

TEST(Netchan, RejectsMalformedDatagramsBeforeCopyingAnything) {
    const std::string full(1300, 'f');
    struct Case {
        const char* name;
        NetSide side;
        Datagram datagram;
    };
    // The rows cover each way a datagram can be malformed: no data, too few bytes for the
    // sequence, no room for the qport, a cut fragment header, and lengths or starts that do not
    // fit. None may change the sequence or the gathered length.
    const Case cases[] = {
        {"empty", NetSide::Client, {}},
        {"short sequence", NetSide::Client, {1, 0}},
        {"missing qport", NetSide::Server, whole(1, "")},
        {"short fragment header", NetSide::Client, bytes(Bytes().u32(0x80000001u).i32(0).u8(1))},
        {"negative length", NetSide::Client, fragment(1, 0, -1, "abc")},
        {"length past the datagram", NetSide::Client, fragment(1, 0, 20, "abc")},
        {"start not at the gathered length", NetSide::Client, fragment(1, 4, 3, "abc")},
        {"negative start", NetSide::Client, fragment(1, -3, 3, "abc")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Netchan r(c.side, 0, nullptr);
        EXPECT_FALSE(deliver(r, c.datagram).accepted);
        EXPECT_EQ(r.incomingSequence, 0);
        EXPECT_EQ(r.fragmentLength, 0);
    }
}

TEST(Netchan, AFragmentPastTheLargestMessageDropsTheWholeMessage) {
    Netchan r(NetSide::Client, 0, nullptr);
    const std::string full(1300, 'f');
    int32_t start = 0;
    // Full fragments are gathered as long as their end stays within kMaxMessageLength.
    while (start + kFragmentSize <= kMaxMessageLength) {
        ASSERT_FALSE(deliver(r, fragment(9, start, 1300, full)).accepted);
        start += kFragmentSize;
    }
    ASSERT_EQ(r.fragmentLength, start);
    // The next full fragment would run past the largest message: the message is dropped.
    EXPECT_FALSE(deliver(r, fragment(9, start, 1300, full)).accepted);
    EXPECT_EQ(r.fragmentLength, 0);
    // What would have ended the message finds nothing to end.
    EXPECT_FALSE(deliver(r, fragment(9, start, 10, std::string(10, 'e'))).accepted);
    EXPECT_EQ(r.incomingSequence, 0);
    // The channel goes on with the next message.
    EXPECT_TRUE(deliver(r, whole(10)).accepted);
}

TEST(Netchan, RejectsAMessageThatDoesNotFitTheCallersBuffer) {
    Sender s(NetSide::Server);
    ASSERT_TRUE(s.send(pattern(2700)));
    Netchan r(NetSide::Client, 0, nullptr);
    deliver(r, s.sent[0]);
    deliver(r, s.sent[1]);
    // The reassembled 2700 bytes plus the 4-byte sequence need 2704 bytes, so a 2703-byte buffer
    // is refused.
    EXPECT_FALSE(deliver(r, s.sent[2], 2700 + 3).accepted);
    EXPECT_EQ(r.incomingSequence, 0);

    Netchan fits(NetSide::Client, 0, nullptr);
    for (size_t i = 0; i < 2; ++i) deliver(fits, s.sent[i]);
    EXPECT_TRUE(deliver(fits, s.sent[2], 2700 + 4).accepted);

    // A received length beyond the buffer's capacity is refused too.
    Netchan strict(NetSide::Client, 0, nullptr);
    std::vector<uint8_t> buffer(8);
    // The message claims 9 bytes received in a buffer that holds 8.
    Msg m = Msg::reader(buffer.data(), 9);
    m.maxSize = 8;
    EXPECT_FALSE(strict.process(m));
}
