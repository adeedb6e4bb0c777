/*
 * Records each console host call as a text line in calls and answers from the maps, files, test
 * client room and damage flag that a test sets beforehand. takeCalls hands back the lines and
 * empties the list, so each take sees only the calls made since the last one.
 */
#include "support/fake_console_host.hpp"

#include <utility>

namespace tlm::test {

bool FakeConsoleHost::loadMap(const std::string& name) {
    calls.push_back("loadMap " + name);
    // A name outside maps fails without touching map or isRunning, but the attempt is still
    // recorded.
    if (!maps.count(name)) return false;
    map = name;
    isRunning = true;
    return true;
}

void FakeConsoleHost::restartMap(bool fast) { calls.push_back(fast ? "restartMap fast" : "restartMap"); }

void FakeConsoleHost::kick(int slot, const std::string& reason) {
    calls.push_back("kick " + std::to_string(slot) + " " + reason);
}

void FakeConsoleHost::serverCommand(int slot, const std::string& text) {
    calls.push_back("serverCommand " + std::to_string(slot) + " " + text);
}

// A missing file leaves out unchanged.
bool FakeConsoleHost::readFile(const std::string& name, std::string& out) {
    calls.push_back("readFile " + name);
    const auto it = files.find(name);
    if (it == files.end()) return false;
    out = it->second;
    return true;
}

void FakeConsoleHost::quit() { calls.push_back("quit"); }

bool FakeConsoleHost::addTestClient() {
    calls.push_back("addTestClient");
    // Each success spends one unit of testClientRoom; at zero or below every call fails.
    if (testClientRoom <= 0) return false;
    --testClientRoom;
    return true;
}

bool FakeConsoleHost::debugDamage(int attacker, int victim, int damage) {
    calls.push_back("debugDamage " + std::to_string(attacker) + " " + std::to_string(victim) + " " +
                    std::to_string(damage));
    return damageWorks;
}

void FakeConsoleHost::cvarChanged(const std::string& name, const std::string& value) {
    calls.push_back("cvarChanged " + name + " " + value);
}

std::vector<std::string> FakeConsoleHost::takeCalls() { return std::exchange(calls, {}); }

}  // namespace tlm::test
