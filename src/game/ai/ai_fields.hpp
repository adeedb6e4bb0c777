#pragma once

// Small readers of script fields and the numbers the AI shares: team numbers and the
// facing angle step.

#include "game/math.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace tlm::script {
struct Object;
}

namespace tlm::game {

// The field as a vector, else (0, 0, 0).
Vec3 vecField(const script::Object& object, const std::string& name);
// The field as a float when it is an integer or a float, else the fallback.
float floatField(const script::Object& object, const std::string& name, float fallback);
inline float fieldFloat(const script::Object& object, const std::string& name) {
    return floatField(object, name, 0.0f);
}
// The integer value of an integer or float field (floats clamped to the 32-bit range), else 0.
int32_t fieldInt(const script::Object& object, const std::string& name);

// "axis" 1, "allies" 2, "neutral" 3; any other text or a non-string "team" 0.
int32_t aiTeamNumber(const script::Object& object);
// The enemy team by team number.
inline constexpr std::array<int32_t, 4> kAiEnemyTeam = {0, 2, 1, 0};
// Whether `other` is on the enemy team of `self` (two objects without a team count as enemies).
inline bool aiEnemyOf(const script::Object& self, const script::Object& other) {
    return aiTeamNumber(other) == kAiEnemyTeam[static_cast<size_t>(aiTeamNumber(self))];
}

// An angle on the facing step of 1/65536 of a turn, in [0, 360). Defined for every float:
// what does not fit a 32-bit integer (and NaN) gives 0.
float q(float degrees);

// An environment switch that names the actors to log: a negative number logs every actor,
// another number the actor of that entity number (text reads as 0). Read at the first use;
// `reset` makes the next use read it again.
class ActorLogSwitch {
public:
    explicit constexpr ActorLogSwitch(const char* name) : name_(name) {}
    bool on(int32_t number);
    void reset() { value_ = kUnread; }

private:
    static constexpr int32_t kUnread = -2;
    static constexpr int32_t kOff = -3;
    const char* name_;
    int32_t value_ = kUnread;
};

// The yaw in [0, 360) from which a contact with that normal came; 0 for a zero normal.
float actorHitYaw(float x, float y);

}  // namespace tlm::game
