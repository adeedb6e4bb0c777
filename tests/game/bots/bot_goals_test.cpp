/*
 * Checks the bot goal, role and weapon-class built-ins and the objective a bot is given in each
 * gametype. The objectives covered are a script goal first, search and destroy zones and bomb,
 * headquarters radios and capture the flag. The file also checks entity centres from model bounds
 * and the weapon picked for a menu. BotGoalsTest fills slots from 0 up with bots on one team;
 * objectiveOf asks mpBotObjective for a slot's objective, and expectObjective or expectEmpty
 * compare every field. Script values such as game.attackers, level.bombplanted and entity
 * targetnames are set directly between calls, so each expectation reflects the world at that
 * moment.
 */
#include "game/bots/bot_goals.hpp"

#include "game/bots/bot_fixture.hpp"
#include "game/bots/weapon_classes.hpp"
#include "game/mp/clients.hpp"
#include "support/weapon_writer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;

namespace bot_goals_test {

class BotGoalsTest : public tlm::test::BotFixture {
protected:
    // `count` bots of the gametype's match, in slots 0 up, on the team.
    void startTeam(const std::string& gametype, int count, const std::string& team = "allies") {
        // Asks for two slots more than there are bots, room for the extra bot or person some tests
        // add.
        startBots(count + 2, gametype);
        for (int i = 0; i < count; ++i) {
            mpAddBot(*world, "");
            player(i).object->set("sessionteam", team);
        }
    }
    // The client entity in a slot.
    Entity& player(int32_t slot) { return *mpClientEntity(*world, slot); }
    // The objective mpBotObjective picks for the bot in a slot, given the world as it stands.
    BotObjective objectiveOf(int32_t slot) { return mpBotObjective(*world, bot(slot), player(slot)); }

    // A script_origin with the given targetname at origin, the way zones, triggers and flags are
    // placed here.
    Entity* named(const std::string& targetname, const Vec3& origin) {
        return spawn("script_origin", {{"targetname", Value(targetname)}, {"origin", Value(origin)}});
    }
};

struct Expected {
    const char* label;
    Vec3 origin;
    float radius;
    bool hold;
};

// Compares every field, the trigger by pointer; what labels any failure.
void expectObjective(const BotObjective& got, const Expected& want, const Entity* trigger, const std::string& what) {
    EXPECT_TRUE(got.valid) << what;
    EXPECT_EQ(got.label, want.label) << what;
    EXPECT_EQ(got.origin, want.origin) << what;
    EXPECT_FLOAT_EQ(got.radius, want.radius) << what;
    EXPECT_EQ(got.hold, want.hold) << what;
    EXPECT_EQ(got.trigger, trigger) << what;
}

// An empty objective still carries the default radius of 64.
void expectEmpty(const BotObjective& got, const std::string& what) {
    EXPECT_FALSE(got.valid) << what;
    EXPECT_EQ(got.label, "") << what;
    EXPECT_EQ(got.radius, 64.0f) << what;
    EXPECT_EQ(got.trigger, nullptr) << what;
}

TEST_F(BotGoalsTest, NothingHappensWithoutABotSystem) {
    startBots(2);
    const int32_t slot = mpConnect(*world, "Ann");
    mpBotSetGoal(*world, slot, Vec3{1.0f, 2.0f, 3.0f}, 10.0f, true);
    mpBotSetGoalEntity(*world, slot, 3, 10.0f, true);
    mpBotClearGoal(*world, slot);
    mpBotSetRole(*world, slot, "Nonsense");
    mpBotSetWeaponClass(*world, slot, "smg");
    // Calling the setters on a person's slot neither fails nor creates a bot system.
    EXPECT_EQ(world->botSystem, nullptr);
    EXPECT_EQ(mpBotObjectiveName(*world, slot), "");
    EXPECT_EQ(eval("self isbot()", playerOf(static_cast<size_t>(slot))).asInt(), 0);
}

TEST_F(BotGoalsTest, BuiltinsOnBotsAndOthers) {
    startBots(3);
    const int32_t person = mpConnect(*world, "Ann");
    const int32_t slot = mpAddBot(*world, "");
    const Value botSelf = playerOf(static_cast<size_t>(slot));
    const Value personSelf = playerOf(static_cast<size_t>(person));
    const Value level(world->vm.level);
    const Value thing = of(spawn("script_origin"));
    EXPECT_EQ(eval("self isbot()", botSelf).asInt(), 1);
    EXPECT_EQ(eval("self isbot()", personSelf).asInt(), 0);
    EXPECT_EQ(eval("self isbot()", level).asInt(), 0);
    // Only a bot's own player answers 1; the level and a plain entity answer 0.
    EXPECT_EQ(eval("self isbot()", thing).asInt(), 0);
    // Each statement is paired with the error it must leave; the last must leave none.
    expectErrors({
        {"self botsetgoal((1, 2, 3));", personSelf, "not a bot"},
        {"self botcleargoal();", level, "not a bot"},
        {"self botsetrole(\"attack\");", thing, "not a bot"},
        {"self botsetweaponclass(\"smg\");", personSelf, "not a bot"},
        {"self botsetgoal(\"here\");", botSelf, "botsetgoal: an origin or an entity"},
        {"self botsetgoal();", botSelf, "botsetgoal: an origin or an entity"},
        {"self botsetrole(\"Attack\");", botSelf, "bot role must be auto, attack, defend or hunt"},
        {"self botsetrole(\"\");", botSelf, "bot role must be auto, attack, defend or hunt"},
        {"self botsetrole(\"hunt\");", botSelf, "(no error)"},
    });
    EXPECT_EQ(bot(slot).role, "hunt");
    EXPECT_THROW(mpBotSetRole(*world, person, "x"), std::runtime_error);  // checked before the bot is looked up
}

TEST_F(BotGoalsTest, GoalBuiltinsSetTheGoal) {
    startBots(2);
    const int32_t slot = mpAddBot(*world, "");
    const Value self = playerOf(static_cast<size_t>(slot));
    MpBot& b = bot(slot);
    Entity* target = spawn("script_origin", {{"origin", Value(Vec3{5.0f, 6.0f, 7.0f})}});
    struct Case {
        std::string statement;
        bool goalSet;
        Vec3 origin;
        int32_t entity;
        float radius;
        bool use;
    };
    // A radius that is not a number falls back to 64, and the use flag is true for 1 and for "yes"
    // and false for 0 or when it is absent; an entity goal keeps a zero origin and stores the
    // entity number.
    const Case cases[] = {
        {"self botsetgoal((1, 2, 3), 100, 1);", true, {1.0f, 2.0f, 3.0f}, -1, 100.0f, true},
        {"self botsetgoal((1, 2, 3), \"far\");", true, {1.0f, 2.0f, 3.0f}, -1, 64.0f, false},
        {"self botsetgoal((4, 5, 6), 2.5, 0);", true, {4.0f, 5.0f, 6.0f}, -1, 2.5f, false},
        {"self botsetgoal(level.target, 30, \"yes\");", true, {}, target->number, 30.0f, true},
        {"self botcleargoal();", false, {}, -1, 64.0f, false},
    };
    world->vm.level->set("target", of(target));
    for (const Case& c : cases) {
        // A non-empty path before every statement shows that each statement clears it.
        b.path = {1, 2};
        run(c.statement, self);
        EXPECT_EQ(lastError(), "(no error)") << c.statement;
        EXPECT_EQ(b.goalSet, c.goalSet) << c.statement;
        EXPECT_EQ(b.goalOrigin, c.origin) << c.statement;
        EXPECT_EQ(b.goalEntity, c.entity) << c.statement;
        EXPECT_EQ(b.goalRadius, c.radius) << c.statement;
        EXPECT_EQ(b.goalUse, c.use) << c.statement;
        EXPECT_TRUE(b.path.empty()) << c.statement;
    }
    // The weapon class is stored as given, without a check.
    run("self botsetweaponclass(\"Whatever\");", self);
    EXPECT_EQ(b.weaponClass, "Whatever");
    // mpBotObjectiveName reports goalText.
    b.goalText = "plant";
    EXPECT_EQ(mpBotObjectiveName(*world, slot), "plant");
}

TEST_F(BotGoalsTest, ScriptGoalComesFirst) {
    startTeam("sd", 1);
    // A bombzone exists, yet the script goal comes before it.
    Entity* zone = named("bombzone", {0.0f, 0.0f, 0.0f});
    (void)zone;
    Entity* target = spawn("script_origin", {{"origin", Value(Vec3{5.0f, 6.0f, 7.0f})}});
    mpBotSetGoal(*world, 0, Vec3{1.0f, 2.0f, 3.0f}, 20.0f, true);
    expectObjective(objectiveOf(0), {"goal", {1.0f, 2.0f, 3.0f}, 20.0f, true}, nullptr, "point");
    mpBotSetGoalEntity(*world, 0, target->number, 30.0f, true);
    // Only a goal with use set carries its entity as the trigger.
    expectObjective(objectiveOf(0), {"goal", {5.0f, 6.0f, 7.0f}, 30.0f, true}, target, "used entity");
    mpBotSetGoalEntity(*world, 0, target->number, 30.0f, false);
    expectObjective(objectiveOf(0), {"goal", {5.0f, 6.0f, 7.0f}, 30.0f, false}, nullptr, "entity");
    // A freed goal entity, or a number with no entity, gives no objective at all rather than the
    // zone.
    world->freeEntity(*target);
    expectEmpty(objectiveOf(0), "freed entity");
    mpBotSetGoalEntity(*world, 0, 4000, 30.0f, false);
    expectEmpty(objectiveOf(0), "no entity");
}

TEST_F(BotGoalsTest, SearchAndDestroyZonesByTeammateIndex) {
    startTeam("sd", 4);
    // Player 2 moves to axis, which makes it the only attacker and takes it out of the allies'
    // count.
    player(2).object->set("sessionteam", "axis");  // not a teammate of the others
    mpAddBot(*world, "");
    // Bot 4 joins allies, giving four defenders.
    player(4).object->set("sessionteam", "allies");
    world->vm.game->set("attackers", "axis");
    Entity* zoneA = named("bombzone", {100.0f, 0.0f, 0.0f});
    Entity* freed = named("bombzone", {150.0f, 0.0f, 0.0f});
    // The freed zone between the two must be skipped.
    world->freeEntity(*freed);
    Entity* zoneB = named("bombzone", {200.0f, 0.0f, 0.0f});
    (void)zoneB;
    // Allied defenders 0, 1, 3, 4 have teammate indexes 0, 1, 2, 3: automatic roles share out.
    const std::pair<int32_t, float> defenders[] = {{0, 100.0f}, {1, 200.0f}, {3, 100.0f}, {4, 200.0f}};
    for (const auto& [slot, x] : defenders) {
        expectObjective(objectiveOf(slot), {"guard zone", {x, 0.0f, 0.0f}, 400.0f, false}, nullptr,
                        "defender " + std::to_string(slot));
    }
    // The lone axis bot attacks with index 0: role attack plants, another role pushes.
    expectObjective(objectiveOf(2), {"plant", {100.0f, 0.0f, 0.0f}, 0.0f, true}, zoneA, "attack");
    bot(2).role = "defend";
    expectObjective(objectiveOf(2), {"push zone", {100.0f, 0.0f, 0.0f}, 600.0f, false}, nullptr, "defend");
    bot(2).role = "hunt";
    expectEmpty(objectiveOf(2), "hunt");

    // Planted: without a trigger the zones still count; with one, attackers guard it and
    // defenders defuse it.
    world->vm.level->set("bombplanted", int32_t{1});
    // Planted, with no bombtrigger, defenders keep guarding zones.
    expectObjective(objectiveOf(0), {"guard zone", {100.0f, 0.0f, 0.0f}, 400.0f, false}, nullptr, "no trigger");
    Entity* trigger = named("bombtrigger", {50.0f, 60.0f, 70.0f});
    bot(2).role = "auto";
    expectObjective(objectiveOf(2), {"guard bomb", {50.0f, 60.0f, 70.0f}, 300.0f, false}, nullptr, "attacker");
    // The defender's defuse carries the trigger and uses radius 0, while the attacker guards the
    // bomb from 300.
    expectObjective(objectiveOf(1), {"defuse", {50.0f, 60.0f, 70.0f}, 0.0f, true}, trigger, "defender");
    world->vm.level->set("bombplanted", int32_t{0});
    // Clearing the plant returns bot 1 to guarding zone B.
    expectObjective(objectiveOf(1), {"guard zone", {200.0f, 0.0f, 0.0f}, 400.0f, false}, nullptr, "not planted");
}

TEST_F(BotGoalsTest, NoObjectiveWithoutTeamZonesOrKnownGametype) {
    startTeam("sd", 1);
    expectEmpty(objectiveOf(0), "no zone");
    named("bombzone", {1.0f, 0.0f, 0.0f});
    // Team names are matched exactly: a spectator, a capitalised name or an empty one gives
    // nothing.
    for (const char* team : {"spectator", "Allies", ""}) {
        player(0).object->set("sessionteam", team);
        expectEmpty(objectiveOf(0), team);
    }
    player(0).object->set("sessionteam", "axis");
    EXPECT_TRUE(objectiveOf(0).valid);
    // Changing the gametype to tdm drops the objective even with a zone present.
    world->mpState->gametype = "tdm";
    expectEmpty(objectiveOf(0), "tdm");
}

TEST_F(BotGoalsTest, HeadquartersRadio) {
    startTeam("hq", 2);
    expectEmpty(objectiveOf(0), "no radio array");
    // Builds one radio as a script struct with an origin, an owning team, an optional hidden flag
    // and a radius.
    auto radio = [this](const char* team, bool hidden, Value radius) {
        tlm::script::ObjectPtr o = world->vm.newObject("struct");
        o->set("origin", Vec3{10.0f, 20.0f, 0.0f});
        o->set("team", team);
        if (hidden) o->set("hidden", int32_t{1});
        o->set("radius", radius);
        return o;
    };
    auto radios = std::make_shared<tlm::script::Array>();
    // The array mixes a non-object entry and a hidden axis radio, both skipped, with one visible
    // allied radio.
    radios->setInt(0, Value("not a radio"));
    radios->setInt(1, Value(radio("axis", true, Value(1000))));
    radios->setInt(2, Value(radio("allies", false, Value(200.0f))));
    world->vm.level->set("radio", Value(radios));
    // Bot 0 attacks (index 0), bot 1 defends (index 1).
    expectObjective(objectiveOf(0), {"hold radio", {10.0f, 20.0f, 0.0f}, 120.0f, false}, nullptr, "own, attack");
    expectObjective(objectiveOf(1), {"hold radio", {10.0f, 20.0f, 0.0f}, 400.0f, false}, nullptr, "own, defend");
    // Radio radii of 1000, 200.0 and "big" leave the objective radii unchanged: 120 and 400 at an
    // own radio, 72 to take an enemy one.
    radios->setInt(2, Value(radio("axis", false, Value("big"))));
    expectObjective(objectiveOf(1), {"take radio", {10.0f, 20.0f, 0.0f}, 72.0f, false}, nullptr, "enemy, defend");
    radios->setInt(2, Value(radio("axis", true, Value(1))));
    // With every radio hidden, there is nothing to hold or take.
    expectEmpty(objectiveOf(1), "every radio hidden");
}

TEST_F(BotGoalsTest, CaptureTheFlagCases) {
    startTeam("ctf", 2);
    mpConnect(*world, "Ann");  // slot 2, an axis player
    player(2).object->set("sessionteam", "axis");
    player(2).object->set("origin", Vec3{7.0f, 7.0f, 7.0f});
    player(1).object->set("origin", Vec3{3.0f, 3.0f, 3.0f});
    Entity* allied = spawn("script_origin", {{"targetname", Value("allied_flag")},
                                             {"origin", Value(Vec3{1.0f, 0.0f, 0.0f})},
                                             {"home_origin", Value(Vec3{2.0f, 0.0f, 0.0f})}});
    // Without the axis flag, which is the enemy flag for this allied team, the bot has no
    // objective.
    expectEmpty(objectiveOf(0), "no enemy flag");
    Entity* axis = spawn("script_origin", {{"targetname", Value("axis_flag")},
                                           {"origin", Value(Vec3{9.0f, 0.0f, 0.0f})}});
    const Value alliedFlag = of(allied), axisFlag = of(axis);

    struct Case {
        const char* what;
        std::function<void()> setup;
        int32_t slot;
        Expected want;
    };
    // Allied bots 0 and 1, Ann on axis at (7, 7, 7), the allied flag at 1 with its home at 2, and
    // the axis flag at 9.
    const Case cases[] = {
        {"attacker takes the flag", [] {}, 0, {"take flag", {9.0f, 0.0f, 0.0f}, 8.0f, false}},
        {"attacker escorts its carrier", [&] { player(1).object->set("flag", axisFlag); }, 0,
         {"escort", {3.0f, 3.0f, 3.0f}, 200.0f, false}},
        {"carrier captures", [] {}, 1, {"capture", {2.0f, 0.0f, 0.0f}, 8.0f, false}},
        {"defender returns the flag", [&] { player(1).object->set("flag", Value()); }, 1,
         {"return flag", {1.0f, 0.0f, 0.0f}, 8.0f, false}},
        {"defender chases the carrier", [&] { player(2).object->set("flag", alliedFlag); }, 1,
         {"chase carrier", {7.0f, 7.0f, 7.0f}, 0.0f, false}},
        {"defender guards the flag at home", [&] { allied->object->set("atbase", int32_t{1}); }, 1,
         {"guard flag", {2.0f, 0.0f, 0.0f}, 350.0f, false}},
        {"a carrier of anything captures", [&] { player(0).object->set("flag", int32_t{0}); }, 0,
         {"capture", {2.0f, 0.0f, 0.0f}, 8.0f, false}},
    };
    // Each setup runs before its check and stays in force for the cases after it; in the last case
    // even a flag of 0 makes bot 0 a carrier.
    for (const Case& c : cases) {
        c.setup();
        expectObjective(objectiveOf(c.slot), c.want, nullptr, c.what);
    }
    // The carrier must be in a slot in use.
    player(0).object->set("flag", Value());
    player(1).object->set("flag", axisFlag);
    // Slot 1 still holds the axis flag, but state 0 takes it out of use, so bot 0 goes back to
    // taking the flag.
    client(1).state = 0;
    expectObjective(objectiveOf(0), {"take flag", {9.0f, 0.0f, 0.0f}, 8.0f, false}, nullptr, "carrier left");
}

TEST_F(BotGoalsTest, EntityCentre) {
    startBots(1);
    // Bounds of models 0, 1 and 2.
    world->modelBounds = {{{-1000.0f, -1000.0f, -1000.0f}, {1000.0f, 1000.0f, 1000.0f}},
                          {{0.0f, 10.0f, -5.0f}, {20.0f, 30.0f, 50.0f}},
                          {{-4.0f, -4.0f, 2.0f}, {4.0f, 8.0f, 6.0f}}};
    const Vec3 origin{100.0f, 200.0f, 300.0f};
    struct Case {
        Value model;
        Vec3 centre;
    };
    // x and y take the middle of the bounds and z their bottom, added to the origin: for *1, the
    // values 10, 20 and -5 give (110, 220, 295).
    const Case cases[] = {
        {Value("*1"), {110.0f, 220.0f, 295.0f}},
        {Value("*2x"), {100.0f, 202.0f, 302.0f}},
        {Value("*3"), origin},   // three models: 0, 1, 2
        {Value("*-1"), origin},  // no model before the first
        {Value("*"), origin},
        {Value("1"), origin},
        {Value("*abc"), {100.0f, 200.0f, -700.0f}},  // reads as model 0
        {Value(int32_t{1}), origin},
    };
    for (const Case& c : cases) {
        // The digits after the star name the model, so *2x reads as model 2 and *abc as model 0;
        // an int, a missing star or an index out of range leaves the origin.
        Entity* e = spawn("script_model", {{"origin", Value(origin)}, {"model", c.model}});
        EXPECT_EQ(mpEntityCenter(*world, *e), c.centre) << c.model.toString();
    }
    Entity* bare = spawn("script_model", {{"model", Value("*1")}});
    // Without an origin, the centre is the offset alone.
    EXPECT_EQ(mpEntityCenter(*world, *bare), (Vec3{10.0f, 20.0f, -5.0f}));
}

class BotWeaponTest : public BotGoalsTest {
protected:
    // One bot and five weapon files: two rifles, two smgs and a scoped rifle.
    void SetUp() override {
        startBots(2);
        mpAddBot(*world, "");
        for (const char* name : {"m1carbine_mp", "m1garand_mp"}) add(name, {{"weaponClass", "rifle"}});
        add("thompson_mp", {{"weaponClass", "smg"}});
        add("greasegun_mp", {{"weaponClass", "smg"}});
        add("springfield_mp", {{"weaponClass", "rifle"}, {"adsOverlayShader", "scope"}});
    }
    void add(const std::string& name, const tlm::test::WeaponKeys& keys) {
        folder.add("weapons/mp/" + name, tlm::test::weaponFile(keys));
    }
    // The draw of the generator from `seed` taken modulo `count`.
    static size_t pick(uint32_t seed, size_t count) {
        seed = seed * 214013u + 2531011u;
        return static_cast<size_t>(seed >> 17) % count;
    }
};

TEST_F(BotWeaponTest, WishesNarrowTheAllowedWeapons) {
    // Turning these two off keeps their weapons out, leaving the five allowed weapons as
    // candidates.
    world->cvars["scr_allow_bar"] = "0";
    world->cvars["scr_allow_shotgun"] = "0";
    const std::vector<std::string> allowed{"m1carbine_mp", "m1garand_mp", "thompson_mp", "springfield_mp",
                                           "greasegun_mp"};
    struct Case {
        const char* wish;
        const char* setting;  // bot_weaponclass; null: unset
        std::vector<std::string> candidates;
    };
    // The wish names the class, and when it is empty the bot_weaponclass setting does; any means
    // every allowed weapon, sniper means the scoped rifle, and a class with none allowed or empty
    // everywhere falls back to every allowed weapon.
    const Case cases[] = {
        {"", nullptr, allowed},
        {"any", "smg", allowed},
        {"smg", nullptr, {"thompson_mp", "greasegun_mp"}},
        {"", "smg", {"thompson_mp", "greasegun_mp"}},
        {"sniper", nullptr, {"springfield_mp"}},
        {"mg", nullptr, allowed},  // none allowed: every allowed weapon
        {"", "", allowed},
    };
    for (const uint32_t seed : {0x89ABCDEFu, 12345u, 0xFFFFFFFFu}) {
        for (const Case& c : cases) {
            bot(0).weaponClass = c.wish;
            if (c.setting) world->cvars["bot_weaponclass"] = c.setting;
            else world->cvars.erase("bot_weaponclass");
            world->combat.random.state = seed;
            // The pick is the candidate at the drawn index, so the order listed here must be the
            // order the pick draws from.
            EXPECT_EQ(mpBotPickWeapon(*world, bot(0), "weapon_american"),
                      c.candidates[pick(seed, c.candidates.size())])
                << c.wish << " / " << (c.setting ? c.setting : "unset") << " / " << seed;
            // Each pick makes exactly one draw.
            EXPECT_EQ(world->combat.random.state, seed * 214013u + 2531011u);
        }
    }
}

TEST_F(BotWeaponTest, NothingAllowedAnswersTheMenusFirstWeapon) {
    // With every allow cvar off, each menu answers its first weapon without drawing.
    for (const MpWeaponRow& row : kWeapons) world->cvars[row.allowCvar] = "0";
    const uint32_t seed = world->combat.random.state;
    EXPECT_EQ(mpBotPickWeapon(*world, bot(0), "weapon_german"), "kar98k_mp");
    EXPECT_EQ(mpBotPickWeapon(*world, bot(0), "weapon_swiss"), "thompson_mp");
    EXPECT_EQ(world->combat.random.state, seed);  // no draw
}

}  // namespace bot_goals_test
