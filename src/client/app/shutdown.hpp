#pragma once

// The end of the run: letting go of the network, the audio device, the renderer, the window
// and SDL in order, and the hand-over to the dedicated host when the menus asked for one.

#include "netgame/dedicated_settings.hpp"

#include <functional>
#include <memory>

namespace tlm::fs {
class Vfs;
}
namespace tlm::net {
class Server;
}

namespace tlm::client {

struct ClientApp;

// Runs the dedicated host over the run's files; its result is the program's exit status.
using DedicatedEntry = std::function<int(const fs::Vfs& vfs, const netgame::DedicatedSettings& settings)>;

// Disconnects, closes the audio device, releases the renderer while its context is current,
// then the context and the window, and stops SDL. Safe to run twice.
void shutDown(ClientApp& app);

// After the shutdown, with a hand-over request: the game client goes, a listen server drops
// its clients with "EXE_SERVERQUIT" and goes, the world goes, and the entry runs on a copy
// of the request. The exit status: the entry's, else 0.
int finishRun(ClientApp& app, std::unique_ptr<net::Server>& listenServer, const DedicatedEntry& entry);

}  // namespace tlm::client
