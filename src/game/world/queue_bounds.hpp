#pragma once

// The bounds of the queues that a world fills for its owner: a local client, the networked
// game or the host. An owner that takes them keeps them short; for one that does not, the
// end of every frame drops the oldest entries beyond each queue's bound.

namespace tlm::game {

class World;

// Cuts every queue of the world down to its bound, keeping the newest entries.
void boundQueues(World& world);

}  // namespace tlm::game
