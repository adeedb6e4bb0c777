// Bytes into the save file reader and the header readers that save lists use, and each
// parsed body into the reader of its state stream. Every fault is one of the reader's texts.
#include "fuzz.hpp"

#include "game/save/save_file.hpp"
#include "game/save/save_header.hpp"
#include "game/world/world.hpp"
#include "support/game_folder.hpp"
#include "support/map_builder.hpp"

#include <cstdlib>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace {

// A save of a started level with a player.
std::vector<uint8_t> realSave() {
    // Builds a one-box map with a player start and a level script that sets a level field, starts
    // the world and writes a real save, so the seeds hold a valid body and header.
    tlm::test::GameFolder folder;
    folder.addMap("fuzz", tlm::test::MapBuilder()
                              .box({-256, -256, -64}, {256, 256, 0})
                              .entities(tlm::test::entityText({{{"classname", "info_player_start"}, {"origin", "0 0 0"}}}))
                              .build());
    folder.addLevelScript("fuzz", "main()\n{\n    level.x = 1;\n}\n");
    auto world = std::make_unique<tlm::game::World>(folder.vfs(), "fuzz", false, nullptr);
    // Printed text is discarded so that starting the level writes nothing.
    world->hooks.print = [](const std::string&) {};
    world->start();
    tlm::game::SaveRequest request;
    request.name = "autosave/fuzz";
    request.description = "seed";
    request.extraText = "$default";
    request.id = 1;
    return tlm::game::buildSaveFile(*world, request);
}

// These are error texts that parseSaveFile may return; the set is built once, on the first call.
const std::set<std::string>& texts() {
    static const std::set<std::string> known = {
        "G_LoadGame: bad read",
        "G_LoadGame: wrong version",
        "G_LoadGame: savegame is larger than the maximum allowed save file",
        "SaveMemory_DecompressLoad: decompress failed.",
        "not an talmora save",
    };
    return known;
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    const std::vector<uint8_t> save = realSave();
    // The second seed is only the header bytes, which drives the header readers without a body.
    return {{"save", std::string(save.begin(), save.end())},
            {"header", std::string(save.begin(), save.begin() + tlm::ui::kSaveHeaderSize)}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    tlm::ui::SaveInfo info;
    const bool listable = tlm::ui::saveHeaderListable(bytes);
    // A header that is loadable must also be listable.
    if (tlm::ui::saveHeaderLoadable(bytes) && !listable) std::abort();
    // saveHeaderInfo must succeed exactly when the input is at least kSaveHeaderSize bytes long.
    if (tlm::ui::saveHeaderInfo(bytes, info) != (size >= tlm::ui::kSaveHeaderSize)) std::abort();

    tlm::game::LoadedSave loaded;
    // An empty string means success; otherwise it is the error text.
    const std::string error = tlm::game::parseSaveFile(bytes, loaded);
    if (error.empty()) {
        const tlm::script::StateReader reader = tlm::game::saveStateReader(loaded.body);
        // A parsed body must give a state reader that starts exactly 12 bytes into it.
        if (reader.remaining() + 12 != loaded.body.size()) std::abort();
    } else if (!texts().count(error) && error.rfind("talmora save format ", 0) != 0) {
        std::abort();
    }
    return 0;
}
