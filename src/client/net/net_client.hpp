#pragma once

// The network side of the client's pass: the listen server it hosts and the game client it
// holds, with what the pass keeps between passes to act once per gamestate, join and change.

#include "client/state/net_client_state.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tlm::client {

struct ClientApp;

// Main loop step: while a game client and a world exist.
void runNetworkClient(ClientApp& app);

// A new gamestate: the mirror world's map requested once per gamestate.
void takeNewGamestate(ClientApp& app);
// TLM_MP_AUTOJOIN: the first team menu answered once per connection and gamestate.
void autoJoinTeam(ClientApp& app);
// Each received reliable command, taken from the client; `nowNs` stamps screen messages.
void runServerCommands(ClientApp& app, uint64_t nowNs);
void runServerCommand(ClientApp& app, const std::string& text, uint64_t nowNs);
// The ended connection reported once: the line, the event, the trace dump and the dialog.
void reportDisconnection(ClientApp& app);

// Whether TLM_MP_AUTOJOIN asks for automatic joining.
bool autoJoinOn();
// The answer to a team or weapon menu: "autoassign" for "team_" menus, else the weapon.
std::string autoJoinResponse(const std::string& menu, const char* weaponVariable);

// Whether a server may write the setting: never passwords, archived settings or those that
// become paths, profiles or ports; "g_scriptMainMenu" only as a plain file name.
bool serverSettingAllowed(const std::string& name, const std::string& value);
// A setting from the server through the gate; a refusal writes a "net" event.
void writeServerSetting(ClientApp& app, const std::string& name, const std::string& value);
// Whether the server wrote the setting during the current connection.
bool serverWroteSetting(const ClientApp& app, const std::string& name);

// The remote view time: the command time plus the clock's and the tick's fractions of a
// millisecond; a step back of less than 1 ms keeps `last`, which becomes the result.
double remoteViewTime(int32_t commandTime, double clockFraction, double tickFraction, std::optional<double>& last);

}  // namespace tlm::client
