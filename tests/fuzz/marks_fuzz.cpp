// Impact marks on a map from the input: its bytes into the mark system, then decals from the
// input into it and every mark through the marks' geometry builder.
// Input: a decal count byte, that many decals of 45 bytes (a mode byte, then eleven floats
// of four bytes: origin, direction, angle, colour, radius; raw when the mode is odd, else a
// sixteenth of the first two bytes), then the map.

#include "fuzz.hpp"
#include "fuzz_numbers.hpp"

#include "assets/d3dbsp.hpp"
#include "game/fx/marks.hpp"
#include "render/draw_list_effects.hpp"
#include "support/bsp_writer.hpp"
#include "support/game_folder.hpp"

#include <stdexcept>

namespace {

using tlm::assets::BspVertex;
using tlm::game::Vec3;

// One decal record is a mode byte plus eleven 4-byte floats: 1 + 11 × 4 = 45.
constexpr size_t kDecalBytes = 45;

// Shared across runs; the lambda adds the stone and grass material files once, 68 zero bytes each,
// while the third map material, mc/none, has no file.
tlm::test::GameFolder& folder() {
    static tlm::test::GameFolder f;
    static const bool ready = [] {
        f.add("materials/mc/stone", std::string(68, '\0'));
        f.add("materials/mc/grass", std::string(68, '\0'));
        return true;
    }();
    (void)ready;
    return f;
}

// Encodes one decal in raw mode, since mode byte 1 is odd, with angle 30 and all four colour
// channels 0.8, in the field order the fuzzer reads back.
std::string decal(const Vec3& origin, const Vec3& dir, float radius) {
    std::string bytes(1, '\1');
    auto put = [&](float f) { bytes.append(reinterpret_cast<const char*>(&f), 4); };
    for (float f : origin) put(f);
    for (float f : dir) put(f);
    put(30.0f);
    for (int i = 0; i < 4; ++i) put(0.8f);
    put(radius);
    return bytes;
}

BspVertex vertex(float x, float y, float z) {
    BspVertex v;
    v.position = {x, y, z};
    v.normal = {0, 0, 1};
    return v;
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    tlm::test::BspWriter map;
    map.addMaterial("mc/stone").addMaterial("mc/grass").addMaterial("mc/none");
    map.addSoup(0, {vertex(-64, -64, 0), vertex(64, -64, 0), vertex(64, 64, 0), vertex(-64, 64, 0)},
                {0, 3, 1, 1, 3, 2});
    map.addSoup(1, {vertex(64, 64, 0), vertex(64, -64, 0), vertex(64, -64, 128), vertex(64, 64, 128)},
                {0, 3, 1, 1, 3, 2}, 1);
    map.addSoup(2, {vertex(0, 0, 0), vertex(1, 0, 0), vertex(0, 1, 0)}, {0, 1, 2});
    map.addSubmodel(0, 3);
    // Count byte 3, then three decals: one on the floor, one on the wall at x 64, and one with a
    // zero direction and radius 300.
    const std::string decals = std::string(1, '\3') + decal({20, 20, 0}, {0, 0, 1}, 8) +
                               decal({64, 0, 0}, {-1, 0, 1}, 16) + decal({0, 0, 0}, {0, 0, 0}, 300);
    return {{"room", decals + map.build()}, {"no decals", std::string(1, '\0') + map.build()}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in = tlm::fuzz::input(data, size);
    if (in.empty())
        return 0;
    // At most 16 decals are read whatever the first byte says; e.g. 200 becomes 16.
    const size_t count = std::min<size_t>(static_cast<uint8_t>(in[0]), 16);
    // Map bytes begin after the decal records, or at the input's end when it is shorter; e.g.
    // count 3 in 100 bytes gives min(100, 136) = 100 and an empty map.
    const size_t decalEnd = std::min(in.size(), 1 + count * kDecalBytes);
    tlm::game::MarkSystem marks;
    // Caps the stored marks at 64, which the check after the loop depends on.
    marks.maxMarks = 64;
    try {
        // An input whose map bytes fail to load ends the run before any decal is placed.
        marks.setWorld(tlm::assets::D3dBsp(in.substr(decalEnd)), folder().vfs());
    } catch (const std::runtime_error&) {
        return 0;
    }
    // Only the decal bytes are given to the reader, so decal numbers never draw from the map
    // bytes.
    tlm::fuzz::Numbers n{in.substr(1, decalEnd - 1)};
    for (size_t d = 0; d < count; ++d) {
        const bool raw = (n.byte() & 1) != 0;
        // In raw mode each field takes four raw bytes; otherwise small() reads the value and two
        // further bytes are skipped, so every field still spans four bytes and records stay 45
        // bytes apart.
        auto next = [&] {
            if (raw)
                return n.raw();
            const float f = n.small();
            n.byte();
            n.byte();
            return f;
        };
        const Vec3 origin{next(), next(), next()};
        const Vec3 dir{next(), next(), next()};
        const float angle = next();
        const std::array<float, 4> color{next(), next(), next(), next()};
        const float radius = next();
        marks.impactMark("gfx/mark", origin, dir, angle, color, radius, int64_t(d));
    }
    tlm::fuzz::check(marks.marks.size() <= 64);
    size_t points = 0;
    // The total vertex count of the stored marks bounds how many vertices the geometry may hold.
    for (const auto& m : marks.marks) points += m.vertices.size();
    const auto geometry =
        tlm::render::markGeometry(marks.marks, 2, [](const std::string&) { return tlm::render::MatInfo{}; });
    tlm::fuzz::check(geometry.vertices.size() <= std::min<size_t>(points, tlm::render::kMarkMaxVertices));
    tlm::fuzz::check(geometry.indices.size() <= tlm::render::kMarkMaxIndices);
    // Every index must name a vertex that exists in the built geometry.
    for (const uint32_t i : geometry.indices) tlm::fuzz::check(i < geometry.vertices.size());
    marks.markDrawn(100);
    return 0;
}
