// Bytes into the readers of the world sections of a state stream, over a fresh world with a
// player and two path nodes, and into the reader of an engine text. A failed read throws
// one of the stream's own errors; an engine text that is refused leaves the engine as it was.
#include "fuzz.hpp"

#include "game/save/state_stream.hpp"
#include "game/save/world_collections.hpp"
#include "game/save/world_values.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"

#include <cstdlib>
#include <exception>
#include <string>

namespace {

// Built once: the immediately run lambda fills the static folder on the first call only, with a
// map holding a player start and two path nodes 64 units apart at height 16.
tlm::test::GameFolder& sectionsFolder() {
    static tlm::test::GameFolder f;
    static const bool filled = [] {
        f.addMap("sections", tlm::test::MapBuilder()
                                 .entities(tlm::test::entityText({{{"classname", "info_player_start"}, {"origin", "0 0 0"}},
                                                                  {{"classname", "node_pathnode"}, {"origin", "0 0 16"}},
                                                                  {{"classname", "node_pathnode"}, {"origin", "64 0 16"}}}))
                                 .build());
        return true;
    }();
    (void)filled;
    return f;
}

// Each call gives a fresh world over the same map, with printing silenced and the map's entities
// spawned, so reads never see state left by an earlier input.
std::unique_ptr<tlm::game::World> sectionsWorld() {
    auto world = std::make_unique<tlm::game::World>(sectionsFolder().vfs(), "sections", false, nullptr);
    world->hooks.print = [](const std::string&) {};
    world->spawnMapEntities();
    return world;
}

// The table is built in a fixed order: function references, then every state root, then the script
// machine's state. The seed writer and the fuzz reader both build it this way over a world of the
// same map.
tlm::script::ObjectTable tableOf(tlm::game::World& world) {
    tlm::script::ObjectTable table;
    tlm::game::installFunctionRefs(world, table);
    for (const tlm::script::Value& root : tlm::game::stateRoots(world)) table.collect(root);
    world.vm.collectState(table);
    return table;
}

// Mode byte 0: an engine text; else the body version byte, then the sections.
std::string realSections() {
    auto world = sectionsWorld();
    // Values are set in most parts of the world so the written sections carry non-empty data:
    // time, effects and looped effects, menus, an objective, inventory, a cvar, a mover channel, a
    // link tag and the player link.
    world->levelTime = 4000;
    world->effects.fxNames = {"fx/smoke"};
    world->effects.loopedFx = {tlm::game::LoopedFx{0, 0.5f, {1, 2, 3}, 4500}};
    world->ui.precachedMenus = {"objectives"};
    world->campaign.objectives[0].text = "Hold";
    world->inventory(*world->player).owned = {"mp40"};
    world->cvars["g_gameskill"] = "1";
    world->motion.movers[1].originChannel.active = true;
    world->motion.links[2].tag = "tag_origin";
    world->motion.playerLink = tlm::game::PlayerLink{2, "tag_player", 0.5f, false, true, {}};
    const tlm::script::ObjectTable table = tableOf(*world);
    tlm::script::StateWriter w;
    tlm::game::writeWorldValues(*world, w);
    tlm::game::writeWorldCollections(*world, w, table);
    return std::string(w.bytes.begin(), w.bytes.end());
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    tlm::script::MersenneTwister mt(12345);
    // The same written sections go out behind two different version bytes, 0x11 (17) and 0x05, so
    // the reader's older-version paths get a seed too.
    return {{"sections v17", std::string("\x11", 1) + realSections()},
            {"sections v5", std::string("\x05", 1) + realSections()},
            {"engine", std::string(1, '\0') + tlm::game::engineText(mt)}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty input has no mode byte to look at.
    if (size == 0) return 0;
    const std::string_view in = tlm::fuzz::input(data, size);
    if (in[0] == 0) {
        // With a fixed seed, the engine text is taken before the read; if the read refuses the
        // input but the engine text has still changed, the run aborts.
        tlm::script::MersenneTwister mt(7);
        const std::string before = tlm::game::engineText(mt);
        if (!tlm::game::readEngineText(mt, in.substr(1)) && tlm::game::engineText(mt) != before) std::abort();
        return 0;
    }
    auto world = sectionsWorld();
    const tlm::script::ObjectTable table = tableOf(*world);
    // The reader gets the bytes after the mode byte and takes the mode byte as the body version.
    tlm::script::StateReader r(data + 1, size - 1, static_cast<uint8_t>(in[0]));
    tlm::game::StateNumbers numbers;
    try {
        // Values are read before collections, the same order the seed writer used, and both share
        // one numbers record.
        tlm::game::readWorldValues(*world, r, numbers);
        tlm::game::readWorldCollections(*world, r, table, numbers);
    } catch (const std::exception& e) {
        // Only errors whose message begins with "savegame: " are allowed; rfind with position 0 is
        // a prefix test. Any other exception aborts.
        if (std::string(e.what()).rfind("savegame: ", 0) != 0) std::abort();
    }
    return 0;
}
