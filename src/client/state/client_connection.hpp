#pragma once

// The connection to a server: the game client while connected, the connection serial and
// the dialog a failed connection leaves for the menus.

#include "net/game_client.hpp"
#include "netgame/error_dialog.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tlm::client {

struct ClientConnection {
    std::unique_ptr<net::GameClient> client;
    // The connection asked for at start while its handshake runs in the window's loop.
    std::unique_ptr<net::GameClient> joining;
    bool joiningShown = false;   // its connecting screen came up
    bool joiningPolled = false;  // the loop has begun its handshake
    int serial = 0;
    std::optional<netgame::ErrorDialog> pendingDialog;
};

// The configstrings that name a server's script menus, 32 from here.
inline constexpr int32_t kScriptMenuConfigstrings = 1246;

// The configstring at a number a server or the menus gave; empty when absent or out of range.
std::string configstring(const net::GameClient& client, int64_t index);

// Whether a server's map name may become a path of ours; else the text of the error.
std::string badServerMapName(const std::string& name);

}  // namespace tlm::client
