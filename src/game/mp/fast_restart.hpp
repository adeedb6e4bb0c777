#pragma once

// Restarting a multiplayer match in place: the world is rebuilt at its own address with the
// same map and gametype, so every owner's pointer to it stays valid, and the match starts
// again with the connected clients in their slots.

#include "script/value.hpp"

#include <cstdint>
#include <map>
#include <string>

namespace tlm::game {

class World;

// What survives of one client slot.
struct Carried {
    int32_t state = 0;  // 0 free, 1 connected, 2 begun
    std::string name;
    script::Value pers;  // plain copy of the player's "pers" when it is kept; else undefined
    std::map<std::string, std::string> clientCvars;
};

// A copy that shares nothing with a script machine: objects, function references and
// animation (tree) references become undefined; an array becomes a new array of the plain
// copies of its entries under the same keys and in the same order, without the entries whose
// copy is undefined (an array met again inside itself is such an entry).
script::Value plainCopy(const script::Value& value);

// Restarts the match of a multiplayer world whose level-end request is 1, keeping settings,
// host hooks, script errors, the script loop budget, the level time, the random states, the
// plain fields of "game", the game and print log lines, the bots and every client slot's
// name, client settings and, when asked, its "pers". Only the world frame calls it, as its
// very last step. A failing match start throws, leaving the new, partly started world.
void mpFastRestart(World& world);

}  // namespace tlm::game
