#pragma once

// One world entity: its script object, number and class, and the parts the engine keeps
// outside the script object.

#include "game/ai/actor_ai.hpp"
#include "game/ai/actor_path.hpp"
#include "game/ai/sentient_info.hpp"
#include "game/anim/animstate.hpp"
#include "game/movers/movers_state.hpp"
#include "game/turrets/turret_state.hpp"
#include "game/vehicles/vehicles_state.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tlm::script {
struct Object;
}

namespace tlm::game {

// Entity numbers that read as "nothing" and "the world"; no entity gets them.
inline constexpr int32_t kNoEntityNumber = 2047;
inline constexpr int32_t kWorldEntityNumber = 2046;

struct Entity {
    std::shared_ptr<script::Object> object;  // holds every key and value field
    int32_t number = 0;                      // unique in the world, never reused
    int32_t mapEntityIndex = -1;             // position in the map's entity list; -1 when not from the map
    uint32_t shadowHint = 0;
    std::string classname;
    bool isPlayer = false;
    bool isSpawner = false;  // an actor spawner from the map; does not think
    bool isActor = false;
    std::vector<std::pair<std::string, std::string>> attachments;  // (model, tag)
    std::string animTree;
    std::unique_ptr<AnimState> animState;  // over the tree animTree names
    Vec3 velocity{};       // the player's, from its origin over the last frame
    int32_t vehicle = -1;  // the vehicle a player rides; -1 none

    // Soldier AI: the actor record, used while isActor is set, and what sentients keep.
    ActorAi ai;
    ActorPath path;
    int32_t claimedNode = -1;
    int32_t chainNode = -1;  // a sentient's friendly chain node
    int64_t chainNodeTime = -1;
    int32_t chainGoal = -1;  // the chain node an actor makes for
    bool pathsConnected = false;  // paths under the entity: 1 after a connect, 0 after a disconnect
    int64_t pathsDisconnectTime = 0;
    std::unordered_map<uint64_t, SentientInfo> knownSentients;  // by the other's object id
    int64_t sightCacheTime = -1;
    Vec3 sightEyePos{};
    Vec3 sightEyeDir{};
    int64_t muzzleCacheTime = -1;  // muzzlePos is the "tag_flash" point at this level time
    Vec3 muzzlePos{};
    int32_t sentientNodeIndex = -1;
    bool sentientNodeValid = false;
    bool sentientNodeFallback = false;
    int64_t sentientNodeTime = 0;
    std::array<DangerPlaneSlot, kDangerPlaneSlots> dangerPlanes{};
    int32_t attackerCount = 0;
    int64_t enemyCallTime = 0;
    std::shared_ptr<script::Object> usedTurret;
    int32_t turretAnimNode = 0;  // the gunner's turret animation, when turretAnimSet
    bool turretAnimSet = false;
    uint64_t animScriptThread = 0;
    std::string animScript;
    int64_t animScriptStartTime = 0;
    std::string scriptState;
    std::string prevScriptState;
    std::string scriptStateReason;
    WorkingGoal workingGoal;
    std::unique_ptr<VehicleState> vehicleState;  // a script vehicle's; null for others
    std::unique_ptr<ScriptedAnim> scriptedAnim;  // null unless a scripted animation plays
    std::unique_ptr<TurretState> turret;          // a turret's; null for others
};


// Ways to the world's entities that do not walk every record: the records are never removed
// during a level, so freed ones pile up behind the live.
struct EntityIndex {
    // The first entity spawned with each number.
    std::unordered_map<int32_t, Entity*> byNumber;
    // Every entity in creation order, less those found freed by the frame's release step.
    // Objects freed since are still here: walkers check the freed flag as before. One that
    // left never comes back, so code that revives an entity (a fresh object, a loaded save)
    // puts it back in creation order.
    std::vector<Entity*> live;
    // Freed entities given an animation tree or attachments after they left `live`; the
    // release step releases them once more.
    std::vector<Entity*> freedWithState;

    // Called by whatever gives an entity state that the release step drops.
    void gaveState(Entity& e);
};

}  // namespace tlm::game
