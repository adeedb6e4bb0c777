#pragma once

// The world of one loaded map: its settings, entities, script machine and map data.
//
// State: the core members below in their fixed order, and one struct per theme. The world
// core's themes (hooks, outbox, frame, campaign, level end, menus and HUD, asset lists,
// sound, fog, local input, cheats, effects) are declared in world_state.hpp, the entity
// index (by number, and the live list the frame walks) in entity.hpp; the later
// subsystems' in their folders: ai/ai_state.hpp, weapons/weapons_state.hpp,
// combat/combat_state.hpp, anim/model_library.hpp, movers/movers_state.hpp, save/save_state.hpp,
// vehicles/vehicles_state.hpp, turrets/turret_state.hpp, mp/mp_state.hpp, bots/bot_state.hpp.
//
// Methods are defined across files by theme, all in this folder: world.cpp (construction),
// entities.cpp, spawn.cpp, level_start.cpp, frame.cpp, triggers.cpp, cheats.cpp,
// messages.cpp, level_change.cpp, world_clips.cpp (entity clips), static_models.cpp,
// world_anim.cpp (the frame's animation steps), entity_models.cpp (models, bones and tags),
// player_box.cpp, alive.cpp, inventory.cpp, and one file per family of built-ins
// (builtins_general.cpp with its bodies by theme in builtins_queries.cpp, builtins_attach.cpp,
// builtins_assets.cpp, builtins_entity_state.cpp, builtins_settings.cpp, builtins_input.cpp,
// builtins_weapons.cpp, builtins_spawn.cpp
// and builtins_effects.cpp; builtins_anim.cpp, builtins_sound.cpp with builtins_fog.cpp,
// builtins_menu.cpp, builtins_hud.cpp, builtins_campaign.cpp; stubs.cpp), each a table of
// rows registered through builtin_rows.hpp, with shared error texts in builtin_errors.hpp.
// The "$" keys that hold engine state in script objects are declared in object_keys.hpp.

#include "game/ai/ai_state.hpp"
#include "game/ai/path_graph.hpp"
#include "game/ai/path_node.hpp"
#include "game/anim/animtree.hpp"
#include "game/anim/model_library.hpp"
#include "game/collision/collision_world.hpp"
#include "game/collision/hitbox_model.hpp"
#include "game/combat/combat_state.hpp"
#include "game/movers/movers_state.hpp"
#include "game/save/save_state.hpp"
#include "game/vehicles/vehicles_state.hpp"
#include "game/weapons/shell_shock_state.hpp"
#include "game/weapons/weapons_state.hpp"
#include "game/world/entity.hpp"
#include "game/world/map_keys.hpp"
#include "game/world/world_state.hpp"
#include "script/vm.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tlm::assets {
struct BspEntity;
struct D3dBsp;
}
namespace tlm::fs {
class Vfs;
}

namespace tlm::game {

struct BotSystem;
struct MpState;

// Names that become file paths: throws "bad <kind> name: " and the name (control bytes as
// \xHH) unless it is 1 to 63 letters, digits, '_' or '-'.
void checkPlainName(std::string_view name, std::string_view kind);

// The text that the client shows when a level fails to load.
std::string loadErrorBanner(const std::string& message);

class World {
public:
    // Function names defined in and called by the game's script files, shared read-only
    // between successive worlds.
    struct ScriptNames {
        std::set<std::string> defined;
        std::set<std::string> called;
    };

    // Orders setting names byte-wise after lower-casing each byte.
    struct CvarNameLess {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };

    // Loads the map and wires the script machine. Throws "bad map name: " for a name that
    // is not 1 to 63 letters, digits, '_' or '-', and "map not found: " when the map file
    // is missing. The hooks are in place from the start: files skipped while loading are
    // reported through their print hook.
    World(const fs::Vfs& fs, std::string mapName, bool multiplayer, std::shared_ptr<ScriptNames> scriptNames,
          Hooks initialHooks = {});
    // The same over the bytes of the map file, already read (the fast restart hands over the
    // bytes its world was built from, so that the rebuild reads no file).
    World(const fs::Vfs& fs, std::string mapName, bool multiplayer, std::shared_ptr<ScriptNames> scriptNames,
          Hooks initialHooks, std::string mapFileBytes);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    using FxEvent = game::FxEvent;
    using PendingNotify = game::PendingNotify;
    using LoopedFx = game::LoopedFx;
    using AssetNames = game::AssetNames;
    using LevelChange = game::LevelChange;
    using CarriedPlayer = game::CarriedPlayer;
    using ShellShockState = game::ShellShockState;
    using PickupEvent = game::PickupEvent;
    using SaveFile = game::SaveFile;
    using PendingSave = game::PendingSave;

    bool isMultiplayer() const { return mpState != nullptr; }

    // Level start: settings for the skill, the map's entities, then the level script and
    // the first frame.
    void start();
    void prepareStart();
    void runLevelMain();
    // Places every path node on the floor; reports and disables the ones that do not fit.
    void dropPathNodes();
    // Cuts the entity clips down to the script brush models that block drops at level start.
    void setLevelStartDropClips();

    // One world frame; `advance` adds 50 ms of level time first.
    void frame(bool advance);
    // The think of one entity, after its link parents'; once per frame.
    void runEntity(Entity& e);
    void runEntityPass();
    void updatePlayerMoved();

    // Entity clips of the collision world.
    void syncEntityClips();
    uint32_t entityContents(const Entity& e) const;
    static std::string corpseCollmap(const Entity& e);
    // A vehicle's collision map ("*N" or empty), looked up once per vehicle and per model.
    std::string vehicleCollmap(const Entity& e);
    std::string lookupVehicleCollmap(const Entity& e);
    float playerClipHeight(const Entity& e) const;
    static bool isScriptMover(const Entity& e);

    // Player triggers.
    void runTriggers();
    bool triggerContact(const Entity& trigger, const Vec3& mins, const Vec3& maxs) const;
    bool submodelBounds(const std::string& name, Vec3& mins, Vec3& maxs) const;

    // Cheats, movement type and placement of the player.
    bool cheatToggle(bool& flag, const std::string& onKey, const std::string& offKey);
    bool cheatGod();
    bool cheatDemigod();
    bool cheatNotarget();
    PmType playerPmType() const;
    void setPlayerOrigin(const Vec3& origin, const Vec3& angles);

    // Height of the player's box by its stance: 70 standing, 50 crouching, 30 prone.
    float playerBoxHeight() const;
    // A living actor or player: not freed, not a spawner, numeric health of at least 1.
    bool isAlive(const Entity& e) const;

    // Turns the map's entity string into structs, path nodes, grenade hints, vehicle
    // nodes, entities and the player. Runs once, at level start.
    void spawnMapEntities();

    // Actors from spawners (defined in actor_spawn.cpp). One actor, or null when the spawn is
    // refused; `force` skips the telefrag and sight tests, a defined `targetname` names it.
    Entity* spawnActor(Entity& spawner, bool force, const script::Value& targetname);
    // Puts the entity on the floor below it; true (and 1 unit higher) when it starts in solid.
    bool dropActorToFloor(Entity& e);
    // Drops the real spawners (spawn flag 0x1) at level start.
    void dropSpawners();
    // An actor from every live spawner, past the actor limit; how many were made.
    int32_t spawnAllActors();
    // With TLM_AI_DEBUG set, every 5 s of level time: one line counting the actors by state.
    void debugActorCounts();

    // Entity life.
    Entity* spawnEntity(const std::string& classname);
    // The entity whose script object `v` holds, freed ones included; null otherwise.
    Entity* entityOf(const script::Value& v) const;
    // The entity with that number, freed ones included; of two with one number (a restored
    // counter may repeat one) the first spawned.
    Entity* entityByNumber(int32_t number) const;
    // The player entity that `self` holds; otherwise throws "entity <number> is not a
    // player", with -1 when self is not an entity.
    Entity& requirePlayer(const script::Value& self) const;
    // The same check, failing with `message` instead.
    Entity& requirePlayer(const script::Value& self, std::string_view message) const;
    // The entity that `self` holds, freed ones included; otherwise throws `message`.
    Entity& requireEntity(const script::Value& self, std::string_view message) const;
    void freeEntity(Entity& e);
    // A script's delete: "death" notify, looping sounds stopped, object freed.
    void deleteEntityScripted(Entity& e);
    // Removes the entity's link, its children's links and a player link to it.
    void releaseEntityLinks(Entity& e);
    void releaseFreedEntityState(Entity& e);

    // Collects the map's "misc_model" props and hands them to the collision world (defined
    // in game/collision/static_models.cpp).
    void loadStaticModels();

    // Animation (defined in game/anim/world_anim.cpp). The frame's animation steps: the
    // weight pass of every animated entity, then entity by entity one time pass that stops
    // at a notetrack, raising each note on the entity and running the threads it woke.
    void animateEntities();
    // The time pass again for one entity at once after a set built-in.
    void postSetAnimUpdate(Entity& e);
    // A bone's place in the world.
    struct BoneXform {
        Vec3 position{};
        assets::Quat rotation;
    };
    // Entity models, bones and tags (defined in game/anim/entity_models.cpp). Missing
    // models, skeletons and tags give empty answers; nothing throws.
    // The skeleton of the model file at `path`, loaded once; null when it does not load.
    const assets::XModelParts* skeleton(const std::string& path);
    // The posed main model, then each attachment whose skeleton loads.
    std::vector<HitBoxModel> entityModels(const Entity& e);
    // Every bone of the entity's models in the world, by lower-case name; the main model wins.
    std::unordered_map<std::string, BoneXform> entityBones(const Entity& e);
    // The tag's world position and its (pitch, yaw, roll) in degrees.
    bool scriptTagFrame(const Entity& e, const std::string& tag, Vec3& origin,
                        Vec3& angles);
    bool entityTagPosition(int32_t number, const std::string& tag, Vec3& position);
    // The tag's position and its forward, left and up rows.
    bool entityTagOrientation(int32_t number, const std::string& tag, Vec3& position,
                              std::array<Vec3, 3>& axis, bool& axisFilled);
    Vec3 eyePosition(const Entity& e);
    // Gives the entity the named tree and a fresh animation state; the same tree again keeps
    // the running state. Throws "unknown animtree <name>" when the tree file is missing.
    void useAnimTree(Entity& e, const std::string& name);

    // The setting's leading number, or `fallback` when it is missing or not a number.
    float cvarFloat(const std::string& name, float fallback) const;
    // The player's inventory, made empty on first use. Throws for an entity that is not a
    // player.
    Inventory& inventory(Entity& player);

    // Messages: the packed text of all arguments of a message built-in, and the client
    // command for an objective that changed to `state`.
    std::string gameMessageText(const script::CallContext& call, std::string* warning) const;
    void objectiveMessage(int32_t state, const std::string& text);

    // The end of the level, for the owner: the requested change once it is due, and what
    // the player carries into the next map (nothing without a player).
    std::optional<LevelChange> takeDueLevelChange();
    std::optional<CarriedPlayer> carriedPlayerState();
    // The death screen: opened once; run at the end of every frame.
    void openDeathScreen();
    void runDeathScreen();
    // Replaces the requested change by a reload of this map from the last save.
    void requestReload(int64_t dueTime);
    // The owner's report that the menu at `menu` in precachedMenus sent `response`.
    void menuResponse(int32_t menu, const std::string& response);

    // Records that the level used an asset of a kind ("precachemodel", "sound", ...): the
    // name is appended to the kind's list unless it is empty or listed already.
    void noteAsset(const std::string& kind, const std::string& name);

    // Sounds: plays the alias through the playSound hook and returns its handle; with a
    // target and a name, notifies the target once the sound has played out. A null origin
    // plays the sound unpositioned.
    int32_t startSound(const std::string& alias, const Vec3* origin, script::ObjectPtr notifyTarget,
                       const std::string& notifyName, int32_t entityNumber);
    // Records a played alias in the "sound" list of usedAssets.
    void noteSound(const std::string& alias);

    // The owner's new held buttons; those not held before count as pressed until the end
    // of the frame.
    void setHeldButtons(uint32_t held);

    // The world's state as one text: clocks, script fields of the level and of every entity,
    // script threads, settings and the sizes of the saved collections; two worlds in the same
    // state give the same text (defined in game/save/state_digest.cpp). No program calls it:
    // both keep it in their symbols for a debugger.
    std::string stateDigest() const;

    // Families of built-ins, registered by the constructor in this order.
    void registerBuiltins();
    void registerAnimBuiltins();
    void registerSoundBuiltins();
    void registerMenuBuiltins();
    void registerHudBuiltins();
    void registerCampaignBuiltins();
    // Last: a do-nothing built-in for every name the game's scripts call that neither a
    // script nor a family defines. Builds scriptNames first when it is null.
    void registerMissingStubs();

    // The members below are declared in this order on purpose: they are destroyed in the
    // reverse order, so the entities go before the script machine and the map bytes after
    // the parsed map that views them. Keep the order when adding members.

    Hooks hooks;
    Outbox outbox;
    std::map<std::string, std::string, CvarNameLess> cvars;
    FrameState frameState;
    AiState ai;
    Campaign campaign;
    LevelEnd levelEnd;
    WeaponsState weapons;
    UiState ui;
    AssetLists assetLists;
    SoundState sound;
    Fog fog;
    LocalInput localInput;
    Cheats cheats;
    std::vector<Vec3> grenadeHints;  // at most kMaxGrenadeHints
    const fs::Vfs& vfs;
    KeyTypes radiantKeyTypes;
    std::string mapName;
    std::shared_ptr<MpState> mpState;  // null in single player
    std::shared_ptr<BotSystem> botSystem;  // null until bots, a bot skill or the mantle animations are needed
    std::shared_ptr<ScriptNames> scriptNames;
    std::string mapBytes;
    std::unique_ptr<assets::D3dBsp> bsp;  // views mapBytes
    AnimLibrary animLibrary;
    script::VM vm;
    std::vector<std::unique_ptr<Entity>> entities;  // creation order; never shrinks
    std::unordered_map<const script::Object*, Entity*> objectEntities;
    EntityIndex entityIndex;
    std::vector<PathNode> pathNodes;
    std::vector<script::ObjectPtr> vehicleNodeObjects;
    Entity* player = nullptr;
    int64_t levelTime = 0;
    std::string northYaw = "0";
    int32_t nextEntityNumber = 0;
    Effects effects;
    std::vector<std::pair<Vec3, Vec3>> modelBounds;  // inline models; 0 is the world
    CollisionWorld collision;
    ModelLibrary models;
    CombatState combat;
    MoversState motion;  // script movers, entity links and the player link
    std::shared_ptr<script::MersenneTwister> scriptRandom;
    PathGraph pathGraph;  // built from the map's path lump when the entities spawn
    SaveState saves;
    VehiclesState vehicles;  // vehicle infos, nodes and collision maps
    TurretsState turrets;    // the player's turret use and the turret generator

private:
    void readKeyTypes();
    void readModelBounds();
    void applyStructKeys(const assets::BspEntity& entity);
};

// Grenade hints a map may hold.
inline constexpr size_t kMaxGrenadeHints = 512;
// Effect events kept for an owner that does not take them.
inline constexpr size_t kMaxFxEvents = 4096;
inline constexpr size_t kMaxKnockbackHits = 64;
// Menus a level may declare.
inline constexpr size_t kMaxMenus = 32;
// Printed messages are shorter than this.
inline constexpr size_t kMaxGameMessageLength = 1024;
// "current" objective notices closer together than this (ms) are held back.
inline constexpr int64_t kObjectiveNoticeGap = 100;

}  // namespace tlm::game
