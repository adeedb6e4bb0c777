/*
 * Predicts a turret's shots from successive user commands. It follows a single turret and starts
 * over when the number changes. Shots are spaced by the fire interval rounded up to 50 ms steps,
 * and one command fires at most four. Times of recent shots are kept for a second, and firing()
 * stays true for three intervals after the last shot.
 */
#include "netgame/predicted_turret.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tlm::netgame {

namespace {

constexpr int kShotStepMs = 50;
constexpr int kMaxShotsPerCommand = 4;
constexpr int kShotMemoryMs = 1000;

// `step` after `time`; a time beyond the clock's range is never due.
int dueAfter(int time, int64_t step) {
    // The sum is taken in 64 bits and clamped to the int maximum, so a huge interval never
    // overflows into a past time.
    return static_cast<int>(std::min<int64_t>(time + step, std::numeric_limits<int>::max()));
}

}  // namespace

void PredictedTurret::clear() { *this = PredictedTurret{}; }

int PredictedTurret::command(int turretNumber, int time, bool fire, int intervalMs) {
    if (turretNumber != turret) {
        clear();
        turret = turretNumber;
    }
    // A command no newer than the last is ignored and fires nothing.
    if (hasCommand && lastCommandTime >= time) return 0;
    hasCommand = true;
    lastCommandTime = time;
    fireInterval = intervalMs;
    int shots = 0;
    if (fire) {
        // At the start of a burst the next shot is due at once, unless a shot from the last burst
        // is still pending.
        if (!wasFiring && (nextFireTime == -1 || time >= nextFireTime)) nextFireTime = time;
        if (time >= nextFireTime) {
            // The interval comes from the weapon file: the sums are taken in 64 bits.
            const int64_t step =
                intervalMs < 2 ? kShotStepMs : (int64_t{intervalMs} - 1) / kShotStepMs * kShotStepMs + kShotStepMs;
            while (shots < kMaxShotsPerCommand && time >= nextFireTime) {
                lastFireTime = time;
                predictedShots.push_back(time);
                nextFireTime = dueAfter(nextFireTime, step);
                ++shots;
            }
            // A backlog beyond four shots is dropped rather than fired in later commands.
            if (time >= nextFireTime) nextFireTime = dueAfter(time, step);
        }
    }
    wasFiring = fire;
    const int64_t forgetBefore = int64_t{time} - kShotMemoryMs;
    while (!predictedShots.empty() && predictedShots.front() < forgetBefore) predictedShots.pop_front();
    return shots;
}

bool PredictedTurret::firing() const {
    // Still firing until three intervals past the last shot.
    return lastFireTime != -1 && lastCommandTime < int64_t{lastFireTime} + 3 * int64_t{fireInterval};
}

}  // namespace tlm::netgame
