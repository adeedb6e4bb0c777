#pragma once

// The actor state built-ins, the prediction built-ins, and the actor rows of the combat
// family.

#include "script/vm.hpp"

namespace tlm::game {

class World;

// "teleport", "melee", "orientmode", "getnegotiationstartnode", "getnegotiationendnode" and
// "animcustom", after the families of cover, bad places, grenades and prone that join here.
void registerActorStateBuiltins(World& world);
// "beginprediction", "endprediction", "predictoriginandangles" and "predictanim".
void registerPredictionBuiltins(World& world);

namespace actor_builtins {

script::Value pushPlayer(World& world, script::CallContext& call);
script::Value setPotentialThreat(World& world, script::CallContext& call);
script::Value clearPotentialThreat(World& world, script::CallContext& call);
script::Value traverseMode(World& world, script::CallContext& call);
script::Value animMode(World& world, script::CallContext& call);
script::Value trackScriptState(World& world, script::CallContext& call);
script::Value mayMoveToPointBuiltin(World& world, script::CallContext& call);
script::Value isSuppressedBuiltin(World& world, script::CallContext& call);

}  // namespace actor_builtins

}  // namespace tlm::game
