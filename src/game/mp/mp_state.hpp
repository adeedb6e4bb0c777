#pragma once

// The multiplayer state of a world: the match, its client table and the queues that the
// networked game forwards. A single-player world has none.

#include "game/combat/antilag_state.hpp"
#include "game/killcam/archive_state.hpp"
#include "game/killcam/killcam_state.hpp"
#include "game/killcam/replay_state.hpp"
#include "game/math.hpp"
#include "game/move/player_move.hpp"
#include "game/mp/player_anim_script.hpp"
#include "game/turrets/turret_state.hpp"
#include "game/weapons/shell_shock_state.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tlm::game {

struct Entity;

// One client slot; a free slot holds the default record.
struct MpClient {
    int32_t state = 0;         // 0 free, 1 connected, 2 begun
    Entity* player = nullptr;  // not owned
    bool sentPlaceValid = false;
    Vec3 placeOrigin{};
    Vec3 sentOrigin{};
    std::string name;
    std::map<std::string, std::string> clientCvars;  // lower-case keys
    std::string menu;
    uint32_t buttons = 0;
    MpAnimInput animInput;
    MpPlayerAnim anim;
    uint32_t pressedButtons = 0;
    int32_t weaponState = 0;
    bool useBlockFlag = false;
    uint32_t triggerButtons = 0;
    bool weaponDisabled = false;
    int32_t fireCount = 0;
    bool fireFlag = false;
    MpViewState viewState;
    MpEventRing events;
    uint32_t spectateDisallowed = 0;  // bits by team number, 4 for free look; set = not allowed
    int32_t followTarget = -1;
    bool following = false;
    int32_t spectateButtons = 0;
    int64_t lastFireTime = -100000;
    Vec3 lastFireOrigin{};
    ShellShockState shellShock;
    int32_t spawnCount = 0;
    Vec3 spawnAngles{};
    int32_t spawnAnglesSeq = 0;
    std::vector<KnockbackHit> knockbacks;
    int32_t damageTimer = 0;
    int32_t damageTimerStart = 0;
    float damageYaw = 0.0f;
    int32_t damageFeedback = 0;
    Vec3 damageFeedbackDir{};
    bool damageFeedbackNoDir = false;
    int32_t damageFeedbackSeq = 0;
    int32_t damageFeedbackYaw = 0;
    int32_t damageFeedbackPitch = 0;
    int32_t damageFeedbackPercent = 0;
    int32_t ping = 0;
    bool controlsFrozen = false;
    Vec3 viewAngles{};
    float viewHeight = 60.0f;
    PlayerTurretUse turretUse;
    bool onGround = true;
    int32_t useBlockTime = 0;
    int32_t useTarget = -1;
    int32_t cursorHint = 0;
    std::string cursorHintWeapon;
    std::string hintString;
};

struct MpState {
    // An explosion for the networked game to send to its clients.
    struct Explosion {
        bool missile = false;
        std::string weapon;
        Vec3 origin{};
        Vec3 direction{};
        int32_t surface = 0;
    };

    std::string gametype;  // lower-case
    std::vector<MpClient> clients;  // the index is the slot
    std::vector<std::string> logLines;
    // Taken by the networked game after each frame; each keeps the newest kMaxForwardQueue.
    std::vector<std::string> printLines;
    std::vector<std::pair<int32_t, std::string>> chatLines;       // (slot, text)
    std::vector<std::pair<int32_t, std::string>> clientCommands;  // (slot, text); -1 reaches nobody
    std::vector<std::pair<int32_t, std::string>> localSounds;     // (slot, alias)
    std::vector<std::string> serverInfoCvars;
    int32_t bodySlotCount = 0;
    bool levelEnded = false;
    bool animScriptTried = false;
    std::unique_ptr<PlayerAnimScript> animScript;  // null when missing or broken
    uint32_t animRandom = 0x2545F491;
    int32_t localClient = 0;      // slot of the local player; -1 when the world has none
    std::array<int32_t, 2> teamScores{};  // allies, axis
    int32_t levelEndRequest = 0;  // 0 nothing, 1 map restart, 2 end of the level
    bool keepPers = false;
    int32_t restartCount = 0;
    std::vector<std::string> statusIcons;  // at most kMaxStatusIcons
    MpArchive archive;
    std::vector<ArchivedEvent> pendingEvents;  // gathered during the current frame
    std::vector<Explosion> explosions;         // taken by the networked game; at most kMaxForwardQueue
    PlaceHistory placeHistory;
    int64_t killcamReplayFrame = -1;  // the archived frame whose events the local viewer last heard
    std::vector<KillcamSaved> killcamSaved;  // the replay now applied, oldest first
    bool killcamApplied = false;             // archived state is on the entities
    bool replayingExplosion = false;         // an archived explosion is played again
    // Taken by a local HUD through takeMpObituaries, emptied by the dedicated host after each
    // frame; at most kMaxHudObituaries.
    std::vector<MpObituary> hudObituaries;
    // Read by the networked game from its own position; at most kMaxForwardQueue.
    std::vector<MpObituary> netObituaries;
    bool dedicated = false;  // no local player; set by the dedicated host before mpStart
    bool remoteMirror = false;  // a client's mirror of a remote server; set by mpStartRemote
    std::map<int32_t, Entity*> remoteModels;  // mirror: server entity number -> local entity
    int32_t weaponBindings = 0;  // raised by every match start: weapon simulations bind again
    // World frames that mpStart, mpAutoJoin or the fast restart run themselves are under way;
    // a restart requested meanwhile waits for the end of the owner's next frame.
    int32_t ownFrames = 0;
};

// Marks the frames run while it lives as the match's own.
class MpOwnFrames {
public:
    explicit MpOwnFrames(MpState& mp) : mp_(mp) { ++mp_.ownFrames; }
    ~MpOwnFrames() { --mp_.ownFrames; }
    MpOwnFrames(const MpOwnFrames&) = delete;
    MpOwnFrames& operator=(const MpOwnFrames&) = delete;

private:
    MpState& mp_;
};

// Log lines kept; older ones are dropped.
inline constexpr size_t kMaxLogLines = 1024;

// Appends a game log line, dropping the oldest beyond kMaxLogLines.
inline void mpAppendLogLine(MpState& mp, std::string line) {
    mp.logLines.push_back(std::move(line));
    if (mp.logLines.size() > kMaxLogLines)
        mp.logLines.erase(mp.logLines.begin(), mp.logLines.end() - static_cast<std::ptrdiff_t>(kMaxLogLines));
}

inline constexpr size_t kMaxStatusIcons = 8;

// Entries kept in each queue that the networked game forwards, while none takes them.
inline constexpr size_t kMaxForwardQueue = 1024;
// Obituaries kept for a local HUD that does not take them.
inline constexpr size_t kMaxHudObituaries = 64;

}  // namespace tlm::game
