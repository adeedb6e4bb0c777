/*
 * Exercises the multiplayer bot roster through the world's bot functions. It covers adding and
 * kicking bots, default names and skill clamping. It also covers freed slots being dropped at the
 * next bot pass, with that pass's cost figures, the describe line, the addtestclient script call,
 * and the eye and angles reported for a bot. The fixture adds only botClients, which lists the
 * bots' client slots in the order the bot system stores them, so tests can check that removals
 * keep that order and that a new bot goes last.
 */
#include "game/bots/bots.hpp"

#include "game/bots/bot_fixture.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/spectate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;

namespace bots_test {

class BotsTest : public tlm::test::BotFixture {
protected:
    // Reads the bot list in storage order, not slot order.
    std::vector<int32_t> botClients() {
        std::vector<int32_t> out;
        for (const MpBot& b : bots().bots) out.push_back(b.client);
        return out;
    }
};

TEST_F(BotsTest, DefaultNamesCountOnlyAdditionsThatWorked) {
    startBots(3);
    // Additions fill slots 0, 1 and 2 in turn.
    for (int32_t expected = 0; expected < 3; ++expected) EXPECT_EQ(mpAddBot(*world, ""), expected);
    EXPECT_EQ(mpAddBot(*world, ""), -1);  // full
    EXPECT_EQ(mpAddBot(*world, "Zed"), -1);
    // Only the three additions that worked moved the name counter; the two refused ones did not.
    EXPECT_EQ(bots().nameCounter, 3);
    // Kicking slot 1 frees its client (state 0) and drops its bot, while slots 0 and 2 keep their
    // order.
    mpKickBot(*world, 1);
    EXPECT_EQ(botClients(), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(client(1).state, 0);
    EXPECT_EQ(mpAddBot(*world, ""), 1);
    EXPECT_EQ(mpAddBot(*world, ""), -1);
    std::vector<std::string> names;
    for (size_t slot = 0; slot < 3; ++slot) names.push_back(client(slot).name);
    // Names come from the counter, not the slot: slot 1 was refilled when the counter stood at 3,
    // so it is bot3, and the refilled bot sits last in the bot list.
    EXPECT_EQ(names, (std::vector<std::string>{"bot0", "bot3", "bot2"}));
    EXPECT_EQ(botClients(), (std::vector<int32_t>{0, 2, 1}));
    // The bot list is reserved to at least 64 entries.
    EXPECT_GE(bots().bots.capacity(), 64u);
    // Added bots are connected, not begun, with a new bot's values.
    EXPECT_EQ(client(2).state, 1);
    EXPECT_EQ(bot(2).role, "auto");
    EXPECT_TRUE(bot(2).combat);
    EXPECT_EQ(bot(2).enemy, -1);
    EXPECT_EQ(bot(2).goalRadius, 64.0f);
    EXPECT_EQ(bot(2).ps.currentViewHeight, 60.0f);
}

// A map with only a player start is not multiplayer, so no bot system is made. Each query gives an
// empty answer, and kicking, combat toggles and bot passes do nothing and still make no system.
TEST_F(BotsTest, NoBotsOutsideMultiplayerAndEmptyAnswersWithoutBotSystem) {
    load({{{"classname", "info_player_start"}, {"origin", "0 0 0"}}});
    EXPECT_EQ(mpAddBot(*world, ""), -1);
    EXPECT_EQ(world->botSystem, nullptr);
    EXPECT_FALSE(mpIsBot(*world, 0));
    EXPECT_EQ(mpBot(*world, 0), nullptr);
    EXPECT_EQ(mpBotStats(*world, 0), nullptr);
    EXPECT_EQ(mpBotDescribe(*world, 0), "");
    EXPECT_EQ(mpBotCost(*world).frames, 0u);
    EXPECT_EQ(mpBotCost(*world).maxUs, 0.0);
    EXPECT_TRUE(mpBotStalls(*world).empty());
    EXPECT_EQ(mpBotWalkMs(*world), 0);
    mpKickBot(*world, 0);
    mpBotSetCombat(*world, 0, false);
    mpBotsFrame(*world);
    EXPECT_EQ(world->botSystem, nullptr);
}

TEST_F(BotsTest, SkillsAreClamped) {
    startBots(4);
    // Stored skill is clamped to 0..3: -5 becomes 0, 9 becomes 3, and 2 and 0 stay as they are.
    const std::pair<int32_t, int32_t> levels[] = {{-5, 0}, {9, 3}, {2, 2}, {0, 0}};
    for (const auto& [level, stored] : levels) {
        mpSetBotSkill(*world, level);
        EXPECT_EQ(bots().defaultSkill, stored) << level;
    }
    mpSetBotSkill(*world, 2);
    const int32_t slot = mpAddBot(*world, "");
    mpSetBotSkill(*world, 0);
    EXPECT_EQ(bot(slot).skill, 2);  // kept from its creation
    for (const auto& [level, stored] : levels) {
        mpBotSetSkill(*world, slot, level);
        EXPECT_EQ(bot(slot).skill, stored) << level;
        // botSkill clamps its level the same way before picking from kSkills, so -1 gives the
        // first entry and 7 the last.
        EXPECT_EQ(botSkill(level).name, kSkills[static_cast<size_t>(stored)].name) << level;
    }
    EXPECT_EQ(std::string(botSkill(-1).name), "recruit");
    EXPECT_EQ(std::string(botSkill(7).name), "veteran");
    EXPECT_EQ(botSkill(3).reactionMs, 250);
    EXPECT_EQ(botSkill(0).burstPauseMs, 700);
}

TEST_F(BotsTest, NewBotSystemStartsAtRegular) {
    startBots(2);
    EXPECT_EQ(world->botSystem, nullptr);
    // The first addition makes the bot system, whose default skill is 1.
    mpAddBot(*world, "");
    EXPECT_EQ(bot(0).skill, 1);
}

TEST_F(BotsTest, FreedSlotLeavesAtTheNextPassWithTheOrderKept) {
    startBots(4);
    for (int i = 0; i < 4; ++i) mpAddBot(*world, "");
    mpDisconnect(*world, 1);  // as the scripts would
    mpDisconnect(*world, 3);
    // Disconnecting frees the slots, but the bots stay listed until a bot pass runs.
    EXPECT_EQ(botClients(), (std::vector<int32_t>{0, 1, 2, 3}));
    mpBotsFrame(*world);
    // The pass drops bots 1 and 3 and keeps the survivors in order.
    EXPECT_EQ(botClients(), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(bots().frames, 1u);
    world->frame(true);  // the multiplayer frame runs the pass
    EXPECT_EQ(bots().frames, 2u);
    const BotCost cost = mpBotCost(*world);
    EXPECT_EQ(cost.frames, 2u);
    EXPECT_GE(cost.maxUs, cost.lastUs);
    // Mean cost is the summed pass time divided by the two passes.
    EXPECT_DOUBLE_EQ(cost.meanUs, bots().sumFrameUs / 2.0);
}

TEST_F(BotsTest, NoPassWithoutBots) {
    startBots(2);
    mpSetBotSkill(*world, 3);  // a bot system with no bots
    world->frame(true);
    mpBotsFrame(*world);
    // A pass with no bots is neither counted nor timed.
    EXPECT_EQ(bots().frames, 0u);
    EXPECT_EQ(bots().sumFrameUs, 0.0);
    EXPECT_EQ(bots().maxFrameUs, 0.0);
    EXPECT_EQ(bots().lastFrameUs, 0.0);

    mpAddBot(*world, "");
    mpDisconnect(*world, 0);
    mpBotsFrame(*world);  // the last bot leaves in this pass, which still counts
    EXPECT_TRUE(bots().bots.empty());
    EXPECT_EQ(bots().frames, 1u);
    mpBotsFrame(*world);
    EXPECT_EQ(bots().frames, 1u);
}

TEST_F(BotsTest, KickOnlyRemovesBots) {
    startBots(3);
    const int32_t person = mpConnect(*world, "Ann");
    const int32_t botSlot = mpAddBot(*world, "");
    // Kicking a person does nothing: the client stays connected (state 1).
    mpKickBot(*world, person);
    EXPECT_EQ(client(static_cast<size_t>(person)).state, 1);
    mpKickBot(*world, botSlot);
    EXPECT_EQ(client(static_cast<size_t>(botSlot)).state, 0);
    EXPECT_FALSE(mpIsBot(*world, botSlot));
}

TEST_F(BotsTest, DescribeLine) {
    startBots(3);
    mpAddBot(*world, "");
    const int32_t slot = mpAddBot(*world, "");
    // A fresh bot in slot 1 reads skill regular, enemy -1 and path 0/0.
    EXPECT_EQ(mpBotDescribe(*world, slot),
              "bot 1 skill regular enemy -1 path 0/0 clip 0 shots 0 hits 0 kills 0 grenades 0 stuck 0");
    MpBot& b = bot(slot);
    b.enemy = 7;
    b.enemyVisible = true;
    b.path = {4, 5, 6};
    b.pathIndex = 2;
    b.clip = 12;
    b.shots = 9;
    b.stats[kStatHits] = 3;
    b.stats[kStatKills] = 2;
    b.stats[kStatGrenades] = 1;
    b.stuck = 4;
    b.goalText = "plant";
    b.goalReached = true;
    b.skill = 3;
    // The path shows pathIndex over path size (2/3), and skill 3 reads veteran. "visible" follows
    // a visible enemy, and the objective text and "goal reached" are appended once they are set.
    EXPECT_EQ(mpBotDescribe(*world, slot), "bot 1 skill veteran enemy 7 visible path 2/3 clip 12 shots 9 hits 3 "
                                           "kills 2 grenades 1 stuck 4 objective plant goal reached");
    // Slot 2 holds no bot, so its line is empty.
    EXPECT_EQ(mpBotDescribe(*world, 2), "");
    mpBotSetCombat(*world, slot, false);
    EXPECT_FALSE(b.combat);
    EXPECT_EQ(mpBotStats(*world, slot), &b.stats);
}

TEST_F(BotsTest, AddTestClientGivesThePlayerOrUndefined) {
    startBots(1);
    // The script call adds a bot and returns its player object. With the one slot taken, the next
    // call gives undefined and leaves the name counter at 1.
    const Value first = eval("addtestclient()");
    ASSERT_TRUE(first.is<tlm::script::ObjectPtr>());
    EXPECT_EQ(first.asObject(), client(0).player->object);
    EXPECT_TRUE(mpIsBot(*world, 0));
    EXPECT_EQ(client(0).name, "bot0");
    EXPECT_TRUE(eval("addtestclient()").isUndefined());
    EXPECT_EQ(bots().nameCounter, 1);
}

TEST_F(BotsTest, PlayerViewsOfABot) {
    startBots(3);
    const int32_t slot = mpAddBot(*world, "");
    const int32_t person = mpConnect(*world, "Ann");
    for (const int32_t s : {slot, person}) mpClientEntity(*world, s)->object->set("origin", Vec3{10.0f, 20.0f, 30.0f});
    client(static_cast<size_t>(person)).viewAngles = {1.0f, 2.0f, 0.0f};
    client(static_cast<size_t>(person)).viewHeight = 50.0f;
    client(static_cast<size_t>(slot)).viewHeight = 11.0f;  // not a bot's

    const Value self = playerOf(static_cast<size_t>(slot));
    // Setting angles on a bot stores pitch and yaw on the bot, drops the roll (5 reads back as 0)
    // and bumps the spawn angles sequence.
    run("self setplayerangles((15, 270, 5));", self);
    EXPECT_EQ(bot(slot).pitch, 15.0f);
    EXPECT_EQ(bot(slot).yaw, 270.0f);
    EXPECT_EQ(client(static_cast<size_t>(slot)).spawnAnglesSeq, 1);
    EXPECT_EQ(eval("self getplayerangles()", self).asVector(), (Vec3{15.0f, 270.0f, 0.0f}));

    struct Case {
        bool lifeInit;
        Stance stance;
        float eyeHeight;
        const char* stanceText;
        float eyeZ;
    };
    const Case cases[] = {
        {false, Stance::Prone, 11.0f, "stand", 90.0f},  // between lives: standing, eye 60
        {true, Stance::Prone, 11.0f, "prone", 41.0f},
        {true, Stance::Crouching, 40.0f, "crouch", 70.0f},
        {true, Stance::Standing, 60.0f, "stand", 90.0f},
    };
    // Eye z is origin z 30 plus the bot's eye height: prone at 11 gives 41 and crouching at 40
    // gives 70. Between lives the bot reads as standing at 60 whatever its state.
    for (const Case& c : cases) {
        bot(slot).lifeInit = c.lifeInit;
        bot(slot).ps.stance = c.stance;
        bot(slot).ps.currentViewHeight = c.eyeHeight;
        EXPECT_EQ(eval("self getstance()", self).toString(), c.stanceText);
        Vec3 eye{}, angles{};
        ASSERT_TRUE(mpClientView(*world, slot, eye, angles));
        EXPECT_EQ(eye, (Vec3{10.0f, 20.0f, c.eyeZ}));
        EXPECT_EQ(angles, (Vec3{15.0f, 270.0f, 0.0f}));
    }

    Vec3 eye{}, angles{};
    // A person's eye uses the client's view height, 30 + 50 = 80, and the client's view angles.
    ASSERT_TRUE(mpClientView(*world, person, eye, angles));
    EXPECT_EQ(eye, (Vec3{10.0f, 20.0f, 80.0f}));
    EXPECT_EQ(angles, (Vec3{1.0f, 2.0f, 0.0f}));
}

}  // namespace bots_test
