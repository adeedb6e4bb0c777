#pragma once

// The world's precached shocks, the shell shock of the local view and the shell shock
// built-ins.

#include "game/weapons/shell_shock_state.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace tlm::game {

class World;
struct ShockRecord;

// 1-based position of the shock named so in any letter case, loading it when new; 0 when
// the list is full.
int32_t precacheShellShock(World& world, const std::string& name);
// Appends the name and its record: "shock/<name>.shock" parsed, or the defaults when the
// file is missing or the name may not go into a path.
std::shared_ptr<const ShockRecord> addShellShock(World& world, const std::string& name);
// The local view's shock: the world's in single player, the local client's in multiplayer.
ShellShockState shellShock(const World& world);
// The record of that shock, or null.
std::shared_ptr<const ShockRecord> shellShockRecord(const World& world);
// The shock a remote server reports for the local client.
void mpSetRemoteShellShock(World& world, const std::string& name, int64_t start, int32_t duration);

void registerShellShockBuiltins(World& world);

}  // namespace tlm::game
