#pragma once

// The server-side game over one multiplayer world: server slots mapped onto the world's
// clients, their connects, commands and disconnects, the world's frames, the configstring
// table with its name ranges, and the frame step that forwards what the world queued to the
// clients as reliable server commands. The game never owns the world.

#include "game/move/player_move.hpp"
#include "game/mp/mp_state.hpp"
#include "net/line_limit.hpp"
#include "net/server_game.hpp"
#include "netgame/configstrings.hpp"
#include "netgame/even_track.hpp"
#include "netgame/killcam_frame.hpp"
#include "netgame/net_weapon.hpp"
#include "netgame/records.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tlm::assets {
struct BspEntity;
}
namespace tlm::game {
class World;
struct Entity;
struct MpObituary;
}  // namespace tlm::game

namespace tlm::netgame {

// Whether "TLM_PLAYER_PLAIN" is set, read once per process.
bool playerPlainSwitch();

class WorldGame : public net::ServerGame {
public:
    using KillcamFrame = netgame::KillcamFrame;

    // Where a player stood at a world frame.
    struct FramePlace {
        std::array<float, 3> origin{};
        float yaw = 0.0f;  // degrees
        int32_t spawnCount = -1;
    };

    // A short-lived event entity of the snapshots.
    struct Event {
        int32_t number = 0;  // wire entity number
        int32_t time = 0;    // server time of the event
        Record record;       // entity record
    };

    // The per-slot move state: the authoritative player movement of one client.
    struct Move {
        game::PlayerState movement;
        bool initialised = false;
        int32_t stateSpawn = 0;
        int32_t dropSpawn = -1;
        int32_t placeSpawn = -1;
        std::array<float, 3> lastOrigin{};
        int32_t lastCommandTime = 0;  // 0 before the first command
        EvenTrack track;
        int32_t lastSampledTime = -1;
        int32_t antilagTime = 0;
        bool subFrame = false;
        bool onTurret = false;
        float viewPitch = 0.0f;
        float viewYaw = 0.0f;
        std::shared_ptr<NetCombat> combat = std::make_shared<NetCombat>();
        EventRing eventRing;
        int32_t playerEventsTaken = 0;
        int32_t combatEventsTaken = 0;
        std::array<int32_t, 3> deltaAngles{};  // 16-bit angle units
        std::array<int32_t, 3> lastCommandAngles{};
        int32_t viewSetCount = 0;
    };

    // Binds the world when it is not null.
    WorldGame(game::World* world, std::string mapName, std::string gametype, int32_t serverId, int32_t maxClients);
    WorldGame(const WorldGame&) = delete;
    WorldGame& operator=(const WorldGame&) = delete;

    // The game server's operations, in their order.
    ~WorldGame() override;
    // The configstring table.
    Configstrings configstrings() override;
    // Baseline entity records by wire number: the snapshot for no client and the map's entities.
    std::map<int32_t, std::vector<uint8_t>> baselines() override;
    bool clientConnect(int32_t slot, const std::string& userinfo) override;
    void clientBegin(int32_t slot) override;
    void clientCommand(int32_t slot, const std::string& text) override;
    // Runs one user command of the slot: movement, weapon and the write-back into the world.
    void clientThink(int32_t slot, const net::UserCmd& command) override;
    void clientDisconnect(int32_t slot) override;
    void runFrame(int32_t msec) override;
    // The world's level time in ms; throws without a world.
    int32_t serverTime() override;
    // The snapshot of the client in the server slot; -1 builds one for no client.
    net::SnapshotView snapshot(int32_t client) override;
    // Places the players at server time + msec for snapshots between two world frames.
    void prepareSubFrame(int32_t msec) override;
    // The snapshot `subFrame` ms after the current world frame.
    net::SnapshotView snapshotAt(int32_t client, int32_t subFrame) override;
    bool subFrameAllowed(int32_t slot) override;
    // Milliseconds since the last world frame, 0..frameMsec - 1; -1 when sub-frames are off.
    int32_t subFrameMs(int64_t now) override;
    // The slot's multiplayer client index; the slot itself when it has no client.
    int32_t clientNumber(int32_t slot) override;

    // Starts a new level: per-level state dropped, name ranges refilled.
    void setWorld(game::World* world, std::string mapName, std::string gametype, int32_t serverId);

    // The entries that change during a level (3, 12, 13, 142 to 333); empty without a world.
    Configstrings dynamicConfigstrings() const;
    // Adds the names the world precached since the last call.
    void syncNames();
    // Adds the weapon and the sound and hint names of its definition.
    void registerWeaponNames(const std::string& weapon);
    // Sends one configstring change to all clients (not while registering).
    void announce(int32_t index, const std::string& text);

    // The frame step after every world frame.
    void forwardToClients();
    // Wire numbers of world entities, looped effects and event entities: -1 when none is free.
    int32_t wireNumber(const game::Entity& entity);
    int32_t wireNumber(int32_t key, int32_t hint);
    int32_t freeNumber();

    // Records the players' places after a world frame.
    void noteFrame();
    // Gives the world each slot's position sampled on its track at the frame time, or
    // clears it (no move state yet, or playerPlain).
    void updateSentOrigins(int32_t frameTime);
    // The weapon simulation of the slot's move state; null when it has none.
    NetCombat* combat(int32_t slot);

    // The inventory fields of a player state from a player entity.
    void writeInventory(std::vector<uint8_t>& playerState, game::Entity& player);
    // The entity record of client `client`'s player.
    void writePlayerEntity(std::vector<uint8_t>& record, int32_t client, const game::Entity& player);
    // A free wire number for an event entity; -1 when none is free.
    int32_t eventNumber();
    // An explosion event entity; number -1 and no record when no wire number is free.
    Event explosionEvent(bool missile, const std::string& weapon, const std::array<float, 3>& origin,
                         const std::array<float, 3>& direction, int32_t surface);
    // An explosion event entity in the event list; nothing when no wire number is free.
    void pushExplosion(const game::MpState::Explosion& explosion);
    // An obituary event entity in the event list; nothing when no wire number is free.
    void pushObituary(const game::MpObituary& obituary);
    // The archived frame and client that the multiplayer client watches; empty unless its
    // scripts show it a killcam that the archive still holds.
    KillcamFrame killcamFrame(int32_t client) const;
    // Overwrites the player state with the replayed client's archived state.
    void writeKillcamPlayerState(std::vector<uint8_t>& playerState, const KillcamFrame& frame);
    // Gives back the wire numbers of keys that no snapshot since the last call sent and whose
    // entities are gone; the frame step calls it once per frame.
    void releaseWireNumbers();

    std::string hostName = "talmora";
    bool externalFrames = false;  // the owner steps the world itself
    // Players are shown at their own origins, without the track's smoothing.
    bool playerPlain = playerPlainSwitch();
    std::function<void(int32_t slot, const std::string& text)> serverCommandHook;  // slot -1: all
    std::function<int32_t(int32_t slot)> pingHook;
    std::function<void()> restartHook;
    std::function<int64_t()> lineClock;  // ms, for the limit of each client's output lines
    // The lines about clients (connected, commands, disconnected); standard output when unset.
    std::function<void(const std::string& line)> printHook;
    int32_t originResets = 0;
    std::map<int32_t, FramePlace> previousPlaces;
    std::map<int32_t, FramePlace> currentPlaces;
    int32_t frameMsec = 50;
    int64_t notedTime = -1;
    int64_t subFrameBase = 0;
    bool inSubFrame = false;
    int32_t subFrameTime = -1;
    std::map<int32_t, FramePlace> subFramePlaces;
    std::map<int32_t, int64_t> replayFrames;         // by client index
    std::map<int32_t, std::vector<Event>> replayEvents;  // by client index
    game::World* world = nullptr;  // not owned
    std::string mapName;
    std::string gametype;
    int32_t serverId = 0;
    int32_t maxClients = 0;
    std::map<int32_t, int32_t> clients;  // server slot -> client index
    std::map<int32_t, Move> moves;       // by server slot
    bool registering = false;
    int32_t restartCount = 0;
    int32_t restartTime = 0;
    std::map<int32_t, int32_t> sentWeapon;  // server slot -> offhand weapon number sent
    std::vector<assets::BspEntity> mapEntities;  // worldspawn first
    // How far the frame step has read the world's queues.
    uint64_t printPosition = 0;
    uint64_t chatPosition = 0;
    uint64_t clientCommandPosition = 0;
    uint64_t clientSoundPosition = 0;
    uint64_t obituaryPosition = 0;
    uint64_t explosionPosition = 0;
    ConfigstringRange weapons;
    ConfigstringRange materials;
    ConfigstringRange localizedStrings;
    ConfigstringRange models;
    ConfigstringRange effects;
    ConfigstringRange sounds;
    ConfigstringRange hintTexts;
    ConfigstringRange headIcons;
    Configstrings sentDynamic;
    std::map<int32_t, int32_t> wireNumbers;  // key -> wire number
    std::vector<bool> usedNumbers;           // kWireLastOther + 1 flags
    std::vector<Event> events;
    std::map<int32_t, std::pair<int32_t, EventRing>> playerRings;  // by client index, clients without a slot
    std::map<int32_t, std::pair<uint64_t, EventRing>> grenadeRings;  // by entity number: bounces seen
    std::map<int32_t, std::pair<int32_t, EventRing>> turretRings;    // by entity number: shots seen
    std::map<int32_t, int32_t> turretStops;                          // by entity number: stop sounds seen
    std::map<std::string, int32_t, std::less<>> turretLoopSounds;     // by weapon name: loop sound index or -1
    std::set<int32_t> frameSentKeys;  // wire number keys sent by the snapshots since the last release
    std::map<int32_t, net::LineLimit> lineLimits;  // by server slot: the lines its commands print
    std::set<int32_t> chattedThisFrame;            // server slots that chatted since the last frame step

private:
    // How many names of each precache kind syncNames has taken.
    std::map<std::string, size_t, std::less<>> syncedAssets_;

    void trimQueues();
    void print(const std::string& line);
    // The snapshot's client records and entities, for the viewer's client index (-1 none).
    void writeSnapshotEntities(EntityRecords& entities, EntityRecords& clientRecords, int32_t mp, int32_t time,
                               const KillcamFrame& killcam);
    void writeWorldEntities(EntityRecords& entities, const KillcamFrame& killcam);
    void writeHudElems(std::vector<uint8_t>& playerState, int32_t mp, const std::string& viewerTeam,
                       const KillcamFrame& killcam);
    // Killcam replacements: the players of the archived frame over their live records, the
    // archived corpses, items, grenades and rockets, and the replayed explosions.
    void writeKillcamPlayers(EntityRecords& entities, const EntityRecords& clientRecords, const KillcamFrame& killcam);
    void writeArchivedEntities(EntityRecords& entities, const KillcamFrame& killcam);
    void writeReplayedExplosions(EntityRecords& entities, int32_t mp, int32_t time, const KillcamFrame& killcam);
    // Gives back an event entity's wire number.
    void freeEventNumber(int32_t number);
    void writeObjectives(std::vector<uint8_t>& playerState);
    // Adds the event, replacing any with its number.
    void pushEvent(Event event);
    // Event entities past their life at `time` go, and their numbers with them.
    void dropOldEvents(int32_t time);
    // A turret's aim, loop sound and events in its entity record.
    void writeTurret(Record& record, const game::Entity& turret, bool killcam);
    // The turrets' new shots and stop sounds into their event rings.
    void turretEvents();
    // The test switches, read at every use: TLM_MP_PLACE, where players start ("x,y,z" or
    // "name=x,y,z", ';'-separated), and TLM_MP_DROP, items dropped beside them ("item@x,y,z");
    // each once per spawn.
    void applyTestPlacement(game::Entity& player, Move& move, int32_t spawn);
};

}  // namespace tlm::netgame
