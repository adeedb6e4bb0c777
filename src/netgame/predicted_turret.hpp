#pragma once

// A network client's own turret fire, predicted from its commands so that its shots show at
// once; the server's shot events for predicted shots are absorbed later.

#include <deque>

namespace tlm::netgame {

class PredictedTurret {
public:
    // Back to no turret and no shots.
    void clear();
    // Runs one command on the turret; the shots it fires (0 to 4).
    int command(int turretNumber, int time, bool fire, int intervalMs);
    // A shot was predicted and the last command came less than three fire intervals after it.
    bool firing() const;

    int turret = -1;  // entity number
    bool hasCommand = false;
    bool wasFiring = false;
    int lastCommandTime = 0;
    int fireInterval = 50;  // ms, as the last command gave it
    int nextFireTime = -1;  // -1 when none is due
    int lastFireTime = -1;  // -1 before the first shot
    std::deque<int> predictedShots;  // times not yet matched by a server event, oldest first
};

}  // namespace tlm::netgame
