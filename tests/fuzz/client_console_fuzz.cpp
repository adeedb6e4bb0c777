// Console text and a server's commands into the client. The input is cut at its first two
// 0 bytes: console text for runConsoleCommand, the server's reliable commands (one a line)
// for a connected game client of our own, and the map name of a new gamestate. Files are
// read from and written to temporary folders only, lookups never leave the process, and a
// level change from the server names a plain map.
#include "fuzz.hpp"

#include "client/state/client_app.hpp"
#include "client/commands/console_commands.hpp"
#include "client/net/net_client.hpp"
#include "net/game_client.hpp"
#include "net/resolver.hpp"
#include "netgame/configstrings.hpp"
#include "netgame/dedicated.hpp"
#include "support/temp_dir.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

using tlm::fuzz::check;

namespace {

struct ConsoleFolders {
    tlm::test::TempDir game;
    tlm::test::TempDir logs;
    ConsoleFolders() {
        ::setenv("TLM_LOG_DIR", logs.path().c_str(), 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        tlm::net::replaceHostLookup([](const std::string&) { return std::optional<uint32_t>(); });
        for (const char* name : {"a.cfg", "default.cfg"}) {
            std::FILE* file = std::fopen((game.path() / name).c_str(), "w");
            if (!file) continue;
            std::fputs("bind x +attack\nset from_file 1; exec a.cfg\n", file);
            std::fclose(file);
        }
    }
};

const ConsoleFolders& folders() {
    static const ConsoleFolders made;
    return made;
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    using namespace std::string_literals;
    return {
        {"console", "set a b c; bind k +x; exec a.cfg; vstr a; wait; map x\nfade 0 0 0 255 2"s},
        {"server", "\0v cmds \"quit\"\nc \"hi\x01\"\ns 1\nt 0\nb 1 2\na 1\nh x\n\0mp_x"s},
        {"vstr", "vstr cmds; connect 1.2.3.4; tlm_openlogs\0v cmds \"vstr cmds\"\0../x"s},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ConsoleFolders& made = folders();
    const auto parts = tlm::fuzz::splitAtZeros(tlm::fuzz::input(data, size));
    tlm::client::ClientApp app;
    app.files.vfs.mountDirectory(made.game.path(), "");
    auto client = std::make_unique<tlm::net::GameClient>();
    client->state = tlm::net::ClientState::Active;
    client->configstrings[tlm::netgame::kCsSounds] = "snd";
    client->configstrings[tlm::netgame::kCsMenus] = "team_select";
    client->configstrings[tlm::netgame::kCsWeapons] = "rifle_mp";
    app.connection.client = std::move(client);
    app.connection.serial = 1;

    std::string_view commands = parts[1];
    while (!commands.empty()) {
        const size_t end = commands.find('\n');
        tlm::client::runServerCommand(app, std::string(commands.substr(0, end)), 0);
        commands = end == std::string_view::npos ? std::string_view() : commands.substr(end + 1);
    }
    tlm::client::runConsoleCommand(app, std::string(parts[0]));
    check(app.console.nesting == 0 && app.console.execDepth == 0);

    app.level.pendingLevelChange.reset();
    tlm::client::takeNewGamestate(app);
    app.connection.client->configstrings[tlm::netgame::kCsServerInfo] = "\\mapname\\" + std::string(parts[2]);
    app.connection.client->gamestateCount += 1;
    app.connection.client->serverId += 1;
    tlm::client::takeNewGamestate(app);
    if (app.level.pendingLevelChange) {
        const std::string& map = app.level.pendingLevelChange->map;
        check(map.rfind("mp/", 0) == 0 && tlm::netgame::plainGameName(map.substr(3)));
    }
    return 0;
}
