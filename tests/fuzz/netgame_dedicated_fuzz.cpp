// Random standard-input bytes through the dedicated host's line splitter into the console
// of a host with a loaded fixture map. The first byte sets the size of the pieces the bytes
// arrive in.
#include "fuzz.hpp"

#include "game/world/world.hpp"
#include "net/server_console.hpp"
#include "netgame/dedicated.hpp"
#include "netgame/world_game.hpp"
#include "support/game_folder.hpp"
#include "support/mp_game_folder.hpp"

#include <cstdlib>
#include <string>
#include <vector>

// The first byte of each seed sets the piece size, which is that byte plus 1: \x07 feeds 8 bytes
// at a time, \x01 feeds 2 and \x20 feeds 33.
tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"commands", "\x07status\nset sv_hostname x\r\naddbot 3\nkick all\nmap mp_two\nmap_restart\nsay hi"},
        {"gametypes", "\x20set g_gametype Random\nmap mp_one\nset g_gametype ../x\nmap mp_two\nfast_restart\n"},
        {"long", "\x01" + std::string(5000, 'a') + "\nstatus\n" + std::string(4097, 'b')},
        {"rotation", "\x10set sv_mapRotation \"gametype tiny map mp_two map mp_none\"\nmap_rotate\nmap_rotate\nquit\n"},
    };
}

namespace {

// Aborts the process on a failed condition.
void dedicatedFuzzCheck(bool ok) {
    if (!ok) std::abort();
}

// Built on first use and never deleted, so every run shares one folder. Each run builds its own
// host, console and game on top of it.
const tlm::test::GameFolder& dedicatedFuzzFolder() {
    static tlm::test::GameFolder* folder = [] {
        auto* made = new tlm::test::GameFolder;
        tlm::test::addMpScripts(*made);
        made->add("maps/mp/gametypes/dm.gsc", "main()\n{\n    level.calls = [];\n}\n");
        for (const char* map : {"mp_one", "mp_two"}) {
            made->addEntityMap(map, {{{"classname", "info_player_start"}, {"origin", "0 0 16"}}}, true);
        }
        // server.cfg runs itself again. After every line the console's exec depth must be back to
        // 0.
        made->add("server.cfg", "set scr_a 1\nexec server.cfg\n");
        return made;
    }();
    return *folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in = tlm::fuzz::input(data, size);
    if (in.empty()) return 0;
    // Ranges from 1 to 256 and is never 0, so the feeding loop always advances.
    const size_t piece = static_cast<uint8_t>(in[0]) + 1;
    const std::string_view bytes = in.substr(1);

    const tlm::test::GameFolder& folder = dedicatedFuzzFolder();
    tlm::netgame::Dedicated host(folder.vfs());
    tlm::net::ServerConsole console(host);
    console.output = [](const std::string&) {};
    console.cvars["g_gametype"] = tlm::test::kMpGametype;
    console.cvars["sv_maxclients"] = "4";
    // Created without a world and with no-op hooks. The host links it to its own world when a map
    // loads.
    tlm::netgame::WorldGame game(nullptr, "", "", 0, 4);
    game.serverCommandHook = [](int32_t, const std::string&) {};
    game.pingHook = [](int32_t) { return 0; };
    game.restartHook = [] {};
    host.console = &console;
    host.game = &game;
    host.maxClients = 4;
    // The host must already hold mp_one before any input. From then on it must keep a world after
    // every line.
    dedicatedFuzzCheck(host.loadMap("mp_one"));

    tlm::netgame::InputLines splitter;
    const auto run = [&](const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            // Every line the splitter hands out is at most kMaxLine long and contains no newline.
            dedicatedFuzzCheck(line.size() <= tlm::netgame::InputLines::kMaxLine);
            dedicatedFuzzCheck(line.find('\n') == std::string::npos);
            console.execute(line);
            // A failed load or restart never leaves the host without its world.
            dedicatedFuzzCheck(host.running() && host.world && game.world == host.world.get());
            dedicatedFuzzCheck(host.usedClients() <= host.maxClients);
            dedicatedFuzzCheck(console.execDepth == 0);
        }
    };
    // substr clamps the last piece, so a tail shorter than piece is still fed.
    for (size_t at = 0; at < bytes.size(); at += piece) {
        std::vector<std::string> lines;
        std::vector<std::string> dropped;
        // Lines the splitter drops are collected but never executed.
        splitter.feed(bytes.substr(at, piece), lines, dropped);
        dedicatedFuzzCheck(splitter.pending() <= tlm::netgame::InputLines::kMaxLine);
        run(lines);
    }
    std::vector<std::string> lines;
    std::vector<std::string> dropped;
    // Flushes the unterminated remainder. This may yield one last line and must leave nothing
    // pending.
    splitter.finish(lines, dropped);
    dedicatedFuzzCheck(splitter.pending() == 0 && lines.size() <= 1);
    run(lines);
    host.world.reset();
    return 0;
}
