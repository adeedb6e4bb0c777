/*
 * Tests damage(): which entities can take it, how cheats, deaths and actor hit locations change
 * it, and which script notifies and print lines it produces. Also checked are the fields written
 * on the player, the knockback and feedback records, hit and kill markers, saturating sums, and
 * the environment-switched logs of a separate program. DamageTest loads a watcher script whose
 * threads print each damage and death notify on an entity. hurt() deals damage, runs the woken
 * threads and returns the printed lines, while a notify hook records the order in which notifies
 * were raised.
 */
#include "game/combat/damage.hpp"

#include "game/combat/hit_locations.hpp"
#include "game/mp/mp_state.hpp"
#include "game/world/object_keys.hpp"
#include "game/world/general_script.hpp"
#include "support/child_process.hpp"
#include "support/weapon_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;

namespace damage_test {

// Records every "damage" and "death" of the entity they run on as a line.
const char* const kWatchScript =
    "watch(name)\n{\n    for (;;)\n    {\n"
    "        self waittill(\"damage\", amount, attacker, dir, point, mod);\n"
    "        println(name + \" damage \" + amount + \" \" + attacker.origin + \" \" + dir + \" \" + point + \" \" + mod);\n"
    "    }\n}\n"
    "watchdeath(name)\n{\n    for (;;)\n    {\n        self waittill(\"death\", attacker, mod);\n"
    "        if (isdefined(mod))\n            println(name + \" death \" + attacker.origin + \" \" + mod);\n"
    "        else\n            println(name + \" death \" + attacker.origin);\n    }\n}\n";

class DamageTest : public tlm::test::GeneralScriptTest {
protected:
    // Adds the watcher script to the game folder before any test starts it.
    void SetUp() override {
        GeneralScriptTest::SetUp();
        folder.add("maps/watch.gsc", kWatchScript);
    }

    // Watchers of "damage" and "death"; the notifies' own order goes to `notifies`.
    void watch(Entity* e, const std::string& name) {
        world->vm.start("maps/watch.gsc", "watch", {Value(name)}, of(e));
        world->vm.start("maps/watch.gsc", "watchdeath", {Value(name)}, of(e));
        // Runs both watchers up to their first waittill, so they are already waiting when damage
        // is dealt.
        world->vm.drainReady();
        notifies.clear();
        // Installed after the startup drain and the clear, so it records only notifies raised by
        // later damage.
        world->vm.notifyHook = [this](const tlm::script::ObjectPtr&, const std::string& event,
                                      const std::vector<Value>&) { notifies.push_back(event); };
    }

    std::vector<std::string> notifies;

    // Deals the damage and runs the woken watchers; the printed lines since the last call.
    std::vector<std::string> hurt(Entity* target, Entity* attacker, int32_t amount, const Vec3& dir,
                                  const std::string& mod = "MOD_PISTOL_BULLET", const std::string& location = "none") {
        lines.clear();
        // The hit point is always {5, 6, 7}, which is why each expected damage line ends with (5,
        // 6, 7) before the mod.
        damage(*world, *target, attacker, amount, dir, {5, 6, 7}, mod, location, 0, nullptr);
        world->vm.drainReady();
        return takeLines();
    }

    Entity* damageable(const std::string& classname, int32_t health) {
        Entity* e = spawn(classname, {{"health", Value(health)}});
        // Without this key a plain script_model takes no damage, as OnlyTakersTakeDamage checks.
        keys::kTakeDamage.set(*e->object, 1);
        return e;
    }
};

using Lines = std::vector<std::string>;

// Woken watchers run in the machine's order, not the notifies': lines compare as sets, and
// the notifies' order is checked apart.
Lines sorted(Lines lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The notifies that the expected watcher lines stand for, in their order.
std::vector<std::string> notifiesOf(const Lines& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        if (line.find(" damage ") != std::string::npos) out.push_back("damage");
        // The "player killed" print line also contains " death" but comes from the print hook, not
        // a watcher, so it is excluded.
        if (line.find(" death") != std::string::npos && line.find("killed") == std::string::npos) out.push_back("death");
    }
    return out;
}

}  // namespace damage_test

using damage_test::DamageTest;
using damage_test::Lines;
using damage_test::notifiesOf;
using damage_test::sorted;

// Names are matched exactly. Wrong case, an empty name or a trailing space all give 0, the
// MOD_UNKNOWN number.
TEST(DamageModTest, NamesAreExactAndCaseSensitive) {
    const struct {
        const char* name;
        int32_t number;
    } cases[] = {{"MOD_UNKNOWN", 0},     {"MOD_PISTOL_BULLET", 1}, {"MOD_GRENADE_SPLASH", 4},
                 {"MOD_MELEE", 7},       {"MOD_FALLING", 11},      {"MOD_EXPLOSIVE", 14},
                 {"mod_melee", 0},       {"", 0},                  {"MOD_MELEE ", 0}};
    for (const auto& c : cases) EXPECT_EQ(modNumber(c.name), c.number) << c.name;
}

// Each row resets the fixture, builds one kind of target, applies a cheat and hits it from +x with
// no attacker, so the attacker prints as (0, 0, 0). Zero damage still deals 1 to the player and to
// a fake AI. Demigod stops the player at 1: 10 - 50 would be -40, so 9 is dealt. Health is floored
// at -999: -995 - 10 gives -999 and a death. Only the player is pushed, and god mode still pushes
// it.
TEST_F(DamageTest, TargetsByCheat) {
    enum Cheat { kNone, kGod, kDemigod, kNoclip };
    enum Target { kPlayer, kModel, kFakeAi, kTakeDamage };
    const struct {
        Target target;
        Cheat cheat;
        int32_t health;
        int32_t amount;
        int32_t healthAfter;
        Lines lines;
        size_t pushes;
    } cases[] = {
        // The player: 0 still hurts by 1; god keeps the push; noclip gets neither.
        {kPlayer, kNone, 100, 0, 99, {"t damage 1 (0, 0, 0) (1, 0, 0) (5, 6, 7) MOD_PISTOL_BULLET"}, 1},
        {kPlayer, kGod, 100, 30, 100, {}, 1},
        {kPlayer, kNoclip, 100, 30, 100, {}, 0},
        {kPlayer, kDemigod, 10, 50, 1, {"t damage 9 (0, 0, 0) (1, 0, 0) (5, 6, 7) MOD_PISTOL_BULLET"}, 1},
        // The death line is printed at once, the watchers run after the call.
        {kPlayer, kNone, 10, 50, -40,
         {"player killed at 0 ms by world (MOD_PISTOL_BULLET)", "t damage 50 (0, 0, 0) (1, 0, 0) (5, 6, 7) MOD_PISTOL_BULLET",
          "t death (0, 0, 0)"},
         1},
        // Other entities: god mode holds, demigod and noclip are the player's alone.
        {kModel, kNone, 5, 20, -15,
         {"t damage 20 (0, 0, 0) (1, 0, 0) (5, 6, 7) MOD_PISTOL_BULLET", "t death (0, 0, 0) MOD_PISTOL_BULLET"}, 0},
        {kModel, kGod, 5, 20, 5, {}, 0},
        {kModel, kDemigod, 5, 20, -15,
         {"t damage 20 (0, 0, 0) (1, 0, 0) (5, 6, 7) MOD_PISTOL_BULLET", "t death (0, 0, 0) MOD_PISTOL_BULLET"}, 0},
        {kFakeAi, kNoclip, 50, 0, 49, {"t damage 1 (0, 0, 0) (1, 0, 0) (5, 6, 7) MOD_PISTOL_BULLET"}, 0},
        {kTakeDamage, kNone, 50, 10, 40, {"t damage 10 (0, 0, 0) (1, 0, 0) (5, 6, 7) MOD_PISTOL_BULLET"}, 0},
        {kTakeDamage, kNone, -995, 10, -999,
         {"t damage 10 (0, 0, 0) (1, 0, 0) (5, 6, 7) MOD_PISTOL_BULLET", "t death (0, 0, 0) MOD_PISTOL_BULLET"}, 0},
    };
    int row = 0;
    for (const auto& c : cases) {
        SetUp();
        Entity* target = world->player;
        if (c.target == kModel) target = damageable("script_model", c.health);
        if (c.target == kFakeAi) {
            target = damageable("script_model", c.health);
            keys::kFakeAi.set(*target->object, true);
        }
        if (c.target == kTakeDamage) target = damageable("script_origin", c.health);
        target->object->set("health", c.health);
        if (c.cheat == kGod) keys::kGodMode.set(*target->object, true);
        if (c.cheat == kDemigod) keys::kDemigod.set(*target->object, true);
        // noclip is world-wide and is written on every row, so no row inherits it from the one
        // before.
        world->cheats.noclip = c.cheat == kNoclip;
        watch(target, "t");
        const size_t pushesBefore = world->outbox.knockbackHits.size();

        // Compared as sorted lists because watchers run in the machine's order; notify order is
        // checked on the next line.
        EXPECT_EQ(sorted(hurt(target, nullptr, c.amount, {1, 0, 0})), sorted(c.lines)) << "row " << row;
        EXPECT_EQ(notifies, notifiesOf(c.lines)) << "row " << row;
        EXPECT_TRUE(target->object->get("health") == Value(c.healthAfter))
            << "row " << row << ": " << target->object->get("health").toString();
        EXPECT_EQ(world->outbox.knockbackHits.size() - pushesBefore, c.pushes) << "row " << row;
        // Only a player that actually took damage gets damagetaken; the rows where a cheat blocks
        // damage leave it unset.
        const bool fieldsWritten = c.target == kPlayer && !c.lines.empty();
        EXPECT_EQ(target->object->get("damagetaken").isNumber(), fieldsWritten) << "row " << row;
        // A fake AI is marked as a downed drone after the hit.
        if (c.target == kFakeAi) EXPECT_TRUE(keys::kDroneDown.get(*target->object)) << "row " << row;
        ++row;
    }
}

// A shooter at (0, 100, 0) hits from direction (0, -1, 0). The player's fields record the amount,
// that direction, damageyaw 90, the location and the shooter's weapon field. The knockback record
// carries 25 without vertical damping, and the feedback accumulator holds 25 along the same
// direction.
TEST_F(DamageTest, PlayerFieldsAndTheKnockbackRecord) {
    Entity* shooter = spawn("script_model", {{"origin", Value(Vec3{0, 100, 0})}, {"weapon", Value("MP40")}});
    world->player->object->set("health", 100);
    watch(world->player, "p");
    const Lines got = hurt(world->player, shooter, 25, {0, -1, 0}, "MOD_RIFLE_BULLET", "head");
    EXPECT_EQ(got, Lines{"p damage 25 (0, 100, 0) (0, -1, 0) (5, 6, 7) MOD_RIFLE_BULLET"});
    const tlm::script::Object& o = *world->player->object;
    EXPECT_TRUE(o.get("health") == Value(75));
    EXPECT_TRUE(o.get("damagetaken") == Value(25));
    EXPECT_TRUE(o.get("damagedir") == Value(Vec3{0, -1, 0}));
    EXPECT_TRUE(o.get("damageyaw") == Value(90.0f)) << o.get("damageyaw").toString();
    EXPECT_TRUE(o.get("damagelocation") == Value("head"));
    EXPECT_TRUE(o.get("damageweapon") == Value("MP40"));
    ASSERT_EQ(world->outbox.knockbackHits.size(), 1u);
    EXPECT_EQ(world->outbox.knockbackHits[0].amount, 25);
    EXPECT_FALSE(world->outbox.knockbackHits[0].verticalDamping);
    EXPECT_EQ(world->combat.damageFeedbackAmount, 25);
    EXPECT_EQ(world->combat.damageFeedbackDirection, (Vec3{0, -1, 0}));
    EXPECT_FALSE(world->combat.damageFeedbackFromOrigin);
    EXPECT_EQ(world->combat.lastAttackers.at(world->player->number), shooter->number);

    // The player's own grenade pushes with the self-explosion flag; a hit without direction
    // feeds back the player's origin and pushes nothing.
    hurt(world->player, world->player, 5, {1, 0, 0}, "MOD_GRENADE_SPLASH");
    ASSERT_EQ(world->outbox.knockbackHits.size(), 2u);
    EXPECT_TRUE(world->outbox.knockbackHits[1].verticalDamping);
    world->player->object->set("origin", Vec3{1, 2, 3});
    hurt(world->player, nullptr, 5, {0, 0, 0});
    EXPECT_EQ(world->outbox.knockbackHits.size(), 2u);
    EXPECT_EQ(world->combat.damageFeedbackDirection, (Vec3{1, 2, 3}));
    EXPECT_TRUE(world->combat.damageFeedbackFromOrigin);
    // 25 + 5 + 5 = 35, because no feedback frame ran between the hits.
    EXPECT_EQ(world->combat.damageFeedbackAmount, 35);
    // With no attacker, damageweapon falls back to none.
    EXPECT_TRUE(o.get("damageweapon") == Value("none"));
}

// A kill at level time 2000 schedules the death screen at 3700, and direction (0, -1, 0) gives
// death yaw 90. The print line names the attacker by classname and targetname.
TEST_F(DamageTest, PlayerDeathLineScreenAndYaw) {
    Entity* gunner = spawn("script_model", {{"origin", Value(Vec3{0, 100, 0})}, {"targetname", Value("gunner")}});
    world->levelTime = 2000;
    world->player->object->set("health", 10);
    watch(world->player, "p");
    EXPECT_EQ(sorted(hurt(world->player, gunner, 50, {0, -1, 0}, "MOD_RIFLE_BULLET")),
              sorted(Lines{"player killed at 2000 ms by script_model gunner (MOD_RIFLE_BULLET)",
                     "p damage 50 (0, 100, 0) (0, -1, 0) (5, 6, 7) MOD_RIFLE_BULLET", "p death (0, 100, 0)"}));
    EXPECT_EQ(notifies, (std::vector<std::string>{"damage", "death"}));
    EXPECT_EQ(world->levelEnd.deathScreenDue, 3700);
    EXPECT_EQ(world->levelEnd.deathYaw, 90.0f);
    EXPECT_TRUE(world->combat.playerKilled);
    // A dead player takes no more damage; the death screen time is kept.
    world->levelTime = 5000;
    // A dead player gets no lines and no new death screen time.
    EXPECT_EQ(hurt(world->player, gunner, 50, {0, -1, 0}), Lines{});
    EXPECT_EQ(world->levelEnd.deathScreenDue, 3700);
}

// Sums saturate at the 32-bit range before the -999 floor: kMin - kMax clamps at kMin and then
// rises to -999. A float health of 3e9 behaves as kMax, so one damage leaves kMax - 1. An actor
// hit at the head, ×3, has damagetaken saturate at kMax, and its health, 100 - kMax, is not
// floored. The feedback sum kMax - 1 + kMax stops at kMax.
TEST_F(DamageTest, SumsSaturateAtTheIntRange) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    Entity* low = damageable("script_origin", kMin);
    hurt(low, nullptr, kMax, {});
    EXPECT_TRUE(low->object->get("health") == Value(-999));
    Entity* high = damageable("script_origin", 0);
    high->object->set("health", 3e9f);
    hurt(high, nullptr, 1, {});
    EXPECT_TRUE(high->object->get("health") == Value(kMax - 1));

    folder.add("info/ai_lochit_dmgtable", "LOCDMGTABLE\\head\\3");
    Entity* actor = spawn("actor_test", {{"health", Value(100)}});
    actor->isActor = true;
    hurt(actor, nullptr, kMax, {}, "MOD_EXPLOSIVE", "head");
    EXPECT_TRUE(actor->object->get("damagetaken") == Value(kMax));
    EXPECT_TRUE(actor->object->get("health") == Value(100 - kMax));

    world->combat.damageFeedbackAmount = kMax - 1;
    world->player->object->set("health", 100);
    hurt(world->player, nullptr, kMax, {});
    EXPECT_EQ(world->combat.damageFeedbackAmount, kMax);
}

// The location table scales actor damage: head ×3, left_foot ×0.01. 50 × 0.01 = 0.5 falls below 1,
// so there is no damage, notify or hit marker. 20 × 3 = 60 at the head takes health 100 to 40,
// then to -20, counting one kill with both markers at 450.
TEST_F(DamageTest, ActorsScaleByLocationAndCountKills) {
    folder.add("info/ai_lochit_dmgtable", "LOCDMGTABLE\\head\\3\\left_foot\\0.01");
    Entity* actor = spawn("actor_axis", {{"health", Value(100)}, {"team", Value("axis")}});
    actor->isActor = true;
    world->player->object->set("team", "allies");
    watch(actor, "a");
    world->levelTime = 400;
    // 50 at the foot scales below 1: nothing at all happens.
    EXPECT_EQ(hurt(actor, world->player, 50, {1, 0, 0}, "MOD_PISTOL_BULLET", "left_foot"), Lines{});
    EXPECT_EQ(world->combat.hitMarkerTime, -1);
    EXPECT_EQ(hurt(actor, world->player, 20, {1, 0, 0}, "MOD_PISTOL_BULLET", "head"),
              Lines{"a damage 60 (0, 0, 0) (1, 0, 0) (5, 6, 7) MOD_PISTOL_BULLET"});
    EXPECT_EQ(world->combat.hitMarkerTime, 400);
    EXPECT_EQ(world->combat.killMarkerTime, -1);
    world->levelTime = 450;
    EXPECT_EQ(sorted(hurt(actor, world->player, 20, {1, 0, 0}, "MOD_PISTOL_BULLET", "head")),
              sorted(Lines{"a damage 60 (0, 0, 0) (1, 0, 0) (5, 6, 7) MOD_PISTOL_BULLET", "a death (0, 0, 0) MOD_PISTOL_BULLET"}));
    EXPECT_EQ(world->combat.actorKills, 1);
    EXPECT_EQ(world->combat.killMarkerTime, 450);
    EXPECT_EQ(world->combat.hitMarkerTime, 450);
    EXPECT_TRUE(actor->object->get("health") == Value(-20));
}

// Rows share one world without reset and spawn fresh entities. A hit marker needs the player as
// attacker and a target of the enemy team. A fake AI that is not yet down also gets a kill marker
// from a 10-point hit on 100 health. One already down gets no markers, and a neutral fake AI gets
// none.
TEST_F(DamageTest, HitMarkersNeedAPlayerAttackerAndEnemyTeams) {
    world->player->object->set("team", "allies");
    const struct {
        const char* team;
        bool fake;
        bool droneDown;
        bool playerAttacks;
        int64_t hitMarker;
        int64_t killMarker;
    } cases[] = {
        {"axis", false, false, true, 100, -1},   {"allies", false, false, true, -1, -1},
        {"axis", false, false, false, -1, -1},   {"axis", true, false, true, 100, 100},
        {"axis", true, true, true, -1, -1},      {"neutral", true, false, true, -1, -1},
    };
    for (const auto& c : cases) {
        world->combat.hitMarkerTime = -1;
        world->combat.killMarkerTime = -1;
        world->levelTime = 100;
        Entity* model = damageable("script_model", 100);
        model->object->set("team", c.team);
        keys::kFakeAi.set(*model->object, c.fake);
        if (c.droneDown) keys::kDroneDown.set(*model->object, true);
        Entity* other = spawn("script_origin");
        hurt(model, c.playerAttacks ? world->player : other, 10, {});
        EXPECT_EQ(world->combat.hitMarkerTime, c.hitMarker) << c.team << c.fake << c.droneDown;
        EXPECT_EQ(world->combat.killMarkerTime, c.killMarker) << c.team << c.fake << c.droneDown;
        // After any hit a fake AI is down, so the flag ends true exactly for the fake rows.
        EXPECT_EQ(keys::kDroneDown.get(*model->object), c.fake) << c.team;
    }
}

// takesDamage is false for a spawner, an entity without the take-damage key, and a freed object.
// An actor needs no key, but health 0.5 is below 1 and makes it false.
TEST_F(DamageTest, OnlyTakersTakeDamage) {
    Entity* spawner = damageable("script_model", 10);
    spawner->isSpawner = true;
    Entity* plain = spawn("script_model", {{"health", Value(10)}});
    Entity* freed = damageable("script_model", 10);
    world->vm.freeObject(freed->object);
    Entity* actor = spawn("actor_x", {{"health", Value(1)}});
    actor->isActor = true;
    EXPECT_FALSE(takesDamage(*world, *spawner));
    EXPECT_FALSE(takesDamage(*world, *plain));
    EXPECT_FALSE(takesDamage(*world, *freed));
    EXPECT_TRUE(takesDamage(*world, *actor));
    actor->object->set("health", 0.5f);
    EXPECT_FALSE(takesDamage(*world, *actor));
    hurt(plain, nullptr, 5, {});
    EXPECT_TRUE(plain->object->get("health") == Value(10));
}

// With no attacker, attackerValue returns a worldspawn object at the origin, the same object on
// every call. damageWeapon reads the first entity's $weapon. A null first entity falls back to the
// second, while a first entity with an empty weapon gives none.
TEST_F(DamageTest, AttackerValueAndDamageWeapon) {
    const Value first = attackerValue(*world, nullptr);
    ASSERT_TRUE(first.is<tlm::script::ObjectPtr>());
    EXPECT_EQ(first.asObject()->className, "worldspawn");
    EXPECT_TRUE(first.asObject()->get("origin") == Value(Vec3{}));
    EXPECT_EQ(attackerValue(*world, nullptr).asObject(), first.asObject());
    EXPECT_EQ(attackerValue(*world, world->player).asObject(), world->player->object);

    Entity* gun = spawn("script_model", {{"$weapon", Value("kar98k")}});
    Entity* bare = spawn("script_model", {{"$weapon", Value("")}});
    EXPECT_EQ(damageWeapon(*world, nullptr, nullptr), "none");
    EXPECT_EQ(damageWeapon(*world, gun, bare), "kar98k");
    EXPECT_EQ(damageWeapon(*world, nullptr, gun), "kar98k");
    EXPECT_EQ(damageWeapon(*world, bare, gun), "none");
}

// In a remote mirror, damage() changes no health.
TEST_F(DamageTest, ARemoteMirrorDecidesNoDamage) {
    world->mpState = std::make_shared<MpState>();
    world->mpState->remoteMirror = true;
    Entity* model = damageable("script_model", 10);
    hurt(model, nullptr, 5, {});
    EXPECT_TRUE(model->object->get("health") == Value(10));
    world->mpState.reset();
}

// Runs damage_switches_prog with both variables unset, then with each set to an empty string, so
// presence alone switches each log on. TLM_DMG_DEBUG adds the debug line on stdout, and
// TLM_PLAYER_DMG_LOG adds the player damage line on stderr. The actor's classname is expected
// verbatim, % characters included.
TEST(DamageSwitchTest, DebugAndPlayerLogLinesFollowTheEnvironment) {
    const std::string prog = tlm::test::testProgram("damage_switches_prog");
    const struct {
        const char* variable;
        const char* out;
        const char* err;
    } cases[] = {
        {nullptr, "", ""},
        {"TLM_DMG_DEBUG", "DBG player damage 7 to actor_%s%n (MOD_MELEE) at 250\n", ""},
        {"TLM_PLAYER_DMG_LOG", "", "[pdmg 250] 9 from #3 actor_%s%n (MOD_EXPLOSIVE)\n"},
    };
    for (const auto& c : cases) {
        tlm::test::ChildOptions options;
        // Both are unset first so the test's own environment cannot turn a log on.
        options.unsetEnv = {"TLM_DMG_DEBUG", "TLM_PLAYER_DMG_LOG"};
        if (c.variable) options.setEnv[c.variable] = "";
        const tlm::test::ChildResult r = tlm::test::runChild({prog}, options);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << (c.variable ? c.variable : "none");
        EXPECT_EQ(r.err, c.err) << (c.variable ? c.variable : "none");
    }
}
