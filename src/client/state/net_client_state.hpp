#pragma once

// The listen server the client hosts and the game client's records between passes.

#include "log/watchers_entity.hpp"
#include "log/watchers_net.hpp"
#include "net/resolver.hpp"
#include "netgame/ambient_config.hpp"
#include "netgame/network_step.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tlm::net {
class GameClient;
class Server;
}  // namespace tlm::net
namespace tlm::netgame {
class WorldGame;
}

namespace tlm::client {

// A connection serial and gamestate count already acted on.
struct GamestateMark {
    int32_t serial = -1;
    int32_t count = -1;
    int32_t serverId = 0;
};

struct NetClientState {
    NetClientState();
    ~NetClientState();
    NetClientState(const NetClientState&) = delete;
    NetClientState& operator=(const NetClientState&) = delete;

    // The listen server: the game before the server that refers to it.
    std::unique_ptr<netgame::WorldGame> listenGame;
    std::unique_ptr<net::Server> listenServer;
    int32_t lastAttachedSerial = -1;
    net::Resolver lookup;  // the address of a "connect"

    GamestateMark gamestate;
    GamestateMark autoJoin;
    std::optional<double> remoteTime;  // ms
    netgame::NetworkStepState step;
    netgame::AmbientConfigTracker ambient;
    int32_t disconnectReported = -1;  // serial whose end was reported

    // Settings the server wrote during the connection of `serverSettingsSerial`, lower case.
    std::set<std::string> serverSettings;
    std::set<std::string> refusedSettings;
    int32_t serverSettingsSerial = -1;

    log::ConnWatch connWatch;
    log::EntityWatch entityWatch;
    GamestateMark watched;  // the pair the watchers last saw
    int32_t watchedSnapshot = -1;
    std::optional<bool> frameTrace;    // TLM_FRAME_TRACE, read once
    std::optional<bool> killcamTrace;  // TLM_KILLCAM_TRACE, read once
    int32_t killcamTraced = -1;
};

}  // namespace tlm::client
