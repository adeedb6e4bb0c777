// Client command texts, one per line of the input, into the server game for a connected
// client of a fixed multiplayer world with precached menus; the frame step forwards what the
// commands queued.
#include "fuzz.hpp"

#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/world.hpp"
#include "netgame/world_game.hpp"
#include "support/game_folder.hpp"
#include "support/mp_game_folder.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    return {
        {"menus", "mr 5 2 yes\nmr 5 shop no\nmr 4 1 x\nmr 5 4294967295 y\nmr 5 99999999999999999999999 z\nmr 5"},
        {"chat", "say\nsay  hi\nsay_team \"quoted\" ^1red\nsay \x15key\x14\x19 tail\nscore"},
        {"other", "kill\x0d\nclient 0 command: forged\n\"mr\" \"5\" \"0\" \"\"\n/* c */ mr 5 1 // x"},
    };
}

using tlm::fuzz::check;

namespace {

struct Fixture {
    tlm::test::GameFolder folder;
    std::unique_ptr<tlm::game::World> world;
    std::unique_ptr<tlm::netgame::WorldGame> game;
    std::string sentBad;  // a forwarded command that would break its line

    Fixture() {
        // The command lines the game prints are not what is checked here.
        if (!std::freopen("/dev/null", "w", stdout)) std::abort();
        folder.addEntityMap("m", {{{"classname", "info_player_start"}, {"origin", "0 0 0"}}}, true);
        tlm::test::addMpScripts(folder);
        world = std::make_unique<tlm::game::World>(folder.vfs(), "m", true, nullptr);
        world->cvars["sv_maxclients"] = "2";
        tlm::game::mpStart(*world, tlm::test::kMpGametype);
        world->ui.precachedMenus = {"team_select", "shop", "weapon_american"};
        game = std::make_unique<tlm::netgame::WorldGame>(world.get(), "m", "tiny", 5, 2);
        game->serverCommandHook = [this](int32_t, const std::string& text) {
            if (text.find_first_of(std::string("\n\r\0", 3)) != std::string::npos) sentBad = text;
        };
        check(game->clientConnect(0, "\\name\\bob"));
        game->clientBegin(0);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture f;
    std::string_view text = tlm::fuzz::input(data, size);
    while (true) {
        const size_t end = text.find('\n');
        f.game->clientCommand(0, std::string(text.substr(0, end)));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    f.game->forwardToClients();
    check(f.sentBad.empty());
    check(f.game->clientNumber(0) == 0 && f.game->clients.size() == 1);
    const tlm::game::MpState& mp = *f.world->mpState;
    check(mp.chatLines.empty() && mp.printLines.empty() && mp.clientCommands.empty());
    return 0;
}
