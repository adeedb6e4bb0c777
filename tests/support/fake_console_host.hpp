#pragma once

// The host behind console tests: it records every call in order and serves files from the
// texts it holds.

#include "net/console_host.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tlm::test {

class FakeConsoleHost : public net::ConsoleHost {
public:
    bool running() override { return isRunning; }
    std::string mapName() override { return map; }
    bool loadMap(const std::string& name) override;
    bool mapExists(const std::string& name) override { return maps.count(name) != 0 || existing.count(name) != 0; }
    void restartMap(bool fast) override;
    std::vector<net::ConsoleClient> clients() override { return clientList; }
    void kick(int slot, const std::string& reason) override;
    void serverCommand(int slot, const std::string& text) override;
    bool readFile(const std::string& name, std::string& out) override;
    void quit() override;
    bool addTestClient() override;
    bool debugDamage(int attacker, int victim, int damage) override;
    void cvarChanged(const std::string& name, const std::string& value) override;

    // The calls since the last take, as lines such as "loadMap mp_town" or "kick 2 EXE_PLAYERKICKED".
    std::vector<std::string> takeCalls();

    bool isRunning = true;
    std::string map = "mp_town";
    std::set<std::string> maps{"mp_town", "mp_harbor", "mp_farm"};  // what loadMap accepts
    std::set<std::string> existing;  // maps whose file exists but whose load fails
    std::vector<net::ConsoleClient> clientList;
    std::map<std::string, std::string> files;  // by name
    int testClientRoom = 0;                      // addTestClient calls that succeed
    bool damageWorks = true;
    std::vector<std::string> calls;
};

}  // namespace tlm::test
