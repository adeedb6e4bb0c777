#pragma once

// A temporary game folder mounted in a virtual file system, for world tests: key type
// files under radiant/, the struct script, maps and level scripts, and any other file.

#include "fs/vfs.hpp"
#include "support/temp_dir.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tlm::test {

// One map entity as (key, value) pairs in map order.
using MapEntity = std::vector<std::pair<std::string, std::string>>;

// The entity string of the entities: blocks of quoted key and value lines.
std::string entityText(const std::vector<MapEntity>& entities);

// A map file with the entity string and no brushes.
std::string entityMap(std::string_view entityString);

// A struct script whose "createstruct" appends one struct to level.struct.
extern const char* const kStructScript;

class GameFolder {
public:
    // The folder is mounted at once and holds the struct script.
    GameFolder();

    // Writes or replaces a file; the file system sees it at once.
    GameFolder& add(std::string_view name, std::string_view bytes);
    GameFolder& remove(std::string_view name);
    // maps/<name>.d3dbsp, or maps/mp/<name>.d3dbsp for a multiplayer map.
    GameFolder& addMap(std::string_view name, std::string_view bsp, bool multiplayer = false);
    // A map holding only the entities.
    GameFolder& addEntityMap(std::string_view name, const std::vector<MapEntity>& entities, bool multiplayer = false);
    // maps/<name>.gsc.
    GameFolder& addLevelScript(std::string_view name, std::string_view text);

    const fs::Vfs& vfs() const { return vfs_; }
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
    fs::Vfs vfs_;
};

}  // namespace tlm::test
