/*
 * Records into the world's fire monitor, only while it is enabled: shots of actors, counted per
 * number (the owner's when given, else the shooter's), and each sampled level time.
 */
#include "game/ai/fire_monitor.hpp"

#include "game/world/world.hpp"

namespace tlm::game {

void noteAiShot(World& world, const Entity& shooter, const Entity* owner) {
    FireMonitor& monitor = world.ai.fireMonitor;
    if (!monitor.enabled) return;
    if (shooter.isActor) ++monitor.shotsByShooter[owner ? owner->number : shooter.number];
}

void sampleFireMonitor(World& world) {
    FireMonitor& monitor = world.ai.fireMonitor;
    if (!monitor.enabled) return;
    monitor.sampleTimes.push_back(world.levelTime);
}

}  // namespace tlm::game
