/*
 * Writes a game folder into a temporary directory and mounts it at the root of a virtual file
 * system, so files added or removed later show through vfs(). Entity maps are built by turning key
 * and value pairs into entity text and wrapping that in a map file with no brushes.
 */
#include "support/game_folder.hpp"

#include "support/map_builder.hpp"

#include <filesystem>

namespace tlm::test {

const char* const kStructScript =
    "initstructs()\n"
    "{\n"
    "    level.struct = [];\n"
    "}\n"
    "\n"
    "createstruct()\n"
    "{\n"
    "    s = spawnstruct();\n"
    "    level.struct[level.struct.size] = s;\n"
    "    return s;\n"
    "}\n";

std::string entityText(const std::vector<MapEntity>& entities) {
    std::string text;
    for (const MapEntity& entity : entities) {
        text += "{\n";
        // Keys and values go between quotes exactly as given, with no escaping.
        for (const auto& [key, value] : entity) text += "\"" + key + "\" \"" + value + "\"\n";
        text += "}\n";
    }
    return text;
}

std::string entityMap(std::string_view entityString) {
    return MapBuilder().entities(entityString).build();
}

GameFolder::GameFolder() {
    add("codescripts/struct.gsc", kStructScript);
    vfs_.mountDirectory(dir_.path(), "");
}

GameFolder& GameFolder::add(std::string_view name, std::string_view bytes) {
    writeFile(dir_ / name, bytes);
    return *this;
}

GameFolder& GameFolder::remove(std::string_view name) {
    // The non-throwing result is ignored, and removing a file that is absent returns false without
    // an error.
    std::filesystem::remove(dir_ / name);
    return *this;
}

GameFolder& GameFolder::addMap(std::string_view name, std::string_view bsp, bool multiplayer) {
    // e.g. addMap("town", bsp, true) writes maps/mp/town.d3dbsp, and with false maps/town.d3dbsp.
    return add((multiplayer ? "maps/mp/" : "maps/") + std::string(name) + ".d3dbsp", bsp);
}

GameFolder& GameFolder::addEntityMap(std::string_view name, const std::vector<MapEntity>& entities,
                                     bool multiplayer) {
    return addMap(name, entityMap(entityText(entities)), multiplayer);
}

GameFolder& GameFolder::addLevelScript(std::string_view name, std::string_view text) {
    return add("maps/" + std::string(name) + ".gsc", text);
}

}  // namespace tlm::test
