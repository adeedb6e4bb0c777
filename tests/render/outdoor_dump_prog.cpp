// Builds an outdoor map over a floor twice with the process's environment, moving the dump
// file named by the argument aside after the first pass.

#include "assets/d3dbsp.hpp"
#include "game/collision/collision_world.hpp"
#include "game/fx/outdoor_map.hpp"
#include "render/draw_list_weather.hpp"
#include "support/map_builder.hpp"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: outdoor_dump_prog dump-path\n");
        return 2;
    }
    const std::string bytes =
        tlm::test::MapBuilder().box({-100.0f, -100.0f, -16.0f}, {100.0f, 100.0f, 0.0f}).writer().build();
    const tlm::assets::D3dBsp bsp(bytes);
    const tlm::game::CollisionWorld world(bsp);
    tlm::game::OutdoorMap map;
    map.setBounds({-200.0f, -200.0f, -16.0f}, {200.0f, 200.0f, 100.0f});
    if (!tlm::render::prepareOutdoorMap(map, world, true))
        return 1;
    std::filesystem::rename(argv[1], std::string(argv[1]) + ".first");
    if (tlm::render::prepareOutdoorMap(map, world, true))
        return 1;
    return 0;
}
