#pragma once

// The demo game's deathmatch as the dedicated host runs it, with bots and no network
// clients, one 50 ms world frame after another without waiting: the frame, the host's work
// after it, and the next map of the rotation when a match ends. Shared by the soak test and
// the hour-long soak program. Reports every queue the world fills for a local client, the
// network or the host, with its bound, and the process's resident memory.

#include "fs/vfs.hpp"
#include "support/shared_demo_game.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tlm::game {
class World;
}
namespace tlm::net {
class ServerConsole;
}
namespace tlm::netgame {
class Dedicated;
class WorldGame;
}  // namespace tlm::netgame

namespace tlm::test {

struct QueueSize {
    std::string name;
    size_t size = 0;
    size_t bound = 0;
};

class DemoSoak {
public:
    // The demo map loaded with its gametype and `bots` bots (at most 8). With `oneMatch` the
    // score and time limits are off, so one world plays on; otherwise the game's limits end
    // each match and the rotation loads the map again.
    DemoSoak(int bots, bool oneMatch);
    ~DemoSoak();
    DemoSoak(const DemoSoak&) = delete;
    DemoSoak& operator=(const DemoSoak&) = delete;

    void frame();
    int64_t frames() const { return frames_; }
    // Successful map loads, the first one included.
    uint64_t mapLoads() const;
    // Lines the world printed so far, and those of them that tell of a kill.
    size_t printed() const { return printed_; }
    size_t kills() const { return kills_; }
    game::World& world();

    // Every queue of the current world and its host, in a fixed order.
    std::vector<QueueSize> queues() const;

private:
    void quietWorld();

    DemoRunEnv navCache_;
    fs::Vfs vfs_;
    std::unique_ptr<netgame::Dedicated> host_;
    std::unique_ptr<net::ServerConsole> console_;
    std::unique_ptr<netgame::WorldGame> game_;
    int64_t frames_ = 0;
    size_t printed_ = 0;
    size_t kills_ = 0;
    uint64_t quietLoad_ = 0;
};

// The resident memory of this process in bytes; 0 where it cannot be read.
size_t residentBytes();

}  // namespace tlm::test
