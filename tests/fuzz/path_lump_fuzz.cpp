// A map's path lump over as many node positions as it declares, then searched.
#include "fuzz.hpp"

#include "game/ai/path_graph.hpp"
#include "support/bytes.hpp"
#include "util/le.hpp"

#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<tlm::game::Vec3> positions(size_t count) {
    std::vector<tlm::game::Vec3> out;
    // Lays nodes on a grid 16 wide and 32 units apart, with z cycling 0, 1, 2. For example, node
    // 17 sits at (32, 32, 2).
    for (size_t i = 0; i < count; ++i) out.push_back({float(i % 16) * 32.0f, float(i / 16) * 32.0f, float(i % 3)});
    return out;
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    tlm::test::Bytes lump;
    lump.u32(8).i16(4);
    lump.i16(2).u16(1).f32(32.0f).u16(3).f32(90.0f);
    lump.i16(1).u16(2).f32(32.0f);
    lump.i16(1).u16(3).f32(32.0f);
    lump.i16(-1);
    lump.u8(0x00).u8(0x5A).u8(0xFE).u8(0x0F);  // 12 pair bits
    tlm::test::Bytes none;
    // This lump declares zero nodes after the leading u32.
    none.u32(8).i16(0);
    return {{"four nodes", lump.take()}, {"no nodes", none.take()}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in = tlm::fuzz::input(data, size);
    // The node count is the int16 after the leading u32. Input shorter than 6 bytes or a count of
    // zero or below gives no positions.
    const int16_t declared = in.size() >= 6 ? tlm::util::loadI16(in.data() + 4) : 0;
    const size_t count = declared > 0 ? size_t(declared) : 0;
    try {
        // A malformed lump can throw runtime_error, which the empty handler below absorbs.
        const tlm::game::PathGraph g(in, positions(count));
        if (count == 0) return 0;
        // Searches run both ways between the first and last node; with one node both are node 0.
        g.findPath(0, int32_t(count - 1));
        g.findPath(int32_t(count - 1), 0);
        // The predicate accepts pairs whose sum leaves 4 mod 5, e.g. node 2 with link 2.
        tlm::game::nearestReachableNode(g, 0, {200.0f, 100.0f, 0.0f},
                                        [](int32_t node, int32_t link) { return (node + link) % 5 == 4; });
    } catch (const std::runtime_error&) {
    }
    return 0;
}
