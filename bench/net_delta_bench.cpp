// Snapshot entity lists: 64 moving entities delta-coded against the previous frame (base
// 0), against their spawn states 100 frames back (base 1, left unchanged while they moved)
// and against all-zero records (base 2, as for entities new to a client), with zlib level 1
// on the same records for comparison; and player states. Positions are whole units.
// Counters: bytes of one coded list ("delta", "delta+huff" after the message coder),
// zlib of the raw new records ("zlib") and of the records XOR their base ("zlib_xor").

#include "net/huffman.hpp"
#include "net/msg.hpp"
#include "net/netfield.hpp"
#include "net/playerstate_delta.hpp"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using tlm::net::Msg;

constexpr int kEntities = 64;
// Byte size of one entity record, and the size of every record built here.
constexpr size_t kSize = tlm::net::kEntityStateSize;

// Writes v's four bytes in host order at byte offset `at`, which must leave four bytes inside r.
void put(std::vector<uint8_t>& r, size_t at, uint32_t v) { std::memcpy(&r[at], &v, 4); }
void putF(std::vector<uint8_t>& r, size_t at, float v) { std::memcpy(&r[at], &v, 4); }

// 64 entities a frame: players running and turning, as a server fills their records.
std::vector<std::vector<uint8_t>> frame(int number) {
    std::vector<std::vector<uint8_t>> states;
    std::mt19937 rng(77);
    for (int e = 0; e < kEntities; ++e) {
        std::vector<uint8_t> r(kSize, 0);
        const float speed = 150.0f + float(rng() % 100);
        const float heading = float(rng() % 360);
        // Seconds of travel: frame 100 gives t = 5.0, so an entity at speed 200 heading 0 lies
        // 1000 units along x.
        const float t = float(number) * 0.05f;
        const float rad = heading * 3.14159265f / 180.0f;
        put(r, 0, uint32_t(e));
        put(r, 4, 1);                         // eType
        put(r, 12, 2);                        // pos.trType
        put(r, 16, uint32_t(number * 50));    // pos.trTime
        // Start coordinates lie in -2000..1999 and positions are rounded to whole units.
        putF(r, 24, std::round(float(rng() % 4000) - 2000 + std::cos(rad) * speed * t));
        putF(r, 28, std::round(float(rng() % 4000) - 2000 + std::sin(rad) * speed * t));
        putF(r, 32, 24.0f);
        putF(r, 36, std::cos(rad) * speed);  // pos.trDelta
        putF(r, 40, std::sin(rad) * speed);
        // Yaw turns 3 degrees a frame, and fmod keeps it below 360.
        putF(r, 64, std::fmod(heading + float(number) * 3.0f, 360.0f));  // apos.trBase[1]
        // This draw comes after the x and y draws; reordering any draw shifts the values of every
        // later entity.
        putF(r, 60, float(int(rng() % 20)) - 10.0f);
        put(r, 124, 1022);                    // groundEntityNum
        put(r, 144, uint32_t(e));             // clientNum
        put(r, 200, 5 + uint32_t(e % 4));     // weapon
        // This alternates every ten frames: frames 99 and 0 give 17 and 18, and frame 100 gives
        // 18, so it changes against base 0 and not against base 1.
        put(r, 204, uint32_t(number / 10 % 2 ? 17 : 18));  // legsAnim
        put(r, 208, 30);                      // torsoAnim
        states.push_back(std::move(r));
    }
    return states;
}

struct Sizes {
    int delta = 0, huffman = 0, zlib = 0, zlibXor = 0;
};

// Writes each of the 64 entities as number 64+e against its base record, then the 1023 end marker,
// and returns the bytes used.
int encodeList(const std::vector<std::vector<uint8_t>>& base, const std::vector<std::vector<uint8_t>>& now,
               std::vector<uint8_t>& buf) {
    Msg m = Msg::writer(buf.data(), int32_t(buf.size()));
    for (int e = 0; e < kEntities; ++e) {
        tlm::net::writeDeltaStruct(m, base[size_t(e)].data(), now[size_t(e)].data(), false,
                                   tlm::net::kEntityStateFields, 64 + e, 10, false);
    }
    // EntityListDecode reads 10-bit numbers until it meets this value.
    m.writeBits(1023, 10);
    return m.curSize;
}

// compressBound gives the worst-case size, and compress2 overwrites `out` with the real compressed
// length.
int zlibSize(const std::vector<uint8_t>& raw) {
    uLongf out = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(out);
    compress2(packed.data(), &out, raw.data(), uLong(raw.size()), 1);
    return int(out);
}

Sizes sizes(const std::vector<std::vector<uint8_t>>& base, const std::vector<std::vector<uint8_t>>& now) {
    std::vector<uint8_t> buf(65536), packed(65536);
    Sizes s;
    s.delta = encodeList(base, now, buf);
    // The message coder runs over only the s.delta bytes that encodeList used.
    s.huffman = tlm::net::Huffman::protocol().compress(buf.data(), s.delta, packed.data(), int32_t(packed.size()));
    std::vector<uint8_t> raw, xored;
    for (int e = 0; e < kEntities; ++e) {
        raw.insert(raw.end(), now[size_t(e)].begin(), now[size_t(e)].end());
        // Bytes that match their base XOR to zero, so zlib_xor shows what a general compressor
        // gains from knowing the base.
        for (size_t i = 0; i < kSize; ++i) xored.push_back(now[size_t(e)][i] ^ base[size_t(e)][i]);
    }
    s.zlib = zlibSize(raw);
    s.zlibXor = zlibSize(xored);
    return s;
}

void report(benchmark::State& state, const Sizes& s) {
    state.counters["delta"] = s.delta;
    state.counters["delta+huff"] = s.huffman;
    state.counters["zlib"] = s.zlib;
    state.counters["zlib_xor"] = s.zlibXor;
    // With a value of 1 and an invariant rate, this counter reports iterations a second, that is
    // lists per second.
    state.counters["lists/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

// 0 gives the previous frame, 1 gives frame 0 (the spawn states), and 2 gives all-zero records.
std::vector<std::vector<uint8_t>> baseFor(int which) {
    if (which == 2) return std::vector<std::vector<uint8_t>>(kEntities, std::vector<uint8_t>(kSize, 0));
    return frame(which == 0 ? 99 : 0);
}

void EntityListEncode(benchmark::State& state) {
    const auto base = baseFor(int(state.range(0)));
    const auto now = frame(100);
    std::vector<uint8_t> buf(65536);
    // Only encodeList is timed; the size counters are computed once, after the loop.
    for (auto _ : state) benchmark::DoNotOptimize(encodeList(base, now, buf));
    report(state, sizes(base, now));
}
BENCHMARK(EntityListEncode)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"base"});

void EntityListDecode(benchmark::State& state) {
    const auto base = baseFor(int(state.range(0)));
    const auto now = frame(100);
    std::vector<uint8_t> buf(65536), out(kSize);
    const int size = encodeList(base, now, buf);
    for (auto _ : state) {
        Msg m = Msg::reader(buf.data(), size);
        // Stops at the end marker or once the reader overflows; number-64 turns the entity number
        // back into an index into base.
        for (int number = m.readBits(10); number != 1023 && !m.overflowed; number = m.readBits(10)) {
            // Each entity decodes into the same out buffer, so only the last one is kept.
            tlm::net::readDeltaStructBody(m, base[size_t(number - 64)].data(), out.data(), int32_t(kSize),
                                          tlm::net::kEntityStateFields);
        }
        benchmark::DoNotOptimize(out.data());
    }
    report(state, sizes(base, now));
}
BENCHMARK(EntityListDecode)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"base"});

// Zlib level 1 of the 64 raw records, for speed beside the delta coder.
void EntityListZlib(benchmark::State& state) {
    const auto now = frame(100);
    std::vector<uint8_t> raw;
    for (const auto& r : now) raw.insert(raw.end(), r.begin(), r.end());
    // Each pass also allocates zlibSize's output buffer, so that cost is part of the measured
    // time.
    for (auto _ : state) benchmark::DoNotOptimize(zlibSize(raw));
    state.counters["lists/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(EntityListZlib);

// A player state one frame on: moved, turned, a counter and a HUD value changed.
std::vector<uint8_t> playerState(int number) {
    std::vector<uint8_t> r(tlm::net::kPlayerStateSize, 0);
    put(r, 0, uint32_t(number * 50));
    // Between frames 99 and 100, x moves 7.5 units and y moves 2.25.
    putF(r, 20, 100.0f + float(number) * 7.5f);
    putF(r, 24, -300.0f + float(number) * 2.25f);
    putF(r, 236, std::fmod(float(number) * 4.0f, 360.0f));
    put(r, 300, 100);
    // This counts down by one each frame, wrapping every 30 frames: frame 100 gives 110 and frame
    // 99 gives 111.
    put(r, 324 + 8, uint32_t(120 - number % 30));
    put(r, 836 + 8, uint32_t(30 - number % 30));
    // Six 128-byte blocks each hold 1 and a float that changes every frame.
    for (int i = 0; i < 6; ++i) {
        put(r, size_t(1960 + i * 128), 1);
        putF(r, size_t(1960 + i * 128 + 112), float(number + i));
    }
    return r;
}

void PlayerStateEncode(benchmark::State& state) {
    const auto base = playerState(99), now = playerState(100);
    std::vector<uint8_t> buf(65536);
    int size = 0;
    for (auto _ : state) {
        Msg m = Msg::writer(buf.data(), int32_t(buf.size()));
        tlm::net::writeDeltaPlayerState(m, base.data(), now.data());
        // Only the last pass's size is reported.
        size = m.curSize;
        benchmark::DoNotOptimize(buf.data());
    }
    state.counters["delta"] = size;
    state.counters["states/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(PlayerStateEncode);

void PlayerStateDecode(benchmark::State& state) {
    const auto base = playerState(99), now = playerState(100);
    std::vector<uint8_t> buf(65536), out(tlm::net::kPlayerStateSize);
    Msg w = Msg::writer(buf.data(), int32_t(buf.size()));
    // The state is coded once, and each pass decodes it against the same base.
    tlm::net::writeDeltaPlayerState(w, base.data(), now.data());
    for (auto _ : state) {
        Msg m = Msg::reader(buf.data(), w.curSize);
        tlm::net::readDeltaPlayerState(m, base.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["states/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(PlayerStateDecode);

}  // namespace
