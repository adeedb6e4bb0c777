// Random deltas against random bases: entity and client lists, objective rows and player
// states decoded from the input into records of exactly their size.
#include "fuzz.hpp"

#include "net/msg.hpp"
#include "net/netfield.hpp"
#include "net/playerstate_delta.hpp"

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

using tlm::net::Msg;

namespace {

// Builds a seed made of four seed bytes and then a message that `write` fills. The base holds
// values 0 to 3, and the target is the base with up to 200 random bytes overwritten; repeats can
// hit the same byte. Only curSize bytes of the 64 KiB buffer are kept.
std::string seedOf(uint32_t seed, void (*write)(Msg&, const uint8_t*, const uint8_t*)) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> from(tlm::net::kPlayerStateSize), to(tlm::net::kPlayerStateSize);
    for (auto& b : from) b = uint8_t(rng() % 4);
    to = from;
    for (int i = 0; i < 200; ++i) to[rng() % to.size()] = uint8_t(rng());
    std::vector<uint8_t> buf(65536);
    Msg m = Msg::writer(buf.data(), int32_t(buf.size()));
    write(m, from.data(), to.data());
    std::string input(4, '\0');
    // The seed is copied in host byte order, which matches the memcpy that reads it back in
    // LLVMFuzzerTestOneInput.
    std::memcpy(input.data(), &seed, 4);
    return input + std::string(reinterpret_cast<const char*>(buf.data()), size_t(m.curSize));
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"player", seedOf(1, [](Msg& m, const uint8_t* a, const uint8_t* b) {
             // The first two bits pick the reader's case: 3 is a player state, 0 an entity list, 1
             // a client list, and 2 objective rows.
             m.writeBits(3, 2);
             tlm::net::writeDeltaPlayerState(m, a, b);
         })},
        {"entities", seedOf(2, [](Msg& m, const uint8_t* a, const uint8_t* b) {
             m.writeBits(0, 2);
             for (int n = 0; n < 20; ++n) {
                 // Writes 20 entity records numbered n in 10 bits, with every third one flagged.
                 // The list ends with 1023, the reader's end marker.
                 tlm::net::writeDeltaStruct(m, a + n, b + n * 3, n % 3 == 0, tlm::net::kEntityStateFields, n, 10,
                                            false);
             }
             m.writeBits(1023, 10);
         })},
        {"clients", seedOf(3, [](Msg& m, const uint8_t* a, const uint8_t* b) {
             m.writeBits(1, 2);
             for (int n = 0; n < 8; ++n) {
                 // Writes 8 client records with 6-bit numbers. The final 0 bit ends the reader's
                 // lead-bit loop.
                 tlm::net::writeDeltaStruct(m, a + n, b + n * 5, true, tlm::net::kClientStateFields, n, 6, true);
             }
             m.writeBit0();
         })},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Inputs too short to hold the seed are skipped.
    if (size < 4) return 0;
    uint32_t seed;
    std::memcpy(&seed, data, 4);
    // The base records come from the seed; the message is the rest of the input.
    static std::vector<uint8_t> base(tlm::net::kPlayerStateSize);
    // xorshift32 never leaves a zero state, so the seed is forced odd. Seed 0 starts from x = 1.
    uint32_t x = seed | 1;
    for (auto& b : base) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = uint8_t(x);
    }
    std::vector<uint8_t> bytes(data + 4, data + size);
    Msg m = Msg::reader(bytes.data(), int32_t(bytes.size()));

    switch (m.readBits(2)) {
        case 3: {
            std::vector<uint8_t> to(tlm::net::kPlayerStateSize);
            // Odd seeds decode against the generated base, even seeds against no base at all.
            tlm::net::readDeltaPlayerState(m, seed & 1 ? base.data() : nullptr, to.data());
            break;
        }
        case 0:
            // Entity list: 10-bit numbers up to the end marker 1023.
            for (int i = 0; i < 1024 && !m.overflowed; ++i) {
                const int number = m.readBits(10);
                if (number == 1023) break;
                std::vector<uint8_t> to(tlm::net::kEntityStateSize);
                tlm::net::readDeltaStructBody(m, base.data() + (number & 0xFF), to.data(), tlm::net::kEntityStateSize,
                                              tlm::net::kEntityStateFields);
            }
            break;
        case 1:
            // Client list: a lead bit per record, 6-bit numbers.
            for (int i = 0; i < 64 && m.readBit() == 1; ++i) {
                const int number = m.readBits(6);
                std::vector<uint8_t> to(tlm::net::kClientStateSize);
                tlm::net::readDeltaStructBody(m, base.data() + (number & 0x3F) * 4, to.data(),
                                              tlm::net::kClientStateSize, tlm::net::kClientStateFields);
            }
            break;
        default: {
            std::vector<uint8_t> to(tlm::net::kObjectiveSize);
            // Sixteen rows use base offsets 0, 28 and so on up to 420. All of them decode into the
            // same target.
            for (int i = 0; i < 16 && !m.overflowed; ++i) {
                tlm::net::readDeltaFieldList(m, base.data() + i * 28, to.data(), tlm::net::kObjectiveFields);
            }
            break;
        }
    }
    // Reading past the received size aborts the run, so the fuzzer reports it.
    if (m.readCount > m.curSize) std::abort();
    return 0;
}
