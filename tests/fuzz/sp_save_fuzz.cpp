// A world state stream restored into a fresh world of the single-player demo level; the
// harness puts the body's magic and version 17 in front. Seeded with the streams of the
// level's saves as it is played: the level start and the first save point.
#include "save_restore.hpp"

#include "game/save/save_file.hpp"
#include "game/save/world_restore.hpp"
#include "game/world/world.hpp"
#include "support/demo_game_sp.hpp"

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace {

// The state stream of each save the played level finishes in its first 20 s.
tlm::fuzz::Seeds playedStreams() {
    tlm::fuzz::Seeds out;
    auto world = tlm::test::spDemoWorld();
    world->prepareStart();
    world->runLevelMain();
    for (int frame = 0; frame < 20 * 20; ++frame) {
        tlm::test::spDemoInput(*world);
        world->frame(true);
        for (const tlm::game::SaveFile& file : world->saves.finishedSaves) {
            tlm::game::LoadedSave save;
            if (!tlm::game::parseSaveFile(file.bytes, save).empty() || save.body.size() < 12) std::abort();
            out.push_back({file.name, std::string(save.body.begin() + 12, save.body.end())});
        }
        world->saves.finishedSaves.clear();
    }
    return out;
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() { return playedStreams(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto world = tlm::test::spDemoWorld();
    world->prepareStart();
    tlm::fuzz::restoreStream(*world, data, size);
    return 0;
}
