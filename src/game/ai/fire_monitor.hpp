#pragma once

// The fire monitor: counts actors' shots and samples actors each frame while enabled, which
// it never is.

namespace tlm::game {

class World;
struct Entity;

void noteAiShot(World& world, const Entity& shooter, const Entity* owner);
void sampleFireMonitor(World& world);

}  // namespace tlm::game
