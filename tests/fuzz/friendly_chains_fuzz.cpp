// Friendly chain nodes: four bytes per node (targetname, target, flags, type) built into
// chains, then choices around the chain nodes. Only the build's own errors may be thrown.
#include "fuzz.hpp"

#include "game/ai/friendly_chains.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

// Names are picked by a byte modulo 6, so targetnames and targets collide often and give forks,
// loops and duplicates; one choice is the empty name.
const char* const kNames[] = {"", "a", "b", "c", "d", "e"};

// This matches the starts of the build's own error messages; any other runtime_error fails the
// check.
bool buildError(const std::string& what) {
    return what.rfind("multiple nodes target node with name '", 0) == 0 ||
           what.rfind("node with name '", 0) == 0 || what.rfind("found chain loop including node with name '", 0) == 0 ||
           what.rfind("node '", 0) == 0;
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"line", std::string("\x01\x02\x00\x01\x02\x03\x00\x01\x03\x00\x00\x01", 12)},
        {"fork", std::string("\x01\x02\x00\x01\x02\x00\x00\x02\x02\x00\x00\x03", 12)},
        {"loop", std::string("\x01\x02\x00\x01\x02\x01\x00\x01", 8)},
        {"flagged head", std::string("\x01\x02\x02\x01\x02\x00\x00\x01", 8)},
        {"bad node", std::string("\x01\x02\x00\x01\x02\x00\x00\x00", 8)},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input holds at most 64 whole nodes of four bytes each; the bytes after them set the
    // choices. For example, 30 bytes give 7 nodes and 2 spare bytes.
    const size_t count = std::min<size_t>(size / 4, 64);
    std::vector<tlm::game::ChainNodeIn> nodes;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* b = data + 4 * i;
        // Flags keep two bits and the type is 0..2. The node's position is (index, first byte, 0).
        nodes.push_back({kNames[b[0] % 6], kNames[b[1] % 6], int32_t(b[2] & 0x3), int32_t(b[3] % 3),
                         {float(i), float(b[0]), 0.0f}});
    }
    tlm::game::FriendlyChains chains;
    try {
        chains.build(nodes);
    } catch (const std::runtime_error& e) {
        tlm::fuzz::check(buildError(e.what()));
        return 0;
    }
    // A successful build sorts every node and makes no more chains than nodes.
    tlm::fuzz::check(chains.sorted.size() == count && chains.chainCount <= int32_t(count));
    const uint8_t* rest = data + 4 * count;
    const size_t left = size - 4 * count;
    const uint8_t refused = left > 0 ? rest[0] : 0;
    tlm::game::ChainEnv env;
    // Bit n%8 of the first spare byte refuses node n; for example, 0x05 refuses nodes 0, 2, 8, 10
    // and so on.
    env.accept = [refused](int32_t n) { return ((refused >> (n % 8)) & 1) == 0; };
    env.stamp = [](int32_t n) { return int64_t(n) * 100; };
    // A node's stamp is its index times 100, and the minimum is the second spare byte times 10, or
    // 0 without it.
    env.minStamp = left > 1 ? rest[1] * 10 : 0;
    for (int32_t r = 0; r < chains.chainCount; ++r) {
        const int32_t o = chains.sorted[size_t(r)];
        // lo and hi are spare bytes read as signed values; without those bytes they are 1 and 3.
        const int32_t lo = left > 2 ? int32_t(int8_t(rest[2])) : 1;
        const int32_t hi = left > 3 ? int32_t(int8_t(rest[3])) : 3;
        // current is -1 or a node index, byte % (count + 1) - 1. For example, with 7 nodes, byte 9
        // gives 9 % 8 - 1 = 0.
        const int32_t current = left > 4 ? int32_t(rest[4] % (count + 1)) - 1 : -1;
        const int32_t got = chains.choose(o, lo, hi, current, left > 5 && (rest[5] & 1), env);
        // Any result other than none or current must be a node on o's chain that env accepts.
        if (got == -1 || got == current) continue;
        tlm::fuzz::check(got >= 0 && size_t(got) < count);
        tlm::fuzz::check(chains.chainOf[size_t(got)] == chains.chainOf[size_t(o)] && env.accept(got));
    }
    return 0;
}
