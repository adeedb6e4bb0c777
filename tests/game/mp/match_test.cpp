/*
 * Tests the match layer: mpStart, slot counts, a client's connect, begin, menu and disconnect,
 * auto-join, script menus, HUD freeing, the spectate step and local cvars. MatchTest loads a map
 * with a player start and the test gametype scripts. The callbacks append texts to level.calls, in
 * the same way as the map script added in StartRunsGametypeThenCallback. takeCalls reads that
 * array and then empties it, so each check sees only the calls made since the last take.
 */
#include "game/mp/match.hpp"

#include "game/mp/clients.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/level_fixture.hpp"
#include "game/world/object_keys.hpp"
#include "support/mp_game_folder.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;

namespace match_test {

class MatchTest : public tlm::test::LevelFixture {
protected:
    // A multiplayer world over a map with a player start, its match not started.
    void loadMp() {
        load({{{"classname", "info_player_start"}, {"origin", "8 16 0"}}}, true);
        tlm::test::addMpScripts(folder);
    }
    void startMp(const std::string& maxClients = "4") {
        loadMp();
        // Written before mpStart so that the slot count is read from it.
        world->cvars["sv_maxclients"] = maxClients;
        mpStart(*world, tlm::test::kMpGametype);
    }

    // level.calls as texts, taken out of the level.
    std::vector<std::string> takeCalls() {
        std::vector<std::string> out;
        const Value calls = world->vm.level->get("calls");
        // A missing or non-array level.calls gives an empty list.
        if (!calls.is<tlm::script::ArrayPtr>()) return out;
        for (const auto& [key, value] : calls.get<tlm::script::ArrayPtr>()->entries) out.push_back(value.toString());
        // A fresh empty array makes later appends start again at index 0.
        world->vm.level->set("calls", std::make_shared<tlm::script::Array>());
        return out;
    }

    std::string errorOfStart(const std::string& gametype) {
        try {
            mpStart(*world, gametype);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "(no error)";
    }

    MpState& mp() { return *world->mpState; }
};

TEST(SlotCountTest, ReadsLikeAtoiAndSaturates) {
    // Reads a leading integer as atoi does: leading spaces are skipped, a sign is taken, reading
    // stops at the first non-digit, and no digits gives 0. The result is then clamped to 1 through
    // 64, which also covers texts too long for any integer.
    const std::pair<const char*, int32_t> cases[] = {
        {"0", 1},   {"-5", 1},  {"1", 1},     {"64", 64},   {"65", 64}, {"1000", 64},
        {" 12x", 12}, {"+3", 3}, {"abc", 1},  {"-99999999999999999999", 1},
        {"123456789012345678901234567890", 64},
    };
    for (const auto& [text, count] : cases) EXPECT_EQ(mpSlotCount(text), count) << text;
}

TEST_F(MatchTest, SlotCountIsWrittenBack) {
    // The clamped count is written back to sv_maxclients and sizes the client table; an empty text
    // gives 20.
    const std::pair<const char*, const char*> cases[] = {
        {"0", "1"}, {"-5", "1"}, {"", "20"}, {"64", "64"}, {"65", "64"}, {"123456789012345678901234567890", "64"},
    };
    for (const auto& [text, written] : cases) {
        startMp(text);
        EXPECT_EQ(world->cvars["sv_maxclients"], written) << text;
        EXPECT_EQ(std::to_string(mp().clients.size()), written) << text;
    }
    loadMp();
    mpStart(*world, "TINY");
    EXPECT_EQ(world->cvars["sv_maxclients"], "20");  // missing
    // The gametype name is lowercased, stored in g_gametype, and g_antilag is set to 1.
    EXPECT_EQ(mp().gametype, "tiny");
    EXPECT_EQ(world->cvars["g_gametype"], "tiny");
    EXPECT_EQ(world->cvars["g_antilag"], "1");
}

TEST_F(MatchTest, StartRunsGametypeThenCallback) {
    loadMp();
    folder.add("maps/mp/m.gsc", "main()\n{\nlevel.calls[level.calls.size] = \"level\";\n}\n");
    mpStart(*world, "tiny");
    // The map script's main runs after the gametype's main and before the start callback.
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"main", "level", "start"}));
    EXPECT_EQ(world->vm.level->get("self").asObject(), world->vm.level);
    EXPECT_EQ(mp().localClient, 0);
    ASSERT_NE(world->player, nullptr);
    EXPECT_EQ(world->player->object->get("sessionstate").toString(), "spectator");
    EXPECT_EQ(world->levelTime, 50);
}

TEST_F(MatchTest, StartFailures) {
    folder.addEntityMap("m", {{{"classname", "worldspawn"}}});
    // A world loaded with false is not multiplayer, and mpStart refuses it.
    world = std::make_unique<World>(folder.vfs(), "m", false, nullptr);
    EXPECT_EQ(errorOfStart("tiny"), "mpStart: not a multiplayer world");

    loadMp();
    EXPECT_EQ(errorOfStart("nope"), "gametype script not found: maps/mp/gametypes/nope.gsc");
    EXPECT_EQ(world->cvars["sv_maxclients"], "20");  // partly started

    loadMp();
    // Bad names are refused before anything is written: a path step, the empty name, a control
    // byte (shown escaped in the message), and 64 characters. The literal is split so that b is
    // not read as part of the hex escape.
    const std::pair<std::string, std::string> bad[] = {
        {"../tiny", "bad gametype name: ../tiny"},
        {"", "bad gametype name: "},
        {"a\x01" "b", "bad gametype name: a\\x01b"},
        {std::string(64, 'a'), "bad gametype name: " + std::string(64, 'a')},
    };
    for (const auto& [name, message] : bad) EXPECT_EQ(errorOfStart(name), message);
    EXPECT_EQ(world->cvars.count("sv_maxclients"), 0u);  // nothing written
    EXPECT_EQ(world->cvars.count("g_gametype"), 0u);
}

TEST_F(MatchTest, DedicatedWorldHasNoLocalClient) {
    loadMp();
    // A dedicated world has no local client or player, yet the first connect still gets slot 0
    // with a player entity.
    mp().dedicated = true;
    mpStart(*world, "tiny");
    EXPECT_EQ(mp().localClient, -1);
    EXPECT_EQ(world->player, nullptr);
    EXPECT_EQ(mpConnect(*world, "Ann"), 0);
    EXPECT_NE(mpClientEntity(*world, 0), nullptr);
    EXPECT_TRUE(mpClientEntity(*world, 0)->isPlayer);
}

TEST_F(MatchTest, ClientLifeSeenByCallbacksInOrder) {
    startMp();
    takeCalls();
    // Leading spaces are trimmed from the name, and slot 0 uses the local player entity.
    EXPECT_EQ(mpConnect(*world, "  Ann"), 0);
    EXPECT_EQ(mpConnect(*world, "Bob"), 1);
    EXPECT_EQ(mpClientEntity(*world, 0), world->player);
    Entity* bob = mpClientEntity(*world, 1);
    ASSERT_NE(bob, nullptr);
    EXPECT_NE(bob, world->player);
    // Slot state is 1 after connect, 2 after begin and 0 after disconnect.
    EXPECT_EQ(mp().clients[1].state, 1);
    EXPECT_EQ(mp().clients[0].name, "Ann");

    // A new client's entity starts as a spectator player with a pers array, health 0 and
    // spectatorclient -1, and is keyed to its slot.
    const tlm::script::Object& o = *bob->object;
    EXPECT_EQ(o.get("classname").toString(), "player");
    EXPECT_TRUE(o.get("pers").is<tlm::script::ArrayPtr>());
    EXPECT_EQ(o.get("health").asInt(), 0);
    EXPECT_EQ(o.get("sessionteam").toString(), "spectator");
    EXPECT_EQ(o.get("spectatorclient").asInt(), -1);
    EXPECT_EQ(o.get("archivetime").asFloat(), 0.0f);
    EXPECT_EQ(keys::kClient.get(o), 1);

    mpBegin(*world, 1);
    EXPECT_EQ(mp().clients[1].state, 2);
    mpMenuResponse(*world, 1, "team_select", "axis");
    EXPECT_EQ(o.get("sessionteam").toString(), "axis");
    // Disconnect sends a menu response with an empty menu and "disconnect" before the disconnect
    // callback. It also marks the leaving slot's pending commands with slot -1 and keeps the
    // others.
    mp().clientCommands = {{1, "a"}, {0, "b"}};
    mpDisconnect(*world, 1);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"connect Ann", "connect Bob", "begin Bob",
                                                      "menu Bob team_select axis", "menu Bob  disconnect",
                                                      "disconnect Bob"}));
    EXPECT_EQ(mp().clientCommands, (std::vector<std::pair<int32_t, std::string>>{{-1, "a"}, {0, "b"}}));
    EXPECT_TRUE(bob->object->freed);
    EXPECT_EQ(mp().clients[1].state, 0);
    EXPECT_EQ(mp().clients[1].player, nullptr);

    // Free and out-of-table slots do nothing.
    mpDisconnect(*world, 1);
    mpBegin(*world, 2);
    mpMenuResponse(*world, 7, "x", "y");
    mpDisconnect(*world, -1);
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_EQ(mp().clients[2].state, 0);
}

TEST_F(MatchTest, FullTableAndReusedSlots) {
    startMp("3");
    // Connect takes the lowest free slot. A full table answers -1 without creating an entity, and
    // after slots 2 and 1 are freed, "e" gets 1.
    EXPECT_EQ(mpConnect(*world, "a"), 0);
    EXPECT_EQ(mpConnect(*world, "b"), 1);
    EXPECT_EQ(mpConnect(*world, "c"), 2);
    const size_t entities = world->entities.size();
    EXPECT_EQ(mpConnect(*world, "d"), -1);
    EXPECT_EQ(world->entities.size(), entities);
    mpDisconnect(*world, 2);
    mpDisconnect(*world, 1);
    EXPECT_EQ(mpConnect(*world, "e"), 1);
    EXPECT_EQ(mp().clients[1].name, "e");
}

TEST_F(MatchTest, PersIsTheSameArray) {
    startMp();
    auto pers = std::make_shared<tlm::script::Array>();
    // The given pers array is the one stored on the entity, as the pointer comparison shows.
    EXPECT_EQ(mpConnectSlot(*world, 2, "p", Value(pers)), 2);
    EXPECT_EQ(mpClientEntity(*world, 2)->object->get("pers").get<tlm::script::ArrayPtr>(), pers);
    // The local player keeps its own array when connected again.
    mpConnect(*world, "l");
    const Value kept = world->player->object->get("pers");
    // An undefined pers leaves the local player's own array in place.
    mpConnectSlot(*world, 0, "l", Value());
    EXPECT_EQ(world->player->object->get("pers").get<tlm::script::ArrayPtr>(), kept.get<tlm::script::ArrayPtr>());
}

TEST_F(MatchTest, AutoJoinAnswersBothMenus) {
    startMp();
    mpConnect(*world, "Ann");
    mpConnect(*world, "Bob");
    mpBegin(*world, 1);
    takeCalls();
    // An empty team answers team_select with autoassign, and the open menu then gets a weapon:
    // ppsh_mp for weapon_russian, the given weapon when there is one, and thompson_mp for "other".
    // Each auto-join advances levelTime by 100.
    mp().clients[1].menu = "weapon_russian";
    const int64_t before = world->levelTime;
    mpAutoJoin(*world, 1, "", "");
    EXPECT_EQ(world->levelTime, before + 100);
    mp().clients[0].menu = "weapon_german";
    mpAutoJoin(*world, 0, "kar98k_mp", "axis");
    mp().clients[0].menu = "other";
    mpAutoJoin(*world, 0, "", "axis");
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{
                               "menu Bob team_select autoassign", "menu Bob weapon_russian ppsh_mp",
                               "menu Ann team_select axis", "menu Ann weapon_german kar98k_mp",
                               "menu Ann team_select axis", "menu Ann other thompson_mp"}));
    EXPECT_EQ(mpClientEntity(*world, 1)->object->get("sessionteam").toString(), "allies");
}

TEST_F(MatchTest, OpenScriptMenuUsesPrecachedSpelling) {
    startMp();
    mpConnect(*world, "Ann");
    // The menu name is matched without case and sent in its precached spelling. An unknown menu
    // goes out with an empty name and its response, while "weapon" with an empty response sends
    // nothing.
    world->ui.precachedMenus = {"Team_Select", "weapon"};
    takeCalls();
    mpOpenScriptMenu(*world, "team_SELECT", "axis");
    mpOpenScriptMenu(*world, "unknown", "x");
    mpOpenScriptMenu(*world, "weapon", "");
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"menu Ann Team_Select axis", "menu Ann  x"}));
}

TEST_F(MatchTest, LocalPlayerStaysAfterLeaving) {
    startMp();
    mpConnect(*world, "Ann");
    Entity* local = world->player;
    const int32_t number = local->number;
    local->object->set("origin", tlm::game::Vec3{1, 2, 3});
    // operator[] creates an inventory entry so that the test can show disconnect removes it.
    world->weapons.inventories[number];
    const tlm::script::ObjectPtr old = local->object;
    // The local entity keeps its Entity and number but gets a fresh object that carries the
    // origin, with an empty classname and health 0. The old object is freed and no longer maps to
    // the entity.
    mpDisconnect(*world, 0);
    EXPECT_EQ(world->player, local);
    EXPECT_EQ(local->number, number);
    EXPECT_NE(local->object, old);
    EXPECT_TRUE(old->freed);
    EXPECT_EQ(world->entityOf(Value(local->object)), local);
    EXPECT_EQ(world->entityOf(Value(old)), nullptr);
    EXPECT_EQ(local->object->get("origin").asVector(), (tlm::game::Vec3{1, 2, 3}));
    EXPECT_EQ(local->object->get("classname").toString(), "");
    EXPECT_EQ(local->object->get("health").asInt(), 0);
    EXPECT_EQ(world->weapons.inventories.count(number), 0u);
    EXPECT_EQ(mpConnect(*world, "Ann"), 0);
    EXPECT_EQ(mpClientEntity(*world, 0), local);
}

TEST_F(MatchTest, HudOfALeavingClientIsFreed) {
    startMp();
    std::vector<tlm::script::ObjectPtr> elems;
    // Owners are int 1, float 2.0, float 1.0 and none. Only those equal to 1 by value are freed
    // and removed, and the rest keep their order.
    for (const Value& owner : {Value(int32_t{1}), Value(2.0f), Value(1.0f), Value()}) {
        elems.push_back(world->vm.newObject("hudelem"));
        if (!owner.isUndefined()) elems.back()->set(keys::kOwner.name, owner);
    }
    world->ui.hudElements = elems;
    mpFreeClientHud(*world, 1);
    EXPECT_EQ(world->ui.hudElements, (std::vector<tlm::script::ObjectPtr>{elems[1], elems[3]}));
    EXPECT_TRUE(elems[0]->freed);
    EXPECT_TRUE(elems[2]->freed);
}

TEST_F(MatchTest, WorldFrameRunsTheSpectateStep) {
    startMp();
    mpConnect(*world, "Ann");
    mpConnect(*world, "Bob");
    mpBegin(*world, 1);
    mp().clients[1].followTarget = 0;  // Ann is no playing client: not followable
    mp().clients[1].following = true;
    // A frame run with true takes the spectate step, which drops a target that cannot be followed
    // to -1 and clears following.
    world->frame(true);
    EXPECT_EQ(mp().clients[1].followTarget, -1);
    EXPECT_FALSE(mp().clients[1].following);
}

TEST_F(MatchTest, LocalCvars) {
    startMp();
    // Lookup ignores the case of the name, and the answer is nullopt for a missing cvar or when
    // there is no local client.
    mp().clients[0].clientCvars["cg_x"] = "5";
    EXPECT_EQ(mpLocalCvar(*world, "CG_X"), "5");
    EXPECT_EQ(mpLocalCvar(*world, "cg_y"), std::nullopt);
    mp().localClient = -1;
    EXPECT_EQ(mpLocalCvar(*world, "cg_x"), std::nullopt);
}

}  // namespace match_test
