#pragma once

// The world core's state by theme: each struct is one member of World. The records that
// the owner takes from the world (effects, client commands, level changes) are here too.

#include "game/move/player_move.hpp"
#include "game/world/fog_state.hpp"
#include "game/world/objective.hpp"
#include "game/weapons/inventory.hpp"
#include "script/value.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tlm::game {

class ClientInput;

// One command for the world's owner, carried out after the frame.
struct ClientCommand {
    std::string name;
    std::string args;
};

// An effect for the owner to play.
struct FxEvent {
    std::string name;
    Vec3 origin{};
    Vec3 direction{0.0f, 0.0f, 1.0f};
    int32_t entity = -1;  // entity whose tag the effect follows; -1 for none
    std::string tag;
    bool noDecals = false;
    bool decalsOnly = false;
};

// A tracer for the owner to draw.
struct TracerEvent {
    Vec3 start{};
    Vec3 end{};
};

// An earthquake for the owner's view shake.
struct EarthquakeEvent {
    Vec3 source{};
    float scale = 0.0f;
    int32_t duration = 0;  // milliseconds
    float radius = 0.0f;
    int64_t startTime = 0;  // level time in milliseconds
};

// A notify raised on the target once the level time reaches `due`.
struct PendingNotify {
    int64_t due = 0;
    script::ObjectPtr target;
    std::string name;
};

// An effect played again every `interval` seconds.
struct LoopedFx {
    int32_t fxId = 0;
    float interval = 0.05f;
    Vec3 origin{};
    int64_t nextDue = 0;
};

// The names of one kind of asset in the order the level first used them, each once.
struct AssetNames {
    std::vector<std::string> names;
    std::set<std::string> listed;
};

// A change of level that the owner carries out once it is due.
struct LevelChange {
    bool pending = false;
    bool restart = false;  // reloads the current map after a failure or death
    std::string map;       // at most 63 bytes
    bool persistent = false;  // the player's inventory and health go over
    int64_t dueTime = 0;      // level time from which the change may be taken
    bool loadLastSave = false;
    bool victoryScreen = false;  // set only in the copy that takeDueLevelChange returns
};

// What goes over to the next map with the player.
struct CarriedPlayer {
    Inventory inventory;
    std::string weapon;
    std::optional<int32_t> health;
    std::optional<int32_t> maxHealth;
    std::optional<float> deathYaw;
};

// Host hooks; the owner replaces them after construction and keeps them callable.
struct Hooks {
    std::function<void(const std::string& text)> print = [](const std::string&) {};
    std::function<int32_t(const std::string& alias, const Vec3* origin, float* lengthSeconds,
                          int32_t entityNumber)>
        playSound = [](const std::string&, const Vec3*, float*, int32_t) { return int32_t{0}; };
    std::function<bool(const std::string& alias)> soundExists = [](const std::string&) { return true; };
    std::function<void(int32_t handle)> stopSound = [](int32_t) {};
    std::function<int32_t(const std::string& firstAlias, const std::string& secondAlias, float blend,
                          const Vec3& origin, int32_t entityNumber)>
        playBlendSound = [](const std::string&, const std::string&, float, const Vec3&, int32_t) {
            return int32_t{0};
        };
    std::function<bool(int32_t handle, float blend, const Vec3& origin)> setBlendSound =
        [](int32_t, float, const Vec3&) { return false; };
};

// A turn of the local view for the client to apply once: to the angles when `replace` is
// set, else added to the change still pending.
struct ViewAngleRequest {
    Vec3 angles{};
    bool replace = false;
};

// Queues that whoever owns the world drains after each frame.
// Where the owner puts the player after the player left a turret, once while pending.
struct PlayerReturn {
    Vec3 position{};
    int32_t stance = -1;  // -1 keeps the stance
    bool pending = false;
};

struct Outbox {
    std::vector<FxEvent> fxEvents;            // oldest first; the newest kMaxFxEvents are kept
    std::vector<TracerEvent> tracerEvents;    // oldest first; the newest kMaxFxEvents are kept
    std::vector<KnockbackHit> knockbackHits;  // emptied when more than kMaxKnockbackHits wait
    std::vector<ClientCommand> clientCommands;  // oldest first; the newest kMaxClientCommands are kept
    // Where multiplayer code moves the local player's view; the owner applies each once.
    std::optional<Vec3> pendingLocalOrigin;
    std::optional<Vec3> pendingLocalAngles;
    std::optional<Vec3> pendingSpawnOrigin;  // set only when the local player spawns
    bool viewReset = false;  // one-shot: the owner re-bases the local view and clears it
    std::optional<ViewAngleRequest> viewAngleRequest;  // the player link's turn of the view
    // (kind, message) of the chat that reaches the local client; the newest kMaxLocalChat are kept.
    std::vector<std::pair<std::string, std::string>> localChat;
    std::vector<EarthquakeEvent> earthquakes;  // oldest first; the newest kMaxEarthquakeEvents are kept
    // One-shot: the owner places its view at the player's origin without interpolating,
    // then clears it.
    bool playerNoInterpolate = false;
    PlayerReturn playerReturn;
};

// The frame's own bookkeeping.
struct FrameState {
    int32_t currentEntity = -1;  // the entity whose think runs; -1 outside the entity pass
    std::vector<int32_t> entityRunFrame;  // by entity number: frameCount of its last think
    int64_t frameCount = 0;
    int64_t frameStartTime = 0;
    bool levelStarting = true;
    // Two origins on purpose: the velocity step skips a non-vector origin and the first frame,
    // while the moved test counts a non-vector origin as zero.
    Vec3 prevPlayerOrigin{};
    bool prevPlayerOriginValid = false;
    Vec3 lastPlayerOrigin{};
    bool playerMoved = false;
    std::vector<PendingNotify> pendingNotifies;
};

// Objectives, and the key bindings that objective texts name.
struct Campaign {
    std::array<Objective, kObjectiveCount> objectives{};
    std::map<std::string, std::vector<std::string>> keyBindings;  // command to its keys; filled by the owner
    int64_t lastObjectiveMessageTime = -1000;
};

// The end of the level and the death screen.
struct LevelEnd {
    LevelChange levelChange;
    int32_t exitTime = 0;  // milliseconds of the level-exit fade
    std::string cinematic;
    bool victoryPending = false;
    int64_t deathScreenDue = -1;
    bool deathScreenOpen = false;
    int64_t continueTime = -1;
    int64_t realTime = -1;  // wall-clock milliseconds written by the owner; -1 when none
    std::optional<float> deathYaw;
};

// Menus and HUD elements.
struct UiState {
    std::vector<script::ObjectPtr> hudElements;  // live HUD elements in creation order
    std::vector<std::string> precachedMenus;     // at most kMaxMenus; the index is the menu's number
    bool controlsFrozen = false;
    bool drawCompassFriendlies = true;
};

// Assets the level used, by kind; read by the networked game.
struct AssetLists {
    std::map<std::string, AssetNames> usedAssets;
};

// Effect names and repeating effects.
struct Effects {
    std::vector<std::string> fxNames;  // an effect id is an index
    int32_t nextFxId = 0;
    std::vector<LoopedFx> loopedFx;
};

struct SoundState {
    std::string ambientState;  // the ambient track for network clients (n\alias\t\start or t\stop)
};

struct Fog {
    std::string fogCommand;  // arguments of the last "fog" command
    FogState fogState;       // the fog the renderer shows
    float fogSightLimitSq = std::numeric_limits<float>::max();  // AI sight under fog, squared
    float cullDistance = 0.0f;
    // The scripts' sun light colour, in force while the flag is set.
    Vec3 sunLight{};
    bool sunLightOverride = false;
};

// The local player's latest input, written by the owner before each frame.
struct LocalInput {
    std::array<int32_t, 2> inputMove{};  // forward, right; each -127..127
    Vec3 inputAngles{};                   // pitch, yaw, roll in degrees
    Stance inputStance = Stance::Standing;
    float inputAdsFraction = 0.0f;        // 0 lowered, 1 aiming down the sights
    uint32_t heldButtons = 0;
    uint32_t pressedButtons = 0;  // went down since the last frame; cleared at its end
    bool onGround = true;         // the local player's ground flag after the owner's last move
    int32_t cookedFuseMs = 0;     // the fuse left of a grenade the player cooks; 0 for none
    uint32_t useButtonsPrev = 0;  // heldButtons as the previous use step saw them
    float viewHeight = 60.0f;     // eye height above the origin
    float lean = 0.0f;            // lean fraction
    int32_t weaponState = 0;      // the local player weapon's state number
    // Movement flags; 0x20000 while in a vehicle. The owner's writes keep the kMoveFlagNo*
    // bits, which the scripts own.
    uint32_t playerMoveFlags = 0;
    const ClientInput* clientInput = nullptr;  // the owner's key bindings; null without a local keyboard
};

// Bits of playerMoveFlags that the scripts set to forbid a stance or a lean.
inline constexpr uint32_t kMoveFlagNoStand = 0x400000;
inline constexpr uint32_t kMoveFlagNoCrouch = 0x800000;
inline constexpr uint32_t kMoveFlagNoProne = 0x1000000;
inline constexpr uint32_t kMoveFlagNoLeanLeft = 0x2000000;
inline constexpr uint32_t kMoveFlagNoLeanRight = 0x4000000;
inline constexpr uint32_t kMoveFlagsScriptOwned =
    kMoveFlagNoStand | kMoveFlagNoCrouch | kMoveFlagNoProne | kMoveFlagNoLeanLeft | kMoveFlagNoLeanRight;

// Earthquakes kept for an owner that does not take them.
inline constexpr size_t kMaxEarthquakeEvents = 4096;
// Client commands and chat lines kept for an owner that does not take them.
inline constexpr size_t kMaxClientCommands = 1024;
inline constexpr size_t kMaxLocalChat = 256;

struct Cheats {
    bool noclip = false;
    bool ufo = false;
    bool godMode = false;
    bool demigod = false;
    bool notarget = false;
};

}  // namespace tlm::game
