#pragma once

// The protocol's fixed Huffman code over bytes. The tree is grown once by the adaptive
// (sibling-property) procedure, inserting every byte value as often as a table of counts
// says; after that it never changes and compressing and decompressing only read it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tlm::net {

// How often each byte value is inserted into the protocol's tree.
extern const std::array<int32_t, 256> kHuffmanFrequencies;

class Huffman {
public:
    static constexpr int32_t kNone = -1;
    static constexpr int32_t kNyt = 256;       // symbol of the not-yet-transmitted node
    static constexpr int32_t kInternal = 257;  // symbol of an internal node

    struct Node {
        int32_t left = kNone;
        int32_t right = kNone;
        int32_t parent = kNone;
        int32_t next = kNone;  // list neighbour towards heavier nodes
        int32_t prev = kNone;
        int32_t head = kNone;  // cell naming the leader of this node's weight block
        int32_t weight = 0;
        int32_t symbol = kNyt;
    };

    // Inserts each byte value v, from 0 to 255, counts[v] times in a row.
    explicit Huffman(const std::array<int32_t, 256>& counts);

    // The one tree of the protocol, built from kHuffmanFrequencies on first use.
    static const Huffman& protocol();

    // Codes the input into at most `capacity` bytes; returns the bytes written, or the
    // capacity when the output was cut.
    int32_t compress(const uint8_t* input, int32_t length, uint8_t* output, int32_t capacity) const;
    // Decodes symbols until the input bits are used up or the output is full; returns the
    // bytes written. Bits after the last code may decode into a few trailing bytes.
    int32_t decompress(const uint8_t* input, int32_t length, uint8_t* output, int32_t capacity) const;

    // The code of a byte value from the root down ('1' for a right child); empty when the
    // value has no leaf.
    std::string code(int value) const;

    const std::vector<Node>& nodes() const { return nodes_; }
    int32_t root() const { return root_; }

private:
    void addRef(int symbol);
    void increment(int32_t node);
    int32_t newCell();
    void freeCell(int32_t cell);
    void swapTree(int32_t a, int32_t b);
    void swapList(int32_t a, int32_t b);

    std::vector<Node> nodes_;
    std::vector<int32_t> cells_;
    int32_t freeCells_ = kNone;
    int32_t root_ = 0;
    int32_t nyt_ = 0;
    std::array<int32_t, 257> loc_{};
    // Each byte's code, first bit lowest, filled once the tree is grown; length 0 when
    // the byte has no leaf or its code is longer than 32 bits.
    std::array<uint64_t, 256> codeBits_{};
    std::array<int32_t, 256> codeLength_{};
    int32_t maxCodeLength_ = 0;
    bool everyByteCoded_ = false;
};

}  // namespace tlm::net
