#pragma once

// The demo game folder: a small multiplayer game of our own that the dedicated server can
// run without the real game's packs. zk_00.zkd holds the map mp_demo, the deathmatch
// gametype dm, two weapons, an alias table and the configuration files; zk_01.zkd what the
// client shows (see demo_game_client.hpp); zk_02.zkd the single-player level sp_demo
// (demo_game_sp.hpp); the other packs the folder check wants hold one short text each. The
// bytes are the same on every run.

#include <filesystem>
#include <string>
#include <vector>

namespace tlm::test {

inline constexpr const char* kDemoMap = "mp_demo";
inline constexpr int kDemoSpawnPoints = 8;

class MapBuilder;

// The six walls of a square room from -half to half, `height` high, as room() lays them
// out, with their own materials.
void demoWalls(MapBuilder& map, float half, float height, int floor, int brick, int sky);

// The load screen of mp_demo, a zki image of width x height: the yard seen over its
// south-west corner, traced through the map's own solids, textures and sky.
std::string demoLoadScreen(int width, int height);

// The names of the packs, zk_00.zkd first.
std::vector<std::string> demoPackNames();

struct DemoPack {
    std::string name;   // the file name in the folder
    std::string bytes;  // the whole archive
};

// Every pack with its bytes, in the order of demoPackNames(). With `smallMap`, mp_demo is a
// bare room 256 units square with two spawn points, for tests that make its graph often.
const std::vector<DemoPack>& demoGamePacks(bool smallMap = false);

// Writes every pack into the folder (created when missing), replacing packs of the same
// name. Throws std::runtime_error when a file cannot be written.
void writeDemoGame(const std::filesystem::path& folder);

}  // namespace tlm::test
