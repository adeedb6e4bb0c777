#pragma once

// A damped spring that swings a compass needle to a new heading instead of snapping.

#include <cstdint>

namespace tlm::game {

struct CompassSpring {
    int32_t lastTime = 0;  // ms
    float angle = 0.0f;    // degrees, the displayed value
    float velocity = 0.0f; // degrees per second

    // Steps the spring toward `goal` (degrees) up to `now` (ms) and returns the angle to
    // show. A gap of 501 ms or more, or a clock that went back, snaps to the goal.
    float update(int32_t now, float goal);
};

// The angle as a multiple of 360/65536 degrees in 0..360; a value that is not finite gives 0.
float quantizeHeading(double degrees);

}  // namespace tlm::game
