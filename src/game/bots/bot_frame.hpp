#pragma once

// One 50 ms step of one bot: it begins its client, answers the team and weapon menus,
// presses the button that respawns, sets up each new life, and while playing perceives,
// pursues its objective along a path, aims, fires, throws, frees itself when stuck and
// moves its player.

#include <cstdint>
#include <string_view>

namespace tlm::game {

class World;
struct MpBot;
struct Inventory;

// The inventory's clip count under the weapon's "clipName" and its stock under its
// "ammoName", each made 0 when missing.
int32_t& botClipOf(World& world, Inventory& inventory, std::string_view weapon);
int32_t& botStockOf(World& world, Inventory& inventory, std::string_view weapon);

void mpBotFrame(World& world, MpBot& bot);

}  // namespace tlm::game
