// A gunner leaving its turret: the release, the end of the turret state and obstructions.

#include "game/turrets/turret_release.hpp"
#include "support/ai_soldiers.hpp"
#include "turret_level.hpp"

namespace tlm::test {
namespace {

// Tests how a gunner leaves its turret through turretObstruction, releaseTurret and deleting the
// gunner. SetUp places a turret at (10, 20, 30) and an axis soldier at (-40, 0, 0). The soldier
// has been in the turret state for 1000 ms and is linked both ways with the turret, which starts
// with rightArc -3 and yaw -1. Tests set bumpedEntityNum to choose the obstruction. A bump on the
// world narrows an arc and warns, and detaches the gunner only once the arc is used up. A bump on
// a sentient detaches the gunner at once.
class TurretReleaseTest : public TurretLevelTest {
protected:
    // BlockedBySentients calls this again for each case, reloading the level so that each case
    // starts fresh.
    void SetUp() override {
        loadLevel({turretEntity("gun", "10 20 30")});
        gun = &named("gun");
        gunner = &placeSoldier(*world, "axis", {-40, 0, 0});
        gunner->ai.states[0] = game::kAiTurret;
        // A state time 1000 ms back clears the grace period; 999 ms does not.
        gunner->ai.baseStateTime = world->levelTime - 1000;
        gunner->usedTurret = gun->object;
        t().inUse = true;
        t().owner = gunner->object;
        t().rightArc = -3.0f;
        t().yaw = -1.0f;
    }
    game::TurretState& t() { return *gun->turret; }
    game::Entity* gun = nullptr;
    game::Entity* gunner = nullptr;
};

TEST_F(TurretReleaseTest, WallNarrowsTheArcThreeTimesThenDetaches) {
    gunner->ai.bumpedEntityNum = game::kWorldEntityNumber;
    t().rightArc = -3.5f;
    t().yaw = -0.25f;
    // Each bump narrows the right arc by 1, from 3.5 to 2.5, 1.5 and 0.5. The warning prints the
    // size of the arc, while the field stores it negated. The turret stays in use throughout.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(game::turretObstruction(*world, *gunner, *gun)) << i;
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "WARNING: capping rightarc of turret at (10.00, 20.00, 30.00) to 2.50\n",
                         "WARNING: capping rightarc of turret at (10.00, 20.00, 30.00) to 1.50\n",
                         "WARNING: capping rightarc of turret at (10.00, 20.00, 30.00) to 0.50\n"}));
    EXPECT_TRUE(t().inUse);
    lines.clear();
    // The fourth bump leaves the arc at 0, so the gunner detaches. The warning prints the turret
    // angles, and the gunner gets a request to set the exposed state.
    EXPECT_TRUE(game::turretObstruction(*world, *gunner, *gun));
    EXPECT_EQ(t().rightArc, 0.0f);
    EXPECT_EQ(lines, (std::vector<std::string>{"WARNING: AI " + std::to_string(gunner->number) +
                                               " at (-40.00, 0.00, 0.00) with turret angles (0.00, -0.25) detaching "
                                               "from turret due to obstruction\n"}));
    EXPECT_FALSE(t().inUse);
    EXPECT_EQ(gunner->usedTurret, nullptr);
    ASSERT_FALSE(gunner->ai.requests.empty());
    EXPECT_EQ(gunner->ai.requests.back(), (game::AiRequest{game::kAiRequestSet, game::kAiExposed}));
}

TEST_F(TurretReleaseTest, TurnedLeftNarrowsTheLeftArc) {
    gunner->ai.bumpedEntityNum = game::kWorldEntityNumber;
    // A positive yaw narrows the left arc instead, from 45 to 44.
    t().yaw = 10.0f;
    EXPECT_FALSE(game::turretObstruction(*world, *gunner, *gun));
    EXPECT_EQ(t().leftArc, 44.0f);
    EXPECT_EQ(lines, (std::vector<std::string>{"WARNING: capping leftarc of turret at (10.00, 20.00, 30.00) to 44.00\n"}));
}

// Nothing happens while seatPosOffset is non-zero, before 1000 ms in the state, or without a bump;
// the arc and the log stay untouched.
TEST_F(TurretReleaseTest, NothingBeforeTheSeatOrTheGrace) {
    gunner->ai.bumpedEntityNum = game::kWorldEntityNumber;
    t().seatPosOffset = {0, 0, 1};
    EXPECT_FALSE(game::turretObstruction(*world, *gunner, *gun));
    t().seatPosOffset = {};
    gunner->ai.baseStateTime = world->levelTime - 999;
    EXPECT_FALSE(game::turretObstruction(*world, *gunner, *gun));
    gunner->ai.bumpedEntityNum = game::kNoEntityNumber;
    gunner->ai.baseStateTime = world->levelTime - 5000;
    EXPECT_FALSE(game::turretObstruction(*world, *gunner, *gun));
    EXPECT_EQ(t().rightArc, -3.0f);
    EXPECT_TRUE(lines.empty());
}

TEST_F(TurretReleaseTest, BlockedBySentients) {
    struct Case {
        const char* playerTeam;  // null: blocked by another actor
        bool triggered;
    };
    // Each case detaches the gunner and leaves the arc alone. Only a player on the gunner's own
    // team raises "trigger" on the gunner; a player on the other team or another actor does not.
    for (const Case& c : {Case{"allies", false}, Case{"axis", true}, Case{nullptr, false}}) {
        SetUp();
        game::Entity* blocker = world->player;
        if (c.playerTeam) world->player->object->set("team", std::string(c.playerTeam));
        else blocker = &placeSoldier(*world, "allies", {-60, 0, 0});
        gunner->ai.bumpedEntityNum = blocker->number;
        std::vector<std::string> seen;
        const script::ObjectPtr target = gunner->object;
        world->vm.notifyHook = [&seen, target](const script::ObjectPtr& o, const std::string& event,
                                               const std::vector<script::Value>&) {
            if (o == target) seen.push_back(event);
        };
        EXPECT_TRUE(game::turretObstruction(*world, *gunner, *gun));
        EXPECT_EQ(seen == std::vector<std::string>{"trigger"}, c.triggered) << (c.playerTeam ? c.playerTeam : "actor");
        EXPECT_FALSE(t().inUse);
        EXPECT_EQ(t().rightArc, -3.0f);
        // The hook captures the loop-local `seen` by reference, so it is cleared before that
        // vector goes away.
        world->vm.notifyHook = nullptr;
    }
}

TEST_F(TurretReleaseTest, ReleaseOfAFreeTurretSendsOnlyTheOwnerChange) {
    const auto notes = recordNotifies(*gun);
    game::releaseTurret(*world, *gun);
    game::releaseTurret(*world, *gun);
    // The first release sends deactivate and then an owner change; releasing a turret that is
    // already free sends only the owner change.
    EXPECT_EQ(*notes, (std::vector<std::string>{"turret_deactivate", "turretownerchange", "turretownerchange"}));
}

TEST_F(TurretReleaseTest, DeletingTheGunnerReleasesItsTurret) {
    // Deleting the gunner by script also frees the turret and clears its owner.
    world->deleteEntityScripted(*gunner);
    EXPECT_FALSE(t().inUse);
    EXPECT_EQ(t().owner, nullptr);
}

}  // namespace
}  // namespace tlm::test
