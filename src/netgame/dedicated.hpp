#pragma once

// The dedicated server's console host: it owns the current map's world, loads maps with
// their gametype, binds each new world to the networked game and the server, lists, kicks
// and messages clients, adds bots and mirrors a few settings into the server. Also the
// standard-input line splitter of the host loop and the loop's signal flag.

#include "net/console_host.hpp"
#include "netgame/dedicated_settings.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::audio {
class SoundAliases;
}
namespace tlm::fs {
class Vfs;
}
namespace tlm::game {
class World;
}
namespace tlm::net {
class Server;
class ServerConsole;
}  // namespace tlm::net

namespace tlm::netgame {

class WorldGame;

// Set by onSignal; the host loop reads it once per pass.
extern std::atomic<bool> gSignalQuit;
// The interrupt and terminate handler: sets gSignalQuit and nothing else.
extern "C" void onSignal(int signal);

// 1 to 63 letters, digits, '_' or '-': the map and gametype names that may become paths.
bool plainGameName(std::string_view name);
// The text with its control bytes shown as '?', for names that come from outside.
std::string shownText(std::string text);

class Dedicated : public net::ConsoleHost {
public:
    explicit Dedicated(const fs::Vfs& vfs);
    ~Dedicated() override;
    Dedicated(const Dedicated&) = delete;
    Dedicated& operator=(const Dedicated&) = delete;

    bool running() override;
    std::string mapName() override;
    bool loadMap(const std::string& name) override;
    bool mapExists(const std::string& name) override;
    void restartMap(bool fast) override;
    std::vector<net::ConsoleClient> clients() override;
    void kick(int slot, const std::string& reason) override;
    void serverCommand(int slot, const std::string& text) override;
    bool readFile(const std::string& name, std::string& out) override;
    void quit() override;
    bool addTestClient() override;
    bool debugDamage(int attacker, int victim, int damage) override;
    void cvarChanged(const std::string& name, const std::string& value) override;

    // sv_hostname, or "talmora" when it is empty.
    std::string hostname();
    // Rows of clients(): network clients and bots.
    int usedClients();

    net::ServerConsole* console = nullptr;  // not owned
    net::Server* server = nullptr;          // not owned
    WorldGame* game = nullptr;              // not owned
    int32_t bots = 0;
    int32_t botSkill = 3;
    DedicatedSettings settings;
    bool quitRequested = false;
    const fs::Vfs& vfs;
    int32_t maxClients = 0;
    std::unique_ptr<game::World> world;
    std::unique_ptr<audio::SoundAliases> soundAliases;
    std::string currentMap;
    std::string currentGametype;
    uint64_t mapLoads = 0;  // successful loads so far
    // The host's and its worlds' lines for standard output; standard output when unset.
    std::function<void(const std::string& line)> print;

private:
    void say(const std::string& line);
};

// Empties the world's queues meant for the local client of a listen game.
void clearLocalQueues(game::World& world);
// Prints the world's new script errors to standard error and empties their list.
void printScriptErrors(game::World& world);

// Cuts standard-input bytes into console lines. A line longer than kMaxLine bytes is
// dropped whole.
class InputLines {
public:
    static constexpr size_t kMaxLine = 4096;

    // Appends bytes and moves every complete line (newline dropped, carriage return kept)
    // to `out`. Each dropped line adds one message to `dropped`.
    void feed(std::string_view bytes, std::vector<std::string>& out, std::vector<std::string>& dropped);
    // End of input: the bytes left form a last line.
    void finish(std::vector<std::string>& out, std::vector<std::string>& dropped);
    size_t pending() const { return buffer_.size(); }

private:
    std::string buffer_;
    bool skipping_ = false;  // inside a line that is being dropped
};

// Bytes read from one descriptor per host pass at most.
constexpr size_t kMaxInputPerPass = 64 * 1024;

// One pass over the descriptor without waiting: reads while it has input, in chunks of 1024
// bytes, at most kMaxInputPerPass. False once it reached its end or failed.
bool pumpInput(int fd, InputLines& lines, std::vector<std::string>& out, std::vector<std::string>& dropped);

// Runs one dedicated server over the mounted files; the process exit code.
int runDedicated(const fs::Vfs& vfs, const DedicatedSettings& settings);

}  // namespace tlm::netgame
