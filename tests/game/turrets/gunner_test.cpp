// An AI gunner's turret state: mounting, the thinks that keep or end it, the hand-over from
// the exposed state and the gunner's answer to an enemy's hits.

#include "game/ai/actor_think.hpp"
#include "game/ai/pain.hpp"
#include "game/turrets/gunner.hpp"
#include "gunner_level.hpp"

namespace tlm::test {
namespace {

using game::Vec3;

class GunnerTest : public GunnerLevelTest {
protected:
    void SetUp() override { loadGunnerLevel(); }
};

// turretStateStart is run on a turret left with stale flags, narrowed arcs, a retaliation target
// and the keepclaimednode script field. The asserts check that mounting clears all of that and
// reports exactly one owner change.
TEST_F(GunnerTest, StartMountsAndResetsTheTurret) {
    game::Entity& g = gunner({-40, 0, 0});
    const auto notes = recordNotifies(*gun);
    game::Entity& foe = placeSoldier(*world, "allies", {300, 0, 0});
    // Every bit set here is one that a fresh start is expected to clear.
    t().flags |= game::kTurretOffsetChosen | game::kTurretSeatOffsetsTaken | game::kTurretHasAim | game::kTurretRetaliating;
    t().retaliationTarget = foe.object;
    t().rightArc = -2.0f;
    t().leftArc = 3.0f;
    g.object->set("keepclaimednode", 1);

    ASSERT_TRUE(game::turretStateStart(*world, g));
    EXPECT_TRUE(t().inUse);
    EXPECT_EQ(t().owner, g.object);
    EXPECT_EQ(*notes, std::vector<std::string>{"turretownerchange"});
    // Of the bits under the 0x0FF8 mask, only the drop-settle bit may remain after a start, so the
    // barrel settles again on every mount.
    EXPECT_EQ(t().flags & 0x0FF8u, game::kTurretDropSettle);
    EXPECT_EQ(t().rightArc, t().defaultRightArc);
    EXPECT_EQ(t().leftArc, t().defaultLeftArc);
    EXPECT_EQ(t().retaliationTarget, nullptr);
    // The start writes keepclaimednode back to 0, so a value carried over from earlier script use
    // does not survive the mount.
    EXPECT_EQ(g.object->get("keepclaimednode"), script::Value(0));
    EXPECT_EQ(g.usedTurret, gun->object);
}

// When the gunner returns to the turret state from pain, start keeps the retaliation flag and its
// target instead of clearing them as in the test above.
TEST_F(GunnerTest, StartBackFromPainKeepsTheRetaliation) {
    game::Entity& g = gunner({-40, 0, 0});
    game::Entity& foe = placeSoldier(*world, "allies", {300, 0, 0});
    t().flags |= game::kTurretRetaliating;
    t().retaliationTarget = foe.object;
    g.ai.resumedFromState = game::kAiPain;
    ASSERT_TRUE(game::turretStateStart(*world, g));
    EXPECT_TRUE(t().flags & game::kTurretRetaliating);
    EXPECT_EQ(t().retaliationTarget, foe.object);
}

// Two ways the start fails. With the turret owned by another soldier, the gunner keeps usedTurret
// for a later try. With usedTurret pointing at an object that has no turret record, the reference
// is dropped.
TEST_F(GunnerTest, StartFailures) {
    game::Entity& other = placeSoldier(*world, "axis", {-80, 0, 0});
    game::Entity& g = gunner({-40, 0, 0});
    t().inUse = true;
    t().owner = other.object;
    EXPECT_FALSE(game::turretStateStart(*world, g));
    EXPECT_EQ(g.usedTurret, gun->object) << "a taken turret may be tried again";
    EXPECT_EQ(t().owner, other.object);

    // other is a soldier, so its object carries no turret record.
    g.usedTurret = other.object;  // no turret record
    EXPECT_FALSE(game::turretStateStart(*world, g));
    EXPECT_EQ(g.usedTurret, nullptr);
}

// Returning true means the think ends the turret state. The gunner drops its reference and asks
// for the exposed state, but inUse is left alone because the turret now belongs to someone else.
TEST_F(GunnerTest, ThinkLeavesATurretItNoLongerOwns) {
    game::Entity& g = mounted({-40, 0, 0});
    game::Entity& other = placeSoldier(*world, "axis", {-80, 0, 0});
    t().owner = other.object;
    EXPECT_TRUE(game::turretStateThink(*world, g));
    EXPECT_EQ(g.usedTurret, nullptr);
    EXPECT_TRUE(t().inUse) << "the other gunner keeps it";
    EXPECT_TRUE(requestedExposed(g));
}

// The working goal lies far from the gunner at (800, 800, 0). With kTurretIgnoreGoals the think
// keeps the gunner mounted and returns false. Without it the gunner leaves, the turret is freed
// and animScript is cleared.
TEST_F(GunnerTest, IgnoreGoalsKeepsAFarGunner) {
    struct Case {
        bool ignoreGoals;
        bool leaves;
    };
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        game::Entity& g = mounted({-40, 0, 30});
        g.workingGoal.valid = true;
        g.workingGoal.pos = {800, 800, 0};
        g.workingGoal.radius = 16.0f;
        g.workingGoal.height = 80.0f;
        // Each case sets or clears only the ignore-goals bit and leaves the other flags from
        // mounting untouched.
        t().flags = c.ignoreGoals ? t().flags | game::kTurretIgnoreGoals : t().flags & ~game::kTurretIgnoreGoals;
        EXPECT_EQ(game::turretStateThink(*world, g), c.leaves) << c.ignoreGoals;
        EXPECT_EQ(t().inUse, !c.leaves) << c.ignoreGoals;
        EXPECT_EQ(g.animScript, c.leaves ? "" : "turret_gunner") << c.ignoreGoals;
        // The turret is freed so that the next case mounts again from an unowned turret.
        t().inUse = false;
        t().owner.reset();
    }
}

// An unmounted gunner goes through one actorThink. The exposed state hands it to kAiTurret, and
// the set seat-offsets bit proves the mount pose ran inside that same think.
TEST_F(GunnerTest, HandOverFromTheExposedStateMountsTheGunner) {
    game::Entity& g = gunner({-40, 0, 30});
    game::actorThink(*world, g);
    EXPECT_EQ(g.ai.currentState(), game::kAiTurret);
    EXPECT_EQ(t().owner, g.object);
    EXPECT_EQ(g.animScript, "turret_gunner");
    EXPECT_TRUE(t().flags & game::kTurretSeatOffsetsTaken) << "the pose ran";
}

// When another soldier already holds the turret, the exposed state keeps the actor and clears
// usedTurret, so the actor stops pointing at the taken gun.
TEST_F(GunnerTest, ExposedDropsAReferenceToATakenTurret) {
    game::Entity& other = placeSoldier(*world, "axis", {-80, 0, 0});
    t().inUse = true;
    t().owner = other.object;
    game::Entity& g = gunner({-40, 0, 30});
    game::actorThink(*world, g);
    EXPECT_EQ(g.ai.currentState(), game::kAiExposed);
    EXPECT_EQ(g.usedTurret, nullptr);
}

// The pain calls run in order. A teammate's hit changes nothing. The first enemy hit turns the gun
// on that enemy and keeps the turret in use. A second hit from the same enemy frees the turret and
// clears the gunner's reference.
TEST_F(GunnerTest, EnemyHitsTurnTheGunThenDriveTheGunnerOff) {
    game::Entity& g = mounted({-40, 0, 30});
    game::Entity& foe = placeSoldier(*world, "allies", {300, 0, 0});
    game::Entity& friendly = placeSoldier(*world, "axis", {300, 40, 0});
    game::actorPain(*world, g, &friendly);
    EXPECT_FALSE(t().flags & game::kTurretRetaliating) << "a teammate's hit";
    game::actorPain(*world, g, &foe);
    EXPECT_TRUE(t().flags & game::kTurretRetaliating);
    EXPECT_EQ(t().retaliationTarget, foe.object);
    EXPECT_TRUE(t().inUse);
    game::actorPain(*world, g, &foe);
    EXPECT_FALSE(t().inUse);
    EXPECT_EQ(g.usedTurret, nullptr);
}

// The fixture has no SetUp, so each test loads the gunner level itself with its own key overrides.
class GunnerScriptTest : public GunnerLevelTest {};

TEST_F(GunnerScriptTest, ATurretWeaponWithoutScriptSendsTheGunnerOff) {
    // The turret weapon's script key is overridden with an empty value.
    loadGunnerLevel({{"script", ""}});
    game::Entity& g = mounted({-40, 0, 30});
    // The think logs the missing script, frees the turret and asks for the exposed state. It
    // returns true because the turret state ends.
    EXPECT_TRUE(game::turretStateThink(*world, g));
    EXPECT_EQ(lines, std::vector<std::string>{"turret weapon mg42 has no script"});
    EXPECT_FALSE(t().inUse);
    EXPECT_TRUE(requestedExposed(g));
}

}  // namespace
}  // namespace tlm::test
