#pragma once

// The connection to a server: the game client while connected and the connection serial.

#include "net/game_client.hpp"

#include <memory>
#include <string>

namespace tlm::client {

struct ClientConnection {
    std::unique_ptr<net::GameClient> client;
    int serial = 0;
};

// Whether a server's map name may become a path of ours; else the text of the error.
std::string badServerMapName(const std::string& name);

}  // namespace tlm::client
