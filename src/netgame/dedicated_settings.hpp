#pragma once

// The settings of one dedicated server run, from the server's command line or from the
// client's create-server menu, with the usage text and the gametype limit settings.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tlm::netgame {

using CvarList = std::vector<std::pair<std::string, std::string>>;

struct DedicatedSettings {
    std::string map;                    // first map; empty: a start-up command loads one
    std::string gametype;               // empty keeps g_gametype of the configuration
    int32_t port = -1;                  // negative keeps net_port
    int32_t maxClients = -1;            // below 1 keeps sv_maxclients
    int32_t seconds = 0;                // 0 runs until told to quit
    int32_t bots = 0;                   // added on every map load
    int32_t botSkill = 3;               // 0..3
    bool console = true;                // read console lines from standard input
    CvarList cvars;                     // stored before the first map, in order
    CvarList weaponCvars;               // stored after the start-up commands before the first map command
    int32_t scoreLimit = -1;            // negative: not given
    double timeLimit = -1.0;            // minutes; negative: not given
    int32_t roundLimit = -1;            // sd only; negative: not given
    std::vector<std::string> commands;  // console command lines run at start-up
    std::function<std::vector<std::string>()> consoleLines;  // polled once per host pass
    std::function<void(int)> onPort;                         // told the UDP port actually bound
    // When set, takes the run's lines for standard output (console, host, worlds, clients).
    std::function<void(const std::string& line)> print;
};

struct ServerArgs {
    std::string mainDir;
    DedicatedSettings settings;
    bool help = false;
    std::string error;  // set when parsing failed
};

// Reads the command line (without the program name) into out. False with out.error set on
// the first fault; true on success and on a help request.
bool parseServerArgs(const std::vector<std::string>& args, ServerArgs& out);

// The usage text, 24 lines.
const std::string& serverUsage();

// "dm", "tdm", "sd", "ctf", "hq".
const std::vector<std::string>& serverGametypes();

// Appends the gametype settings that carry the given limits; returns an error text, empty
// on success.
std::string serverLimitCvars(const DedicatedSettings& settings, std::string_view gametype, CvarList& out);

// The settings of a dedicated start from the menus: the map is the last word of mapCommand.
DedicatedSettings dedicatedFromMenu(const std::map<std::string, std::string>& cvars, std::string_view mapCommand,
                                    int bots, int botSkill, int port);

// The menu's "dedicated" value reads as a non-zero whole number.
bool menuStartIsDedicated(std::string_view value);

}  // namespace tlm::netgame
