// The gunner's body on the gun: height levels and rotation blends, the drop pitch, the easing
// into the seat, the aborts and the debug line.

#include "game/movers/movers_state.hpp"
#include "game/turrets/gunner_pose.hpp"
#include "gunner_level.hpp"
#include "support/child_process.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace tlm::test {
namespace {

using game::Vec3;

// "tag_weapon" stands 20 above the gun's origin, so a gunner at height z needs z - 20.
class GunnerPoseTest : public GunnerLevelTest {
protected:
    void SetUp() override { loadGunnerLevel(); }
    // True means the step gave up on the turret, as the abort cases show; a step that goes on
    // returns false.
    bool step(game::Entity& g) { return game::turretPoseStep(*world, g, *gun); }
    // Seated: offsets taken and run down.
    void seat() {
        // The offsets are marked as taken and set to zero, as for a gunner already eased fully
        // into the seat.
        t().flags |= game::kTurretSeatOffsetsTaken;
        t().seatPosOffset = {};
        t().seatAngleOffset = {};
    }
};

TEST_F(GunnerPoseTest, HeightLevelWeights) {
    struct Case {
        float z;
        std::vector<float> levels;  // goal weights of the levels in child order (50, 30, 10)
    };
    // The gunner stands 40 behind the gun at height z and needs z - 20. For example, z 65 needs
    // 45, which lies 15 of the 20 units from level 30 toward level 50, so the 50 level gets 0.75
    // and the 30 level 0.25.
    const Case cases[] = {
        {30.0f, {0.0f, 0.0f, 1.0f}},   // needs 10: the first probed level
        {50.0f, {0.0f, 1.0f, 0.0f}},   // needs 30: exactly the second
        {60.0f, {0.5f, 0.5f, 0.0f}},   // needs 40: half way between 30 and 50
        {65.0f, {0.75f, 0.25f, 0.0f}}, // needs 45
        {200.0f, {1.0f, 0.0f, 0.0f}},  // none reaches: the first child
    };
    for (const Case& c : cases) {
        // Each case mounts a new gunner on the same gun, so the weights come from that gunner's
        // first step.
        game::Entity& g = mounted({-40, 0, c.z});
        EXPECT_FALSE(step(g)) << c.z;
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(goal(g, "gunner_level_" + std::to_string(i)), c.levels[size_t(i)]) << c.z << " level " << i;
    }
}

TEST_F(GunnerPoseTest, BetweenTwoLevelsBothBlendTheirRotations) {
    game::Entity& g = mounted({-40, 0, 60});
    step(g);
    // At z 60 the need of 40 blends levels 0 and 1, and both carry the same rotation blend, while
    // level 2, the first probed, ends with all its goals at zero.
    EXPECT_EQ(rotationGoals(g, 0), (std::vector<float>{0, 0.5f, 0.5f, 0, 0}));
    EXPECT_EQ(rotationGoals(g, 1), (std::vector<float>{0, 0.5f, 0.5f, 0, 0}));
    EXPECT_EQ(rotationGoals(g, 2), (std::vector<float>{0, 0, 0, 0, 0})) << "the probe weights are cleared";
}

TEST_F(GunnerPoseTest, TagYawPicksTheRotationAnimations) {
    struct Case {
        float gunYaw;
        const char* rotateInc;
        std::vector<float> goals;  // of the kept level's rotations in child order
    };
    const Case cases[] = {
        {0.0f, "10", {0, 0.5f, 0.5f, 0, 0}},    // r = 2.5: positions 2 and 1 of the reversed list
        {10.0f, "10", {0, 0, 0.5f, 0.5f, 0}},   // r = 1.5
        {-10.0f, "10", {0.5f, 0.5f, 0, 0, 0}},  // r = 3.5
        {30.0f, "10", {0, 0, 0, 0, 1}},         // r = -0.5 held at 0
        {0.0f, "0", {0, 0.5f, 0.5f, 0, 0}},     // 0 / 0 counts as the middle
        {5.0f, "0", {0, 0, 0, 0, 1}},           // -infinity held at 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.gunYaw) + " " + c.rotateInc);
        // The weapon file is rewritten and the loaded definitions dropped so that each case's
        // animhorrotateinc is read anew.
        folder.add("weapons/sp/mg42", weaponFile({{"weaponClass", "turret"}, {"script", "turret_gunner"},
                                                  {"animhorrotateinc", c.rotateInc}}));
        world->weapons.definitions.clear();
        game::Entity& g = mounted({-40, 0, 30});
        // At step 10, each 10 degrees of gun yaw moves r by one position: yaw 10 turns 2.5 into
        // 1.5, and yaw -10 turns it into 3.5.
        t().yaw = c.gunYaw;
        step(g);
        EXPECT_THAT(rotationGoals(g, 2), testing::Pointwise(testing::FloatNear(1e-5f), c.goals));
    }
}

TEST_F(GunnerPoseTest, DropPitchFromTheOuterLevels) {
    struct Case {
        float z;
        float dropPitch;
        uint32_t bits;
    };
    // tag_aim (0, 0, 10), tag_weapon (10, 0, 20): the barrel's direction (10, 10) against the
    // gunner's (10, z - level - 10).
    const float below = 45.0f - std::atan(0.5f) * game::kRadToDeg;  // z 25, first level 10
    const float above = std::atan(4.0f) * game::kRadToDeg - 45.0f;   // z 100, last level 50
    const Case cases[] = {
        {25.0f, -below, game::kTurretDropActive},
        {30.0f, 0.0f, game::kTurretDropActive},
        {100.0f, above, game::kTurretDropActive | game::kTurretDropUpward},
    };
    for (const Case& c : cases) {
        game::Entity& g = mounted({-40, 0, c.z});
        seat();
        // A dropPitch of 99 and cleared drop bits make sure the expected values come from this
        // step alone.
        t().dropPitch = 99.0f;
        t().flags &= ~(game::kTurretDropActive | game::kTurretDropUpward);
        EXPECT_FALSE(step(g));
        EXPECT_NEAR(t().dropPitch, c.dropPitch, 1e-3f) << c.z;
        EXPECT_EQ(t().flags & (game::kTurretDropActive | game::kTurretDropUpward), c.bits) << c.z;
    }
}

TEST_F(GunnerPoseTest, DropPitchEasesBetweenLevelsOnlyWhenSeated) {
    game::Entity& g = mounted({-40, 0, 60});
    // Arcs of -10 above and 20 below bound the drop, which starts active and upward with the pitch
    // 0.15 short of the top arc.
    t().topArc = -10.0f;
    t().bottomArc = 20.0f;
    t().flags |= game::kTurretDropActive | game::kTurretDropUpward;
    t().dropPitch = -9.85f;
    // Not yet seated: the step ends the drop and leaves the pitch as it was.
    step(g);
    EXPECT_FALSE(t().flags & game::kTurretDropActive) << "not seated";
    EXPECT_FLOAT_EQ(t().dropPitch, -9.85f);

    seat();
    t().flags |= game::kTurretDropActive;
    step(g);
    // Once seated, one step moves the pitch 0.1 upward, from -9.85 to -9.95.
    EXPECT_NEAR(t().dropPitch, -9.95f, 1e-5f);
    EXPECT_TRUE(t().flags & game::kTurretDropActive);
    // The next step reaches the top arc of -10, which ends the drop while the upward bit stays.
    step(g);
    EXPECT_FALSE(t().flags & game::kTurretDropActive) << "at the top arc";
    EXPECT_TRUE(t().flags & game::kTurretDropUpward);

    // Going downward from 19.95, one step reaches the bottom arc of 20 and clears both bits.
    t().flags = (t().flags | game::kTurretDropActive) & ~game::kTurretDropUpward;
    t().dropPitch = 19.95f;
    step(g);
    EXPECT_FALSE(t().flags & (game::kTurretDropActive | game::kTurretDropUpward)) << "at the bottom arc";
}

// The seat of a gunner needing 10 is the weapon tag raised by the first level's 10: (10, 0, 30).
TEST_F(GunnerPoseTest, EasesIntoTheSeat) {
    struct Case {
        float away;
        int steps;
    };
    // The seat offset shrinks by at most 15 a step: 15 away closes in one step, 60 in four, and 16
    // in two, with 1 left after the first.
    for (const Case c : {Case{15.0f, 1}, Case{60.0f, 4}, Case{16.0f, 2}}) {
        game::Entity& g = mounted({10 + c.away, 0, 30});
        g.object->set("angles", Vec3{0, 90, 0});
        for (int i = 1; i <= c.steps; ++i) {
            step(g);
            EXPECT_EQ(t().seatPosOffset[0] == 0.0f, i == c.steps) << c.away << " step " << i;
            // The gunner stands on the gun's x axis, so only the x offset moves and y stays zero
            // throughout.
            EXPECT_FLOAT_EQ(t().seatPosOffset[1], 0.0f);
        }
        // Clearing the taken flag lets the next case's gunner take fresh offsets from the same
        // gun.
        t().flags &= ~game::kTurretSeatOffsetsTaken;
    }
}

TEST_F(GunnerPoseTest, TurnsIntoTheSeatInFourSteps) {
    game::Entity& g = mounted({70, 0, 30});
    g.object->set("angles", Vec3{0, 90, 0});
    // From yaw 90 the turn closes 27 degrees a step, 90 to 63 to 36 to 9, and the last step takes
    // the remaining 9, just as the 60-unit offset reaches zero after four steps of 15.
    const float yaws[] = {63.0f, 36.0f, 9.0f, 0.0f};
    for (float yaw : yaws) {
        step(g);
        EXPECT_NEAR(g.object->get("angles").asVector()[1], yaw, 1e-3f);
    }
    EXPECT_EQ(t().seatAngleOffset, (Vec3{0, 0, 0}));
    EXPECT_EQ(t().seatPosOffset, (Vec3{0, 0, 0}));
}

TEST_F(GunnerPoseTest, OnALinkedGunTheGunnerIsPlacedOnTheSeat) {
    game::Entity& g = mounted({70, 0, 30});
    step(g);
    const Vec3 slid = g.object->get("origin").asVector();
    // Unlinked, the gunner keeps x 70 and can only drop in z.
    EXPECT_EQ(slid[0], 70) << "an unlinked gun slides the gunner onto the seat, here where it stands";
    EXPECT_EQ(slid[1], 0);
    EXPECT_LE(slid[2], 30.0f);
    // A default Link entry under the gun's number makes the gun linked.
    world->motion.links[gun->number] = game::Link{};
    step(g);
    // Two steps have taken 15 each off the 60-unit offset, which leaves 30 beyond the seat at x
    // 10.
    EXPECT_EQ(g.object->get("origin").asVector(), (Vec3{40, 0, 30})) << "the seat plus the 30 units still to go";
}

TEST_F(GunnerPoseTest, Aborts) {
    struct Case {
        const char* model;
        bool turretAnim;
        const char* message;
    };
    const Case cases[] = {
        {"xmodel/mg_noweapon", true, "WARNING: aborting turret behavior since 'tag_weapon' does not exist\n"},
        {"xmodel/mg_gunner", false, "WARNING: aborting turret behavior since no turret animation specified\n"},
        {"xmodel/mg_noaim", true, "WARNING: aborting turret behavior since 'tag_aim' does not exist\n"},
    };
    for (const Case& c : cases) {
        // The model is set before mounting, and each case takes away one requirement: a tag or the
        // turret animation flag.
        gun->object->set("model", std::string(c.model));
        game::Entity& g = mounted({-40, 0, 30});
        g.turretAnimSet = c.turretAnim;
        lines.clear();
        // An abort returns true, prints exactly one warning, frees the gun and sends the gunner
        // back to the exposed state.
        EXPECT_TRUE(step(g)) << c.model;
        EXPECT_EQ(lines, std::vector<std::string>{c.message});
        EXPECT_FALSE(t().inUse) << c.model;
        EXPECT_EQ(g.usedTurret, nullptr) << c.model;
        EXPECT_TRUE(requestedExposed(g)) << c.model;
    }
}

TEST_F(GunnerPoseTest, WithoutAnAnimationStateNothingHappens) {
    game::Entity& g = mounted({-40, 0, 30});
    // Without an animation state the step does nothing: it returns false, takes no offsets and
    // keeps the gun in use.
    g.animState.reset();
    EXPECT_FALSE(step(g));
    EXPECT_FALSE(t().flags & game::kTurretSeatOffsetsTaken);
    EXPECT_TRUE(t().inUse);
}

TEST_F(GunnerPoseTest, ANodeWithoutChildrenIsADataError) {
    game::Entity& g = mounted({-40, 0, 30});
    // Pointing the turret node at a leaf rotation animation makes the step throw instead of
    // returning.
    g.turretAnimNode = g.animState->tree->find("gunner_rot_0_0");
    try {
        step(g);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "anim 'gunner_rot_0_0' has no children");
    }
}

TEST(GunnerPoseDebugTest, TheDebugLineComesOnlyAtWholeSeconds) {
    const std::string prog = testProgram("gunner_pose_debug_prog");
    // Of these level times, only 1000 and 2000 are whole seconds.
    const std::vector<std::string> argv = {prog, "950", "1000", "1050", "2000"};
    ChildOptions quiet;
    // The child runs once without the debug variable and once with it set in its environment.
    quiet.unsetEnv = {"TLM_TURRET_POSE_DEBUG"};
    const ChildResult off = runChild(argv, quiet);
    ASSERT_EQ(off.exitCode, 0) << off.err;
    EXPECT_EQ(off.out, "");

    ChildOptions debug;
    debug.setEnv["TLM_TURRET_POSE_DEBUG"] = "";
    const ChildResult on = runChild(argv, debug);
    ASSERT_EQ(on.exitCode, 0) << on.err;
    std::vector<std::string> stamps;
    // Each debug line's stamp is the text from the start of its line up to the marker, which is
    // the "<level time>: " prefix the program prints.
    for (size_t at = on.out.find("DBG turretpose"); at != std::string::npos; at = on.out.find("DBG turretpose", at + 1)) {
        const size_t newline = on.out.rfind('\n', at);
        const size_t from = newline == std::string::npos ? 0 : newline + 1;
        stamps.push_back(on.out.substr(from, at - from));
    }
    EXPECT_EQ(stamps, (std::vector<std::string>{"1000: ", "2000: "}));
    // The second step: the gunner 50 units behind its seat has 20 still to go; standing on
    // nothing, its moves only let it fall (4 units in two frames).
    EXPECT_NE(on.out.find(" node turret probe 0/3 h 9.000000 tagYaw 0.000000 at -40.000000,0.000000,26.000000 pose "
                          "-10.0000"),
              std::string::npos)
        << on.out;
    EXPECT_NE(on.out.find(" yaw 0.000000 gun pitch 0.000000 want 0.000000 dropPitch -90.000000 engaged 0\n"),
              std::string::npos)
        << on.out;
    EXPECT_NE(on.out.find("gunner_rot_2_2"), std::string::npos) << "the animation state follows";
}

}  // namespace
}  // namespace tlm::test
