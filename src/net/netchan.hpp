#pragma once

// The sequenced datagram channel of one connection. It numbers outgoing messages, drops
// stale and duplicate incoming ones, and splits a message of kFragmentSize bytes or more
// into fragments that the other end gathers again. It neither resends nor acknowledges,
// and it never touches a socket: each finished datagram goes to the owner's send function.
//
// Datagrams (little-endian):
//   whole message: int32 sequence; int16 qport (client side only); the message bytes
//   fragment:      int32 sequence | 0x80000000; int16 qport (client side only);
//                  int32 fragment start; int16 fragment length; the fragment bytes

#include <cstdint>
#include <functional>
#include <vector>

namespace tlm::net {

struct Msg;

// Size of the channel's message buffers and of the buffers receivers deliver into.
constexpr int32_t kMessageBufferSize = 0x20000;
// The largest message the channel sends: a receiver delivers it with its 4-byte sequence
// in front, so it must fit a kMessageBufferSize buffer together with those 4 bytes.
constexpr int32_t kMaxMessageLength = kMessageBufferSize - 4;
// Payload of one fragment; a fragment of exactly this length says that more follow.
constexpr int32_t kFragmentSize = 1300;
// Every datagram is built in a buffer of this size.
constexpr int32_t kDatagramBufferSize = 1400;

enum class NetSide : int32_t {
    Client = 0,  // the client's channel to its server: its datagrams carry the qport
    Server = 1,  // a server slot's channel to a client: incoming datagrams carry the qport
};

class Netchan {
public:
    using SendFunction = std::function<void(const uint8_t* bytes, int32_t length)>;

    Netchan(NetSide side, int32_t qport, SendFunction send);

    // Sends one message, or its first fragment; false (and nothing sent) when the length
    // is negative or above kMaxMessageLength.
    bool transmit(const uint8_t* message, int32_t length);
    // Sends the next fragment of the message being fragmented.
    void transmitNextFragment();
    // Accepts or rejects one received datagram. On true `msg` holds the int32 sequence
    // followed by the message, positioned at the first message byte.
    bool process(Msg& msg);

    NetSide side;
    int32_t qport;
    SendFunction send;
    int32_t outgoingSequence = 1;
    int32_t incomingSequence = 0;
    int32_t dropped = 0;
    int32_t fragmentSequence = 0;
    int32_t fragmentLength = 0;
    std::vector<uint8_t> fragmentBuffer;
    bool unsentFragments = false;
    int32_t unsentFragmentStart = 0;
    int32_t unsentLength = 0;
    std::vector<uint8_t> unsentBuffer;
};

}  // namespace tlm::net
