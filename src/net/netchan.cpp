/*
 * Implements Netchan. transmit frames one outgoing message into a datagram, or copies a large one
 * into unsentBuffer and sends it piece by piece through transmitNextFragment. process checks each
 * received datagram's header, gathers fragments in fragmentBuffer, and rebuilds a finished message
 * inside the received Msg. outgoingSequence advances once per message, after its last fragment;
 * incomingSequence advances only when a whole message is accepted. The owner keeps calling
 * transmitNextFragment while unsentFragments is true.
 */
#include "net/netchan.hpp"

#include "net/msg.hpp"

#include <cstring>

namespace tlm::net {

namespace {

// Set in the sequence word of a fragment datagram; the sequence itself sits in the low 31 bits.
constexpr uint32_t kFragmentBit = 0x80000000u;

}  // namespace

Netchan::Netchan(NetSide side, int32_t qport, SendFunction send)
    : side(side),
      qport(qport),
      send(std::move(send)),
      fragmentBuffer(size_t(kMessageBufferSize)),
      unsentBuffer(size_t(kMessageBufferSize)) {}

bool Netchan::transmit(const uint8_t* message, int32_t length) {
    if (length < 0 || length > kMaxMessageLength) return false;
    unsentFragmentStart = 0;
    // Messages of 1300 bytes or more go as fragments. The copy into unsentBuffer lets the caller
    // reuse its buffer while later fragments go out.
    if (length >= kFragmentSize) {
        unsentFragments = true;
        unsentLength = length;
        std::memcpy(unsentBuffer.data(), message, size_t(length));
        transmitNextFragment();
        return true;
    }
    // The largest unfragmented datagram is 4 + 2 + 1299 = 1305 bytes, within this 1400-byte
    // buffer.
    uint8_t buffer[kDatagramBufferSize];
    Msg m = Msg::writer(buffer, kDatagramBufferSize);
    m.writeLong(outgoingSequence);
    ++outgoingSequence;
    if (side == NetSide::Client) m.writeShort(qport);
    m.writeData(message, length);
    if (send) send(buffer, m.curSize);
    return true;
}

void Netchan::transmitNextFragment() {
    if (!unsentFragments) return;
    int32_t length = unsentLength - unsentFragmentStart;
    if (length > kFragmentSize) length = kFragmentSize;

    uint8_t buffer[kDatagramBufferSize];
    Msg m = Msg::writer(buffer, kDatagramBufferSize);
    // Every fragment of one message carries the same sequence. A fragment datagram is at most 4 +
    // 2 + 4 + 2 + 1300 = 1312 bytes.
    m.writeLong(static_cast<int32_t>(uint32_t(outgoingSequence) | kFragmentBit));
    if (side == NetSide::Client) m.writeShort(qport);
    m.writeLong(unsentFragmentStart);
    m.writeShort(length);
    m.writeData(unsentBuffer.data() + unsentFragmentStart, length);
    if (send) send(buffer, m.curSize);

    unsentFragmentStart += length;
    // A full-size fragment always means more follow, so a message whose length is a multiple of
    // 1300 ends with a 0-length fragment. Example: 2600 bytes go as 1300 at 0, 1300 at 1300 and 0
    // at 2600; 2700 bytes go as 1300, 1300 and 100.
    if (length < kFragmentSize && unsentFragmentStart >= unsentLength) {
        ++outgoingSequence;
        unsentFragments = false;
    }
}

bool Netchan::process(Msg& msg) {
    if (!msg.data || msg.maxSize < 0 || msg.curSize < 0 || msg.curSize > msg.maxSize) return false;
    msg.overflowed = false;
    msg.readCount = 0;
    msg.bit = 0;

    const auto raw = static_cast<uint32_t>(msg.readLong());
    // The server side consumes the client's qport without comparing it.
    if (side == NetSide::Server) msg.readShort();
    if (msg.overflowed) return false;  // shorter than the header

    if (!(raw & kFragmentBit)) {
        const auto sequence = static_cast<int32_t>(raw);
        if (sequence <= incomingSequence) return false;
        // Example: with incomingSequence 10, sequence 13 gives dropped 2.
        dropped = sequence - incomingSequence - 1;
        incomingSequence = sequence;
        return true;
    }

    const auto sequence = static_cast<int32_t>(raw & ~kFragmentBit);
    const int32_t start = msg.readLong();
    const int32_t length = msg.readShort();
    if (msg.overflowed) return false;
    if (sequence <= incomingSequence) return false;
    dropped = sequence - incomingSequence - 1;

    // A fragment of a newer message discards any partly gathered one.
    if (sequence != fragmentSequence) {
        fragmentSequence = sequence;
        fragmentLength = 0;
    }
    // An out-of-order fragment is rejected, but the bytes gathered so far are kept, so the next
    // in-order fragment can still continue.
    if (start != fragmentLength || length < 0) return false;  // missing or repeated fragment
    if (length > msg.curSize - msg.readCount) return false;   // runs past the datagram
    // Keeps start + length within fragmentBuffer, which holds kMessageBufferSize bytes.
    if (int64_t(start) + length > kMaxMessageLength) {
        fragmentLength = 0;  // no message this long can be delivered: drop it
        return false;
    }
    std::memcpy(fragmentBuffer.data() + start, msg.data + msg.readCount, size_t(length));
    fragmentLength += length;
    if (length == kFragmentSize) return false;  // more follow

    // The rebuilt message overwrites the received datagram's buffer with the sequence and the
    // gathered bytes, so that buffer needs room for both. The read cursor is then set just past
    // the sequence.
    if (msg.maxSize < fragmentLength + 4) return false;
    Msg out = Msg::writer(msg.data, msg.maxSize);
    out.writeLong(sequence);
    out.writeData(fragmentBuffer.data(), fragmentLength);
    msg.curSize = out.curSize;
    fragmentLength = 0;
    msg.overflowed = false;
    msg.readCount = 0;
    msg.bit = 0;
    msg.readLong();
    incomingSequence = sequence;
    return true;
}

}  // namespace tlm::net
