#pragma once

// A network client's view of the server: received snapshots applied to the client's own world
// of the same map, which mirrors the server's players, models, HUD and events.

#include "game/killcam/killcam_replay.hpp"
#include "game/mp/remote_mirror.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tlm::net {
struct ClientSnapshot;
}

namespace tlm::game {
struct Entity;
}

namespace tlm::netgame {

class PredictedAmmo;
class PredictedTurret;

// The mirror's live map entities by wire hint (their map entity index): entity numbers.
std::unordered_map<int32_t, int32_t> mirrorEntitiesByHint(const game::World& world);
// The first of them with the hint, or null: one look-up without building the map.
game::Entity* mirrorEntityByHint(const game::World& world, int32_t hint);

// Body model and attached model names of a client record (names from the model configstrings).
void clientModels(const std::vector<uint8_t>& clientRecord, const std::map<int, std::string>& configstrings,
                  std::string& body, std::vector<std::string>& attachments);

class RemoteView {
public:
    using Snapshot = net::ClientSnapshot;
    using Configstrings = std::map<int, std::string>;

    // Snapshot application (once per message number).
    void apply(game::World& world, const Snapshot& newest, const Configstrings& configstrings, int ownClient,
               int64_t snapshotWorldTime, PredictedAmmo* ammo);

    // Readers that need no view state.
    static bool following(const Snapshot& snapshot);
    static int stance(const Snapshot& snapshot);
    static bool clientInfo(const Snapshot& snapshot, int client, std::string& name, int& team);
    // The synced settings: only names of the synced list (any case) pass this form.
    static std::map<std::string, std::string> syncedDvars(const Configstrings& configstrings);
    // Only names of the synced list (any case) and names the client does not own pass.
    static std::map<std::string, std::string> syncedDvars(const Configstrings& configstrings,
                                                          const std::function<bool(const std::string&)>& clientOwns);
    static bool newerSnapshot(int message, int& last, std::map<int, int>& perEntity);

    // Remote players and the follow view.
    std::vector<game::RemotePlayer> players(const Snapshot& from, const Snapshot& to, float fraction, int ownClient,
                                            const Configstrings& configstrings) const;
    static void extrapolate(std::vector<game::RemotePlayer>& players, float ms);
    static bool followView(const Snapshot& from, const Snapshot& to, float fraction, float origin[3],
                           float angles[3]);
    game::MpKillcamView killcamView(const Snapshot& from, const Snapshot& to, float fraction,
                                    const Configstrings& configstrings, int64_t worldViewTime) const;

    // Remote events and moving objects.
    void playerEvents(game::World& world, const Snapshot& newest, const Configstrings& configstrings, int ownClient);
    void followEvents(game::World& world, const Snapshot& newest, const Configstrings& configstrings,
                      int64_t worldViewTime);
    void damageFeedback(game::World& world, const std::vector<const Snapshot*>& snapshots);
    void missileEvents(game::World& world, const std::vector<const Snapshot*>& snapshots);
    void placeTrajectories(game::World& world, const std::vector<const Snapshot*>& snapshots, int placeTime);
    static void trajectoryAt(const std::vector<uint8_t>& older, const std::vector<uint8_t>* newer, int time,
                             float out[3], int windowMs);
    static int trajectoryDelayMs(int snapshotIntervalMs);

    // Turret fire: the client's own turret shots predicted from its newest command (newest:
    // the newest valid snapshot, or null), and the turret events and sounds of a snapshot;
    // shots the client predicted absorb the server's shot events.
    static void predictTurret(game::World& world, PredictedTurret& turret, int commandTime, bool attack,
                              const Snapshot* newest);
    void turretEvents(game::World& world, const Snapshot& snapshot, const Configstrings& configstrings,
                      PredictedTurret* turret);

    // State, in order.
    std::set<std::pair<int, int>> reportedEvents;  // (entity number, event time)
    int appliedMessage = -1;
    int shockType = 0;
    int shockStart = 0;
    int shockDuration = 0;
    int64_t shockStartClient = 0;
    int damageMessage = -1;
    int viewedIdentity = -1;
    int playerEventsMessage = -1;
    bool wasFollowing = false;
    std::map<int, int> playerEventSequences;
    std::map<int, int> turretEventSequences;
    std::map<int, int> missileEventSequences;
    int missileEventsMessage = -1;
    int turretEventsMessage = -1;
    int followEventsMessage = -1;
    int followEventSequence = -1;
    int followShots = 0;
    bool followShotEmptied = false;
    int64_t followShotTime = -1;
};

}  // namespace tlm::netgame
