/*
 * Loads the map with multiplayer on and replaces the world's sound hook so that every play call is
 * recorded in played. The mirror itself starts only when a test calls startMirror.
 */
#pragma once

// A multiplayer world over a small map with two script models from the map, turned into a
// client's mirror of a remote server, with the sounds it plays captured.

#include "../world/level_fixture.hpp"
#include "game/mp/mp_state.hpp"
#include "game/mp/remote_mirror.hpp"
#include "support/player_anim_files.hpp"

#include <string>
#include <vector>

namespace tlm::test {

class RemoteMirrorFixture : public LevelFixture {
protected:
    // One recorded play call: positioned is true when the hook received an origin, which is then
    // copied; otherwise origin stays zero.
    struct Played {
        std::string alias;
        bool positioned = false;
        game::Vec3 origin{};
        int32_t entity = 0;
    };

    void SetUp() override {
        addPlayerAnimFiles(folder);
        load(MapBuilder(), {{{"classname", "info_player_start"}, {"origin", "0 0 0"}},
                            {{"classname", "script_model"}, {"model", "xmodel/crate"}, {"origin", "64 0 0"}},
                            {{"classname", "script_model"}, {"model", "xmodel/barrel"}, {"origin", "0 64 0"}}},
             true);
        // The hook ignores the float pointer argument and returns 0 for every call.
        world->hooks.playSound = [this](const std::string& alias, const game::Vec3* origin, float*, int32_t entity) {
            played.push_back({alias, origin != nullptr, origin ? *origin : game::Vec3{}, entity});
            return int32_t{0};
        };
    }

    void startMirror() { game::mpStartRemote(*world); }

    // at() throws std::out_of_range for a slot past the end of the client list.
    game::MpClient& slot(size_t n) { return world->mpState->clients.at(n); }

    // The map's script models in map order.
    std::vector<game::Entity*> mapModels() const {
        std::vector<game::Entity*> out;
        for (const auto& e : world->entities)
            if (e->classname == "script_model" && e->mapEntityIndex >= 0) out.push_back(e.get());
        return out;
    }

    // Tests compare against these fixed values: for example, yaw 90 comes back as angles (0, 90,
    // 0), and team axis as sessionteam axis.
    static game::RemotePlayer remotePlayer(int32_t client, const std::string& name = "Bob") {
        game::RemotePlayer p;
        p.client = client;
        p.name = name;
        p.origin = {10.0f, 20.0f, 0.0f};
        p.velocity = {30.0f, 40.0f, 5.0f};
        p.yaw = 90.0f;
        p.team = "axis";
        p.viewHeight = 40;
        p.clipHeight = 50.0f;
        return p;
    }

    std::vector<std::string> playedAliases() const {
        std::vector<std::string> out;
        for (const Played& p : played) out.push_back(p.alias);
        return out;
    }

    std::vector<Played> played;
};

}  // namespace tlm::test
