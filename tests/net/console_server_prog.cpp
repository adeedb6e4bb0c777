// A game server for checks from outside: a Server over the fake game and a ServerConsole
// over a host that drives that server, on 127.0.0.1. It prints "port N" once bound, runs
// console lines from standard input, hands out-of-band "rcon" texts to the console, and
// when standard input ends (or after --seconds) prints a summary:
//   frames N
//   slot S qport Q commands C first F last L gaps G backwards B addresses A,B,...
//   drop slot S reason R
//   stall START END WAIT
// with one slot line per client that held a slot (dropped ones first), and one stall line
// per pass of its loop that waited WAIT ms for a processor (loop_stalls.hpp).
// The soak client numbers its commands in angles[0]; gaps and backwards count breaks of
// that numbering (a repeated number is a keep-alive, not a break).

#include "loop_stalls.hpp"
#include "net/infostring.hpp"
#include "net/server.hpp"
#include "net/server_console.hpp"
#include "support/fake_console_host.hpp"
#include "support/fake_game.hpp"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace console_server_prog {

using namespace tlm;

constexpr int32_t kMapId = 1;

struct SlotRecord {
    int32_t slot = 0;
    int32_t qport = 0;
    int64_t commands = 0;
    int32_t first = -1;
    int32_t last = -1;
    int64_t gaps = 0;
    int64_t backwards = 0;
    std::vector<std::string> addresses;
};

class SummaryGame : public test::FakeGame {
public:
    // The map's server id, which a client checks in the gamestate.
    std::map<int32_t, std::string> configstrings() override {
        std::map<int32_t, std::string> out = FakeGame::configstrings();
        out[1] = "\\sv_serverid\\" + std::to_string(kMapId);
        return out;
    }
    void clientThink(int32_t slot, const net::UserCmd& command) override {
        SlotRecord& r = slots[slot];
        const int32_t number = command.angles[0] & 0xFFFF;
        if (r.commands == 0) {
            r.first = number;
        } else if (number > r.last + 1) {
            ++r.gaps;
        } else if (number < r.last) {
            ++r.backwards;
        }
        r.last = number;
        ++r.commands;
    }
    void clientDisconnect(int32_t slot) override {
        test::FakeGame::clientDisconnect(slot);
        const net::Server::Client& c = server->clients[size_t(slot)];
        if (c.state == net::kSlotFree) return;
        // A drop queues its farewell "w \"reason\"" just before it tells the game.
        const std::string& last = c.reliableCommands[size_t(c.reliableSequence & 127)];
        const std::string reason = last.rfind("w \"", 0) == 0 ? last.substr(3, last.size() - 4) : "reconnect";
        drops.push_back("drop slot " + std::to_string(slot) + " reason " + reason);
        retired.push_back(slots[slot]);
        retired.back().slot = slot;
        slots.erase(slot);
    }
    void runFrame(int32_t msec) override {
        test::FakeGame::runFrame(msec);
        ++frames;
    }

    net::Server* server = nullptr;
    std::map<int32_t, SlotRecord> slots;
    std::vector<SlotRecord> retired;
    std::vector<std::string> drops;
    int64_t frames = 0;
};

// The console's host: kicks and server commands reach the server.
class ProgramHost : public test::FakeConsoleHost {
public:
    void kick(int slot, const std::string& reason) override {
        test::FakeConsoleHost::kick(slot, reason);
        server->dropClient(slot, reason);
    }
    void serverCommand(int slot, const std::string& text) override {
        test::FakeConsoleHost::serverCommand(slot, text);
        server->sendServerCommand(slot, text);
    }
    void quit() override { quitting = true; }

    net::Server* server = nullptr;
    bool quitting = false;
};

int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Console lines that arrived on standard input; sets `ended` at its end.
std::vector<std::string> readLines(std::string& pending, bool& ended) {
    std::vector<std::string> lines;
    pollfd fd{0, POLLIN, 0};
    while (!ended && ::poll(&fd, 1, 0) > 0) {
        char buffer[4096];
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n <= 0) {
            ended = true;
            break;
        }
        pending.append(buffer, size_t(n));
    }
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        lines.push_back(pending.substr(0, end));
        pending.erase(0, end + 1);
    }
    return lines;
}

std::vector<net::ConsoleClient> consoleClients(const net::Server& server, int64_t now) {
    std::vector<net::ConsoleClient> rows;
    for (size_t i = 0; i < server.clients.size(); ++i) {
        const net::Server::Client& c = server.clients[i];
        if (c.state == net::kSlotFree) continue;
        net::ConsoleClient row;
        row.slot = int(i);
        row.ping = c.ping;
        row.state = c.state == net::kSlotActive ? 1 : 0;
        row.name = net::infoValueForKey(c.userinfo, "name");
        row.lastMsgMs = int(now - c.lastReceiveTime);
        row.address = c.address.toString();
        row.qport = c.qport;
        row.rate = c.rate;
        row.userinfo = c.userinfo;
        rows.push_back(row);
    }
    return rows;
}

void printSlot(const SlotRecord& r) {
    std::string addresses;
    for (const std::string& a : r.addresses) addresses += (addresses.empty() ? "" : ",") + a;
    std::printf("slot %d qport %d commands %lld first %d last %d gaps %lld backwards %lld addresses %s\n", r.slot, r.qport,
                static_cast<long long>(r.commands), r.first, r.last, static_cast<long long>(r.gaps),
                static_cast<long long>(r.backwards), addresses.c_str());
}

int run(int argc, char** argv) {
    int64_t seconds = 120;
    int64_t rconGuard = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoll(argv[i + 1]);
        if (std::strcmp(argv[i], "--rcon-guard") == 0) rconGuard = std::atoll(argv[i + 1]);
    }

    SummaryGame game;
    net::Server server(game, 1234);
    game.server = &server;
    server.maxClients = 4;
    if (!server.open(0) || !server.socket.open(net::kLoopbackIp, 0)) {
        std::fprintf(stderr, "cannot open the server socket\n");
        return 1;
    }
    server.newMap(kMapId);

    ProgramHost host;
    host.server = &server;
    host.map = "mp_test";
    net::ServerConsole console(host);
    if (rconGuard >= 0) console.rconLimits.guardMs = rconGuard;
    for (const char* line : {"set sv_hostname outside", "set mapname mp_test", "set g_gametype dm", "set sv_maxclients 4",
                             "set protocol 118"}) {
        console.execute(line);
    }

    server.onOutOfBand = [&](const net::NetAddress& from, const std::string&, std::string_view raw, int64_t now) {
        const std::optional<std::string> request = net::rconRequestText(raw);
        if (!request) return false;
        if (const auto replies = console.rcon(*request, from.toString(), now)) {
            for (const std::string& reply : *replies) server.sendOutOfBand(from, reply);
        }
        return true;
    };
    server.fillInfo = [&](net::ServerInfo& info) {
        info.hostname = console.cvar("sv_hostname");
        info.mapname = host.map;
        info.gametype = console.cvar("g_gametype");
        info.cvars.clear();
        for (const char* name : net::kServerInfoCvars) {
            const std::string value = console.cvar(name);
            if (!value.empty()) info.cvars.emplace_back(name, value);
        }
        info.players.clear();
        for (const net::Server::Client& c : server.clients) {
            if (c.state != net::kSlotFree) info.players.push_back({0, c.ping, net::infoValueForKey(c.userinfo, "name")});
        }
    };

    std::printf("port %d\n", server.socket.localPort());
    std::fflush(stdout);

    const int64_t start = nowMs();
    std::string pending;
    bool ended = false;
    test::LoopStalls stalls;
    int64_t previous = start;
    while (!ended && !host.quitting && nowMs() - start < seconds * 1000) {
        const int64_t now = nowMs();
        stalls.pass(previous, now);
        previous = now;
        server.poll(now, 5);
        for (const std::string& line : readLines(pending, ended)) console.execute(line);
        host.clientList = consoleClients(server, now);
        for (size_t i = 0; i < server.clients.size(); ++i) {
            const net::Server::Client& c = server.clients[i];
            if (c.state == net::kSlotFree) continue;
            SlotRecord& r = game.slots[int32_t(i)];
            r.qport = c.qport;
            const std::string address = c.address.toString();
            if (r.addresses.empty() || r.addresses.back() != address) r.addresses.push_back(address);
        }
        game.calls.clear();
        host.calls.clear();
    }

    std::printf("frames %lld\n", static_cast<long long>(game.frames));
    for (const SlotRecord& r : game.retired) printSlot(r);
    for (const auto& [slot, r] : game.slots) {
        SlotRecord shown = r;
        shown.slot = slot;
        printSlot(shown);
    }
    for (const std::string& d : game.drops) std::printf("%s\n", d.c_str());
    stalls.print();
    std::fflush(stdout);
    return 0;
}

}  // namespace console_server_prog

int main(int argc, char** argv) { return console_server_prog::run(argc, argv); }
