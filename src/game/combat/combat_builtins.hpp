#pragma once

// The combat built-ins: tags, eyes, sight and traces, aim and stances, player and world
// switches, damage, magic bullets, dropped weapons and earthquakes.

#include "game/math.hpp"

#include <cstdint>
#include <string>

namespace tlm::game {

class World;

// Registers the family; the world's constructor calls it after the animation built-ins.
void registerCombatBuiltins(World& world);

// Adds an earthquake at the source, starting now, and queues it for the owner.
void addEarthquake(World& world, const Vec3& source, float scale, int32_t durationMs, float radius);

// What one sight trace reports to the log that "TLM_SIGHTTRACE_LOG" asks for.
struct SightTraceReport {
    int64_t levelTime = 0;
    int32_t self = -1;  // entity number of the caller; -1 for none
    Vec3 start{};
    Vec3 end{};
    bool characters = false;
    int32_t skipped = -1;  // entity number; -1 for none
    bool blocked = false;
    float fraction = 1.0f;
    int32_t hitEntity = -1;
    bool result = false;
};

// The log line of a sight trace, newline included.
std::string sightTraceLogLine(const SightTraceReport& report);

}  // namespace tlm::game
