#pragma once

// A synthetic multiplayer map of two rooms joined by a doorway, stairs to a platform, a
// ladder block and a ledge, with bots that walk between objectives on its generated
// navigation graph. Shared by the soak test, the soak program and the benchmarks.

#include "game/math.hpp"
#include "support/game_folder.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace tlm::game {
class World;
}

namespace tlm::test {

struct BotSoakFigures {
    int64_t frames = 0;
    int64_t walkMs = 0;
    size_t stalls = 0;
    int32_t watchdogFires = 0;
    int32_t suicides = 0;
    int32_t graphEdits = 0;
    int32_t peakPathSearches = 0;
    double meanPassUs = 0.0;
    double maxPassUs = 0.0;
    std::vector<int32_t> objectivesReached;  // per bot
};

class BotSoak {
public:
    // The map, its navigation graph and `bots` bots standing at their spawn points.
    explicit BotSoak(int bots);
    ~BotSoak();
    BotSoak(const BotSoak&) = delete;
    BotSoak& operator=(const BotSoak&) = delete;

    // One bot pass of the world, then its clock moves on by 50 ms; a bot at its objective
    // is sent on to the next.
    void frame();
    BotSoakFigures figures() const;
    game::World& world() { return *world_; }

    // The places the bots walk between.
    static const std::vector<game::Vec3>& objectives();

private:
    GameFolder folder_;
    std::unique_ptr<game::World> world_;
    std::vector<int32_t> reached_;
    std::vector<size_t> next_;
    int64_t frames_ = 0;
};

}  // namespace tlm::test
