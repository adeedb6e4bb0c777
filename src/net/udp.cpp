/*
 * Datagram sockets over either the kernel or an in-process exchange. While a MemoryUdp exists, the
 * latest one constructed is active, and sockets opened then use its per-port queues. A nonzero
 * memoryPort marks that mode, and fd >= 0 marks the kernel one. Kernel sockets are non-blocking;
 * receive waits with poll and can report a datagram's age from the kernel's receive timestamp.
 */
#include "net/udp.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tlm::net {

namespace {

// Points to the latest MemoryUdp constructed; a destructor clears it only if it still points to
// that one.
MemoryUdp* gActive = nullptr;

// Reported ages are clamped to 0 through 5 seconds.
constexpr int64_t kMaxAgeUs = 5'000'000;

// Takes values in host order and stores them in network order.
sockaddr_in toSockaddr(uint32_t ip, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(ip);
    sa.sin_port = htons(port);
    return sa;
}

// False without a socket or for a non-IPv4 address.
bool boundAddress(int fd, sockaddr_in& sa) {
    if (fd < 0) return false;
    socklen_t len = sizeof sa;
    return getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0 && sa.sin_family == AF_INET;
}

// The kernel's receive time of a datagram from its control data, if it is there.
bool receiveTime(msghdr& header, timeval& when) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
        // The control entry must have room for a whole timeval.
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMP && c->cmsg_len >= CMSG_LEN(sizeof when)) {
            std::memcpy(&when, CMSG_DATA(c), sizeof when);
            return true;
        }
    }
    return false;
}

}  // namespace

MemoryUdp::MemoryUdp() { gActive = this; }

MemoryUdp::~MemoryUdp() {
    if (gActive == this) gActive = nullptr;
}

MemoryUdp* MemoryUdp::active() { return gActive; }

UdpSocket::~UdpSocket() { close(); }

bool UdpSocket::open(uint32_t ip, uint16_t port) {
    // Reopening releases the old socket or port first.
    close();
    lastError = 0;
    if (MemoryUdp* ex = MemoryUdp::active()) {
        if (port == 0) {
            // The next port that is neither 0 nor taken.
            for (int tries = 0; tries < 0x10000 && port == 0; ++tries) {
                const uint16_t candidate = ex->nextPort++;
                if (candidate != 0 && !ex->queues.count(candidate)) port = candidate;
            }
            if (port == 0) {  // every port taken
                lastError = EADDRINUSE;
                return false;
            }
        }
        memoryPort = port;
        // Creates the port's queue, or empties one already there.
        ex->queues[port].clear();
        return true;
    }

    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        lastError = errno;
        return false;
    }
    const int flags = fcntl(s, F_GETFL, 0);
    const sockaddr_in sa = toSockaddr(ip, port);
    // On any failure the socket is closed and errno is kept in lastError.
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0 || fcntl(s, F_SETFD, FD_CLOEXEC) < 0 ||
        ::bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        lastError = errno;
        ::close(s);
        return false;
    }
    const int on = 1;
    // A failure here is ignored; receive then reports no age.
    setsockopt(s, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on);
    fd = s;
    return true;
}

void UdpSocket::close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    // Closing a memory socket removes its queue, so later sends to that port are dropped.
    if (memoryPort != 0) {
        if (MemoryUdp* ex = MemoryUdp::active()) ex->queues.erase(memoryPort);
    }
    memoryPort = 0;
}

bool UdpSocket::enableBroadcast() {
    // In memory mode, broadcast needs only an active exchange.
    if (memoryPort != 0) return MemoryUdp::active() != nullptr;
    if (fd < 0) return false;
    const int on = 1;
    return setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
}

uint16_t UdpSocket::localPort() const {
    if (memoryPort != 0) return memoryPort;
    sockaddr_in sa{};
    return boundAddress(fd, sa) ? ntohs(sa.sin_port) : 0;
}

uint32_t UdpSocket::localIp() const {
    if (memoryPort != 0) return 0;
    sockaddr_in sa{};
    // Without a bound socket, the local ip reads as kBroadcastIp.
    return boundAddress(fd, sa) ? ntohl(sa.sin_addr.s_addr) : kBroadcastIp;
}

bool UdpSocket::sendTo(const NetAddress& to, const uint8_t* bytes, int32_t length) {
    if (length < 0 || (length > 0 && !bytes)) return false;
    if (memoryPort != 0) {
        MemoryUdp* ex = MemoryUdp::active();
        if (!ex) return false;
        const auto queue = ex->queues.find(to.port);
        if (queue != ex->queues.end()) {
            // Delivery goes by port alone; the sender appears as loopback with its own port.
            queue->second.push_back({NetAddress{kLoopbackIp, memoryPort}, std::vector<uint8_t>(bytes, bytes + length)});
        }
        return true;  // a port nobody opened swallows the datagram
    }
    if (fd < 0) return false;
    const sockaddr_in sa = toSockaddr(to.ip, to.port);
    const ssize_t sent = ::sendto(fd, bytes, size_t(length), 0, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    // A partial send counts as a failure.
    return sent == length;
}

int32_t UdpSocket::receive(uint8_t* buffer, int32_t capacity, NetAddress& from, int32_t waitMs, int64_t* ageUs) {
    if (ageUs) *ageUs = 0;
    // Returns -1 for bad arguments or no socket, and 0 when nothing arrived.
    if (capacity < 0 || (capacity > 0 && !buffer)) return -1;
    // Memory mode returns queued datagrams without waiting; waitMs applies only to kernel sockets.
    if (memoryPort != 0) {
        MemoryUdp* ex = MemoryUdp::active();
        if (!ex) return -1;
        auto& queue = ex->queues[memoryPort];
        if (queue.empty()) return 0;
        const MemoryUdp::Datagram& d = queue.front();
        // A longer datagram is cut to capacity, and its rest is lost with the pop.
        const auto n = static_cast<int32_t>(std::min<size_t>(d.bytes.size(), size_t(capacity)));
        if (n > 0) std::memcpy(buffer, d.bytes.data(), size_t(n));
        from = d.from;
        queue.pop_front();
        return n;
    }
    if (fd < 0) return -1;

    pollfd p{fd, POLLIN, 0};
    // A negative wait polls without blocking.
    const int ready = ::poll(&p, 1, std::max(waitMs, 0));
    if (ready < 0) return -1;
    if (ready == 0) return 0;

    sockaddr_in sa{};
    iovec io{buffer, size_t(capacity)};
    alignas(cmsghdr) uint8_t control[128];
    msghdr header{};
    header.msg_name = &sa;
    header.msg_namelen = sizeof sa;
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd, &header, 0);
    // A read error is reported the same way as no data.
    if (n < 0) return 0;
    from.ip = ntohl(sa.sin_addr.s_addr);
    from.port = ntohs(sa.sin_port);
    timeval when{};
    if (ageUs && receiveTime(header, when)) {
        timeval now{};
        gettimeofday(&now, nullptr);
        // Received at 10.900000 and read at 11.000250: 1000000 + (250 - 900000) = 100250 µs.
        const int64_t age = (int64_t(now.tv_sec) - when.tv_sec) * 1'000'000 + (now.tv_usec - when.tv_usec);
        *ageUs = std::clamp<int64_t>(age, 0, kMaxAgeUs);
    }
    return static_cast<int32_t>(n);
}

}  // namespace tlm::net
