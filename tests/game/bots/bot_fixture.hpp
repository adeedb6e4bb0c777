#pragma once

// A dedicated multiplayer world of the fixture gametype with free client slots for bots.

#include "game/bots/bot_state.hpp"
#include "game/bots/bots.hpp"
#include "game/mp/mp_fixture.hpp"

#include <string>

namespace tlm::test {

class BotFixture : public MpFixture {
protected:
    // The match of `gametype` (the fixture's when empty) with `slots` free slots and no
    // local player.
    void startBots(int slots, const std::string& gametype = "") {
        load({{{"classname", "info_player_start"}, {"origin", "0 0 0"}}}, true);
        addMpScripts(folder);
        if (!gametype.empty()) folder.add("maps/mp/gametypes/" + gametype + ".gsc", "main()\n{\n    level.calls = [];\n}\n");
        world->cvars["sv_maxclients"] = std::to_string(slots);
        world->mpState->dedicated = true;
        game::mpStart(*world, gametype.empty() ? kMpGametype : gametype);
    }

    game::BotSystem& bots() { return *world->botSystem; }
    game::MpBot& bot(int32_t slot) { return *game::mpBot(*world, slot); }
};

}  // namespace tlm::test
