// Messages a second through a pair of net channels: over the in-process exchange and over
// loopback sockets, for a small message and for fragmented ones.

#include "net/msg.hpp"
#include "net/netchan.hpp"
#include "net/udp.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using tlm::net::kLoopbackIp;
using tlm::net::kMessageBufferSize;
using tlm::net::MemoryUdp;
using tlm::net::Msg;
using tlm::net::NetAddress;
using tlm::net::Netchan;
using tlm::net::NetSide;
using tlm::net::UdpSocket;

// A client channel sending to a server channel; each datagram is received and processed
// as soon as it is sent, as a polling server would.
struct Pair {
    Pair() {
        ok = out.open(kLoopbackIp, 0) && in.open(kLoopbackIp, 0);
        const NetAddress to{kLoopbackIp, in.localPort()};
        client = std::make_unique<Netchan>(NetSide::Client, 99, [this, to](const uint8_t* b, int32_t n) {
            out.sendTo(to, b, n);
            take();
        });
    }

    void take() {
        NetAddress from;
        const int32_t n = in.receive(buffer.data(), int32_t(buffer.size()), from, 1000);
        if (n <= 0) return;
        Msg m = Msg::reader(buffer.data(), n);
        m.maxSize = int32_t(buffer.size());
        if (server.process(m)) ++delivered;
    }

    void send(const std::vector<uint8_t>& message) {
        client->transmit(message.data(), int32_t(message.size()));
        while (client->unsentFragments) client->transmitNextFragment();
    }

    UdpSocket out, in;
    bool ok = false;
    std::unique_ptr<Netchan> client;
    Netchan server{NetSide::Server, 99, nullptr};
    std::vector<uint8_t> buffer = std::vector<uint8_t>(size_t(kMessageBufferSize));
    int64_t delivered = 0;
};

void run(benchmark::State& state) {
    Pair pair;
    if (!pair.ok) {
        state.SkipWithError("sockets could not be opened");
        return;
    }
    const std::vector<uint8_t> message(static_cast<size_t>(state.range(0)), 0x5A);
    for (auto _ : state) pair.send(message);
    if (pair.delivered != int64_t(state.iterations())) state.SkipWithError("messages were lost");
    state.SetItemsProcessed(pair.delivered);
    state.SetBytesProcessed(pair.delivered * int64_t(message.size()));
}

void NetchanMemoryUdp(benchmark::State& state) {
    MemoryUdp exchange;
    run(state);
}
BENCHMARK(NetchanMemoryUdp)->Arg(100)->Arg(2700)->Arg(16000);

void NetchanLoopback(benchmark::State& state) { run(state); }
BENCHMARK(NetchanLoopback)->Arg(100)->Arg(2700)->Arg(16000);

}  // namespace
