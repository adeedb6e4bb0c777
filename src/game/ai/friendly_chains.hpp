#pragma once

// Friendly chains: path nodes linked by "target" and "targetname" into numbered chains, and
// the choice of the node an actor takes a few chain positions from the sentient it follows.
// Pure: the world hands in the nodes and the tests of a node.

#include "game/math.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::game {

// One path node as the builder sees it (same index as the world's node).
struct ChainNodeIn {
    std::string targetname;
    std::string target;
    int32_t spawnflags = 0;
    int32_t type = 0;  // 0: a node that failed to be placed
    Vec3 origin{};
};

// What the chooser asks of a node.
struct ChainEnv {
    std::function<bool(int32_t)> accept;
    std::function<int64_t(int32_t)> stamp;
    int64_t minStamp = 0;
};

// Spawn flag of a node that links no chain to it (and numbers a chain it heads 0).
inline constexpr int32_t kChainUnlinked = 2;

struct FriendlyChains {
    // A running choice: the node and how many equally good ones were seen.
    struct Res {
        int32_t best = -1;
        int32_t count = 0;
    };

    std::vector<std::string> errors;  // error lines of the last build
    uint32_t rngState = 1;            // random tie-breaks
    std::vector<ChainNodeIn> nodes;
    std::vector<int32_t> chainOf;  // chain number from 1; 0 none
    std::vector<int32_t> orderOf;  // position along the chain from 1; 0 none
    std::vector<int32_t> prevOf;   // the node targeting this one; -1 none
    std::vector<int32_t> sorted;   // node indices in chain order
    std::vector<int32_t> rankOf;   // position of each node in sorted
    int32_t chainCount = 0;        // leading entries of sorted that lie on a chain

    // Throws std::runtime_error on a node targeted twice, a node targeting itself and a loop.
    void build(std::vector<ChainNodeIn> input);

    // The node of n's chain nearest to the point (first in chain order on ties); -1 none.
    int32_t nearest(int32_t n, const Vec3& point) const;
    // The first chain node in chain order with this targetname; -1 none.
    int32_t findByName(std::string_view name) const;
    // Feeds a candidate to a deepest-with-random-ties choice.
    void reservoir(int32_t node, Res& res);

    // The node to take with o the followed sentient's node and `current` the actor's; -1 none.
    int32_t choose(int32_t o, int32_t followMin, int32_t followMax, int32_t current, bool fallback,
                   const ChainEnv& env);

    // The searches of choose over the window of positions lo to hi.
    int32_t pickForward(int64_t lo, int64_t hi, int32_t n, const ChainEnv& env);
    int32_t pickAfter(int32_t n, int64_t lo, int64_t hi, const ChainEnv& env);
    int32_t pickBackward(int64_t hi, int32_t n, int64_t lo, const ChainEnv& env) const;
    int32_t pickClosest(int64_t lo, int64_t hi, int32_t n, const ChainEnv& env) const;
    int32_t pickHeld(int64_t lo, int64_t hi, int32_t n, const ChainEnv& env) const;

private:
    int32_t nextDraw();
    int32_t pickNear(int64_t lo, int64_t hi, int32_t n, const ChainEnv& env, bool held) const;
    bool onChain(int32_t n) const;
};

}  // namespace tlm::game
