/*
 * Checks FriendlyChains, which links nodes by target name into chains, numbers the chains and the
 * positions on them, and answers which chain node an actor should take relative to a followed
 * node. build takes ChainNodeIn records of name, target, flags, type and origin; it throws
 * std::runtime_error on link faults and records bad nodes in errors. It fills chainOf, orderOf,
 * prevOf, sorted, rankOf and chainCount, which findByName, nearest, choose, pickHeld and
 * pickClosest then read. Acceptance and hold stamps come from ChainEnv callbacks, and ties are
 * broken by the object's own generator in rngState. The helpers build chains, capture build
 * errors, refuse chosen nodes and make straight lines of nodes.
 */
#include "game/ai/friendly_chains.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using tlm::game::ChainEnv;
using tlm::game::ChainNodeIn;
using tlm::game::FriendlyChains;

namespace friendly_chains_test {

// Nodes default to type 1, since a type 0 node on a chain is reported as bad, and to flags 0.
ChainNodeIn chainNode(std::string name, std::string target, int32_t flags = 0, int32_t type = 1,
                      tlm::game::Vec3 origin = {}) {
    return {std::move(name), std::move(target), flags, type, origin};
}

FriendlyChains built(std::vector<ChainNodeIn> nodes) {
    FriendlyChains c;
    c.build(std::move(nodes));
    return c;
}

std::string buildError(std::vector<ChainNodeIn> nodes) {
    FriendlyChains c;
    try {
        c.build(std::move(nodes));
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    // An empty string means build succeeded, so error cases compare against the message and
    // success cases against "".
    return "";
}

// Accepts every node but those listed; no node is held.
ChainEnv acceptAllBut(std::set<int32_t> refused = {}) {
    ChainEnv env;
    // The refused set is copied into the lambda, so the env stays valid after the caller's set is
    // gone.
    env.accept = [refused](int32_t n) { return refused.count(n) == 0; };
    env.stamp = [](int32_t) { return int64_t{0}; };
    env.minStamp = 0;
    return env;
}

// n nodes "c0" -> "c1" -> ...: node i sits at position i + 1 of chain 1.
std::vector<ChainNodeIn> line(int n) {
    // Each node targets the next and the last has an empty target, so the line forms one chain
    // with node i at x = 100 * i.
    std::vector<ChainNodeIn> nodes;
    for (int i = 0; i < n; ++i)
        nodes.push_back(chainNode("c" + std::to_string(i), i + 1 < n ? "c" + std::to_string(i + 1) : "", 0, 1,
                                  {float(i) * 100.0f, 0.0f, 0.0f}));
    return nodes;
}

TEST(FriendlyChainsTest, ChainsAreNumberedFromTheirHeadsAndSortedHighestFirst) {
    // A -> B -> C as chain 1 (listed from the tail), D -> E as chain 2, F on no chain.
    const FriendlyChains c = built({chainNode("c", ""), chainNode("b", "c"), chainNode("a", "b"), chainNode("f", ""),
                                    chainNode("d", "e"), chainNode("e", "")});
    // a, b and c sit at indices 2, 1 and 0, so orderOf reads 3, 2, 1 for them: positions count
    // from the head a at 1, whatever the listing order.
    EXPECT_EQ(c.chainOf, (std::vector<int32_t>{1, 1, 1, 0, 2, 2}));
    EXPECT_EQ(c.orderOf, (std::vector<int32_t>{3, 2, 1, 0, 1, 2}));
    EXPECT_EQ(c.prevOf, (std::vector<int32_t>{1, 2, -1, -1, -1, 4}));
    // Higher chain numbers come first, each chain in position order, and nodes on no chain come
    // last.
    EXPECT_EQ(c.sorted, (std::vector<int32_t>{4, 5, 2, 1, 0, 3}));
    // rankOf inverts sorted: sorted[rankOf[i]] == i, so node 4 ranks 0 and node 3, on no chain,
    // ranks 5.
    EXPECT_EQ(c.rankOf, (std::vector<int32_t>{4, 3, 2, 5, 0, 1}));
    // chainCount is 5 here, the number of nodes numbered onto a chain, not the number of chains.
    EXPECT_EQ(c.chainCount, 5);
    EXPECT_TRUE(c.errors.empty());
    // Lookup is case sensitive and finds only nodes on a chain.
    EXPECT_EQ(c.findByName("b"), 1);
    EXPECT_EQ(c.findByName("f"), -1);  // on no chain
    EXPECT_EQ(c.findByName("B"), -1);
}

TEST(FriendlyChainsTest, AForkGivesBothBranchesOnePositionAndSortsByPredecessorThenType) {
    const FriendlyChains c = built({chainNode("a", "x"), chainNode("x", "", 0, 3), chainNode("x", "", 0, 7)});
    EXPECT_EQ(c.orderOf, (std::vector<int32_t>{1, 2, 2}));
    EXPECT_EQ(c.prevOf, (std::vector<int32_t>{-1, 0, 0}));
    // Both branches named x take position 2 after a; between equal predecessors the higher type
    // sorts first, index 2 (type 7) before index 1 (type 3).
    EXPECT_EQ(c.sorted, (std::vector<int32_t>{0, 2, 1}));  // the higher type first
}

TEST(FriendlyChainsTest, LinkFaultsThrowWithTheNodeName) {
    struct Case {
        const char* what;
        std::vector<ChainNodeIn> nodes;
        std::string error;
    } cases[] = {
        {"two nodes target one", {chainNode("a", "x"), chainNode("x", ""), chainNode("b", "x")},
         "multiple nodes target node with name 'x'"},
        {"a node targets its own name", {chainNode("x", "x")}, "node with name 'x' targets itself"},
        {"a loop", {chainNode("a", "b"), chainNode("b", "c"), chainNode("c", "a")},
         "found chain loop including node with name 'a'"},
        {"a node behind a loop names the loop", {chainNode("t", ""), chainNode("a", "b"), chainNode("b", "a")},
         "found chain loop including node with name 'a'"},
    };
    // Each message names the node by its name; a loop is reported by a node's name even when a
    // node off the loop is listed first.
    for (Case& c : cases) EXPECT_EQ(buildError(std::move(c.nodes)), c.error) << c.what;
}

TEST(FriendlyChainsTest, SpawnFlagTwoNumbersAChainZeroAndIsNeverATarget) {
    // A head with the flag: its chain is no chain.
    const FriendlyChains head = built({chainNode("a", "b", 2), chainNode("b", "c"), chainNode("c", "")});
    // A head carrying flag 2 gives its whole chain number 0, positions 0 and a count of 0.
    EXPECT_EQ(head.chainOf, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(head.orderOf, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(head.chainCount, 0);
    // A target with the flag is not linked, so its own chain starts the numbering.
    const FriendlyChains target = built({chainNode("a", "b"), chainNode("b", "c", 2), chainNode("c", "")});
    // b carries flag 2, so a's target is not linked and b has no predecessor, while c still
    // follows b.
    EXPECT_EQ(target.prevOf, (std::vector<int32_t>{-1, -1, 1}));
    EXPECT_EQ(target.chainOf, (std::vector<int32_t>{0, 0, 0}));  // b heads with the flag
    // A flagged node may even target its own name.
    EXPECT_EQ(buildError({chainNode("x", "x", 2)}), "");
}

TEST(FriendlyChainsTest, NodesWithoutNamesStayOffTheChainThatEndsWithoutTarget) {
    const FriendlyChains c = built({chainNode("", ""), chainNode("a", "b"), chainNode("b", ""), chainNode("", "")});
    // Nameless nodes get chain 0 and position 0, whether or not they target anything.
    EXPECT_EQ(c.chainOf, (std::vector<int32_t>{0, 1, 1, 0}));
    EXPECT_EQ(c.orderOf, (std::vector<int32_t>{0, 1, 2, 0}));
    EXPECT_EQ(c.chainCount, 2);
}

TEST(FriendlyChainsTest, ABadNodeOnAChainPrintsItsPlaceAndClearsEveryNumbering) {
    FriendlyChains c =
        built({chainNode("a", "b"), chainNode("b", "", 0, 0, {1.5f, -2.0f, 3.25f}), chainNode("d", "e"), chainNode("e", "")});
    // Node 1 has type 0 on chain 1; its index and origin are printed with six decimals, followed
    // by a general line.
    EXPECT_EQ(c.errors, (std::vector<std::string>{"Error: bad node [1] in friendly chain at (1.500000 -2.000000 3.250000)",
                                                  "Bad node in friendly chain"}));
    EXPECT_EQ(c.chainOf, (std::vector<int32_t>(4, 0)));
    EXPECT_EQ(c.orderOf, (std::vector<int32_t>(4, 0)));
    EXPECT_EQ(c.prevOf, (std::vector<int32_t>(4, -1)));
    // sorted and chainCount keep the values worked out before the numbering was cleared: chain 2
    // (d, e) before chain 1 (a, b), and four chain nodes.
    EXPECT_EQ(c.sorted, (std::vector<int32_t>{2, 3, 0, 1}));  // kept as numbered
    EXPECT_EQ(c.chainCount, 4);
    // With the numbering gone no node is found on a chain.
    EXPECT_EQ(c.findByName("a"), -1);
    EXPECT_EQ(c.nearest(0, {0, 0, 0}), -1);
    // A bad node off every chain prints nothing.
    EXPECT_TRUE(built({chainNode("a", "b"), chainNode("b", ""), chainNode("", "", 0, 0)}).errors.empty());
}

TEST(FriendlyChainsTest, ALongChainBuildsWithoutRecursion) {
    const int n = 20000;
    const FriendlyChains c = built(line(n));
    EXPECT_EQ(c.chainCount, n);
    // On one line of n nodes the last sits at position n with node n - 2 before it, and being one
    // chain, sorted keeps index order.
    EXPECT_EQ(c.orderOf[n - 1], n);
    EXPECT_EQ(c.prevOf[n - 1], n - 2);
    EXPECT_EQ(c.sorted[n - 1], n - 1);
    // The point lies 10 past the last node, so nearest from node 0 must reach the far end of the
    // 20000-node chain.
    EXPECT_EQ(c.nearest(0, {float(n - 1) * 100.0f + 10.0f, 0, 0}), n - 1);
}

TEST(FriendlyChainsTest, NearestKeepsToTheChainAndTakesTheFirstInChainOrderOnTies) {
    std::vector<ChainNodeIn> nodes = line(3);                              // x 0, 100, 200
    nodes.push_back(chainNode("d", "e", 0, 1, {50.0f, 0.0f, 0.0f}));       // chain 2
    nodes.push_back(chainNode("e", "", 0, 1, {150.0f, 0.0f, 0.0f}));
    const FriendlyChains c = built(std::move(nodes));
    // Only chain 1 is searched from node 2: node 1 at x 100 is 40 off and wins over node 0; d at
    // 50, though closer, is on chain 2.
    EXPECT_EQ(c.nearest(2, {60.0f, 0.0f, 0.0f}), 1);
    EXPECT_EQ(c.nearest(0, {50.0f, 0.0f, 0.0f}), 0);  // 0 and 1 tie: 0 comes first
    // From d on chain 2, d at 50 is 40 away and e at 150 is 60 away.
    EXPECT_EQ(c.nearest(3, {90.0f, 0.0f, 0.0f}), 3);
    EXPECT_EQ(c.nearest(-1, {0.0f, 0.0f, 0.0f}), -1);
}

// followmin 1 and followmax 3 with the followed sentient on position 5: positions 6 to 8.
TEST(FriendlyChainsTest, ChooseKeepsTheWindowAheadOfTheFollowedNode) {
    // choose(4, 1, 3, ...) follows node 4 at position 5, so the window covers nodes 5 to 7; in the
    // tie case node 4, one below, and node 8, one above, are equally far and node 8 wins.
    struct Case {
        const char* what;
        int32_t current;
        bool fallback;
        std::set<int32_t> refused;
        int32_t chosen;
    } cases[] = {
        {"at the window's far end it stays", 7, false, {}, 7},
        {"inside it moves on to the far end", 6, false, {}, 7},
        {"the far end refused: it stays", 6, false, {7}, 6},
        {"none yet: the deepest accepted", -1, false, {}, 7},
        {"none yet, the far end refused", -1, false, {7}, 6},
        {"none yet, the window refused: the nearest outside, above on a tie", -1, false, {5, 6, 7}, 8},
        {"none yet, only below accepted: the nearest below", -1, false, {5, 6, 7, 8, 9, 10, 11}, 4},
        {"above without fallback it stays", 10, false, {}, 10},
        {"above with fallback it walks back into the window", 10, true, {}, 7},
        {"above with fallback, the window refused: it stays", 10, true, {5, 6, 7}, 10},
        {"below without fallback it stays", 2, false, {5, 6, 7}, 2},
        {"below with fallback moves on into the window", 2, true, {}, 7},
    };
    for (const Case& c : cases) {
        FriendlyChains chains = built(line(12));
        EXPECT_EQ(chains.choose(4, 1, 3, c.current, c.fallback, acceptAllBut(c.refused)), c.chosen) << c.what;
    }
}

TEST(FriendlyChainsTest, ChooseBehindTheFollowedNodeWalksBack) {
    FriendlyChains chains = built(line(12));
    // Following node 6 at position 7 with offsets -3 to -1 covers nodes 3 to 5; node 5, closest to
    // the followed node, comes first.
    EXPECT_EQ(chains.choose(6, -3, -1, -1, false, acceptAllBut()), 5);  // positions 4 to 6: the first back
    EXPECT_EQ(chains.choose(6, -3, -1, -1, false, acceptAllBut({5})), 4);
    EXPECT_EQ(chains.choose(6, -3, -1, -1, false, acceptAllBut({3, 4, 5})), 6);  // nearest outside, above on a tie
    // With nodes 3 to 6 refused, node 2 one position below and node 7 one above tie, and node 6,
    // the followed node, is refused too, so node 2 is what remains nearest.
    EXPECT_EQ(chains.choose(6, -3, -1, -1, false, acceptAllBut({3, 4, 5, 6})), 2);
}

TEST(FriendlyChainsTest, PickHeldSkipsNodesHeldUntilBeforeTheStamp) {
    FriendlyChains chains = built(line(6));
    ChainEnv env = acceptAllBut();
    // Node 3 is stamped 5000 and every other node 100, so minStamp alone decides which nodes
    // qualify.
    env.stamp = [](int32_t n) { return n == 3 ? int64_t{5000} : int64_t{100}; };
    env.minStamp = 1000;
    EXPECT_EQ(chains.pickHeld(1, 2, 0, env), 3);  // the only node stamped late enough
    env.minStamp = 100;
    EXPECT_EQ(chains.pickHeld(2, 3, 0, env), 2);  // in the window: distance 0, the last such wins
    EXPECT_EQ(chains.pickClosest(2, 3, 0, env), 3);  // the window skipped: the first above stops the scan
}

TEST(FriendlyChainsTest, EqualForksAreTakenFromTheChainsOwnGenerator) {
    FriendlyChains chains = built({chainNode("a", "x"), chainNode("x", ""), chainNode("x", ""), chainNode("x", "")});
    // rngState is held by each FriendlyChains and starts at 1 after build, so fork choices repeat
    // from build to build and do not touch the world's generator.
    ASSERT_EQ(chains.rngState, 1u);
    // Draws 20 (40 < 32768: the second replaces the first) then 25617 (76851: the third does not).
    EXPECT_EQ(chains.choose(0, 1, 1, -1, false, acceptAllBut()), 2);
    EXPECT_EQ(chains.rngState, 3357800067u);
}

TEST(FriendlyChainsTest, EqualForksAreChosenWithEqualChances) {
    FriendlyChains chains = built({chainNode("a", "x"), chainNode("x", ""), chainNode("x", ""), chainNode("x", "")});
    std::vector<int> counts(4, 0);
    // With followmin and followmax both 1 the window is position 2 only, so the three x nodes are
    // the only candidates and node a is never returned.
    for (int i = 0; i < 3000; ++i) ++counts[size_t(chains.choose(0, 1, 1, -1, false, acceptAllBut()))];
    // Each of the three forks should come up about 1000 times in 3000 draws; 850 to 1150 allows
    // for spread.
    EXPECT_EQ(counts[0], 0);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_GT(counts[size_t(n)], 850);
        EXPECT_LT(counts[size_t(n)], 1150);
    }
}

TEST(FriendlyChainsTest, ReservoirKeepsTheDeepest) {
    FriendlyChains chains = built(line(4));
    FriendlyChains::Res res;
    chains.reservoir(2, res);
    EXPECT_EQ(res.best, 2);
    chains.reservoir(1, res);  // shallower: ignored
    EXPECT_EQ(res.best, 2);
    // count is the number offered at the kept depth: a shallower node leaves it at 1, and a deeper
    // one restarts it at 1.
    EXPECT_EQ(res.count, 1);
    chains.reservoir(3, res);  // deeper: replaces
    EXPECT_EQ(res.best, 3);
    EXPECT_EQ(res.count, 1);
}

// On random chain graphs the choice is none, the actor's own node, or an accepted node of the
// followed node's chain.
TEST(FriendlyChainsTest, ChooseOnRandomGraphsStaysOnTheChainAndAccepts) {
    // A fixed seed keeps the random graphs the same on every run.
    std::mt19937 rng(120);
    const char* names[] = {"", "a", "b", "c", "d", "e", "f", "g"};
    int checked = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<ChainNodeIn> nodes;
        const int n = 1 + int(rng() % 12);
        for (int i = 0; i < n; ++i)
            nodes.push_back(chainNode(names[rng() % 8], names[rng() % 8], (rng() % 6 == 0) ? 2 : 0, 1 + int(rng() % 3)));
        FriendlyChains c;
        try {
            c.build(nodes);
        } catch (const std::runtime_error&) {
            // Graphs whose links fault are skipped; only built graphs are checked.
            continue;
        }
        for (int k = 0; k < 10 && c.chainCount > 0; ++k) {
            // The followed node is drawn from the first chainCount entries of sorted, which hold
            // the nodes numbered onto chains.
            const int32_t o = c.sorted[size_t(rng() % uint32_t(c.chainCount))];
            // current runs from -1, no node yet, to n - 1.
            const int32_t current = int32_t(rng() % uint32_t(n + 1)) - 1;
            std::set<int32_t> refused;
            for (int i = 0; i < n; ++i)
                if (rng() % 3 == 0) refused.insert(i);
            // lo lies between -3 and 3 and hi between lo and lo + 4, so windows ahead of, behind
            // and across the followed node are all tried.
            const int32_t lo = int32_t(rng() % 7) - 3;
            const int32_t hi = lo + int32_t(rng() % 5);
            const int32_t got = c.choose(o, lo, hi, current, rng() % 2 == 0, acceptAllBut(refused));
            ++checked;
            // Returning nothing or the actor's own node is always allowed; any other node must
            // share the followed node's chain and must not be refused.
            if (got == -1 || got == current) continue;
            EXPECT_EQ(c.chainOf[size_t(got)], c.chainOf[size_t(o)]);
            EXPECT_EQ(refused.count(got), 0u);
        }
    }
    // More than 300 checks show that enough random graphs built and had chains to test.
    EXPECT_GT(checked, 300);
}

}  // namespace friendly_chains_test
