/*
 * Runs a game server over the client's own multiplayer world from the main loop. runListenServer
 * builds the server and its WorldGame on first need and wires hooks that send commands, pings,
 * restarts, admission and browser info between them and the app. Each time the world serial
 * changes it reattaches the server: the game takes the new world and a fresh server id, the server
 * starts the new map, and every occupied slot is connected again. It then polls once per pass.
 * closeListenServer drops the clients, then releases the server before the game it was built over.
 */
#include "client/net/listen_server.hpp"

#include "client/host/host_hooks.hpp"
#include "client/host/settings.hpp"
#include "client/state/client_app.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"
#include "net/browser.hpp"
#include "net/server.hpp"
#include "netgame/world_game.hpp"
#include "util/ascii.hpp"

#include <algorithm>
#include <cstdio>

namespace tlm::client {

namespace {

// The slot count the WorldGame is built with; the server's own maxClients comes separately from
// the world's "sv_maxclients".
constexpr int32_t kPublishedClients = 64;

// Each hook captures the server, game or app by reference, so the hooks are only valid while
// app.net still holds that server and game; they are installed right after both are made.
void installListenHooks(ClientApp& app, netgame::WorldGame& game, net::Server& server) {
    game.serverCommandHook = [&server](int32_t slot, const std::string& text) {
        sendListenServerCommand(server, slot, text);
    };
    game.pingHook = [&server](int32_t slot) { return listenClientPing(server, slot); };
    game.restartHook = [&server] { flagMapRestart(server); };
    server.admitClient = [&app](const std::string& userinfo) {
        return checkGamePassword(app.world.world.get(), userinfo);
    };
    server.fillInfo = [&game, &server](net::ServerInfo& info) {
        info.hostname = game.hostName;
        info.mapname = game.mapName;
        info.gametype = game.gametype;
        info.maxClients = server.maxClients;
        // Counts every non-free entry of the clients vector, not just the first maxClients.
        info.clients = static_cast<int32_t>(std::count_if(server.clients.begin(), server.clients.end(),
                                                           [](const auto& c) { return c.state != net::kSlotFree; }));
    };
}

// The old server is reset before the game is replaced, so a server is never left standing over a
// game that has already been destroyed.
void createListenServer(ClientApp& app, game::World& world, int64_t now) {
    NetClientState& net = app.net;
    auto game = std::make_unique<netgame::WorldGame>(nullptr, "", "", 0, kPublishedClients);
    game->externalFrames = true;
    net.listenServer.reset();
    net.listenGame = std::move(game);
    net.listenServer = std::make_unique<net::Server>(*net.listenGame, static_cast<uint32_t>(now));
    net::Server& server = *net.listenServer;
    installListenHooks(app, *net.listenGame, server);

    // The environment variable, when set, wins over the "net_port" setting.
    const uint16_t port = listenPort(std::getenv("TLM_LISTEN_PORT"), getSetting(app, "net_port"));
    server.maxClients = listenSlotCount(world);
    if (const auto snaps = listenSnapRate(getSetting(app, "sv_snaps"))) server.maxSnaps = *snaps;
    // Tries kListenPortsTried ports upward from port and returns 0 when none opens. The bound port
    // goes back into "net_port": with 28960 taken and 28961 free, "net_port" becomes 28961.
    const uint16_t bound = server.openFirstFree(port, kListenPortsTried);
    if (bound != 0) {
        setSetting(app, "net_port", std::to_string(bound));
        std::printf("listen server on UDP port %u\n", unsigned(bound));
    } else {
        std::fprintf(stderr, "listen server: cannot open UDP ports %u..%u\n", unsigned(port),
                     unsigned(port) + kListenPortsTried - 1);
    }
}

void attachListenServer(ClientApp& app, game::World& world, int64_t now) {
    NetClientState& net = app.net;
    net::Server& server = *net.listenServer;
    netgame::WorldGame& game = *net.listenGame;
    const std::string map = world.cvars["mapname"];
    const int32_t id = nextServerId(server.serverId, now);
    game.setWorld(&world, map, world.mpState->gametype, id);
    const std::string host = getSetting(app, "sv_hostname");
    game.hostName = host.empty() ? "talmora" : host;
    server.newMap(id);
    // The min keeps the loop inside the clients vector even when maxClients is larger than it.
    const int32_t slots = std::min(server.maxClients, static_cast<int32_t>(server.clients.size()));
    for (int32_t slot = 0; slot < slots; ++slot) {
        const net::Server::Client& client = server.clients[size_t(slot)];
        if (client.state != net::kSlotFree) game.clientConnect(slot, client.userinfo);
    }
    // Recording the serial keeps runListenServer from attaching again until the world changes.
    net.lastAttachedSerial = app.world.serial;
}

}  // namespace

void runListenServer(ClientApp& app) {
    game::World* world = app.world.world.get();
    // Nothing runs without the listen switch, a world or multiplayer state, or when the world
    // mirrors a remote server.
    if (!app.switches.listen || !world || !world->mpState || world->mpState->remoteMirror) return;
    const int64_t now = clockMs();
    if (!app.net.listenServer) createListenServer(app, *world, now);
    if (app.net.lastAttachedSerial != app.world.serial) attachListenServer(app, *world, now);
    app.net.listenServer->poll(now, 0);
}

void closeListenServer(ClientApp& app) {
    if (app.net.listenServer) app.net.listenServer->shutdown("EXE_SERVERQUIT");
    app.net.listenServer.reset();
    app.net.listenGame.reset();
}

uint16_t listenPort(const char* portVariable, const std::string& netPortSetting) {
    int32_t port = net::kDefaultServerPort;
    if (portVariable)
        port = util::textToInt(portVariable);
    else if (!netPortSetting.empty())
        port = util::textToInt(netPortSetting);
    // Out-of-range numbers fall back to the default: "70000" or "0" give kDefaultServerPort.
    return port >= 1 && port <= 65535 ? static_cast<uint16_t>(port) : net::kDefaultServerPort;
}

int32_t listenSlotCount(game::World& world) {
    const std::string& value = world.cvars["sv_maxclients"];
    return value.empty() ? 8 : std::clamp(util::textToInt(value), 1, 64);
}

std::optional<int32_t> listenSnapRate(const std::string& setting) {
    if (setting.empty()) return std::nullopt;
    return std::clamp(util::textToInt(setting), 20, 100);
}

int32_t nextServerId(int32_t current, int64_t nowMs) {
    // The double modulo keeps negative sums in 0..255. With current 5 and nowMs 1000: (5+1000+1) %
    // 256 = 238.
    int32_t id = static_cast<int32_t>(((int64_t(current) + nowMs + 1) % 256 + 256) % 256);
    if (id == 0) id = 1;
    // Steps past the current id and wraps 255 to 1. With current 1, a sum giving 0 becomes 1, then
    // 2.
    if (id == current) id = id % 255 + 1;
    return id;
}

}  // namespace tlm::client
