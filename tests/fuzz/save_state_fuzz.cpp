// A world state stream restored into a fresh world of a small map with a player, two models
// and a level script; the harness puts the body's magic and version 17 in front. A failed
// restore throws a "savegame: " error or one of the messages the restore passes on from the
// script files, the animation trees, the weapon files and the vehicles.
#include "save_restore.hpp"

#include "game/save/save_file.hpp"
#include "game/save/state_stream.hpp"
#include "game/save/world_restore.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace {

tlm::test::GameFolder& stateFolder() {
    static tlm::test::GameFolder f;
    static const bool filled = [] {
        f.add("animtrees/small.atr", "root\n{\n    a\n    b\n}\n");
        f.addMap("state", tlm::test::MapBuilder()
                              .box({-256, -256, -16}, {256, 256, 0})
                              .entities(tlm::test::entityText(
                                  {{{"classname", "info_player_start"}, {"origin", "0 0 0"}},
                                   {{"classname", "script_model"}, {"targetname", "kept"}, {"origin", "32 0 0"}},
                                   {{"classname", "script_model"}, {"targetname", "gone"}, {"origin", "64 0 0"}}}))
                              .build());
        f.addLevelScript("state", R"(#using_animtree("small");
main()
{
    kept = getent("kept", "targetname");
    kept useanimtree(#animtree);
    kept setanim(%a);
    getent("gone", "targetname") delete();
    level.made = spawn("script_origin", (1, 2, 3));
    level.made moveto((1, 2, 300), 10);
    level waittill("never");
}
)");
        return true;
    }();
    (void)filled;
    return f;
}

std::unique_ptr<tlm::game::World> stateWorld() {
    auto world = std::make_unique<tlm::game::World>(stateFolder().vfs(), "state", false, nullptr);
    world->hooks.print = [](const std::string&) {};
    world->prepareStart();
    return world;
}

std::string realStream(int frames) {
    auto world = std::make_unique<tlm::game::World>(stateFolder().vfs(), "state", false, nullptr);
    world->hooks.print = [](const std::string&) {};
    world->start();
    for (int i = 0; i < frames; ++i) world->frame(true);
    tlm::script::StateWriter w;
    tlm::game::saveState(*world, w);
    return std::string(w.bytes.begin(), w.bytes.end());
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() { return {{"started", realStream(0)}, {"ran", realStream(20)}}; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto world = stateWorld();
    tlm::fuzz::restoreStream(*world, data, size);
    return 0;
}
