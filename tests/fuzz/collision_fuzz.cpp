// A map's collision lumps: the collision model build, then traces through it.
#include "fuzz.hpp"

#include "assets/d3dbsp.hpp"
#include "game/collision/collision_data.hpp"
#include "support/map_builder.hpp"

#include <stdexcept>
#include <vector>

// Two seeds come from the map builder: rooms with stairs and a ramp, and terrain with a box. The
// second also holds one inline model, a box and a terrain patch made between beginModel and
// endModel.
tlm::fuzz::Seeds tlm::fuzz::seeds() {
    tlm::test::MapBuilder rooms;
    rooms.room({0, 0, 0}, {256, 256, 128}, 16);
    rooms.stairs({32, 128, 0}, 4, 16, 8, 64);
    rooms.ramp({160, 32, 0}, {224, 96, 48});
    tlm::test::MapBuilder land;
    land.partitionSize(3).terrain({0, 0, 0}, 3, 2, 32, {0, 4, 8, 2, 0, 16, 8, 2, 0, 0, 4, 4});
    land.box({10, 10, 10}, {20, 20, 40});
    land.beginModel();
    land.box({0, 0, 100}, {16, 16, 116});
    land.terrain({0, 0, 120}, 1, 1, 16, {0, 1, 2, 3});
    land.endModel();
    return {{"rooms", rooms.build()}, {"land", land.build()}};
}

using tlm::game::Vec3;

// The fraction must lie in 0..1; the negated comparison also fails for NaN, so a NaN fraction
// traps too.
static void check(const tlm::game::TraceResult& r) {
    if (!(r.fraction >= 0.0f && r.fraction <= 1.0f)) __builtin_trap();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        // A runtime_error from the D3dBsp parse or the collision build ends the input quietly; any
        // other exception or trap is a finding.
        tlm::assets::D3dBsp bsp(tlm::fuzz::input(data, size));
        tlm::game::CollisionWorld world(bsp);
        const auto& bounds = world.data()->models;
        // Traces span model 0's bounds when the world has models, and a 600-unit cube around the
        // origin otherwise. For example, mins -10 and maxs 30 on an axis put mid at 10.
        Vec3 lo{-300, -300, -300}, hi{300, 300, 300};
        if (!bounds.empty()) {
            lo = bounds[0].mins;
            hi = bounds[0].maxs;
        }
        const Vec3 mid{(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
        const Vec3 none{0, 0, 0}, boxMins{-15, -15, -35}, boxMaxs{15, 15, 35};
        // These trace a point ray across the bounds, a 30 x 30 x 70 box backwards, a 32-unit box
        // along x through the middle, a drop from the middle to the low corner's height, and a
        // zero-length box trace at the middle.
        check(world.traceWorld(lo, hi, none, none, ~0u));
        check(world.traceWorld(hi, lo, boxMins, boxMaxs, ~0u));
        check(world.traceWorld({lo[0], mid[1], mid[2]}, {hi[0], mid[1], mid[2]}, {-16, -16, -16}, {16, 16, 16}, ~0u));
        check(world.traceWorld(mid, {mid[0], mid[1], lo[2]}, boxMins, boxMaxs, ~0u));
        check(world.traceWorld(mid, mid, boxMins, boxMaxs, ~0u));
        // Every inline model placed as a turned clip, and a box clip in the middle.
        std::vector<tlm::game::EntityClip> clips;
        // At most inline models 1 to 7 are placed, each at the middle, with pitch growing 10
        // degrees per model.
        for (size_t m = 1; m < bounds.size() && m < 8; ++m) {
            tlm::game::EntityClip c;
            c.entity = int32_t(m);
            c.model = int32_t(m);
            c.origin = mid;
            c.angles = {10.0f * float(m), 45.0f, 5.0f};
            c.contents = ~0u;
            clips.push_back(c);
        }
        tlm::game::EntityClip box;
        box.entity = 0;
        box.origin = mid;
        box.mins = {-15, -15, 0};
        box.maxs = {15, 15, 70};
        box.contents = 0x4000;
        clips.push_back(box);
        world.setEntityClips(clips);
        // The same kinds of traces run again through trace, which also meets the entity clips, and
        // are checked the same way; the sightBlocked results are not checked.
        check(world.trace(lo, hi, none, none, ~0u, -1, false, false));
        check(world.trace(hi, lo, boxMins, boxMaxs, ~0u, 3, false, false));
        check(world.trace(mid, mid, boxMins, boxMaxs, ~0u, -1, false, false));
        world.sightBlocked(lo, hi, none, none, ~0u, -1, -1);
        world.sightBlocked(hi, lo, boxMins, boxMaxs, ~0u, 1, -1);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
