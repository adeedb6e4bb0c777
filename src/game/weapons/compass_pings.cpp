/*
 * Returns the enemy pings whose until is set and whose fade has not run out.
 */
#include "game/weapons/weapons_state.hpp"

namespace tlm::game {

std::vector<CompassPings::Ping> CompassPings::activeEnemyPings(int64_t now, float fadeSeconds) const {
    const double fadeMs = static_cast<double>(fadeSeconds) * 1000.0;
    std::vector<Ping> out;
    for (const auto& [number, ping] : pings) {
        if (!ping.enemy || ping.until == 0) continue;
        const double t = static_cast<double>(ping.until);
        // With until 1000 and a 0.5 s fade, a ping is kept at now 1500 and dropped at 1501.
        if (fadeMs + t < static_cast<double>(now)) continue;
        if (now > ping.until && (static_cast<double>(now) - t) / fadeMs > 1.0) continue;
        out.push_back(ping);
    }
    return out;
}

}  // namespace tlm::game
