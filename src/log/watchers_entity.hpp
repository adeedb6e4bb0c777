#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tlm::log {

// Description of an entity type worth watching ("player", "corpse", "item",
// "general"), or nothing for every other type.
std::optional<std::string> watchedEntityKind(int32_t eType);

// Reports entities that appear, disappear or change kind between snapshots;
// the first report after a reset is a census. Lines are of kind "ent".
struct EntityWatch {
    bool primed = false;
    std::map<int32_t, std::string> previous;

    std::vector<std::string> update(const std::map<int32_t, std::string>& entities);
};

// The local player as seen by one pass of the client's main loop.
struct PlayerSample {
    bool alive = false;
    int32_t stance = 0;  // 0 standing, 1 crouching, 2 prone
    bool onLadder = false;
    bool mantling = false;
    bool onTurret = false;
    std::string weapon;  // empty when none
    bool reloading = false;
};

// Reports changes of the local player and a footstep count every 10 s.
// Lines are of kind "player".
struct PlayerWatch {
    bool primed = false;
    bool alive = false;
    int32_t stance = 0;
    bool onLadder = false;
    bool mantling = false;
    bool onTurret = false;
    std::string weapon;
    bool wasReloading = false;
    std::array<int32_t, 3> footsteps{};  // by stance: standing, crouching, prone
    int64_t windowStartMs = -1;

    // A movement event of the local player; footstep events count per stance.
    void countMoveEvent(int32_t event, int32_t currentStance);

    std::vector<std::string> update(const PlayerSample& sample, int64_t nowMs);

private:
    void remember(const PlayerSample& sample);
};

// "crouch" for 1, "prone" for 2, "stand" for anything else.
const char* stanceName(int32_t stance);

}  // namespace tlm::log
