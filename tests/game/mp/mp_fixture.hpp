#pragma once

// A spawned multiplayer world with a table of client slots that tests fill by hand, and
// script text run in it.

#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/general_script.hpp"
#include "game/world/world.hpp"
#include "support/mp_game_folder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tlm::test {

class MpFixture : public GeneralScriptTest {
protected:
    // Each test starts its own world.
    void SetUp() override {}

    // The world over `map` with `slots` free client slots; the local player stands at the
    // origin.
    void startMp(size_t slots, MapBuilder map = MapBuilder()) {
        load(std::move(map), {{{"classname", "info_player_start"}, {"origin", "0 0 0"}}}, true);
        world->spawnMapEntities();
        world->mpState->clients.assign(slots, game::MpClient{});
    }

    // The fixture gametype's match with four slots and three begun clients: "Ann" the local
    // player in slot 0, "Bob" and "Cid" remote in slots 1 and 2.
    void startMatch() {
        load({{{"classname", "info_player_start"}, {"origin", "0 0 0"}}}, true);
        addMpScripts(folder);
        world->cvars["sv_maxclients"] = "4";
        game::mpStart(*world, kMpGametype);
        for (const char* name : {"Ann", "Bob", "Cid"}) game::mpBegin(*world, game::mpConnect(*world, name));
    }

    // startMatch, with the three players playing at health 100 and the calls so far taken.
    void startPlaying() {
        startMatch();
        for (size_t slot = 0; slot < 3; ++slot) {
            client(slot).player->object->set("sessionstate", "playing");
            client(slot).player->object->set("health", int32_t{100});
        }
        takeCalls();
    }

    // The fixture gametype's level.calls as texts, taken out of the level.
    std::vector<std::string> takeCalls() {
        std::vector<std::string> out;
        const script::Value calls = world->vm.level->get("calls");
        if (calls.is<script::ArrayPtr>()) {
            for (const auto& [key, value] : calls.get<script::ArrayPtr>()->entries) out.push_back(value.toString());
        }
        world->vm.level->set("calls", std::make_shared<script::Array>());
        return out;
    }

    // Argument i of the fixture gametype's last damage ("damageargs") or killed ("killedargs")
    // callback; undefined when it was undefined.
    script::Value argOf(const char* list, int32_t i) const {
        const script::Value args = world->vm.level->get(list);
        if (!args.is<script::ArrayPtr>()) return {};
        const script::Value* v = args.get<script::ArrayPtr>()->get(script::ArrayKey::ofInt(i));
        return v ? *v : script::Value();
    }

    game::Entity& playerEntity(size_t slot) { return *client(slot).player; }

    script::Value playerOf(size_t slot) { return script::Value(client(slot).player->object); }

    game::MpClient& client(size_t slot) { return world->mpState->clients.at(slot); }

    // Fills the slot with a player entity (the local player's for the local slot) in the
    // given slot state, session state and team.
    game::Entity& occupy(size_t slot, const std::string& sessionstate, const std::string& team = "allies",
                         int32_t state = 2) {
        game::Entity* e = static_cast<int32_t>(slot) == world->mpState->localClient ? world->player
                                                                                    : world->spawnEntity("player");
        e->isPlayer = true;
        e->object->set("sessionstate", sessionstate);
        e->object->set("sessionteam", team);
        e->object->set("spectatorclient", int32_t{-1});
        client(slot).state = state;
        client(slot).player = e;
        return *e;
    }
};

}  // namespace tlm::test
