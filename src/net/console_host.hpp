#pragma once

// What the server console needs of the host that runs the game: the client list, map loads
// and restarts, kicks, server commands, files and test clients.

#include <string>
#include <vector>

namespace tlm::net {

// One occupied client slot of the match, bots included.
struct ConsoleClient {
    int slot = 0;
    int score = 0;
    int ping = 0;
    int state = 0;  // 0 connecting, 1 in the game, 2 zombie
    std::string name;  // colour codes included
    int lastMsgMs = 0;  // ms since the client's last packet
    std::string address;  // "bot" for a bot
    int qport = 0;
    int rate = 0;
    std::string userinfo;
    bool bot = false;
};

class ConsoleHost {
public:
    virtual ~ConsoleHost() = default;

    // True while a map is loaded.
    virtual bool running() = 0;
    virtual std::string mapName() = 0;
    // Loads the named map; false when it cannot be loaded.
    virtual bool loadMap(const std::string& name) = 0;
    // True when the named map's file exists: a failed load of an existing map was reported
    // by the host (a missing gametype, a broken file).
    virtual bool mapExists(const std::string& name) = 0;
    virtual void restartMap(bool fast) = 0;
    virtual std::vector<ConsoleClient> clients() = 0;
    // Drops the network client of the slot with the reason, or removes its bot.
    virtual void kick(int slot, const std::string& reason) = 0;
    // Queues a reliable command for the slot; a negative slot sends it to everyone.
    virtual void serverCommand(int slot, const std::string& text) = 0;
    // The named game file; false when it is missing.
    virtual bool readFile(const std::string& name, std::string& out) = 0;
    virtual void quit() = 0;
    // Adds one computer-controlled player; false when none could be added.
    virtual bool addTestClient() = 0;
    virtual bool debugDamage(int attacker, int victim, int damage) = 0;
    // The console stored a cvar.
    virtual void cvarChanged(const std::string& name, const std::string& value) = 0;
};

}  // namespace tlm::net
