// A hostile client beside an honest one on a game server over a multiplayer world: whatever
// the hostile one sends, the honest one stays connected and its snapshots keep coming.
#include "net/game_client.hpp"
#include "net/server.hpp"
#include "net/udp.hpp"
#include "netgame/world_game.hpp"

#include "game/mp/match.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/level_fixture.hpp"
#include "net/raw_client.hpp"
#include "support/mp_game_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hostile_client_e2e_test {

// Port the server opens and that both the honest client and each raw client connect to.
constexpr uint16_t kPort = 28962;
// Server id given to WorldGame and newMap; the raw client echoes it, while phantomAcks sends
// kServerId + 1 instead.
constexpr int32_t kServerId = 7;

class HostileClientEndToEnd : public tlm::test::LevelFixture {
protected:
    // Builds one 512 by 512 room with a single spawn, starts the multiplayer gametype on a
    // dedicated world, then wraps the world in a WorldGame and a Server; newMap runs only after
    // open succeeds.
    void SetUp() override {
        tlm::test::MapBuilder map;
        map.room({-256, -256, 0}, {256, 256, 128}, 16);
        load(map, {{{"classname", "worldspawn"}}, {{"classname", "info_player_start"}, {"origin", "0 0 16"}}}, true);
        tlm::test::addMpScripts(folder);
        world->cvars["sv_maxclients"] = "4";
        world->cvars["g_deadChat"] = "1";  // everybody hears everybody
        world->mpState->dedicated = true;
        tlm::game::mpStart(*world, tlm::test::kMpGametype);
        game = std::make_unique<tlm::netgame::WorldGame>(world.get(), "m", "tiny", kServerId, 4);
        server = std::make_unique<tlm::net::Server>(*game, 1);
        server->maxClients = 4;
        // A huge sender burst keeps the server's per-sender request limit out of the way of the
        // many packets this test sends.
        server->requestLimits.senderBurst = 1 << 30;
        // Routes the game's server commands, chat included, through the server to the client in
        // that slot; chat counting below depends on it.
        game->serverCommandHook = [this](int32_t slot, const std::string& text) {
            server->sendServerCommand(slot, text);
        };
        ASSERT_TRUE(server->open(kPort));
        server->newMap(kServerId);
    }

    // Polls server and honest client every 10 ms; the honest client moves every 50 ms.
    void play(int64_t ms) {
        // Time starts at 1000 and steps by 10, so now % 50 == 0 holds on every fifth tick; the
        // honest client only sends commands once Active.
        for (const int64_t end = now + ms; now < end; now += 10) {
            server->poll(now, 0);
            if (client.state == tlm::net::ClientState::Active && now % 50 == 0) {
                tlm::net::UserCmd command;
                command.serverTime = client.commandTime(now);
                client.sendCommand(command, now);
            }
            client.poll(now, 0);
        }
    }

    // The attacker through the handshake and its gamestate; with `plays`, its first move too.
    void hostileJoins(tlm::test::RawClient& a, bool plays) {
        // Handshake by hand: the getchallenge reply supplies the challenge that the connect string
        // echoes back along with this client's qport and protocol 118.
        a.sendOutOfBand("getchallenge");
        server->poll(now, 0);
        a.takeOutOfBand();
        a.sendOutOfBand("connect \"\\name\\mallory\\protocol\\118\\challenge\\" + std::to_string(a.challenge) +
                        "\\qport\\" + std::to_string(a.qport) + "\"");
        server->poll(now, 0);
        ASSERT_EQ(a.takeOutOfBand(), "connectResponse");
        a.startChannel();
        a.serverId = kServerId;
        // An empty message starts the channel; two 10 ms ticks of play give the server time to
        // answer with exactly one gamestate.
        a.send([](tlm::net::Msg&) {});
        play(20);
        a.receive();
        ASSERT_EQ(a.gamestates, 1);
        if (plays) {
            // The first move is stamped 10 ms ahead of server time; after it the hostile client's
            // slot must be active.
            a.move({game->serverTime() + 10});
            play(20);
            ASSERT_EQ(server->clients[size_t(slotOf(a))].state, tlm::net::kSlotActive);
        }
        a.receive();
    }

    // Finds a hostile client's slot by its qport among the non-free slots, or returns -1; each
    // case uses a new qport, so the match is unique.
    int32_t slotOf(const tlm::test::RawClient& a) const {
        for (size_t i = 0; i < server->clients.size(); ++i) {
            if (server->clients[i].state != tlm::net::kSlotFree && server->clients[i].qport == a.qport) return int32_t(i);
        }
        return -1;
    }

    tlm::net::MemoryUdp exchange;
    std::unique_ptr<tlm::netgame::WorldGame> game;
    std::unique_ptr<tlm::net::Server> server;
    tlm::net::GameClient client;
    int64_t now = 1000;
};

}  // namespace hostile_client_e2e_test

using hostile_client_e2e_test::HostileClientEndToEnd;

TEST_F(HostileClientEndToEnd, TheHonestClientKeepsPlayingThroughEachAttack) {
    using tlm::test::RawClient;
    // Two messages of 75 say commands each, 150 chat lines in all.
    const auto chatFlood = [](RawClient& a) {
        for (int half = 0; half < 2; ++half) {
            a.send([&](tlm::net::Msg& m) {
                for (int i = 0; i < 75; ++i) a.writeCommand(m, "say x");
            });
        }
    };
    // Ten hand-built 15-byte packets: a 4-byte sequence, the 2-byte qport, a 1-byte server id one
    // above the real one, then two 4-byte values, 0x7FFFFFFF and 0.
    const auto phantomAcks = [](RawClient& a) {
        for (int i = 0; i < 10; ++i) {
            std::vector<uint8_t> bytes(15);
            tlm::net::Msg m = tlm::net::Msg::writer(bytes.data(), 15);
            m.writeLong(1000 + i);
            m.writeShort(a.qport);
            m.writeByte(hostile_client_e2e_test::kServerId + 1);
            m.writeLong(0x7FFFFFFF);
            m.writeLong(0);
            a.sendRaw(bytes);
        }
    };
    struct Case {
        const char* name;
        bool floodProtect;
        bool attackerPlays;
        std::function<void(RawClient&)> attack;
        // Upper bound on chat lines from the hostile client that reach the honest one: none before
        // it plays, one with flood protection on, two with it off.
        size_t chatHeardAtMost;  // chat lines the honest client gets from the attack
    };
    const Case cases[] = {
        {"chat flood before playing", true, false, chatFlood, 0},
        {"chat flood while playing", true, true, chatFlood, 1},
        {"chat flood without flood protection", false, true, chatFlood, 2},
        {"acknowledges of messages never sent", true, false, phantomAcks, 0},
    };
    // Starts at 100 and is pre-incremented, so the raw clients get qports 101, 102 and so on.
    int32_t qport = 100;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        server->floodProtect = k.floodProtect;
        // The honest client connects once and stays connected across cases; it reconnects only if
        // an earlier case lost it.
        if (client.state != tlm::net::ClientState::Active) {
            client.name = "honest";
            client.connect({tlm::net::kLoopbackIp, hostile_client_e2e_test::kPort}, now);
            play(2000);
            ASSERT_EQ(client.state, tlm::net::ClientState::Active) << client.error;
        }
        RawClient attacker(hostile_client_e2e_test::kPort, ++qport);
        hostileJoins(attacker, k.attackerPlays);
        // Clears earlier commands and records the newest snapshot so that the checks below count
        // only what this case produced.
        client.receivedCommands.clear();
        const int32_t messageBefore = client.newest.messageNum;
        const int32_t timeBefore = client.newest.serverTime;

        k.attack(attacker);
        play(1000);

        EXPECT_EQ(client.state, tlm::net::ClientState::Active) << client.error;
        EXPECT_FALSE(client.serverDisconnected);
        EXPECT_TRUE(server->clients[0].dropReason.empty()) << server->clients[0].dropReason;
        // One second of play must still bring at least 15 new snapshots and 900 ms of server time
        // to the honest client.
        EXPECT_GE(client.newest.messageNum - messageBefore, 15);
        EXPECT_GE(client.newest.serverTime - timeBefore, 900);
        // Chat reaches the honest client as server commands that start with "h ".
        const size_t heard = size_t(std::count_if(client.receivedCommands.begin(), client.receivedCommands.end(),
                                                  [](const std::string& c) { return c.rfind("h ", 0) == 0; }));
        EXPECT_LE(heard, k.chatHeardAtMost);
        if (k.attackerPlays) EXPECT_GE(heard, 1u);  // the chat arrives, only not all of it
        // The phantom acknowledges brought no further gamestate.
        attacker.receive();
        // The hostile client must still have only its single gamestate from joining.
        EXPECT_EQ(attacker.gamestates, 1);
        // Dropping the hostile client frees its slot before the next case, and 100 ms of play lets
        // the drop go out.
        server->dropClient(slotOf(attacker), "EXE_PLAYERKICKED");
        play(100);
    }
}
