#pragma once

// The single-player level of the demo game, sp_demo, in its own pack: a walled compound of
// two rooms and a yard with a door, a road with a truck on its node chain, a machine gun over
// the yard, path nodes with cover, a turret node and a friendly chain, soldiers of both teams
// (the axis advance across the yard, both sides get reinforcements), save points and
// objectives, and the files they read (trees, anim scripts, animations, models of boxes on
// bones, weapons, a vehicle info file, a shell shock and sound aliases). Same bytes on every
// run.

#include "support/zip_writer.hpp"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace tlm::fs {
class Vfs;
}
namespace tlm::game {
class World;
}

namespace tlm::test {

inline constexpr const char* kSpDemoMap = "sp_demo";
inline constexpr const char* kSpDemoPack = "zk_02.zkd";

// Where the scripted player walks: to the door, then to the first save point.
inline constexpr std::array<float, 3> kSpDemoStart{-320.0f, -480.0f, 0.0f};
inline constexpr std::array<float, 3> kSpDemoDoorSpot{-320.0f, -190.0f, 0.0f};
inline constexpr std::array<float, 3> kSpDemoSavePoint{-320.0f, 40.0f, 0.0f};

// The scripted player, called before each frame: walks at 160 units a second to the door,
// presses use until the door rises, then walks to the first save point and stands there.
void spDemoInput(game::World& world);

// The demo game written into a temporary folder and mounted, once per process.
const fs::Vfs& spDemoFiles();

// A world over sp_demo made as the client makes one, with developer_script on, not started;
// its print lines go to `lines` when given (which must outlive the world).
std::unique_ptr<game::World> spDemoWorld(std::vector<std::string>* lines = nullptr);

// The pack's members in name order.
std::vector<ZipMember> spDemoPackMembers();

}  // namespace tlm::test
