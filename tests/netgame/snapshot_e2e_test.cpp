// A game server drives the server game over a multiplayer world; a game client connects over
// the in-memory network and receives the game state and its own snapshots.
#include "net/game_client.hpp"
#include "net/netfield.hpp"
#include "net/server.hpp"
#include "net/udp.hpp"
#include "netgame/world_game.hpp"

#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/level_fixture.hpp"
#include "script/value.hpp"
#include "support/mp_game_folder.hpp"
#include "support/weapon_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace snapshot_e2e_test {

using tlm::script::Value;
using tlm::script::Vec3;
// Port the server opens in SetUp and the client reaches on the loopback address.
constexpr uint16_t kE2ePort = 28961;

// The server game that remembers each player state it built, by server time.
class RecordingGame : public tlm::netgame::WorldGame {
public:
    using WorldGame::WorldGame;
    // Builds the view through WorldGame and keeps its player-state bytes under the view's server
    // time, so the test can find what the server built for a snapshot the client received; a later
    // view with the same server time replaces the earlier entry.
    tlm::net::SnapshotView snapshot(int32_t slot) override {
        tlm::net::SnapshotView view = WorldGame::snapshot(slot);
        built[view.serverTime] = view.playerState;
        return view;
    }
    std::map<int32_t, std::vector<uint8_t>> built;
};

// A player-state value as the wire carries it: angles in 16-bit units, integers in their bits.
uint32_t wireCoded(uint32_t raw, int32_t bits) {
    // The bits value -100 marks a float angle in degrees: it is scaled by 65536/360, rounded,
    // wrapped to a signed 16-bit unit and scaled back. For 200 degrees, 200 × 182.04445 rounds to
    // 36409, which wraps to -29127 and returns as about -160 degrees.
    if (bits == -100) {
        float degrees = 0;
        std::memcpy(&degrees, &raw, 4);
        const auto units = static_cast<int16_t>(static_cast<uint16_t>(std::lround(degrees * 182.04445f)));
        const float coded = static_cast<float>(units) * (360.0f / 65536.0f);
        uint32_t out = 0;
        std::memcpy(&out, &coded, 4);
        return raw == 0 ? 0 : out;
    }
    // Zero bits and widths of 32 or more leave the word as it is; otherwise only the low width
    // bits survive, and a negative bits value sign-extends them. With bits -8, raw 0xFF becomes
    // 0xFFFFFFFF; with bits 8, raw 0x1FF becomes 0xFF.
    if (bits == 0) return raw;
    const int width = bits < 0 ? -bits : bits;
    if (width >= 32) return raw;
    uint32_t v = raw & ((1u << width) - 1);
    if (bits < 0 && ((v >> (width - 1)) & 1)) v |= ~((1u << width) - 1);
    return v;
}

// Takes the bytes by value and rewrites every 4-byte player-state field in place with its wire
// coding, giving what a client should decode; each field offset plus 4 must lie within the vector.
std::vector<uint8_t> wireCodedPlayerState(std::vector<uint8_t> ps) {
    for (const tlm::net::NetField& field : tlm::net::kPlayerStateFields) {
        uint32_t raw = 0;
        std::memcpy(&raw, ps.data() + field.offset, 4);
        raw = wireCoded(raw, field.bits);
        std::memcpy(ps.data() + field.offset, &raw, 4);
    }
    return ps;
}

class SnapshotEndToEnd : public tlm::test::LevelFixture {
protected:
    void SetUp() override {
        folder.add("weapons/mp/rifle_mp", tlm::test::weaponFile({{"ammoName", "rifle_ammo"}}));
        tlm::test::MapBuilder map;
        map.room({-256, -256, 0}, {256, 256, 128}, 16);
        map.beginModel();
        map.box({100, 100, 0}, {120, 120, 20});
        map.endModel();
        load(map,
             {{{"classname", "worldspawn"}},
              {{"classname", "info_player_start"}, {"origin", "0 0 16"}},
              {{"classname", "script_model"}, {"origin", "64 0 16"}, {"angles", "0 90 0"},
               {"model", "xmodel/barrel"}},
              {{"classname", "script_brushmodel"}, {"model", "*1"}, {"origin", "0 0 0"}}},
             true);
        tlm::test::addMpScripts(folder);
        world->cvars["sv_maxclients"] = "4";
        world->mpState->dedicated = true;
        tlm::game::mpStart(*world, tlm::test::kMpGametype);
        game = std::make_unique<RecordingGame>(world.get(), "m", "tiny", 7, 4);
        server = std::make_unique<tlm::net::Server>(*game, 1);
        server->maxClients = 4;
        // The sender burst is raised and flood protection turned off so a command every 10 ms is
        // not held back by request limits.
        server->requestLimits.senderBurst = 1 << 30;
        server->floodProtect = false;
        server->open(kE2ePort);
        server->newMap(7);
    }

    // Advances the shared clock in 10 ms steps, checking done before each step and polling the
    // server before the client, and returns whether done holds at the end. With until at or below
    // now nothing is polled; with until = now + 10 there is exactly one poll.
    bool runUntil(const std::function<bool()>& done, int64_t until) {
        for (; now < until; now += 10) {
            if (done()) return true;
            server->poll(now, 0);
            client.poll(now, 0);
        }
        return done();
    }

    tlm::net::MemoryUdp exchange;
    // game is declared before server, which is built from *game, so the server is destroyed first.
    std::unique_ptr<RecordingGame> game;
    std::unique_ptr<tlm::net::Server> server;
    tlm::net::GameClient client;
    int64_t now = 1000;
};

TEST_F(SnapshotEndToEnd, TheClientHoldsTheGameStateAndItsOwnPlayerStates) {
    client.name = "bob";
    client.connect({tlm::net::kLoopbackIp, kE2ePort}, now);
    ASSERT_TRUE(runUntil([&] { return client.state == tlm::net::ClientState::Active; }, now + 3000)) << client.error;

    EXPECT_EQ(client.configstrings, game->configstrings());
    const std::map<int32_t, std::vector<uint8_t>> baselines = game->baselines();
    EXPECT_FALSE(baselines.empty());
    EXPECT_EQ(client.baselines, baselines);

    // The player plays, carries a weapon and sees a HUD element.
    int compared = 0;
    int32_t lastMessage = -1;
    for (int i = 0; i < 200; ++i) {
        tlm::net::UserCmd command;
        command.serverTime = client.commandTime(now);
        command.angles[1] = int32_t(i * 97);
        command.forwardMove = 127;
        client.sendCommand(command, now);
        runUntil([] { return false; }, now + 10);
        // From the 41st command on, the player is in play with a weapon and a HUD element, so
        // later snapshots carry them.
        if (i == 40) {
            tlm::game::Entity* player = world->mpState->clients.at(size_t(game->clientNumber(0))).player;
            ASSERT_NE(player, nullptr);
            player->object->set("sessionstate", Value("playing"));
            player->object->set("$weapon", Value("rifle_mp"));
            auto elem = std::make_shared<tlm::script::Object>();
            elem->className = "hudelem";
            elem->set("x", Value(12.0f));
            elem->set("alpha", Value(1.0f));
            world->ui.hudElements.push_back(elem);
        }
        const tlm::net::ClientSnapshot& s = client.newest;
        // Only a newly received snapshot is compared; its server time finds the bytes the server
        // built, which must equal the client's after wire coding.
        if (!s.valid || s.messageNum == lastMessage) continue;
        lastMessage = s.messageNum;
        const auto built = game->built.find(s.serverTime);
        ASSERT_NE(built, game->built.end()) << s.serverTime;
        EXPECT_EQ(s.playerState, wireCodedPlayerState(built->second)) << s.serverTime;
        ++compared;
    }
    EXPECT_EQ(client.state, tlm::net::ClientState::Active);
    // More than 20 of the 200 steps must have brought a new snapshot.
    EXPECT_GT(compared, 20);
    // The commands moved the player and the snapshot says so.
    tlm::netgame::PsFields fields = tlm::netgame::readPs(client.newest.playerState);
    // The weapon set at step 40 must have reached the newest snapshot.
    EXPECT_GT(fields.commandTime, 0);
    EXPECT_NE(fields.weapon, 0);
}

}  // namespace snapshot_e2e_test
