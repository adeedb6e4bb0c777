// A map's collision lumps: the collision model build.
#include "fuzz.hpp"

#include "assets/d3dbsp.hpp"
#include "game/collision/collision_world.hpp"
#include "support/map_builder.hpp"

#include <stdexcept>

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        tlm::assets::D3dBsp bsp(tlm::fuzz::input(data, size));
        tlm::game::CollisionWorld world(bsp);
        world.brushCount();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
