#pragma once

// Joining a server while the client runs: the address lookup started by "connect" or the
// menus, then the handshake once the main loop has the address.

#include <string>

namespace tlm::net {
class GameClient;
struct NetAddress;
}  // namespace tlm::net

namespace tlm::client {

struct ClientApp;

// Starts looking the host text up; a text without a port names 28960. A connection asked for
// at start that is still joining ends first.
void startConnect(ClientApp& app, const std::string& host);
// Connects a new game client, keeping a listen server of ours served during the handshake;
// on success it replaces the held client, closes the menus and asks for the server's map. A
// connection asked for at start that is still joining ends first.
void connectToServer(ClientApp& app, const net::NetAddress& address);
// A handshake that ended disconnected: the error line and event and the error dialog. A
// handshake the server never answered shows the client's own reason ("connection timed out").
void reportConnectFailure(ClientApp& app, const net::GameClient& client);
// One step of the handshake asked for at start, run by each pass of the window's loop under
// the connecting screen; its end installs the client as a join does, or shows the failure.
// The screen comes up once, alone: a player who closes it leaves the attempt.
void pollJoiningServer(ClientApp& app);
// Ends the connection asked for at start while it is joining: disconnected, then let go.
void endJoining(ClientApp& app);
// A server's map name that may not become a path of ours: the error line and event, the
// client disconnected and the error dialog; true when refused.
bool refuseServerMap(ClientApp& app, net::GameClient& client, const std::string& map);
// Serves a listen server of ours once, without waiting.
void pumpListenServer(ClientApp& app);

}  // namespace tlm::client
