/*
 * Tests how the player is tied to a level entity. Scripts call playerlinktodelta,
 * playerlinktoabsolute or linkto, frames advance, and the tests then check the player's origin,
 * velocity, input angles, the outgoing view-angle request and the movement type. SetUp puts the
 * crate and the pivot into level fields so scripts can reach them as level.crate and level.pivot,
 * and it starts the view at yaw 10. Each view check runs through frameAfresh, so a request left
 * over from an earlier frame can't pass for a new one.
 */
#include "mover_level.hpp"

#include "game/movers/axis.hpp"
#include "game/movers/trajectory.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tlm::game;
using tlm::script::Value;

namespace player_link_test {

// Compares each component through angleSubtract, so angles a whole turn apart (370 against 10)
// count as equal, within 0.01 degrees.
void expectAnglesNear(const Vec3& got, const Vec3& want, const std::string& what) {
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(angleSubtract(got[k], want[k]), 0.0f, 1e-2f) << what << " [" << k << "]";
}

class PlayerLinkTest : public tlm::test::MoverLevelTest {
protected:
    void SetUp() override {
        MoverLevelTest::SetUp();
        world->vm.level->set("crate", value("crate"));
        world->vm.level->set("pivot", value("pivot"));
        world->localInput.inputAngles = {0, 10, 0};
    }
    // One frame, with the view request of the frame before taken away.
    void frameAfresh() {
        // Clearing the request first means that has_value() afterwards shows whether this frame
        // issued one.
        world->outbox.viewAngleRequest.reset();
        frame();
    }
    Vec3 playerOrigin() const { return world->player->object->get("origin").asVector(); }
};

TEST_F(PlayerLinkTest, DeltaModeTurnsTheViewByTheFractionOfTheParentsTurn) {
    // Each fraction clears the link and resets the crate and the view, so no case leaks into the
    // next. The first frame after linking requests nothing. Turning the crate by 40 degrees of yaw
    // then turns the view by 40 times the fraction (10, 30 and 50 for 0, 0.5 and 1). The turn is
    // sent as a delta request (replace false) that equals the new input angles.
    for (const float fraction : {0.0f, 0.5f, 1.0f}) {
        const std::string what = "fraction " + std::to_string(fraction);
        world->motion.playerLink.reset();
        world->localInput.inputAngles = {0, 10, 0};
        named("crate").object->set("angles", Vec3{0, 0, 0});
        world->vm.level->set("f", Value(fraction));
        run("self playerlinktodelta(level.crate, \"\", level.f);", playerValue());
        frameAfresh();
        EXPECT_FALSE(world->outbox.viewAngleRequest.has_value()) << what;
        EXPECT_EQ(world->localInput.inputAngles, (Vec3{0, 10, 0})) << what;

        named("crate").object->set("angles", Vec3{0, 40, 0});
        frameAfresh();
        expectAnglesNear(world->localInput.inputAngles, {0, 10 + 40 * fraction, 0}, what);
        ASSERT_TRUE(world->outbox.viewAngleRequest.has_value()) << what;
        EXPECT_FALSE(world->outbox.viewAngleRequest->replace) << what;
        EXPECT_EQ(world->outbox.viewAngleRequest->angles, world->localInput.inputAngles) << what;
    }
}

// The crate sits at yaw 0 and the pivot at yaw 90. Relinking with fraction 1 turns the view by the
// 90-degree difference from the old parent's last orientation, so the yaw goes from 10 to 100.
TEST_F(PlayerLinkTest, ARelinkTurnsFromTheOldParentsLastOrientation) {
    named("pivot").object->set("angles", Vec3{0, 90, 0});
    run("self playerlinktodelta(level.crate, \"\", 1);", playerValue());
    frameAfresh();
    run("self playerlinktodelta(level.pivot, \"\", 1);", playerValue());
    frameAfresh();
    expectAnglesNear(world->localInput.inputAngles, {0, 100, 0}, "relinked");
}

TEST_F(PlayerLinkTest, AbsoluteModeCopiesTheParentsAnglesWithTheRoll) {
    named("crate").object->set("angles", Vec3{10, 20, 30});
    run("self playerlinktoabsolute(level.crate, \"\", 0.25);", playerValue());
    // The 0.25 passed in is stored as 1 in absolute mode.
    EXPECT_EQ(world->motion.playerLink->viewFraction, 1.0f);
    frameAfresh();
    ASSERT_TRUE(world->outbox.viewAngleRequest.has_value());
    // An absolute link replaces the view outright with the parent's angles, roll included, instead
    // of adding a delta.
    EXPECT_TRUE(world->outbox.viewAngleRequest->replace);
    expectAnglesNear(world->outbox.viewAngleRequest->angles, {10, 20, 30}, "absolute");
}

// With the crate rolled 90 degrees, the player is placed along the crate's turned up axis at (100,
// -60, -60), and the linked player's velocity is cleared.
TEST_F(PlayerLinkTest, TheEyeRidesTheParentsUpAxis) {
    named("crate").object->set("angles", Vec3{0, 0, 90});
    world->player->velocity = {5, 5, 5};
    run("self playerlinktodelta(level.crate);", playerValue());
    frame();
    const Vec3 o = playerOrigin();
    EXPECT_NEAR(o[0], 100.0f, 1e-3f);
    EXPECT_NEAR(o[1], -60.0f, 1e-3f);
    EXPECT_NEAR(o[2], -60.0f, 1e-3f);
    EXPECT_EQ(world->player->velocity, Vec3{});
}

TEST_F(PlayerLinkTest, APlayerLinkedByLinktoStandsOnTheTagUnlessInAVehicle) {
    // The offset (50, 50, 50) and angles (0, 90, 0) have no effect on the player. It stands on the
    // tag: crate (100, 0, 0) plus tag_seat (10, 0, 20) gives (110, 0, 20), and the view is not
    // turned.
    run("self linkto(level.crate, \"tag_seat\", (50, 50, 50), (0, 90, 0));", playerValue());
    frameAfresh();
    EXPECT_EQ(playerOrigin(), (Vec3{110, 0, 20}));
    EXPECT_FALSE(world->outbox.viewAngleRequest.has_value());
    EXPECT_EQ(world->localInput.inputAngles, (Vec3{0, 10, 0}));

    // While vehicle is set, moving the crate no longer moves the player.
    world->player->vehicle = 3;
    named("crate").object->set("origin", Vec3{0, 0, 0});
    frame();
    EXPECT_EQ(playerOrigin(), (Vec3{110, 0, 20}));
}

TEST_F(PlayerLinkTest, OnlyAPlayerLinksToAnEntity) {
    // The three calls fail because self is not a player, self is undefined, and level.missing is
    // undefined; none of them leaves a link.
    expectErrors({
        {"self playerlinktodelta(level.crate);", value("pivot"), "not a player entity"},
        {"self playerlinktoabsolute(level.crate);", Value(), "not an entity"},
        {"self playerlinktodelta(level.missing);", playerValue(), "not an entity"},
    });
    EXPECT_FALSE(world->motion.playerLink.has_value());
}

TEST_F(PlayerLinkTest, TheMovementTypeFollowsTheLinkAndTheLinkEndsWithItsParent) {
    EXPECT_EQ(world->playerPmType(), PmType::Normal);
    // A later playerlinktodelta replaces the ordinary linkto, so the player has no entry in
    // motion.links.
    run("self linkto(level.crate); self playerlinktodelta(level.pivot);", playerValue());
    EXPECT_FALSE(world->motion.links.contains(world->player->number));
    EXPECT_EQ(world->playerPmType(), PmType::ViewOnly);
    // With zero health a linked player is Frozen. After unlink, with health still zero, the player
    // is a Spectator.
    world->player->object->set("health", int32_t{0});
    EXPECT_EQ(world->playerPmType(), PmType::Frozen);
    run("self unlink();", playerValue());
    EXPECT_FALSE(world->motion.playerLink.has_value());
    EXPECT_EQ(world->playerPmType(), PmType::Spectator);
    world->player->object->set("health", int32_t{100});
    run("self linkto(level.crate);", playerValue());
    EXPECT_EQ(world->playerPmType(), PmType::ViewOnly);
    run("self unlink();", playerValue());

    // A parent freed without its links released ends the link at the next update.
    run("self playerlinktodelta(level.pivot);", playerValue());
    // Frees the parent directly, without unlinking. The next frame drops the link and leaves the
    // player's origin where it was.
    world->vm.freeObject(named("pivot").object);
    const Vec3 before = playerOrigin();
    frame();
    EXPECT_FALSE(world->motion.playerLink.has_value());
    EXPECT_EQ(playerOrigin(), before);
}

}  // namespace player_link_test
