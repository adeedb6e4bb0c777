/*
 * Builds the protocol's byte code by growing an adaptive Huffman tree from a count table, then
 * freezes the tree and caches each leaf's code as bits for fast compression. Nodes live in one
 * vector and refer to each other by index. Besides the tree links they form a list ordered by
 * weight, and nodes of equal weight share a cell in cells_ that names the block's leader, which
 * increment trades places with before raising a weight. compress packs cached codes into 64-bit
 * words, then into single bytes, and walks the tree bit by bit for what is left; decompress walks
 * from the root for each symbol.
 */
#include "net/huffman.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace tlm::net {

// Entry v is how many times the constructor inserts byte v; because insertion runs from value 0
// upward and the tree adapts after each insertion, their order shapes the codes as well as the
// counts.
const std::array<int32_t, 256> kHuffmanFrequencies = {
    250315, 41193, 6292, 7106, 3730, 3750, 6110, 23283, 33317, 6950, 7838, 9714, 9257, 17259, 3949, 1778,
    8288, 1604, 1590, 1663, 1100, 1213, 1238, 1134, 1749, 1059, 1246, 1149, 1273, 4486, 2805, 3472,
    21819, 1159, 1670, 1066, 1043, 1012, 1053, 1070, 1726, 888, 1180, 850, 960, 780, 1752, 3296,
    10630, 4514, 5881, 2685, 4650, 3837, 2093, 1867, 2584, 1949, 1972, 940, 1134, 1788, 1670, 1206,
    5719, 6128, 7222, 6654, 3710, 3795, 1492, 1524, 2215, 1140, 1355, 971, 2180, 1248, 1328, 1195,
    1770, 1078, 1264, 1266, 1168, 965, 1155, 1186, 1347, 1228, 1529, 1600, 2617, 2048, 2546, 3275,
    2410, 3585, 2504, 2800, 2675, 6146, 3663, 2840, 14253, 3164, 2221, 1687, 3208, 2739, 3512, 4796,
    4091, 3515, 5288, 4016, 7937, 6031, 5360, 3924, 4892, 3743, 4566, 4807, 5852, 6400, 6225, 8291,
    23243, 7838, 7073, 8935, 5437, 4483, 3641, 5256, 5312, 5328, 5370, 3492, 2458, 1694, 1821, 2121,
    1916, 1149, 1516, 1367, 1236, 1029, 1258, 1104, 1245, 1006, 1149, 1025, 1241, 952, 1287, 997,
    1713, 1009, 1187, 879, 1099, 929, 1078, 951, 1656, 930, 1153, 1030, 1262, 1062, 1214, 1060,
    1621, 930, 1106, 912, 1034, 892, 1158, 990, 1175, 850, 1121, 903, 1087, 920, 1144, 1056,
    3462, 2240, 4397, 12136, 7758, 1345, 1307, 3278, 1950, 886, 1023, 1112, 1077, 1042, 1061, 1071,
    1484, 1001, 1096, 915, 1052, 995, 1070, 876, 1111, 851, 1059, 805, 1112, 923, 1103, 817,
    1899, 1872, 976, 841, 1127, 956, 1159, 950, 7791, 954, 1289, 933, 1127, 3207, 1020, 927,
    1355, 768, 1040, 745, 952, 805, 1073, 740, 1013, 805, 1008, 796, 996, 1057, 11457, 13504,
};

namespace {

// Deeper than any tree of 513 nodes can grow.
constexpr int kMaxDepth = 512;

}  // namespace

Huffman::Huffman(const std::array<int32_t, 256>& counts) {
    // At most 513 nodes are ever made, the NYT node plus one leaf and one inner node per byte
    // value, so this reserve keeps the vector from reallocating while the tree grows.
    nodes_.reserve(768);
    nodes_.push_back(Node{});  // the NYT node is the root
    loc_.fill(kNone);
    loc_[kNyt] = 0;
    for (int v = 0; v < 256; ++v) {
        for (int32_t i = 0; i < counts[size_t(v)]; ++i) addRef(v);
    }
    // The tree no longer changes: note each code for compress.
    for (int v = 0; v < 256; ++v) {
        int depth = 0;
        uint64_t reversed = 0;
        // Walks from the leaf up, shifting in one bit per edge, so the edge at the root lands
        // lowest. Example: a code going right then left from the root pushes 0 for the leaf edge,
        // then 1, giving 0b01 with the first bit in bit 0.
        for (int32_t n = loc_[size_t(v)]; n != kNone && nodes_[size_t(n)].parent != kNone && depth < 64;
             n = nodes_[size_t(n)].parent) {
            reversed = (reversed << 1) | (nodes_[size_t(nodes_[size_t(n)].parent)].right == n ? 1u : 0u);
            ++depth;
        }
        // Bytes without a leaf and codes over 32 bits keep length 0, which sends those bytes to
        // compress's tree walk.
        if (depth == 0 || depth > 32) continue;
        codeBits_[size_t(v)] = reversed;  // the bit next to the root ends up lowest
        codeLength_[size_t(v)] = depth;
        maxCodeLength_ = std::max(maxCodeLength_, depth);
    }
    // With every length nonzero, the four-at-a-time loop in compress needs no check for uncoded
    // bytes.
    everyByteCoded_ = std::find(codeLength_.begin(), codeLength_.end(), 0) == codeLength_.end();
}

// A function-local static, so the tree is built once, on the first call, even when several threads
// make that call together.
const Huffman& Huffman::protocol() {
    static const Huffman tree(kHuffmanFrequencies);
    return tree;
}

// Free cells form a stack threaded through cells_ itself: each free cell stores the index of the
// next free one.
int32_t Huffman::newCell() {
    if (freeCells_ != kNone) {
        const int32_t cell = freeCells_;
        freeCells_ = cells_[size_t(cell)];
        return cell;
    }
    cells_.push_back(kNone);
    return static_cast<int32_t>(cells_.size() - 1);
}

void Huffman::freeCell(int32_t cell) {
    cells_[size_t(cell)] = freeCells_;
    freeCells_ = cell;
}

// Hangs a where b hung and b where a hung, then fixes both parent links; a node with no parent was
// the root, so root_ then names the other node. List order is left to swapList.
void Huffman::swapTree(int32_t a, int32_t b) {
    const int32_t u = nodes_[size_t(a)].parent;
    const int32_t v = nodes_[size_t(b)].parent;
    if (u == kNone) {
        root_ = b;
    } else if (nodes_[size_t(u)].left == a) {
        nodes_[size_t(u)].left = b;
    } else {
        nodes_[size_t(u)].right = b;
    }
    if (v == kNone) {
        root_ = a;
    } else if (nodes_[size_t(v)].left == b) {
        nodes_[size_t(v)].left = a;
    } else {
        nodes_[size_t(v)].right = a;
    }
    nodes_[size_t(a)].parent = v;
    nodes_[size_t(b)].parent = u;
}

// Exchanges the list places of a and b. Adjacent nodes need their own case, and the recursion
// turns b-before-a into a-before-b, so only one adjacent order has to be handled.
void Huffman::swapList(int32_t a, int32_t b) {
    if (a == b) return;
    Node& na = nodes_[size_t(a)];
    Node& nb = nodes_[size_t(b)];
    if (nb.next == a) {  // b directly before a: make it a before b
        std::swap(a, b);
        return swapList(a, b);
    }
    const int32_t aPrev = na.prev, aNext = na.next, bPrev = nb.prev, bNext = nb.next;
    if (aNext == b) {  // ... aPrev a b bNext ... becomes ... aPrev b a bNext ...
        nb.prev = aPrev;
        nb.next = a;
        na.prev = b;
        na.next = bNext;
    } else {
        na.prev = bPrev;
        na.next = bNext;
        nb.prev = aPrev;
        nb.next = aNext;
    }
    for (int32_t n : {a, b}) {
        const Node& node = nodes_[size_t(n)];
        if (node.prev != kNone) nodes_[size_t(node.prev)].next = n;
        if (node.next != kNone) nodes_[size_t(node.next)].prev = n;
    }
}

// A byte already in the tree just gains weight. A new byte splits the NYT node: an inner node
// takes NYT's place in the tree, with NYT as its left child and the new leaf as its right. In the
// list the order becomes NYT, leaf, inner, then NYT's old successor.
void Huffman::addRef(int symbol) {
    if (loc_[size_t(symbol)] != kNone) {
        increment(loc_[size_t(symbol)]);
        return;
    }
    const auto leaf = static_cast<int32_t>(nodes_.size());
    const int32_t inner = leaf + 1;
    nodes_.push_back(Node{kNone, kNone, kNone, kNone, kNone, kNone, 0, kNone});
    nodes_.push_back(Node{kNone, kNone, kNone, kNone, kNone, kNone, 0, kNone});
    Node& l = nodes_[size_t(leaf)];
    Node& in = nodes_[size_t(inner)];
    Node& nyt = nodes_[size_t(nyt_)];

    in.symbol = kInternal;
    in.weight = 1;
    const int32_t x = nyt.next;
    in.next = x;
    if (x != kNone) {
        Node& nx = nodes_[size_t(x)];
        nx.prev = inner;
        // The inner node, of weight 1, joins the block of a weight-1 successor and shares its
        // leader cell; otherwise it starts a new block and leads it.
        if (nx.weight == 1) {
            in.head = nx.head;
        } else {
            in.head = newCell();
            cells_[size_t(in.head)] = inner;
        }
    } else {
        in.head = newCell();
        cells_[size_t(in.head)] = inner;
    }
    nyt.next = inner;
    in.prev = nyt_;

    l.symbol = symbol;
    l.weight = 1;
    l.next = inner;
    in.prev = leaf;
    l.head = in.head;
    nyt.next = leaf;
    l.prev = nyt_;

    const int32_t oldParent = nyt.parent;
    if (oldParent == kNone) {
        root_ = inner;
    } else if (nodes_[size_t(oldParent)].left == nyt_) {
        nodes_[size_t(oldParent)].left = inner;
    } else {
        nodes_[size_t(oldParent)].right = inner;
    }
    in.left = nyt_;
    in.right = leaf;
    in.parent = oldParent;
    nyt.parent = inner;
    l.parent = inner;

    loc_[size_t(symbol)] = leaf;
    // Leaf and inner node already start at weight 1, so raising weights begins above them; when
    // NYT was the root, oldParent is kNone and nothing more happens.
    increment(oldParent);
}

// Before its weight goes up, a node trades tree and list places with its block's leader, so it
// leaves the block from the heavy end and the list stays sorted by weight. The parent is then
// raised the same way, and so on up to the root.
void Huffman::increment(int32_t n) {
    if (n == kNone) return;
    Node* node = &nodes_[size_t(n)];
    if (node->next != kNone && nodes_[size_t(node->next)].weight == node->weight) {
        const int32_t lead = cells_[size_t(node->head)];
        if (lead != node->parent) swapTree(lead, n);
        swapList(lead, n);
    }
    // The block being left keeps the previous neighbour as leader if it has the same weight; a
    // block left empty returns its cell to the free stack.
    if (node->prev != kNone && nodes_[size_t(node->prev)].weight == node->weight) {
        cells_[size_t(node->head)] = node->prev;
    } else {
        cells_[size_t(node->head)] = kNone;
        freeCell(node->head);
    }
    ++node->weight;
    // At its new weight the node joins the next block when the weights match, and otherwise leads
    // a block of its own.
    if (node->next != kNone && nodes_[size_t(node->next)].weight == node->weight) {
        node->head = nodes_[size_t(node->next)].head;
    } else {
        node->head = newCell();
        cells_[size_t(node->head)] = n;
    }
    const int32_t p = node->parent;
    if (p != kNone) {
        increment(p);
        node = &nodes_[size_t(n)];
        // If the parent now sits just before its child in the list, the two trade places so the
        // parent is on the heavier side; when the child led its block, the parent, now in that
        // place, becomes the leader.
        if (node->prev == p) {
            swapList(n, p);
            if (cells_[size_t(node->head)] == n) cells_[size_t(node->head)] = p;
        }
    }
}

int32_t Huffman::compress(const uint8_t* input, int32_t length, uint8_t* output, int32_t capacity) const {
    int64_t bitPos = 0;
    int path[kMaxDepth];
    // Whole codes go through a word while they fit the output; the rest bit by bit. The
    // word always starts at a byte boundary.
    uint64_t word = 0;
    int wordBits = 0;
    int32_t i = 0;
    // A memcpy of a whole uint64 puts its lowest byte first only on little-endian machines, and
    // that matches the first-bit-lowest order of the codes.
    if constexpr (std::endian::native == std::endian::little) {
        // While even the longest codes leave eight bytes of room, the word is stored whole
        // after every code and moves on by its whole bytes.
        const int64_t roomy = maxCodeLength_ > 0 ? (int64_t(capacity) - 8) * 8 / maxCodeLength_ : 0;
        int64_t at = 0;
        const auto end = int32_t(std::clamp<int64_t>(roomy, 0, length));
        // Both conditions matter: an uncoded byte's length 0 goes unchecked in this loop, and
        // codes over 14 bits could overrun the 64-bit word.
        if (everyByteCoded_ && maxCodeLength_ <= 14) {
            // Four codes at a time: with the word's 7 bits they fill at most 63.
            for (; i + 4 <= end; i += 4) {
                const uint8_t* in = input + i;
                const int l0 = codeLength_[in[0]];
                const int l1 = codeLength_[in[1]];
                const int l2 = codeLength_[in[2]];
                const int l3 = codeLength_[in[3]];
                const uint64_t low = codeBits_[in[0]] | codeBits_[in[1]] << l0;
                const uint64_t high = codeBits_[in[2]] | codeBits_[in[3]] << l2;
                word |= (low | high << (l0 + l1)) << wordBits;
                wordBits += l0 + l1 + l2 + l3;
                // All 8 bytes are written, but those past the finished ones hold only pending or
                // zero bits, which a later store or the final flush overwrites.
                std::memcpy(output + at, &word, 8);
                const int whole = wordBits >> 3;
                at += whole;
                word = whole == 8 ? 0 : word >> (8 * whole);
                wordBits &= 7;
            }
        }
        for (; i < end; ++i) {
            const int32_t codeLength = codeLength_[input[i]];
            if (codeLength == 0) break;
            word |= codeBits_[input[i]] << wordBits;
            wordBits += codeLength;
            std::memcpy(output + at, &word, 8);
            const int whole = wordBits >> 3;
            at += whole;
            word = whole == 8 ? 0 : word >> (8 * whole);
            wordBits &= 7;
        }
        // bitPos counts every bit produced, including those still pending in word, so the byte
        // loops below carry on exactly where this path stopped.
        bitPos = at * 8 + wordBits;
    }
    for (; i < length; ++i) {
        const int32_t codeLength = codeLength_[input[i]];
        // Stops at a byte without a cached code, or when the code would need a byte past capacity.
        // Example: bitPos 790 with a 10-bit code needs (790+10+7)>>3 = 100 bytes, which still fits
        // a capacity of 100.
        if (codeLength == 0 || ((bitPos + codeLength + 7) >> 3) > capacity) break;
        word |= codeBits_[input[i]] << wordBits;
        wordBits += codeLength;
        bitPos += codeLength;
        while (wordBits >= 8) {
            output[(bitPos - wordBits) >> 3] = static_cast<uint8_t>(word);
            word >>= 8;
            wordBits -= 8;
        }
    }
    // Writes out the partial last byte; the tree walk below ORs further bits into it, so it must
    // be written first.
    if (wordBits > 0) output[(bitPos - wordBits) >> 3] = static_cast<uint8_t>(word);
    // Any bytes still left are coded by walking from the leaf to the root, then writing the
    // recorded edges in reverse, one bit at a time.
    for (; i < length; ++i) {
        int depth = 0;
        for (int32_t n = loc_[input[i]]; n != kNone && nodes_[size_t(n)].parent != kNone && depth < kMaxDepth;
             n = nodes_[size_t(n)].parent) {
            path[depth++] = nodes_[size_t(nodes_[size_t(n)].parent)].right == n ? 1 : 0;
        }
        while (depth > 0) {
            const int64_t byte = bitPos >> 3;
            // When the output fills in the middle of a code, the result is the capacity, or 0 for
            // a negative capacity.
            if (byte >= capacity) return capacity < 0 ? 0 : capacity;
            // The output is never cleared beforehand, so each fresh byte is zeroed before bits are
            // ORed into it.
            if ((bitPos & 7) == 0) output[byte] = 0;
            output[byte] |= static_cast<uint8_t>(path[--depth] << (bitPos & 7));
            ++bitPos;
        }
    }
    return static_cast<int32_t>((bitPos + 7) >> 3);
}

// Each symbol costs one walk from the root, reading bits lowest first. Past the last input bit the
// walk reads 0 and turns left, which is how trailing padding can decode into extra bytes; an NYT
// leaf comes out as byte 0.
int32_t Huffman::decompress(const uint8_t* input, int32_t length, uint8_t* output, int32_t capacity) const {
    if (length < 1 || capacity < 1) return 0;
    const int64_t totalBits = int64_t(length) * 8;
    int64_t bitPos = 0;
    int32_t written = 0;
    while (bitPos < totalBits && written < capacity) {
        int32_t n = root_;
        while (nodes_[size_t(n)].symbol == kInternal) {
            int bitValue = 0;
            if (bitPos < totalBits) {
                bitValue = (input[bitPos >> 3] >> (bitPos & 7)) & 1;
                ++bitPos;
            }
            n = bitValue ? nodes_[size_t(n)].right : nodes_[size_t(n)].left;
        }
        const int32_t symbol = nodes_[size_t(n)].symbol;
        output[written++] = static_cast<uint8_t>(symbol == kNyt ? 0 : symbol);
    }
    return written;
}

std::string Huffman::code(int value) const {
    if (value < 0 || value > 255) return {};
    std::string bits;
    for (int32_t n = loc_[size_t(value)]; n != kNone && nodes_[size_t(n)].parent != kNone; n = nodes_[size_t(n)].parent) {
        bits.insert(bits.begin(), nodes_[size_t(nodes_[size_t(n)].parent)].right == n ? '1' : '0');
    }
    return bits;
}

}  // namespace tlm::net
