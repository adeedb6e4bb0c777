/*
 * Tests the world's cheat commands, the player's movement type and player placement. make reloads
 * a map with one player start, sets the player's maximum health and spawns the map entities,
 * giving a fresh world with a player. messages drains the outbox, expecting every client command
 * to be a print, and returns their arguments in order.
 */
#include "level_fixture.hpp"

using namespace tlm::game;
using tlm::script::Value;
using tlm::script::Vec3;
using tlm::test::LevelFixture;

namespace {

class CheatsTest : public LevelFixture {
protected:
    // Each call reloads the level, so loop cases start with fresh cheat flags and player fields.
    World& make() {
        load({{{"classname", "info_player_start"}, {"origin", "0 0 0"}}});
        world->cvars["g_player_maxhealth"] = "100";
        world->spawnMapEntities();
        return *world;
    }
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const ClientCommand& c : world->outbox.clientCommands) {
            EXPECT_EQ(c.name, "print");
            out.push_back(c.args);
        }
        // Clearing the outbox lets each check see only messages since the previous call.
        world->outbox.clientCommands.clear();
        return out;
    }
};

// An unset, empty, "0" or non-numeric setting counts as off. Each refused command prints
// GAME_CHEATSNOTENABLED once and changes no flag or player field.
TEST_F(CheatsTest, CheatsNeedTheSetting) {
    for (const char* setting : {"<none>", "", "0", "abc"}) {
        make();
        if (std::string(setting) != "<none>") world->cvars["SV_Cheats"] = setting;
        EXPECT_FALSE(world->cheatGod());
        EXPECT_FALSE(world->cheatToggle(world->cheats.noclip, "GAME_NOCLIPON", "GAME_NOCLIPOFF"));
        EXPECT_EQ(messages(), (std::vector<std::string>{"GAME_CHEATSNOTENABLED", "GAME_CHEATSNOTENABLED"}));
        EXPECT_FALSE(world->cheats.godMode || world->cheats.noclip);
        EXPECT_TRUE(world->player->object->get("$godmode").isUndefined());
    }
}

// Each toggle flips its flag and prints the on or off message. The god, demigod and notarget
// toggles also mirror the flag as 1 or 0 into a player field. The second cheatGod turns god mode
// off again.
TEST_F(CheatsTest, TogglesFlipAndMirror) {
    make();
    world->cvars["sv_cheats"] = "1";
    EXPECT_TRUE(world->cheatGod());
    EXPECT_EQ(world->player->object->get("$godmode"), Value(1));
    EXPECT_TRUE(world->cheatGod());
    EXPECT_EQ(world->player->object->get("$godmode"), Value(0));
    EXPECT_TRUE(world->cheatDemigod());
    EXPECT_EQ(world->player->object->get("$demigod"), Value(1));
    EXPECT_TRUE(world->cheatNotarget());
    EXPECT_EQ(world->player->object->get("$notarget"), Value(1));
    EXPECT_TRUE(world->cheatToggle(world->cheats.ufo, "GAME_UFOON", "GAME_UFOOFF"));
    EXPECT_TRUE(world->cheats.ufo);
    EXPECT_EQ(messages(), (std::vector<std::string>{"GAME_GODMODE_ON", "GAME_GODMODE_OFF", "GAME_DEMI_GODMODE_ON",
                                                    "GAME_NOTARGETON", "GAME_UFOON"}));
    EXPECT_FALSE(world->cheats.godMode);
    EXPECT_TRUE(world->cheats.demigod && world->cheats.notarget);
}

// Health 0, 0.5, the string "100" and undefined all count as not alive. The command is refused
// with GAME_MUSTBEALIVECOMMAND and the flag stays off.
TEST_F(CheatsTest, OnlyALivingPlayerToggles) {
    const Value healths[] = {Value(0), Value(0.5f), Value("100"), Value()};
    for (const Value& health : healths) {
        make();
        world->cvars["sv_cheats"] = "1";
        world->player->object->set("health", health);
        EXPECT_FALSE(world->cheatNotarget());
        EXPECT_EQ(messages(), (std::vector<std::string>{"GAME_MUSTBEALIVECOMMAND"}));
        EXPECT_FALSE(world->cheats.notarget);
    }
}

// Numeric health of 0.5 or below gives type 4, but the string "dead" gives 0 like a healthy
// player. Noclip gives 2 whatever the health and wins over ufo, and ufo alone gives 3. With no
// player the type is Normal, the same as case 0.
TEST_F(CheatsTest, PlayerMovementType) {
    struct Case {
        Value health;
        bool noclip, ufo;
        int32_t type;
    };
    const Case cases[] = {
        {Value(100), false, false, 0}, {Value(0), false, false, 4}, {Value(-5), false, false, 4},
        {Value("dead"), false, false, 0}, {Value(0.5f), false, false, 4}, {Value(100), true, true, 2},
        {Value(0), true, false, 2},    {Value(100), false, true, 3},
    };
    for (const Case& c : cases) {
        make();
        world->player->object->set("health", c.health);
        world->cheats.noclip = c.noclip;
        world->cheats.ufo = c.ufo;
        EXPECT_EQ(world->playerPmType(), PmType(c.type)) << c.health.toString();
    }
    make();
    world->player = nullptr;
    EXPECT_EQ(world->playerPmType(), PmType::Normal);
}

// Only origin and angles change, and every other field compares equal to before. With no player
// the call is a no-op.
TEST_F(CheatsTest, SetPlayerOriginChangesOnlyPlacement) {
    make();
    const auto before = world->player->object->fields;
    world->setPlayerOrigin({1, 2, 3}, {0, 90, 0});
    auto after = world->player->object->fields;
    EXPECT_EQ(after.at("origin"), Value(Vec3{1, 2, 3}));
    EXPECT_EQ(after.at("angles"), Value(Vec3{0, 90, 0}));
    after["origin"] = before.at("origin");
    after["angles"] = before.at("angles");
    EXPECT_EQ(after, before);
    world->player = nullptr;
    world->setPlayerOrigin({1, 2, 3}, {0, 0, 0});  // no player: nothing happens
}

}  // namespace
