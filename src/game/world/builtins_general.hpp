#pragma once

// The bodies of the general built-ins, by theme: builtins_queries.cpp, builtins_attach.cpp,
// builtins_spawn.cpp, builtins_weapons.cpp, builtins_assets.cpp, builtins_entity_state.cpp,
// builtins_settings.cpp, builtins_input.cpp, builtins_effects.cpp and
// builtins_actor_motion.cpp. The table in builtins_general.cpp registers them.

#include "script/vm.hpp"

#include <vector>

namespace tlm::game {

class World;

namespace general {

// A new script array of the objects under the keys 0, 1, 2 ... in list order.
script::ArrayPtr toArray(script::VM& vm, const std::vector<script::ObjectPtr>& objects);

// Entities, path nodes, vehicle nodes and spawners.
script::Value getEnt(World& world, script::CallContext& call);
script::Value getEntArray(World& world, script::CallContext& call);
script::Value getNode(World& world, script::CallContext& call);
script::Value getNodeArray(World& world, script::CallContext& call);
script::Value getAllNodes(World& world, script::CallContext& call);
script::Value getVehicleNode(World& world, script::CallContext& call);
script::Value getVehicleNodeArray(World& world, script::CallContext& call);
script::Value getAllVehicleNodes(World& world, script::CallContext& call);
script::Value getSpawnerArray(World& world, script::CallContext& call);
script::Value getSpawnerTeamArray(World& world, script::CallContext& call);
script::Value setSpawnerTeam(World& world, script::CallContext& call);
script::Value getAiArray(World& world, script::CallContext& call);
script::Value drawCompassFriendlies(World& world, script::CallContext& call);
script::Value getEntityNumber(World& world, script::CallContext& call);
script::Value getEntNum(World& world, script::CallContext& call);

// Attached models and the animation tree.
script::Value attach(World& world, script::CallContext& call);
script::Value detach(World& world, script::CallContext& call);
script::Value detachAll(World& world, script::CallContext& call);
script::Value getAttachSize(World& world, script::CallContext& call);
script::Value getAttachModelName(World& world, script::CallContext& call);
script::Value getAttachTagName(World& world, script::CallContext& call);
script::Value useAnimTree(World& world, script::CallContext& call);
script::Value stopUseAnimTree(World& world, script::CallContext& call);

// Actors from spawners: "dospawn" (force false) and "stalingradspawn" (force true).
script::Value spawnFromSpawner(World& world, script::CallContext& call, bool force);
script::Value doSpawn(World& world, script::CallContext& call);
script::Value stalingradSpawn(World& world, script::CallContext& call);

// Actor motion results and goals (builtins_actor_motion.cpp).
script::Value getMotionAngle(World& world, script::CallContext& call);
script::Value getHitEntType(World& world, script::CallContext& call);
script::Value getGroundEntType(World& world, script::CallContext& call);
script::Value getHitYaw(World& world, script::CallContext& call);
script::Value isDeflected(World& world, script::CallContext& call);
script::Value lerpPosition(World& world, script::CallContext& call);
script::Value setGoalNode(World& world, script::CallContext& call);
script::Value setGoalPos(World& world, script::CallContext& call);
script::Value setGoalEntity(World& world, script::CallContext& call);
script::Value setGoalVolume(World& world, script::CallContext& call);

// Entities made by class: "spawn" (the single-player one, which the multiplayer family
// wraps) and "spawnvehicle".
script::Value spawn(World& world, script::CallContext& call);
script::Value spawnVehicle(World& world, script::CallContext& call);

// Weapon definition queries; each fails with "unknown weapon <name>" for a weapon without
// a definition.
script::Value getWeaponModel(World& world, script::CallContext& call);
script::Value weaponFightDist(World& world, script::CallContext& call);
script::Value weaponMaxDist(World& world, script::CallContext& call);
script::Value weaponClipSize(World& world, script::CallContext& call);
script::Value weaponIsSemiAuto(World& world, script::CallContext& call);
script::Value weaponIsBoltAction(World& world, script::CallContext& call);
script::Value weaponType(World& world, script::CallContext& call);
script::Value weaponClass(World& world, script::CallContext& call);

// Asset lists and models. The precache built-ins record their argument under their own
// name as the kind.
script::Value precacheItem(World& world, script::CallContext& call);
script::Value precacheModel(World& world, script::CallContext& call);
script::Value precacheShader(World& world, script::CallContext& call);
script::Value precacheString(World& world, script::CallContext& call);
script::Value precacheHeadIcon(World& world, script::CallContext& call);
script::Value setViewModel(World& world, script::CallContext& call);
script::Value setModel(World& world, script::CallContext& call);
script::Value getPartName(World& world, script::CallContext& call);

// Entity state and questions about entities.
script::Value clearEnemy(World& world, script::CallContext& call);
script::Value deleteEntity(World& world, script::CallContext& call);
script::Value makeFakeAi(World& world, script::CallContext& call);
script::Value enableAimAssist(World& world, script::CallContext& call);
script::Value disableAimAssist(World& world, script::CallContext& call);
script::Value hide(World& world, script::CallContext& call);
script::Value show(World& world, script::CallContext& call);
script::Value getOrigin(World& world, script::CallContext& call);
script::Value isAlive(World& world, script::CallContext& call);
script::Value isPlayer(World& world, script::CallContext& call);
script::Value isAi(World& world, script::CallContext& call);
script::Value isSentient(World& world, script::CallContext& call);

// Settings and level information.
script::Value getCvar(World& world, script::CallContext& call);
script::Value getCvarInt(World& world, script::CallContext& call);
script::Value getCvarFloat(World& world, script::CallContext& call);
script::Value setCvar(World& world, script::CallContext& call);
script::Value setMissionCvar(World& world, script::CallContext& call);
script::Value setSavedCvar(World& world, script::CallContext& call);
script::Value getDifficulty(World& world, script::CallContext& call);
script::Value print(World& world, script::CallContext& call);
script::Value getNorthYaw(World& world, script::CallContext& call);

// The local player's input.
script::Value meleeButtonPressed(World& world, script::CallContext& call);
script::Value attackButtonPressed(World& world, script::CallContext& call);
script::Value useButtonPressed(World& world, script::CallContext& call);
script::Value buttonPressed(World& world, script::CallContext& call);
script::Value getCommandFromKey(World& world, script::CallContext& call);
script::Value getPlayerAngles(World& world, script::CallContext& call);
script::Value getNormalizedMovement(World& world, script::CallContext& call);
script::Value playerAds(World& world, script::CallContext& call);
script::Value isLookingAt(World& world, script::CallContext& call);

// Effects.
script::Value loadFx(World& world, script::CallContext& call);
script::Value playFx(World& world, script::CallContext& call);
script::Value playFxOnTag(World& world, script::CallContext& call);
script::Value playLoopedFx(World& world, script::CallContext& call);

}  // namespace general
}  // namespace tlm::game
