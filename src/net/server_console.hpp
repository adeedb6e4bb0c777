#pragma once

// The dedicated server's console: its settings, the command lines from standard input,
// configuration files and the remote console, the server commands, the status text and the
// map rotation. Every effect on the game goes through the ConsoleHost.

#include "net/console_host.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tlm::net {

// Cvar name order: ASCII letters compared without case.
struct CaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

// The settings published in the server info string, in order.
extern const std::array<const char*, 19> kServerInfoCvars;

// One step of the map rotation.
struct RotationStep {
    std::optional<std::string> map;
    std::optional<std::string> gametype;
    std::string log;
};

// How the remote console answers, per sender ip.
struct RconLimits {
    int64_t guardMs = 500;         // a sender's next request is answered this long after its last
    int32_t badLimit = 5;          // wrong passwords within badWindowMs ...
    int64_t badWindowMs = 60000;
    int64_t lockMs = 60000;        // ... silence the sender this long
    size_t senderSlots = 1024;     // senders tracked at once; the longest silent one makes room
};

class ServerConsole {
public:
    explicit ServerConsole(ConsoleHost& host);
    ServerConsole(const ServerConsole&) = delete;
    ServerConsole& operator=(const ServerConsole&) = delete;

    // The value, empty when the name is not set.
    std::string cvar(std::string_view name) const;
    // Stores the value and tells the host.
    void setCvar(const std::string& name, const std::string& value);
    // The published settings as an info string.
    std::string serverInfo() const;

    // Splits a line into statements and runs each.
    void execute(std::string_view line);
    // One statement: its tokens and the text after the first one.
    void command(const std::vector<std::string>& tokens, const std::string& args);
    // The text execute(line) produces.
    std::string capture(std::string_view line);

    // The remote console: the replies to one request, none when it gets no answer.
    std::optional<std::vector<std::string>> rcon(std::string_view request, const std::string& sender, int64_t now);
    // One step of the map rotation.
    void mapRotate();

    std::function<void(const std::string&)> output;
    std::map<std::string, std::string, CaseLess> cvars;
    ConsoleHost& host;
    int64_t lastRconTime = 0;  // the last answered remote request, any sender
    bool rconSeen = false;
    int execDepth = 0;
    RconLimits rconLimits;

    struct RconSender {
        int64_t lastTime = 0;    // the last answered request
        int64_t lockedUntil = 0;
        std::vector<int64_t> badTimes;  // recent wrong passwords, oldest first
    };
    std::map<std::string, RconSender> rconSenders;  // by sender ip

private:
    void print(const std::string& text) { output(text); }
    bool rconAllowed(const std::string& ip, int64_t now);
    void rconBadPassword(const std::string& ip, int64_t now);
    void execFile(const std::vector<std::string>& tokens);
    void kickByName(const std::vector<std::string>& tokens);
    void kickBySlot(const std::vector<std::string>& tokens);
    void dumpUser(const std::vector<std::string>& tokens);
    void say(int slot, const std::string& args, bool toSlot);
    void debugDamage(const std::vector<std::string>& tokens, bool running);
    void otherCommand(const std::vector<std::string>& tokens);
};

// The text after the first word, without the blanks around it.
std::string argsAfterFirst(std::string_view text);
// The tokens from `index` on joined by single blanks; empty past the end.
std::string joinFrom(const std::vector<std::string>& tokens, size_t index);
// Equal after lower-casing both.
bool ieq(std::string_view a, std::string_view b);
// The text without its colour codes (a caret and a digit).
std::string stripColors(std::string_view text);
// The text of the "status" command.
std::string formatStatus(const std::string& mapName, const std::vector<ConsoleClient>& clients);
// Parses one rotation step from `remaining` (consumed in place), starting over from `rotation`.
RotationStep rotateMap(std::string& remaining, const std::string& rotation);

// The text an out-of-band datagram hands to ServerConsole::rcon: its first line as the
// sender wrote it ('%' kept), at most 1023 characters; none when it is no "rcon" request.
std::optional<std::string> rconRequestText(std::string_view raw);
// The ip part of an "a.b.c.d:port" sender text.
std::string senderIp(std::string_view sender);

}  // namespace tlm::net
