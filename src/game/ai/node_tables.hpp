#pragma once

// The world's tables over its path nodes: the 2D node tree, the search scratch and the
// per-link block counts.

#include <array>
#include <cstdint>
#include <vector>

namespace tlm::game {

// One cell of the node tree: a leaf (axis -1) holds a count and the first position in the
// index list; an inner cell holds its split and two child cells. Nodes below the split go left.
struct NodeTreeCell {
    int32_t axis = -1;  // -1 leaf, 0 x, 1 y
    float split = 0.0f;
    int32_t a = 0;  // left child, or the leaf's count
    int32_t b = 0;  // right child, or the leaf's first position
};

// One node's entry in the search; entries of other generations count as unseen.
struct NodeSearch {
    uint32_t gen = 0;
    uint32_t seq = 0;  // when the entry last went onto the open list
    int32_t parent = -1;
    float g = 0.0f;
    float h = 0.0f;
    bool open = false;
};

// An open list entry: the entry is stale once its node has left the list or gone onto it again.
struct NodeOpen {
    float f = 0.0f;
    uint32_t seq = 0;
    int32_t node = -1;
};

struct NodeTables {
    bool overlapsLinked = false;
    std::vector<int32_t> nodeTreeIndex;
    std::vector<NodeTreeCell> nodeTree;  // root last
    size_t nodeTreeCount = 0;
    std::vector<NodeSearch> nodeSearch;
    uint32_t searchGeneration = 0;
    std::vector<NodeOpen> openHeap;  // the search's open list, kept between searches for its storage
    // Per node, one entry per link: bad places covering it by team number, and blocking
    // entities. Empty until first counted.
    std::vector<std::vector<std::array<uint8_t, 4>>> badPlaceLinks;
    std::vector<std::vector<uint8_t>> blockedLinks;
};

}  // namespace tlm::game
