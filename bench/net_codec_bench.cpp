// Message coders: bits a second through the Huffman coder, and user commands coded and
// decoded a second.

#include "net/huffman.hpp"
#include "net/msg.hpp"
#include "net/usercmd.hpp"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using tlm::net::Huffman;
using tlm::net::Msg;
using tlm::net::UserCmd;

// A message body like a snapshot's: mostly small values and zeros.
std::vector<uint8_t> sampleBody() {
    // The fixed seed makes every call, and every run, produce the same 1400 bytes: about a third
    // are full-range random, and the rest lie in 0..3.
    std::mt19937 rng(1);
    std::vector<uint8_t> body(1400);
    for (auto& b : body) b = rng() % 3 == 0 ? uint8_t(rng()) : uint8_t(rng() % 4);
    return body;
}

void HuffmanCompress(benchmark::State& state) {
    const Huffman& h = Huffman::protocol();
    const auto body = sampleBody();
    // The output buffer is sized well above the 1400-byte body, and its size is passed so the
    // coder knows where to stop.
    std::vector<uint8_t> out(4096);
    int64_t bits = 0;
    for (auto _ : state) {
        const int32_t n = h.compress(body.data(), int32_t(body.size()), out.data(), int32_t(out.size()));
        benchmark::DoNotOptimize(out.data());
        // n is counted as bytes, so each pass adds n*8 bits; kIsRate then divides the total by the
        // elapsed seconds.
        bits += int64_t(n) * 8;
    }
    state.counters["bits/s"] = benchmark::Counter(double(bits), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}
BENCHMARK(HuffmanCompress);

void HuffmanDecompress(benchmark::State& state) {
    const Huffman& h = Huffman::protocol();
    const auto body = sampleBody();
    std::vector<uint8_t> packed(4096), out(4096);
    // The body is coded once before timing, so only decompress is measured, and n is the packed
    // length it reads.
    const int32_t n = h.compress(body.data(), int32_t(body.size()), packed.data(), int32_t(packed.size()));
    for (auto _ : state) {
        benchmark::DoNotOptimize(h.decompress(packed.data(), n, out.data(), int32_t(out.size())));
    }
    // kIsIterationInvariantRate multiplies n*8 by the iteration count before dividing by time,
    // since each pass decodes the same packed input.
    state.counters["bits/s"] = benchmark::Counter(double(n) * 8, benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}
BENCHMARK(HuffmanDecompress);

// 64 commands of a client turning, walking and firing now and then.
std::vector<UserCmd> commandRun() {
    std::mt19937 rng(2);
    std::vector<UserCmd> cmds;
    UserCmd c;
    for (int i = 0; i < 64; ++i) {
        // Each command advances 16 to 19 time units, and c carries forward, so consecutive
        // commands differ only in the fields changed here.
        c.serverTime += 16 + int32_t(rng() % 4);
        // Yaw grows by 0..199 and wraps to 16 bits, e.g. 65500 + 100 = 65600 becomes 64.
        c.angles[1] = (c.angles[1] + int32_t(rng() % 200)) & 0xFFFF;
        // Bit 0 of buttons toggles with odd 1 in 4, and the weapon changes with odd 1 in 16.
        if (rng() % 4 == 0) c.buttons ^= 1;
        if (rng() % 16 == 0) c.weapon = uint8_t(rng() % 8);
        c.forwardMove = rng() % 8 == 0 ? 0 : 127;
        cmds.push_back(c);
    }
    return cmds;
}

void UsercmdEncode(benchmark::State& state) {
    const auto cmds = commandRun();
    std::vector<uint8_t> buf(4096);
    for (auto _ : state) {
        Msg m = Msg::writer(buf.data(), int32_t(buf.size()));
        // A default UserCmd is the base for the first command, and each later command is coded
        // against its predecessor.
        UserCmd prev;
        for (const auto& c : cmds) {
            tlm::net::writeDeltaUsercmd(m, 0x5EED, prev, c);
            prev = c;
        }
        benchmark::DoNotOptimize(m.curSize);
    }
    state.counters["cmds/s"] = benchmark::Counter(double(cmds.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(UsercmdEncode);

void UsercmdDecode(benchmark::State& state) {
    const auto cmds = commandRun();
    std::vector<uint8_t> buf(4096);
    // The run is written once outside the timing, and only decoding is measured.
    Msg w = Msg::writer(buf.data(), int32_t(buf.size()));
    UserCmd prev;
    for (const auto& c : cmds) {
        tlm::net::writeDeltaUsercmd(w, 0x5EED, prev, c);
        prev = c;
    }
    for (auto _ : state) {
        Msg m = Msg::reader(buf.data(), w.curSize);
        // `from` begins as a default UserCmd and then follows each decoded command, mirroring the
        // writer's chain with the same 0x5EED argument; a different start would decode every
        // command wrong.
        UserCmd from, to;
        for (size_t i = 0; i < cmds.size(); ++i) {
            tlm::net::readDeltaUsercmd(m, 0x5EED, from, to);
            from = to;
        }
        benchmark::DoNotOptimize(to);
    }
    state.counters["cmds/s"] = benchmark::Counter(double(cmds.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(UsercmdDecode);

}  // namespace
