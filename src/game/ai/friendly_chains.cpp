/*
 * Builds chains from nodes that name each other through target and targetname, then picks nodes
 * along them. build links each node to the one node targeting it, rejects duplicate and self
 * targets and loops, numbers chains and orders, and sorts all nodes by chain, order, predecessor
 * and type into sorted, with rankOf as its inverse. The pick methods scan a chain's run of that
 * sorted array against an order window [lo, hi] and the ChainEnv's accept test, and choose tries
 * them in a fixed sequence. Ties between equal orders draw from the chains' own random state in
 * rngState.
 */
#include "game/ai/friendly_chains.hpp"

#include "game/combat/combat_state.hpp"

#include <algorithm>
#include <cfloat>
#include <limits>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace tlm::game {

namespace {

std::string chainQuoted(const std::string& name) { return "'" + name + "'"; }

// Nodes by the text of one of their keys: the first node of each text, then each node's next
// of the same text, in index order (-1 ends). Empty texts are left out.
struct ChainNameIndex {
    // Keys view the nodes' strings, so the nodes must stay unchanged while the index is used;
    // build keeps both inside one call.
    std::unordered_map<std::string_view, int32_t> first;
    std::vector<int32_t> next;

    template <typename Key>
    ChainNameIndex(const std::vector<ChainNodeIn>& nodes, Key key) : next(nodes.size(), -1) {
        first.reserve(nodes.size());
        // Walking from the last index down and pushing repeats to the front leaves each list in
        // ascending index order.
        for (size_t i = nodes.size(); i-- > 0;) {
            const std::string& text = key(nodes[i]);
            if (text.empty()) continue;
            auto [it, added] = first.try_emplace(text, static_cast<int32_t>(i));
            if (!added) {
                next[i] = it->second;
                it->second = static_cast<int32_t>(i);
            }
        }
    }
    int32_t firstNamed(const std::string& text) const {
        const auto it = text.empty() ? first.end() : first.find(text);
        return it == first.end() ? -1 : it->second;
    }
};

bool chainUnlinked(const ChainNodeIn& node) { return (node.spawnflags & kChainUnlinked) != 0; }

// Every walk back along prevOf must end: a walk that meets itself is a loop. Walks stop at a
// node an earlier walk proved, so each node is walked once.
void checkChainLoops(const std::vector<ChainNodeIn>& nodes, const std::vector<int32_t>& prevOf) {
    // kWalking marks the current walk, kEnds nodes whose walk reached -1; with one predecessor per
    // node, meeting kWalking again can only be a cycle.
    enum : uint8_t { kUnknown, kWalking, kEnds };
    std::vector<uint8_t> state(nodes.size(), kUnknown);
    std::vector<int32_t> walk;
    for (size_t start = 0; start < nodes.size(); ++start) {
        walk.clear();
        int32_t m = static_cast<int32_t>(start);
        while (m != -1 && state[static_cast<size_t>(m)] != kEnds) {
            if (state[static_cast<size_t>(m)] == kWalking)
                throw std::runtime_error("found chain loop including node with name " +
                                         chainQuoted(nodes[start].targetname));
            state[static_cast<size_t>(m)] = kWalking;
            walk.push_back(m);
            m = prevOf[static_cast<size_t>(m)];
        }
        for (int32_t w : walk) state[static_cast<size_t>(w)] = kEnds;
    }
}

}  // namespace

void FriendlyChains::build(std::vector<ChainNodeIn> input) {
    nodes = std::move(input);
    const size_t n = nodes.size();
    chainOf.assign(n, 0);
    orderOf.assign(n, 0);
    prevOf.assign(n, -1);

    const ChainNameIndex byTarget(nodes, [](const ChainNodeIn& c) -> const std::string& { return c.target; });
    const ChainNameIndex byName(nodes, [](const ChainNodeIn& c) -> const std::string& { return c.targetname; });

    // Every node whose target equals a linked node's name becomes its prevOf, whatever its own
    // flags; a second one or the node itself throws. Each such predecessor is marked chainOf -1.
    for (size_t i = 0; i < n; ++i) {
        const std::string& name = nodes[i].targetname;
        if (name.empty() || chainUnlinked(nodes[i])) continue;
        for (int32_t j = byTarget.firstNamed(name); j != -1; j = byTarget.next[static_cast<size_t>(j)]) {
            if (prevOf[i] != -1) throw std::runtime_error("multiple nodes target node with name " + chainQuoted(name));
            if (static_cast<size_t>(j) == i) throw std::runtime_error("node with name " + chainQuoted(name) + " targets itself");
            prevOf[i] = j;
            chainOf[static_cast<size_t>(j)] = -1;
        }
    }

    // Runs before numbering so every prevOf walk below and in choose reaches -1.
    checkChainLoops(nodes, prevOf);

    // Numbering in depth-first order from each head, with an explicit stack.
    int32_t nextChain = 1;
    std::vector<int32_t> stack;
    std::vector<int32_t> next;
    for (size_t h = 0; h < n; ++h) {
        // Starts only from nodes with no predecessor and no -1 mark; an unlinked start gets chain
        // 0 and order 0, passed to all it reaches, any other a new chain from 1 and order 1.
        if (chainOf[h] != -1 || prevOf[h] != -1) continue;
        const bool zero = chainUnlinked(nodes[h]);
        chainOf[h] = zero ? 0 : nextChain++;
        orderOf[h] = zero ? 0 : 1;
        stack.assign(1, static_cast<int32_t>(h));
        while (!stack.empty()) {
            const int32_t node = stack.back();
            stack.pop_back();
            const size_t at = static_cast<size_t>(node);
            next.clear();
            // Successors are the linked nodes named by this node's target; pushing them in reverse
            // pops them in ascending index, each with its parent's order plus one.
            for (int32_t j = byName.firstNamed(nodes[at].target); j != -1; j = byName.next[static_cast<size_t>(j)])
                if (!chainUnlinked(nodes[static_cast<size_t>(j)])) next.push_back(j);
            for (auto it = next.rbegin(); it != next.rend(); ++it) {
                const size_t j = static_cast<size_t>(*it);
                if (*it == node) throw std::runtime_error("node " + chainQuoted(nodes[at].target) + " targets itself");
                chainOf[j] = chainOf[at];
                orderOf[j] = orderOf[at] == 0 ? 0 : orderOf[at] + 1;
                stack.push_back(*it);
            }
        }
    }

    sorted.resize(n);
    for (size_t i = 0; i < n; ++i) sorted[i] = static_cast<int32_t>(i);
    // Chain descending (above 0, then 0, then -1), order ascending, predecessor ascending, type
    // descending; stable_sort keeps index order on full ties, so within a chain each node's direct
    // successors rank after it.
    std::stable_sort(sorted.begin(), sorted.end(), [this](int32_t a, int32_t b) {
        const size_t x = static_cast<size_t>(a);
        const size_t y = static_cast<size_t>(b);
        if (chainOf[x] != chainOf[y]) return chainOf[x] > chainOf[y];
        if (orderOf[x] != orderOf[y]) return orderOf[x] < orderOf[y];
        if (prevOf[x] != prevOf[y]) return prevOf[x] < prevOf[y];
        return nodes[x].type > nodes[y].type;
    });
    rankOf.assign(n, 0);
    for (size_t r = 0; r < n; ++r) rankOf[static_cast<size_t>(sorted[r])] = static_cast<int32_t>(r);
    // The prefix before the first chain-0 node; nearest, findByName, pickForward and pickNear stop
    // at it.
    chainCount = 0;
    while (static_cast<size_t>(chainCount) < n && chainOf[static_cast<size_t>(sorted[static_cast<size_t>(chainCount)])] != 0)
        ++chainCount;

    errors.clear();
    for (int32_t r = 0; r < chainCount; ++r) {
        const int32_t i = sorted[static_cast<size_t>(r)];
        const ChainNodeIn& node = nodes[static_cast<size_t>(i)];
        if (node.type != 0) continue;
        errors.push_back("Error: bad node [" + std::to_string(i) + "] in friendly chain at (" +
                         std::to_string(node.origin[0]) + " " + std::to_string(node.origin[1]) + " " +
                         std::to_string(node.origin[2]) + ")");
    }
    // On any error every node goes back to chain 0, order 0 and no predecessor, so onChain is
    // false for all; sorted, rankOf and chainCount stay as computed.
    if (!errors.empty()) {
        errors.push_back("Bad node in friendly chain");
        chainOf.assign(n, 0);
        orderOf.assign(n, 0);
        prevOf.assign(n, -1);
    }
}

bool FriendlyChains::onChain(int32_t n) const {
    return n >= 0 && static_cast<size_t>(n) < chainOf.size() && chainOf[static_cast<size_t>(n)] > 0;
}

// Squared 3D distance in double over n's chain in rank order; strict less keeps the first-ranked
// node on a tie.
int32_t FriendlyChains::nearest(int32_t n, const Vec3& point) const {
    if (!onChain(n)) return -1;
    const int32_t c = chainOf[static_cast<size_t>(n)];
    int32_t best = -1;
    double bestDist = FLT_MAX;
    for (int32_t r = 0; r < chainCount; ++r) {
        const int32_t m = sorted[static_cast<size_t>(r)];
        if (chainOf[static_cast<size_t>(m)] != c) continue;
        const Vec3& o = nodes[static_cast<size_t>(m)].origin;
        double d = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double v = double(o[size_t(k)]) - double(point[size_t(k)]);
            d += v * v;
        }
        if (d < bestDist) {
            bestDist = d;
            best = m;
        }
    }
    return best;
}

int32_t FriendlyChains::findByName(std::string_view name) const {
    for (int32_t r = 0; r < chainCount; ++r) {
        const int32_t m = sorted[static_cast<size_t>(r)];
        if (onChain(m) && nodes[static_cast<size_t>(m)].targetname == name) return m;
    }
    return -1;
}

// A WorldRandom made from rngState draws once and its state is written back.
int32_t FriendlyChains::nextDraw() {
    WorldRandom random{rngState};
    const int32_t d = random.draw();
    rngState = random.state;
    return d;
}

// Keeps the highest order offered: lower is ignored, higher replaces best and restarts count at 1.
// An equal order replaces best when draw × count < 32768; the third equal candidate, count 3, wins
// on a draw of at most 10922.
void FriendlyChains::reservoir(int32_t node, Res& res) {
    if (res.best != -1) {
        const int32_t have = orderOf[static_cast<size_t>(res.best)];
        const int32_t now = orderOf[static_cast<size_t>(node)];
        if (have == now) {
            ++res.count;
            if (int64_t(nextDraw()) * res.count < 32768) res.best = node;
            return;
        }
        if (have > now) return;
    }
    res.best = node;
    res.count = 1;
}

// Depth-first search over direct successors (prevOf == node). Each frame scans ranks after its
// node, stopping at another chain or an order past min(order + 1, hi); a successor below hi is
// searched first, its subtree's best offered to the parent's reservoir before the successor
// itself.
int32_t FriendlyChains::pickForward(int64_t lo, int64_t hi, int32_t n, const ChainEnv& env) {
    // The search of one node's direct successors; a successor below hi is searched first.
    struct Frame {
        int32_t node;
        int64_t limit;
        int32_t rank;
        Res res;
        int32_t pending = -1;  // the successor whose subtree is being searched
    };
    const auto open = [&](int32_t node) {
        const int64_t limit = std::min<int64_t>(int64_t(orderOf[static_cast<size_t>(node)]) + 1, hi);
        return Frame{node, limit, rankOf[static_cast<size_t>(node)] + 1, Res{}, -1};
    };
    const auto offer = [&](Frame& f, int32_t m) {
        const int64_t order = orderOf[static_cast<size_t>(m)];
        // Counts if its order is exactly hi, or if the frame has kept nothing yet and its order is
        // at least lo, and env accepts it.
        if ((order == hi || (f.res.best == -1 && order >= lo)) && env.accept(m)) reservoir(m, f.res);
    };

    std::vector<Frame> stack{open(n)};
    int32_t result = -1;
    bool returned = false;
    while (!stack.empty()) {
        // f refers into stack and is not used after the push_back below, which can move the
        // frames.
        Frame& f = stack.back();
        if (returned) {
            returned = false;
            if (result != -1) reservoir(result, f.res);
            offer(f, f.pending);
            f.pending = -1;
            ++f.rank;
        }
        bool descended = false;
        for (; f.rank < chainCount; ++f.rank) {
            const int32_t m = sorted[static_cast<size_t>(f.rank)];
            const size_t at = static_cast<size_t>(m);
            if (chainOf[at] != chainOf[static_cast<size_t>(f.node)] || orderOf[at] > f.limit) break;
            if (prevOf[at] != f.node) continue;
            if (orderOf[at] < hi) {
                f.pending = m;
                descended = true;
                break;
            }
            offer(f, m);
        }
        if (descended) {
            const int32_t child = f.pending;
            stack.push_back(open(child));
            continue;
        }
        result = f.res.best;
        stack.pop_back();
        returned = true;
    }
    return result;
}

// Reservoir pick among later-ranked nodes of n's chain with order in [lo, hi] that env accepts;
// reaching a direct successor of n gives -1.
int32_t FriendlyChains::pickAfter(int32_t n, int64_t lo, int64_t hi, const ChainEnv& env) {
    Res res;
    const int32_t chain = chainOf[static_cast<size_t>(n)];
    for (size_t r = static_cast<size_t>(rankOf[static_cast<size_t>(n)]) + 1; r < sorted.size(); ++r) {
        const int32_t m = sorted[r];
        const size_t at = static_cast<size_t>(m);
        if (chainOf[at] != chain || orderOf[at] > hi) break;
        if (prevOf[at] == n) return -1;
        if (orderOf[at] < lo) continue;
        if (env.accept(m)) reservoir(m, res);
    }
    return res.best;
}

int32_t FriendlyChains::pickBackward(int64_t hi, int32_t n, int64_t lo, const ChainEnv& env) const {
    // Walks back from n itself to the first node at or below hi, then returns the first accepted
    // node down to lo; -1 if the walk runs out or falls below lo first.
    int32_t m = n;
    while (m != -1 && orderOf[static_cast<size_t>(m)] > hi) m = prevOf[static_cast<size_t>(m)];
    if (m == -1 || orderOf[static_cast<size_t>(m)] < lo) return -1;
    for (; m != -1 && orderOf[static_cast<size_t>(m)] >= lo; m = prevOf[static_cast<size_t>(m)])
        if (env.accept(m)) return m;
    return -1;
}

// d is how far an order lies outside [lo, hi]; inside counts as 0 only for held picks, which skip
// nodes stamped before minStamp. Ties go to the later rank, and taking a node above hi ends the
// scan. Example, lo 3, hi 5: order 2 (d 1) is taken, then order 6 (d 1) replaces it and stops.
int32_t FriendlyChains::pickNear(int64_t lo, int64_t hi, int32_t n, const ChainEnv& env, bool held) const {
    const int32_t chain = chainOf[static_cast<size_t>(n)];
    int32_t best = -1;
    int64_t bestDist = std::numeric_limits<int32_t>::max();
    for (int32_t r = rankOf[static_cast<size_t>(n)]; r < chainCount; ++r) {
        const int32_t m = sorted[static_cast<size_t>(r)];
        const int64_t order = orderOf[static_cast<size_t>(m)];
        if (chainOf[static_cast<size_t>(m)] != chain) break;
        if (held && env.stamp(m) < env.minStamp) continue;
        int64_t d = 0;
        if (order < lo) d = lo - order;
        else if (order > hi) d = order - hi;
        else if (!held) continue;
        if (d > bestDist) continue;
        if (!env.accept(m)) continue;
        best = m;
        bestDist = d;
        if (order > hi) break;
    }
    return best;
}

int32_t FriendlyChains::pickClosest(int64_t lo, int64_t hi, int32_t n, const ChainEnv& env) const {
    return pickNear(lo, hi, n, env, false);
}

int32_t FriendlyChains::pickHeld(int64_t lo, int64_t hi, int32_t n, const ChainEnv& env) const {
    return pickNear(lo, hi, n, env, true);
}

// The window is relative to o: orderOf[o] 4, followMin -1 and followMax 2 give lo 3 and hi 6. An
// out-of-range current counts as none.
int32_t FriendlyChains::choose(int32_t o, int32_t followMin, int32_t followMax, int32_t current, bool fallback,
                               const ChainEnv& env) {
    if (o < 0 || static_cast<size_t>(o) >= nodes.size()) return -1;
    if (current < -1 || (current >= 0 && static_cast<size_t>(current) >= nodes.size())) current = -1;
    const size_t oi = static_cast<size_t>(o);
    const int64_t lo = int64_t(orderOf[oi]) + followMin;
    const int64_t hi = int64_t(orderOf[oi]) + followMax;
    bool walked = false;

    // A current on o's chain is kept at hi; below hi a forward or later pick replaces it, else it
    // stays unless fallback is set and it is below lo; above hi it stays without fallback, else a
    // backward pick replaces it.
    if (current != -1 && chainOf[static_cast<size_t>(current)] == chainOf[oi]) {
        const int64_t at = orderOf[static_cast<size_t>(current)];
        if (at == hi) return current;
        if (at < hi) {
            int32_t found = pickForward(lo, hi, current, env);
            if (found == -1) found = pickAfter(current, lo, hi, env);
            if (found != -1) return found;
            if (!fallback || at >= lo) return current;
        } else {
            if (!fallback) return current;
            const int32_t found = pickBackward(hi, current, lo, env);
            if (found != -1) return found;
        }
        // current was looked at but not kept; after the head search it is returned instead of a
        // closest or held pick.
        walked = true;
    }

    if (followMax >= 1) {
        const int32_t found = pickForward(lo, hi, o, env);
        if (found != -1) return found;
    }
    if (followMin <= 0) {
        const int32_t found = pickBackward(hi, o, lo, env);
        if (found != -1) return found;
    }
    // Ends because build rejected loops.
    int32_t head = o;
    while (prevOf[static_cast<size_t>(head)] != -1) head = prevOf[static_cast<size_t>(head)];
    if (orderOf[static_cast<size_t>(head)] < hi) {
        const int32_t found = pickForward(lo, hi, head, env);
        if (found != -1) return found;
    }
    if (walked) return current;
    const int32_t best = pickClosest(lo, hi, head, env);
    if (best != -1) return best;
    // A current on another chain gives -1 here; only without a current does pickHeld run.
    return current != -1 ? -1 : pickHeld(lo, hi, head, env);
}

}  // namespace tlm::game
