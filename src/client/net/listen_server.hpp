#pragma once

// The listen server: a game server over the client's own multiplayer world, made when first
// needed, attached to every new world and polled once per pass.

#include <cstdint>
#include <optional>
#include <string>

namespace tlm::game {
class World;
}

namespace tlm::client {

struct ClientApp;

inline constexpr int32_t kListenPortsTried = 10;

// Main loop step: while listening in a multiplayer world of our own.
void runListenServer(ClientApp& app);
// Leaving the game: the clients are dropped with "EXE_SERVERQUIT", the server and its game go.
void closeListenServer(ClientApp& app);

// The port to start from: the variable's number, else the "net_port" setting's, else the
// default; a number that is not a port gives the default.
uint16_t listenPort(const char* portVariable, const std::string& netPortSetting);
// The world's "sv_maxclients" held to 1..64; 8 when it has none.
int32_t listenSlotCount(game::World& world);
// "sv_snaps" held to 20..100; none when empty.
std::optional<int32_t> listenSnapRate(const std::string& setting);
// The next map's server id: 1 to 255 and not the current one.
int32_t nextServerId(int32_t current, int64_t nowMs);

}  // namespace tlm::client
