#pragma once

// A non-blocking IPv4 UDP socket, and an in-process exchange that carries the datagrams of
// every socket while it exists, for deterministic tests and local play.

#include "net/address.hpp"

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace tlm::net {

class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Closes the socket, then binds it to the address (host order, 0 for any) and the port
    // (0 for any free one). In the in-process exchange the address is ignored. A failure
    // leaves its errno in lastError.
    bool open(uint32_t ip, uint16_t port);
    void close();
    // Allows sending to the broadcast address; false when closed or refused.
    bool enableBroadcast();
    // The bound port; 0 on failure.
    uint16_t localPort() const;
    // The bound address in host order; 0 in the in-process exchange; kBroadcastIp on failure.
    uint32_t localIp() const;

    // True when the whole datagram was handed over.
    bool sendTo(const NetAddress& to, const uint8_t* bytes, int32_t length);
    // One datagram, cut to `capacity`: its length, 0 when none came within `waitMs` (0 does
    // not wait), -1 when waiting failed. `ageUs`, when given, receives how long the datagram
    // waited in the system after arriving, in microseconds (0 when unknown).
    int32_t receive(uint8_t* buffer, int32_t capacity, NetAddress& from, int32_t waitMs, int64_t* ageUs = nullptr);

    int32_t fd = -1;
    uint16_t memoryPort = 0;
    int lastError = 0;  // errno of the last failed open, 0 after a good one
};

// While one exists, every UdpSocket opened afterwards sends and receives through it instead
// of the operating system. At most one is active; it must outlive the sockets opened
// through it. Not locked: main thread only.
class MemoryUdp {
public:
    MemoryUdp();
    ~MemoryUdp();
    MemoryUdp(const MemoryUdp&) = delete;
    MemoryUdp& operator=(const MemoryUdp&) = delete;

    // The active exchange, or null.
    static MemoryUdp* active();

    struct Datagram {
        NetAddress from;
        std::vector<uint8_t> bytes;
    };
    std::map<uint16_t, std::deque<Datagram>> queues;
    uint16_t nextPort = 50000;
};

}  // namespace tlm::net
