/*
 * Checks the Huffman coder. For the protocol table and three made-up tables, it compares every
 * byte's code with codes from a separately written Python builder run as a child process. It also
 * checks the tree's shape, prefix-freedom and node weights, and tests compress and decompress for
 * round trips, bit order and stopping at buffer capacities.
 */
#include "net/huffman.hpp"

#include "support/child_process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

using tlm::net::Huffman;

namespace {

// Codes of every byte value as the independent Python builder makes them.
std::map<int, std::string> pythonCodes(const std::string& counts = "") {
    // The script receives an optional comma-separated list of 256 counts and prints one "value
    // code" pair per line; the child may run for up to two minutes.
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(TLM_SOURCE_DIR) + "/tests/net/huffman_codes.py"};
    if (!counts.empty()) argv.push_back(counts);
    tlm::test::ChildOptions options;
    options.timeout = std::chrono::milliseconds(120000);
    const auto result = tlm::test::runChild(argv, options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::map<int, std::string> codes;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        // value starts at -1, so a line that fails to parse is stored under -1 rather than under a
        // real byte.
        int value = -1;
        std::string code;
        in >> value >> code;
        codes[value] = code;
    }
    return codes;
}

std::string joined(const std::array<int32_t, 256>& counts) {
    std::string text;
    // Joins the counts with commas, e.g. {1, 2, 3} becomes "1,2,3", the form the script reads.
    for (int32_t c : counts) text += (text.empty() ? "" : ",") + std::to_string(c);
    return text;
}

std::vector<uint8_t> roundTrip(const std::vector<uint8_t>& input) {
    const Huffman& h = Huffman::protocol();
    // Compression gets twice the input plus 16 bytes; decompression gets 64 bytes of slack for
    // symbols decoded from the last byte's leftover bits.
    std::vector<uint8_t> packed(input.size() * 2 + 16);
    const int32_t n = h.compress(input.data(), int32_t(input.size()), packed.data(), int32_t(packed.size()));
    std::vector<uint8_t> out(input.size() + 64);
    const int32_t m = h.decompress(packed.data(), n, out.data(), int32_t(out.size()));
    out.resize(size_t(m));
    return out;
}

}  // namespace

TEST(Huffman, ProtocolCodesMatchAnIndependentBuildOfTheTable) {
    const auto expected = pythonCodes();
    ASSERT_EQ(expected.size(), 256u);
    const Huffman& h = Huffman::protocol();
    for (int v = 0; v < 256; ++v) EXPECT_EQ(h.code(v), expected.at(v)) << "byte " << v;
}

TEST(Huffman, SmallTablesMatchTheIndependentBuildToo) {
    // flat gives every byte count 1, rising cycles through 1 to 17, and mixed draws 1 to 40 from a
    // seeded generator.
    std::array<int32_t, 256> flat{}, rising{}, mixed{};
    std::mt19937 rng(7);
    for (size_t v = 0; v < 256; ++v) {
        flat[v] = 1;
        rising[v] = int32_t(v % 17 + 1);
        mixed[v] = int32_t(rng() % 40 + 1);
    }
    for (const auto* counts : {&flat, &rising, &mixed}) {
        const auto expected = pythonCodes(joined(*counts));
        const Huffman h(*counts);
        for (int v = 0; v < 256; ++v) ASSERT_EQ(h.code(v), expected.at(v)) << "byte " << v;
    }
}

TEST(Huffman, ProtocolTreeShape) {
    const Huffman& h = Huffman::protocol();
    // In the protocol table, byte 0 has the two-bit code "01".
    EXPECT_EQ(h.code(0), "01");
    std::set<std::string> codes;
    size_t longest = 0;
    for (int v = 0; v < 256; ++v) {
        codes.insert(h.code(v));
        longest = std::max(longest, h.code(v).size());
    }
    EXPECT_EQ(codes.size(), 256u);
    EXPECT_LE(longest, 11u);
    // Prefix-free: in sorted order a prefix would sit right before a code it starts.
    for (auto a = codes.begin(), b = std::next(a); b != codes.end(); ++a, ++b) {
        EXPECT_NE(b->compare(0, a->size(), *a), 0) << *a << " prefixes " << *b;
    }
    // Values outside 0 to 255 have the empty code.
    EXPECT_EQ(h.code(-1), "");
    EXPECT_EQ(h.code(256), "");
    // 513 nodes; every internal node weighs what its children weigh together.
    const auto& nodes = h.nodes();
    EXPECT_EQ(nodes.size(), 513u);
    for (const auto& n : nodes) {
        if (n.symbol == Huffman::kInternal) {
            EXPECT_EQ(n.weight, nodes[size_t(n.left)].weight + nodes[size_t(n.right)].weight);
        }
    }
}

TEST(Huffman, BuildingTwiceGivesTheSameTree) {
    // A second build from the same frequencies must match the protocol tree node for node, so the
    // build is deterministic.
    const Huffman again(tlm::net::kHuffmanFrequencies);
    const auto& a = again.nodes();
    const auto& b = Huffman::protocol().nodes();
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(std::tie(a[i].left, a[i].right, a[i].parent, a[i].weight, a[i].symbol),
                  std::tie(b[i].left, b[i].right, b[i].parent, b[i].weight, b[i].symbol)) << i;
    }
    EXPECT_EQ(again.root(), Huffman::protocol().root());
}

TEST(Huffman, DecompressingCompressedBytesReturnsThemWithAFewTrailingBytes) {
    std::mt19937 rng(3);
    std::vector<std::vector<uint8_t>> inputs = {{0}, {255}, {0, 0, 0}, {'h', 'e', 'l', 'l', 'o'}};
    for (int i = 0; i < 50; ++i) {
        std::vector<uint8_t> bytes(rng() % 2000 + 1);
        // Odd-numbered inputs use full-range bytes; even-numbered inputs use only values 0 to 7,
        // which have short codes.
        for (auto& b : bytes) b = uint8_t(i % 2 ? rng() : rng() % 8);  // random and skewed
        inputs.push_back(bytes);
    }
    for (const auto& input : inputs) {
        const auto out = roundTrip(input);
        ASSERT_GE(out.size(), input.size());
        EXPECT_LE(out.size(), input.size() + 3);  // leftover bits of the last byte; codes are 2+ bits
        EXPECT_TRUE(std::equal(input.begin(), input.end(), out.begin()));
    }
}

TEST(Huffman, CompressIntoTooSmallABufferReturnsItsCapacity) {
    const Huffman& h = Huffman::protocol();
    std::vector<uint8_t> input(100, 'q');
    for (int32_t capacity : {0, 1, 10, 40}) {
        // The buffer is one byte longer than the capacity and filled with 0xEE, so any write past
        // the capacity would show; compress returns the capacity when it runs out.
        std::vector<uint8_t> out(size_t(capacity) + 1, 0xEE);
        EXPECT_EQ(h.compress(input.data(), 100, out.data(), capacity), capacity);
        EXPECT_EQ(out[size_t(capacity)], 0xEE);  // nothing beyond
    }
    uint8_t out[4];
    // Empty input compresses to 0 bytes.
    EXPECT_EQ(h.compress(input.data(), 0, out, 4), 0);
}

TEST(Huffman, DecompressStopsAtTheInputOrTheOutputCapacity) {
    const Huffman& h = Huffman::protocol();
    uint8_t in[64], out[16];
    std::fill(std::begin(out), std::end(out), 0xEE);
    // Empty input, or an output capacity of 0, decodes nothing and leaves the output untouched.
    EXPECT_EQ(h.decompress(in, 0, out, 16), 0);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(h.decompress(in, 4, out, 0), 0);
    std::mt19937 rng(5);
    for (auto& b : in) b = uint8_t(rng());
    std::vector<uint8_t> big(1000, 0xEE);
    // Random input decodes to more than 10 bytes, so the output stops at exactly 10.
    EXPECT_EQ(h.decompress(in, 64, big.data(), 10), 10);
    EXPECT_EQ(big[10], 0xEE);
    // Every byte codes in at most 11 bits: 64 input bytes give at least 512 / 11 symbols.
    const int32_t n = h.decompress(in, 64, big.data(), int32_t(big.size()));
    EXPECT_GE(n, 512 / 11);
    // Codes have at least two bits, so 512 bits hold at most 256 symbols; one more is allowed.
    EXPECT_LE(n, 512 / 2 + 1);
}

TEST(Huffman, CompressedBitsAreTheCodesInOrderAtEveryCapacity) {
    const Huffman& h = Huffman::protocol();
    std::mt19937 rng(5);
    std::vector<uint8_t> input(300);
    // Mostly values below 40, with a full-range byte about one time in seven.
    for (uint8_t& b : input) b = static_cast<uint8_t>(rng() % 7 == 0 ? rng() : rng() % 40);
    std::string bits;
    for (uint8_t b : input) bits += h.code(b);
    // wanted is the code bit count rounded up to whole bytes, e.g. 1001 bits need 126 bytes.
    const auto wanted = int32_t((bits.size() + 7) / 8);
    // The capacities lie above, at, one below and well below what the input needs.
    for (const int32_t capacity : {wanted + 10, wanted, wanted - 1, 37, 1}) {
        SCOPED_TRACE(capacity);
        std::vector<uint8_t> out(size_t(wanted + 10), 0xAB);
        const int32_t n = h.compress(input.data(), int32_t(input.size()), out.data(), capacity);
        EXPECT_EQ(n, std::min(wanted, capacity));
        // Every bit written so far is the next bit of the codes, lowest bit first.
        const size_t written = capacity >= wanted ? bits.size() : size_t(capacity) * 8;
        for (size_t i = 0; i < written; ++i) {
            ASSERT_EQ((out[i >> 3] >> (i & 7)) & 1, bits[i] == '1' ? 1 : 0) << i;
        }
    }
}
