#include "netgame/predicted_turret.hpp"

namespace tlm::netgame {

namespace {

constexpr int kShotStepMs = 50;
constexpr int kMaxShotsPerCommand = 4;
constexpr int kShotMemoryMs = 1000;

}  // namespace

void PredictedTurret::clear() { *this = PredictedTurret{}; }

int PredictedTurret::command(int turretNumber, int time, bool fire, int intervalMs) {
    if (turretNumber != turret) {
        clear();
        turret = turretNumber;
    }
    if (hasCommand && lastCommandTime >= time) return 0;
    hasCommand = true;
    lastCommandTime = time;
    fireInterval = intervalMs;
    int shots = 0;
    if (fire) {
        if (!wasFiring && (nextFireTime == -1 || time >= nextFireTime)) nextFireTime = time;
        if (time >= nextFireTime) {
            const int step = intervalMs < 2 ? kShotStepMs : (intervalMs - 1) / kShotStepMs * kShotStepMs + kShotStepMs;
            while (shots < kMaxShotsPerCommand && time >= nextFireTime) {
                lastFireTime = time;
                predictedShots.push_back(time);
                nextFireTime += step;
                ++shots;
            }
            if (time >= nextFireTime) nextFireTime = time + step;
        }
    }
    wasFiring = fire;
    while (!predictedShots.empty() && predictedShots.front() < time - kShotMemoryMs) predictedShots.pop_front();
    return shots;
}

bool PredictedTurret::firing() const {
    return lastFireTime != -1 && lastCommandTime < lastFireTime + 3 * fireInterval;
}

}  // namespace tlm::netgame
