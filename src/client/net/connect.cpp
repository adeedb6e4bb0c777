#include "client/net/connect.hpp"

#include "client/host/host_hooks.hpp"
#include "client/host/settings.hpp"
#include "client/state/client_app.hpp"
#include "log/events.hpp"
#include "net/address.hpp"
#include "net/browser.hpp"
#include "net/game_client.hpp"
#include "net/infostring.hpp"
#include "net/server.hpp"
#include "ui/menu_stack.hpp"
#include "ui/profiles.hpp"
#include "util/ascii.hpp"

#include <cstdio>
#include <cstdlib>

namespace tlm::client {

namespace {

std::unique_ptr<net::GameClient> newGameClient(const ClientApp& app) {
    auto client = std::make_unique<net::GameClient>();
    client->name = ui::profilePlayerName(app.profile.playersFolder, getSetting(app, "name"));
    if (const char* name = std::getenv("TLM_NET_NAME")) client->name = name;
    client->password = getSetting(app, "password");
    return client;
}

}  // namespace

void reportConnectFailure(ClientApp& app, const net::GameClient& client) {
    const std::string error = util::escapeControlBytes(client.error);
    std::fprintf(stderr, "error: %s\n", error.c_str());
    log::event("net", "connect failed: " + error);
    const std::string& key = client.errorKey.empty() ? client.error : client.errorKey;
    app.connection.pendingDialog = netgame::errorDialog(client.serverDisconnected, key);
    // The key a client gives its own failures says "disconnected" of a server never joined.
    if (key == net::kOwnFailureKey) app.connection.pendingDialog->message = error;
}

void startConnect(ClientApp& app, const std::string& host) {
    endJoining(app);
    app.net.lookup.start(host, net::kDefaultServerPort, clockMs());
}

bool refuseServerMap(ClientApp& app, net::GameClient& client, const std::string& map) {
    const std::string bad = badServerMapName(map);
    if (bad.empty()) return false;
    client.disconnect();
    std::fprintf(stderr, "error: %s\n", bad.c_str());
    log::event("net", "connect failed: " + bad);
    app.connection.pendingDialog = netgame::errorDialog(false, bad);
    return true;
}

void pumpListenServer(ClientApp& app) {
    if (app.net.listenServer) app.net.listenServer->poll(clockMs(), 0);
}

namespace {

bool menuOpen(const ui::MenuStack& stack, const std::string& name) {
    for (const ui::Menu* menu : stack.stack)
        if (menu->name == name) return true;
    return false;
}

// A finished handshake: the client replaces the held one, the menus close and the level
// change builds the server's map.
void installClient(ClientApp& app, std::unique_ptr<net::GameClient> client) {
    const std::string map = net::infoValueForKey(client->configstrings[0], "mapname");
    if (refuseServerMap(app, *client, map)) return;
    const std::string connected = "connected as client " + std::to_string(client->clientNum) + ", map " + map;
    std::printf("%s\n", connected.c_str());
    log::event("net", connected);
    app.connection.client = std::move(client);
    ++app.connection.serial;
    if (app.ui.stack) app.ui.stack->closeAll();
    app.level.pendingLevelChange = PendingLevelChange{"mp/" + map, false};
    app.level.persistentChange = false;
}

// Brings the connecting screen up alone the first time; true once the player has closed it.
bool leftConnectingScreen(ClientApp& app) {
    ui::MenuStack* stack = app.ui.stack.get();
    if (!stack || !app.ui.multiplayer || !stack->library.find("connect")) return false;
    if (!app.connection.joiningShown) {
        app.connection.joiningShown = true;
        stack->closeAll();
        stack->open("connect");
        return false;
    }
    return !menuOpen(*stack, "connect");
}

}  // namespace

void endJoining(ClientApp& app) {
    std::unique_ptr<net::GameClient>& joining = app.connection.joining;
    if (joining) joining->disconnect();
    joining.reset();
    app.connection.joiningShown = false;
    app.connection.joiningPolled = false;
}

void pollJoiningServer(ClientApp& app) {
    std::unique_ptr<net::GameClient>& joining = app.connection.joining;
    if (!joining) return;
    if (leftConnectingScreen(app)) {
        app.level.disconnectRequested = true;
        return;
    }
    if (!app.connection.joiningPolled) {
        // Start-up asked while the window and the renderer were still to come, which can take
        // longer than the handshake may: its time runs from the loop's first pass instead. The
        // request already sent stands; only its clock starts again.
        app.connection.joiningPolled = true;
        joining->connectTime = clockMs();
    }
    joining->poll(clockMs(), 0);
    pumpListenServer(app);
    if (joining->state == net::ClientState::Disconnected) {
        reportConnectFailure(app, *joining);
        endJoining(app);
        if (app.ui.stack) app.ui.stack->closeAll();
    } else if (joining->state >= net::ClientState::Primed) {
        app.connection.joiningShown = false;
        app.connection.joiningPolled = false;
        installClient(app, std::move(joining));
    }
}

void connectToServer(ClientApp& app, const net::NetAddress& address) {
    // Every join ends a connection asked for at start that is still joining.
    endJoining(app);
    std::printf("joining %s\n", address.toString().c_str());
    std::unique_ptr<net::GameClient> client = newGameClient(app);
    if (app.connection.client) app.connection.client->disconnect();
    if (!client->connect(address, clockMs())) {
        std::fprintf(stderr, "error: %s\n", util::escapeControlBytes(client->error).c_str());
        return;
    }
    client->waitForHandshake(clockMs, 20, [&app] { pumpListenServer(app); });
    if (client->state == net::ClientState::Disconnected) {
        reportConnectFailure(app, *client);
        return;
    }
    installClient(app, std::move(client));
}

}  // namespace tlm::client
