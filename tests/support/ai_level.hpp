#pragma once

// A level for soldier AI tests: a walled room with path nodes and their path lump, actor
// spawners, the "generic_human" tree, and "aitype/" and "animscripts/" stubs that print what
// runs ("aitype <name>", "anim <name> start", "anim <name> killed").

#include "support/game_folder.hpp"
#include "support/map_builder.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::test {

struct PathLinkSpec {
    uint16_t target = 0;
    float cost = 0.0f;
};

// A path lump: the version, each node's link list, then the coded visibility bytes.
std::string pathLump(const std::vector<std::vector<PathLinkSpec>>& nodes, std::string_view visibility,
                     uint32_t version = 8);

// The visibility table (n × (n − 1) bits for n nodes, rounded up to bytes) run-length coded
// as the lump stores it.
std::string codedVisibility(std::string_view table);

struct AiNode {
    std::string classname = "node_pathnode";
    MapVec origin{};
    std::vector<PathLinkSpec> links;
    std::vector<std::pair<std::string, std::string>> keys;  // more map keys
};

// The room: a floor at height 0 inside walls from -512 to 512 in x and y, 256 high.
MapBuilder aiRoom();

// The map keys of an actor spawner; `real` sets spawn flag 0x1.
MapEntity actorSpawner(std::string_view classname, MapVec origin, bool real,
                       std::vector<std::pair<std::string, std::string>> keys = {});

// Path node entities in node order, and the room with their lump, in which every pair of
// nodes sees each other.
std::vector<MapEntity> nodeEntities(const std::vector<AiNode>& nodes);
MapBuilder aiRoomWithNodes(const std::vector<AiNode>& nodes);

// The tree, "animscripts/init.gsc", a silent "animscripts/stop.gsc", a stub type script for
// each type and a stub anim script for each name: a stub starts, prints, and runs until
// "killanimscript". "animscripts/<name>" for a name given in `quick` prints and ends at once.
void addAiFiles(GameFolder& folder, const std::vector<std::string>& types, const std::vector<std::string>& scripts,
                const std::vector<std::string>& quick = {});

}  // namespace tlm::test
