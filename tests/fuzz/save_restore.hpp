#pragma once

// The harness of the fuzz targets that restore a world state stream: the input behind the
// body's magic and version 17, restored into a world built for the map. A failed restore
// throws a "savegame: " error or one of the messages the restore passes on from the
// script files, the animation trees, the weapon files and the vehicles; any other ends the
// run.

#include "fuzz.hpp"

#include "game/save/save_file.hpp"
#include "game/save/world_restore.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

namespace tlm::fuzz {

inline bool expectedRestoreError(std::string_view message) {
    for (std::string_view prefix : {"savegame: ", "script not found: ", "unknown animtree ", "Couldn't find weapon ["})
        if (message.substr(0, prefix.size()) == prefix) return true;
    const std::string_view vehicle = " is not a script_vehicle";
    return message.substr(0, 7) == "entity " && message.size() > vehicle.size() &&
           message.substr(message.size() - vehicle.size()) == vehicle;
}

inline void restoreStream(game::World& world, const uint8_t* data, size_t size) {
    game::LoadedSave save;
    const std::string_view magic = "TALMSAVE";
    save.body.assign(magic.begin(), magic.end());
    for (int i = 0; i < 4; ++i) save.body.push_back(static_cast<uint8_t>(game::kSaveBodyVersion >> (8 * i)));
    save.body.insert(save.body.end(), data, data + size);
    try {
        game::restoreSave(world, save);
    } catch (const std::exception& e) {
        check(expectedRestoreError(e.what()));
    }
}

}  // namespace tlm::fuzz
