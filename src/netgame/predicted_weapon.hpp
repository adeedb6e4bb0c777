#pragma once

// A network client's own weapon, run for every command it sends and reconciled with the
// server's snapshots; the ammunition shown as the server's count less the client's
// unacknowledged use; and the choice of the weapon the client shows and asks for.

#include "game/weapons/player_weapon.hpp"
#include "netgame/records.hpp"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tlm::game {
class World;
struct PlayerState;
}  // namespace tlm::game

namespace tlm::netgame {

// Records and pending ammunition changes kept at most.
constexpr size_t kPredictedRecords = 256;

class PredictedAmmo {
public:
    struct Counters {
        std::map<std::string, int32_t> clip;   // by clip name
        std::map<std::string, int32_t> stock;  // by ammunition name
    };

    // Adds the command's changes of every count present before and after it.
    void record(int time, const Counters& before, const Counters& after);
    // The counts become the confirmed ones; the changes not yet acknowledged are applied to
    // them, no count going below 0.
    void adjust(int acknowledged, Counters& counts);
    void clear();
    void clearPending();

    Counters confirmed;
    std::map<int, Counters> pending;  // by command time: after minus before
};

class PredictedWeapon {
public:
    struct Record {
        game::PlayerWeapon weapon;  // as predicted right after the command
        game::PlayerWeapon::Input input;
        int shots = 0;
    };
    using Counts = std::map<std::string, int32_t>;

    // Runs one command through the client's weapon; (new shots to show, the time).
    std::pair<int, int> command(int time, const game::PlayerWeapon::Input& input, game::PlayerWeapon& weapon,
                                const Counts& clip, const Counts& stock);
    // No command ran up to the time; (new shots to show, shown baseline).
    std::pair<int, int> idle(int time);
    std::pair<int, int> takeFires();
    // Shots of the records the server has not acknowledged.
    int pendingShots() const;
    // Reconciles with a snapshot; true when the weapon was corrected and commands replayed.
    bool snapshot(const PsFields& fields, const std::string& weaponName, game::PlayerWeapon& weapon, Counts& clip,
                  Counts& stock);
    void clear();

    PredictedAmmo ammo;
    std::map<int, Record> records;  // by command time
    int lastCommandTime = 0;
    int acknowledgedTime = 0;
    bool started = false;
    int lastEventSequence = 0;
    int confirmedShots = 0;
    int lastConfirmedClip = -1;
    std::string lastWeaponName;
    int reportedShots = 0;
    int holdingSince = 0;
    int lastCommandShots = 0;
    int corrections = 0;

private:
    std::pair<int, int> account();
};

class NetWeaponSelection {
public:
    // "a <number>": the weapon of that number becomes the current one.
    bool serverCommand(const std::vector<std::string>& words, const std::map<int, std::string>& configstrings,
                       std::string& current);
    // Switches to the wanted weapon after a new gamestate or a respawn, or when the current
    // weapon is not owned; true when `current` changed.
    bool snapshot(int movementType, int gamestateCount, const std::string& wanted, const std::set<std::string>& owned,
                  std::string& current);

    int lastGamestateCount = 0;
    int lastMovementType = 0;
    bool switchPending = false;
};

}  // namespace tlm::netgame
