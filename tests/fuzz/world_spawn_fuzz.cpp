// A map's entity string spawned into a world over a fixed small game folder.
#include "fuzz.hpp"

#include "game/world/world.hpp"
#include "support/game_folder.hpp"

#include <exception>

namespace {

// The folder is filled once: the comma expression adds a key-type file (origin and angles as
// vectors, speed as a float, count and spawnflags as ints) and an anim tree, then yields true to
// initialise the static.
tlm::test::GameFolder& folder() {
    static tlm::test::GameFolder f;
    static const bool typed =
        (f.add("radiant/keys.txt", "vector origin\nvector angles\nfloat speed\nint count\nint spawnflags\n"),
         f.add("animtrees/generic_human.atr", "root\n{\n    stand_idle\n}\n"), true);
    (void)typed;
    return f;
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    using tlm::test::entityText;
    return {
        {"classes", entityText({{{"classname", "worldspawn"}, {"northyaw", "90"}},
                                {{"classname", "script_struct"}, {"targetname", "s"}, {"origin", "1 2 3"}},
                                {{"classname", "node_pathnode"}, {"angles", "0 -30 0"}, {"spawnflags", "1"}},
                                {{"classname", "info_grenade_hint"}, {"origin", "4 5 6"}},
                                {{"classname", "info_vehicle_node"}, {"speed", "7"}},
                                {{"classname", "actor_axis"}, {"count", "2"}},
                                {{"classname", "info_player_start"}, {"origin", "0 0 8"}},
                                {{"classname", "trigger_hurt"}, {"dmg", "1e30"}, {"spawnflags", "1"}},
                                {{"classname", "mp_dm_spawn"}},
                                {{"classname", "weapon_x"}}})},
        {"odd values", entityText({{{"classname", "node_cover_left"}, {"angles", "0 inf 0"}},
                                   {{"classname", "trigger_hurt"}, {"dmg", "nan"}, {"spawnflags", "-1e40"}},
                                   {{"origin", "1 2"}}})},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tlm::test::GameFolder& f = folder();
    // Each input becomes the entity string of map "fuzz", written into the shared folder before
    // the world is built.
    f.addMap("fuzz", tlm::test::entityMap(tlm::fuzz::input(data, size)));
    try {
        // The parity of the input size picks the constructor's bool argument, so both values are
        // reached without spending an input byte.
        tlm::game::World world(f.vfs(), "fuzz", size % 2 == 1, nullptr);
        world.spawnMapEntities();
    } catch (const std::exception&) {
    }
    return 0;
}
