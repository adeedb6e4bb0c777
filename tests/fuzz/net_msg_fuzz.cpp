// A received message: Huffman-decoded and unscrambled, then read by every read of the
// protocol in an order that the input's first bytes choose; and a round trip through the
// coder. Reads never leave the received bytes.
#include "fuzz.hpp"

#include "net/huffman.hpp"
#include "net/msg.hpp"
#include "net/scramble.hpp"
#include "net/usercmd.hpp"

#include <cstring>
#include <vector>

using tlm::net::Huffman;
using tlm::net::Msg;
using tlm::net::UserCmd;

using tlm::fuzz::check;

namespace {

// Builds ops bytes holding multiples of 7, then the byte ops, then the Huffman-packed form of what
// `write` put in a 2048-byte body.
std::string message(int ops, void (*write)(Msg&)) {
    std::vector<uint8_t> body(2048);
    Msg m = Msg::writer(body.data(), int32_t(body.size()));
    write(m);
    std::vector<uint8_t> packed(4096);
    const int32_t n = Huffman::protocol().compress(body.data(), m.curSize, packed.data(), int32_t(packed.size()));
    std::string input(size_t(ops), '\0');
    for (int i = 0; i < ops; ++i) input[size_t(i)] = char(i * 7);
    input.push_back(char(ops));
    return input + std::string(reinterpret_cast<const char*>(packed.data()), size_t(n));
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"empty", ""},
        {"commands", message(12, [](Msg& m) {
             UserCmd a, b;
             b.serverTime = 40;
             b.angles = {1, 2, 3};
             b.weapon = 4;
             m.writeLong(7);
             tlm::net::writeDeltaUsercmd(m, 99, a, b);
             tlm::net::writeDeltaUsercmd(m, 99, b, b);
         })},
        {"strings", message(30, [](Msg& m) {
             m.writeString("print \"hello\"\n");
             m.writeBits(5, 3);
             m.writeBigString("cs 12 \\name\\x");
             m.writeShort(-5);
             m.writeAngle16(45.0f);
             m.writeInt64(123456789);
         })},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte counts op bytes, clamped to what remains, and the rest is the packed body.
    // With size 10 and a first byte of 20, ops is 9 and the body is empty.
    const size_t ops = std::min<size_t>(data[0], size - 1);
    const uint8_t* op = data + 1;
    const uint8_t* body = data + 1 + ops;
    const auto bodySize = static_cast<int32_t>(size - 1 - ops);

    // The buffer is static and reused across runs. Only its first n bytes belong to this input.
    static std::vector<uint8_t> decoded(16384);
    const Huffman& huffman = Huffman::protocol();
    const int32_t n = huffman.decompress(body, bodySize, decoded.data(), int32_t(decoded.size()));
    check(n >= 0 && n <= int32_t(decoded.size()));
    // The decoded bytes are scrambled in place with the op count as a byte and "cmd" before any
    // read.
    tlm::net::scramble(decoded.data(), n, uint8_t(ops), "cmd");

    // The reads run over a copy of exactly the decoded bytes, so the sanitizer sees any
    // read past them.
    std::vector<uint8_t> bytes(decoded.begin(), decoded.begin() + n);
    Msg m = Msg::reader(bytes.data(), n);
    UserCmd previous;
    uint8_t sink[300];
    for (size_t i = 0; i < ops; ++i) {
        // Each op byte is also the argument of the op before it. The last op gets 0.
        const int arg = i + 1 < ops ? op[i + 1] : 0;
        switch (op[i] % 15) {
            // Bit counts range from -4 to 35, so counts outside the usual range are tried too.
            case 0: m.readBits(arg % 40 - 4); break;
            case 1: m.readBit(); break;
            case 2: m.readByte(); break;
            case 3: m.readShort(); break;
            case 4: m.readLong(); break;
            case 5: m.readInt64(); break;
            case 6: m.readData(sink, arg); break;
            case 7: m.readString(); break;
            case 8: m.readBigString(); break;
            case 9: m.readStringLine(); break;
            case 10: m.readAngle16(); break;
            case 11: {
                UserCmd next;
                // The key is arg multiplied by a constant modulo 2^32. previous carries over, so
                // consecutive delta reads chain on each other.
                tlm::net::readDeltaUsercmd(m, uint32_t(arg) * 0x9E3779B9u, previous, next);
                previous = next;
                break;
            }
            // Clearing the overflow flag lets later reads continue on a message that already
            // overran.
            case 12: m.overflowed = false; break;
            // The hash runs over the packed body, not the decoded bytes.
            case 13: tlm::net::commandHashKey(tlm::fuzz::input(body, size_t(bodySize)), arg); break;
            default: previous = tlm::net::usercmdBase(decoded.data()); break;
        }
        // After every op the read position and the bit cursor must stay within the received bytes.
        check(m.readCount >= 0 && m.readCount <= m.curSize && (m.bit >> 3) <= m.curSize);
    }

    // What the coder packs unpacks to the same bytes.
    std::vector<uint8_t> packed(size_t(bodySize) * 2 + 8), unpacked(size_t(bodySize) + 8);
    const int32_t p = huffman.compress(body, bodySize, packed.data(), int32_t(packed.size()));
    check(p < int32_t(packed.size()));
    const int32_t u = huffman.decompress(packed.data(), p, unpacked.data(), int32_t(unpacked.size()));
    // Decoding may yield more bytes than the body had. Only the first bodySize bytes must match.
    check(u >= bodySize && std::memcmp(unpacked.data(), body, size_t(bodySize)) == 0);
    return 0;
}
