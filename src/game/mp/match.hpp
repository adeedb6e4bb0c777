#pragma once

// The match and the life of a client slot: starting the gametype scripts, connecting,
// beginning, menu answers, joining automatically and leaving. Slot operations other than
// mpConnectSlot do nothing without multiplayer state, for a slot outside the client table
// or for a slot without a player entity.

#include "script/value.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tlm::game {

class World;

inline constexpr const char* kCallbackScript = "maps/mp/gametypes/_callbacksetup.gsc";

// Starts the match of the gametype. Throws "mpStart: not a multiplayer world", "bad
// gametype name: " and "gametype script not found: " with the script's path.
void mpStart(World& world, const std::string& gametype);
// Connects a client into the lowest free slot; -1 when there is none.
int32_t mpConnect(World& world, const std::string& name);
// Connects a client into the slot, a slot of the table, with the player's "pers" array
// (undefined for a new client). Returns the slot.
int32_t mpConnectSlot(World& world, int32_t slot, const std::string& name, const script::Value& pers);
void mpBegin(World& world, int32_t slot);
void mpMenuResponse(World& world, int32_t slot, const std::string& menu, const std::string& response);
// The local player's answer to a menu, named as in the precached menu list.
void mpOpenScriptMenu(World& world, const std::string& menu, const std::string& response);
// Answers the team menu with the team ("autoassign" when empty), then the weapon menu.
void mpAutoJoin(World& world, int32_t slot, const std::string& weapon, const std::string& team);
void mpDisconnect(World& world, int32_t slot);
// Frees the HUD elements that the slot owns.
void mpFreeClientHud(World& world, int32_t slot);
// A client setting of the local player.
std::optional<std::string> mpLocalCvar(const World& world, const std::string& name);
// The per-frame multiplayer step.
void mpFrame(World& world);

// "sv_maxclients" as a slot count: atoi's reading, saturating, held in 1..64.
int32_t mpSlotCount(const std::string& text);

}  // namespace tlm::game
