/*
 * Exercises multiplayer spectating: mapping session-state words to numbers, cycling the followed
 * slot with attack and aim, the per-client spectateDisallowed bits, a forced spectatorclient,
 * where a spectator lands when following stops, and the allowspectateteam and precachestatusicon
 * builtins. Each test builds slots through MpFixture's startMp and occupy, then drives
 * mpSpectateFrame one step at a time with buttons written into the spectator's client record.
 * Button handling acts on a press, so the press helper holds and then releases before reading
 * mpFollowing. StopFollowTest makes the local player the follower so the queued outbox origin and
 * angles can be compared with the placed position.
 */
#include "game/mp/spectate.hpp"

#include "game/move/buttons.hpp"
#include "game/mp/clients.hpp"
#include "game/mp/mp_fixture.hpp"
#include "support/errors.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tlm::game;
using tlm::script::Value;

namespace {

class SpectateTest : public tlm::test::MpFixture {
protected:
    // Three playing clients in slots 0 to 2 (0 the local player) and a network spectator
    // in slot 3.
    void startFour(const std::vector<std::string>& teams = {"allies", "axis", "allies"}) {
        // startMp must run before occupy so the four slots exist; slot 3 is filled last as the
        // spectator the helpers step by default.
        startMp(4);
        for (size_t slot = 0; slot < 3; ++slot) occupy(slot, "playing", teams[slot]);
        occupy(3, "spectator", "spectator");
    }

    // One spectate step with the spectator's buttons held.
    void step(uint32_t buttons, int32_t slot = 3) {
        // Buttons go into the slot's client record, where mpSpectateFrame reads them during the
        // step.
        client(static_cast<size_t>(slot)).buttons = buttons;
        mpSpectateFrame(*world);
    }
    // Presses and releases the buttons; the slot followed afterwards.
    int32_t press(uint32_t buttons) {
        // The release step is needed between presses: a held button counts once, so two presses
        // without it would advance only one slot.
        step(buttons);
        step(0);
        return mpFollowing(*world, 3);
    }
};

TEST(SessionStateTest, WordsAndMovementTypes) {
    // Only the exact lowercase words give 1, 2 and 3; a capitalized word, the empty string and
    // "undefined" all fall back to 0 like "playing".
    const std::pair<const char*, int32_t> words[] = {
        {"dead", 1}, {"spectator", 2}, {"intermission", 3}, {"playing", 0}, {"Dead", 0}, {"", 0}, {"undefined", 0},
    };
    for (const auto& [word, number] : words) EXPECT_EQ(mpSessionStateNumber(word), number) << word;
    // States 1, 2 and 3 map to movement types 6, 4 and 5; state 0 and out-of-range states such as
    // 4 and -1 give 0.
    const std::pair<int32_t, int32_t> types[] = {{0, 0}, {1, 6}, {2, 4}, {3, 5}, {4, 0}, {-1, 0}};
    for (const auto& [state, type] : types) EXPECT_EQ(mpClientPmType(state), type) << state;
}

TEST_F(SpectateTest, SessionStateOfSlots) {
    startMp(3);
    occupy(0, "dead");
    occupy(1, "intermission", "axis", 1);
    EXPECT_EQ(mpSessionState(*world, 0), 1);
    EXPECT_EQ(mpSessionState(*world, 1), 3);
    EXPECT_EQ(mpSessionState(*world, 2), 0);  // free
    // startMp(3) makes slots 0 to 2, so slot 3 is out of range and also reads 0.
    EXPECT_EQ(mpSessionState(*world, 3), 0);
    // An undefined sessionstate value on an occupied slot reads as 0, the same as an unrecognized
    // word.
    client(0).player->object->set("sessionstate", Value());
    EXPECT_EQ(mpSessionState(*world, 0), 0);
}

TEST_F(SpectateTest, AttackCyclesForwardAndAimBackward) {
    startFour();
    // Forward from no target: 1, then 2, then slot 3 is skipped as the spectator itself and the
    // search wraps to 0, then 1.
    EXPECT_EQ(press(kButtonAttack), 1);
    EXPECT_EQ(press(kButtonAttack), 2);
    EXPECT_EQ(press(kButtonAttack), 0);
    EXPECT_EQ(press(kButtonAttack), 1);
    // Held down, the button counts once.
    step(kButtonAttack);
    step(kButtonAttack);
    EXPECT_EQ(mpFollowing(*world, 3), 2);
    step(0);
    // Aim steps backward, here from 2 to 1.
    EXPECT_EQ(press(kButtonAds), 1);
}

TEST_F(SpectateTest, AimWithoutATargetFollowsTheLastSlotBeforeIt) {
    startFour();
    EXPECT_EQ(press(kButtonAds), 2);  // slot 3 itself is refused first
    EXPECT_EQ(press(kButtonAds), 1);
}

TEST_F(SpectateTest, FollowCycleChecksItsSlotAndDirection) {
    startFour();
    // For a valid spectator slot, directions 2 and 0 are rejected with an error naming the
    // command.
    EXPECT_EQ(tlm::test::errorOf([&] { mpFollowCycle(*world, 3, 2); }), "Cmd_FollowCycle_f: bad dir 2");
    EXPECT_EQ(tlm::test::errorOf([&] { mpFollowCycle(*world, 3, 0); }), "Cmd_FollowCycle_f: bad dir 0");
    // Slot 4 is out of range for four slots, so it returns false before the bad direction 2 can
    // raise an error.
    EXPECT_FALSE(mpFollowCycle(*world, 4, 2));  // a bad slot first
    EXPECT_FALSE(mpFollowCycle(*world, 1, 1));  // not a spectator
    // Backward from no target starts at slot 3 and lands on 2, as with the aim button.
    EXPECT_TRUE(mpFollowCycle(*world, 3, -1));
    EXPECT_EQ(mpFollowing(*world, 3), 2);

    // With one followable client the search comes back to it.
    client(0).player->object->set("sessionstate", "dead");
    client(1).state = 1;
    EXPECT_TRUE(mpFollowCycle(*world, 3, 1));
    EXPECT_EQ(mpFollowing(*world, 3), 2);
    // With slot 2 a spectator no slot is followable and the cycle reports false.
    client(2).player->object->set("sessionstate", "spectator");
    EXPECT_FALSE(mpFollowCycle(*world, 3, 1));
    EXPECT_EQ(client(3).followTarget, 2);  // unchanged by a failed search
}

TEST_F(SpectateTest, ForcedSpectatorClientSuspendsFollowing) {
    startFour();
    EXPECT_EQ(press(kButtonAttack), 1);
    // While spectatorclient holds a slot number, attack, aim and melee leave the followed slot at
    // 1 and mpFollowCycle fails.
    client(3).player->object->set("spectatorclient", int32_t{2});
    EXPECT_EQ(press(kButtonAttack), 1);
    EXPECT_EQ(press(kButtonAds), 1);
    EXPECT_EQ(press(kButtonMelee), 1);
    EXPECT_FALSE(mpFollowCycle(*world, 3, 1));
    // A float counts by its integer value.
    client(3).player->object->set("spectatorclient", 0.5f);
    // 0.5 counts as 0, still a slot, so attack leaves the target at 1.
    EXPECT_EQ(press(kButtonAttack), 1);
    client(3).player->object->set("spectatorclient", -1.0f);
    // -1.0 counts as -1, which lifts the override, so attack now advances from 1 to 2.
    EXPECT_EQ(press(kButtonAttack), 2);
}

TEST_F(SpectateTest, TeamBitsLimitWhoIsFollowed) {
    startFour({"axis", "allies", "axis"});
    client(3).spectateDisallowed = 2;  // no axis players
    // With axis in slots 0 and 2, only slot 1 is followable, so a second attack press stays on 1.
    EXPECT_EQ(press(kButtonAttack), 1);
    EXPECT_EQ(press(kButtonAttack), 1);
    EXPECT_FALSE(mpFollowTargetValid(*world, 3, 0));
    EXPECT_TRUE(mpFollowTargetValid(*world, 3, 1));

    // Following an allowed player that turns axis stops in the next step.
    client(1).player->object->set("sessionteam", "axis");
    // The frame rechecks the current target each step even with no buttons, dropping both the
    // followed slot and followTarget once slot 1 is axis.
    step(0);
    EXPECT_EQ(mpFollowing(*world, 3), -1);
    EXPECT_EQ(client(3).followTarget, -1);
}

TEST_F(SpectateTest, WithoutFreeLookTheSpectatorIsPutOnAClient) {
    startFour({"axis", "allies", "axis"});
    const Value origin = Value(Vec3{5.0f, 6.0f, 7.0f});
    client(3).player->object->set("origin", origin);
    // Bits 1, 2, 4 and 16 block none, axis, allies and free look, matching the allowspectateteam
    // test below.
    client(3).spectateDisallowed = 1 | 2 | 4 | 16;
    step(0);
    EXPECT_EQ(mpFollowing(*world, 3), -1);  // nobody may be followed: it stays where it is
    EXPECT_TRUE(client(3).player->object->get("origin") == origin);

    // With free look blocked but allies allowed, one step with no buttons puts the spectator on
    // slot 1, the only allies player.
    client(3).spectateDisallowed = 2 | 16;
    step(0);
    EXPECT_EQ(mpFollowing(*world, 3), 1);
    EXPECT_EQ(press(kButtonMelee), 1);  // melee cannot leave following without free look
    EXPECT_FALSE(mpSpectateAllowed(*world, 3, kSpectateFreeLookBit));
}

TEST_F(SpectateTest, MeleeStopsFollowingOnThePress) {
    startFour();
    EXPECT_EQ(press(kButtonAttack), 1);
    // Melee takes effect on the press step itself, not on the release.
    step(kButtonMelee);
    EXPECT_EQ(mpFollowing(*world, 3), -1);
    step(0);  // the release finds no target
    EXPECT_EQ(mpFollowing(*world, 3), -1);
    // Stopping also writes -1 into the spectator's spectatorclient field.
    EXPECT_EQ(client(3).player->object->get("spectatorclient").asInt(), -1);
}

TEST_F(SpectateTest, SpectateBitIndexTakesItsLowFiveBits) {
    startMp(1);
    // 0x80000010 has bits 4 and 31 set; the index is reduced to its low five bits, so 36 and -28
    // both become 4, -1 becomes 31 and -29 becomes 3.
    client(0).spectateDisallowed = 0x80000010u;
    const std::pair<int32_t, bool> cases[] = {{4, false}, {36, false}, {-28, false}, {-1, false},
                                              {31, false}, {3, true},   {-29, true},  {0, true}};
    for (const auto& [bit, allowed] : cases) EXPECT_EQ(mpSpectateAllowed(*world, 0, bit), allowed) << bit;
    // Slot 1 does not exist after startMp(1), so nothing is allowed there.
    EXPECT_FALSE(mpSpectateAllowed(*world, 1, 0));
}

TEST_F(SpectateTest, LeavingOrStoppingResetsFollowers) {
    startFour();
    EXPECT_EQ(press(kButtonAttack), 1);
    // Slot 2 becomes a second spectator; a backward cycle from it refuses itself and lands on slot
    // 1, so both spectators now follow 1.
    occupy(2, "spectator", "spectator");
    ASSERT_TRUE(mpFollowCycle(*world, 2, -1));
    EXPECT_EQ(mpFollowing(*world, 2), 1);
    // One call releases both followers of slot 1.
    mpStopFollowersOf(*world, 1);
    EXPECT_EQ(mpFollowing(*world, 3), -1);
    EXPECT_EQ(mpFollowing(*world, 2), -1);

    // A follower that starts playing forgets its target.
    EXPECT_EQ(press(kButtonAttack), 1);
    client(3).player->object->set("sessionstate", "playing");
    step(0);
    EXPECT_EQ(client(3).followTarget, -1);
}

TEST_F(SpectateTest, ClientViewAndButtons) {
    startMp(3);
    Entity& local = occupy(0, "playing");
    Entity& remote = occupy(1, "playing");
    local.object->set("origin", Vec3{1.0f, 2.0f, 3.0f});
    remote.object->set("origin", Vec3{10.0f, 20.0f, 30.0f});
    // The local slot takes its view angles from localInput and its buttons from heldButtons, so
    // client(0).buttons gets a different value that must be ignored.
    world->localInput.inputAngles = {5.0f, 6.0f, 0.0f};
    world->localInput.heldButtons = 0x21;
    client(0).buttons = 0x4;
    client(1).buttons = 0x1000;
    // For a remote slot the view height is added to the entity origin: 30 + 40 gives 70.
    mpSetView(*world, 1, {-10.0f, 90.0f, 0.0f}, 40.0f);

    Vec3 origin{}, angles{};
    ASSERT_TRUE(mpClientView(*world, 1, origin, angles));
    EXPECT_EQ(origin, (Vec3{10.0f, 20.0f, 70.0f}));
    EXPECT_EQ(angles, (Vec3{-10.0f, 90.0f, 0.0f}));
    ASSERT_TRUE(mpClientView(*world, 0, origin, angles));
    EXPECT_EQ(origin, world->eyePosition(local));
    EXPECT_EQ(angles, (Vec3{5.0f, 6.0f, 0.0f}));
    // Outputs are preset so the failing calls can be shown to leave them untouched: slot 2 is free
    // and slot 3 is beyond three slots.
    origin = angles = {9.0f, 9.0f, 9.0f};
    EXPECT_FALSE(mpClientView(*world, 2, origin, angles));
    EXPECT_FALSE(mpClientView(*world, 3, origin, angles));
    EXPECT_EQ(origin, (Vec3{9.0f, 9.0f, 9.0f}));

    EXPECT_EQ(mpClientButtons(*world, 0), 0x21u);
    EXPECT_EQ(mpClientButtons(*world, 1), 0x1000u);
}

// Stopping places the spectator behind the view it followed, in front of any wall.
class StopFollowTest : public SpectateTest {
protected:
    // The local player (slot 0) follows a network client (slot 1) standing at the origin
    // with the view angles; returns where the spectator ends up.
    Vec3 stopBehind(tlm::test::MapBuilder map, const Vec3& view) {
        startMp(2, std::move(map));
        occupy(0, "spectator", "spectator");
        Entity& target = occupy(1, "playing");
        target.object->set("origin", Vec3{0.0f, 0.0f, 0.0f});
        // Slot 1 views from the origin with a view height of 60, so the spectator is placed behind
        // an eye at (0, 0, 60).
        mpSetView(*world, 1, view, 60.0f);
        // A nonzero velocity shows that stopping zeroes the spectator's movement.
        world->player->velocity = {3.0f, 4.0f, 5.0f};
        EXPECT_TRUE(mpFollowCycle(*world, 0, 1));
        mpStopFollow(*world, 0);
        EXPECT_EQ(mpFollowing(*world, 0), -1);
        EXPECT_EQ(world->player->velocity, (Vec3{}));
        // The queued angles add 15 to the followed pitch and drop roll.
        EXPECT_EQ(world->outbox.pendingLocalAngles, (Vec3{view[0] + 15.0f, view[1], 0.0f}));
        const Vec3 placed = world->player->object->get("origin").asVector();
        // The spectator is the local player, so its placed origin is also queued in the outbox.
        EXPECT_EQ(world->outbox.pendingLocalOrigin, placed);
        return placed;
    }
};

TEST_F(StopFollowTest, FortyBehindAndTenAboveTheEye) {
    struct Case {
        Vec3 view;
        Vec3 expected;
    };
    // The spectator goes 40 back along the forward vector and 10 along the up vector from the eye
    // at height 60. At pitch 30 forward is (0.866, 0, -0.5) and up is (0.5, 0, 0.866), so back 40
    // gives (-34.64, 0, +20) and up 10 gives (5, 0, 8.66).
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f}, {-40.0f, 0.0f, 70.0f}},
        {{0.0f, 90.0f, 0.0f}, {0.0f, -40.0f, 70.0f}},
        // Looking 30 down: back along the view and up along its up.
        {{30.0f, 0.0f, 0.0f}, {-40.0f * 0.8660254f + 5.0f, 0.0f, 60.0f + 20.0f + 8.660254f}},
    };
    for (const Case& c : cases) {
        // The room reaches 500 units each way, so no wall interrupts the 40-unit move.
        const Vec3 at = stopBehind(tlm::test::MapBuilder().room({-500, -500, -100}, {500, 500, 500}, 16), c.view);
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(at[i], c.expected[i], 0.01f) << c.view[0] << " " << c.view[1];
    }
}

TEST_F(StopFollowTest, AWallPullsTheSpectatorInFront) {
    // The wall's face is at x = -30; the 8-unit box stops just short of x = -22.
    const Vec3 at = stopBehind(tlm::test::MapBuilder().room({-30, -500, -100}, {500, 500, 500}, 16), {0.0f, 0.0f, 0.0f});
    // The ideal point (-40, 0, 70) lies past the wall, so the move stops near x = -22; the line
    // from the eye rises 10 over 40 back, giving z = 60 - x/4, about 65.5 there.
    EXPECT_GT(at[0], -22.5f);
    EXPECT_LT(at[0], -21.0f);
    EXPECT_NEAR(at[2], 60.0f - at[0] / 4.0f, 0.1f);  // on the line from the eye
}

TEST_F(StopFollowTest, AFollowedPlayerWhoDiesReleasesItsFollower) {
    startMp(2, tlm::test::MapBuilder().room({-500, -500, -100}, {500, 500, 500}, 16));
    occupy(0, "playing");
    Entity& spectator = occupy(1, "spectator", "spectator");
    world->player->object->set("origin", Vec3{0.0f, 0.0f, 0.0f});
    // With slot 0 playing, one attack press by slot 1 starts following the local player.
    step(kButtonAttack, 1);
    ASSERT_EQ(mpFollowing(*world, 1), 0);
    // Marking the followed player dead makes the next frame release the follower and place it
    // behind that player's eye.
    world->player->object->set("sessionstate", "dead");
    step(0, 1);
    EXPECT_EQ(mpFollowing(*world, 1), -1);
    // Behind the local player's eye; a network spectator gets no hand-off.
    const Vec3 eye = world->eyePosition(*world->player);
    EXPECT_EQ(spectator.object->get("origin").asVector(), (Vec3{eye[0] - 40.0f, eye[1], eye[2] + 10.0f}));
    EXPECT_FALSE(world->outbox.pendingLocalOrigin);
}

TEST_F(SpectateTest, AllowSpectateTeamSetsAndClearsBits) {
    startMp(2);
    registerSpectateBuiltins(*world);
    Entity& e = occupy(1, "spectator", "spectator");
    const Value self(e.object);
    // A false or 0 second argument sets the team's bit and a true or 1 clears it: freelook is 16,
    // axis 2, none 1, allies 4. Traced: 16 | 2 = 18, then none sets 1 and freelook clears 16 to
    // give 3, then allies sets 4 and axis clears 2 to give 5.
    run("self allowspectateteam(\"freelook\", 0); self allowspectateteam(\"axis\", false);", self);
    EXPECT_EQ(client(1).spectateDisallowed, 16u | 2u);
    run("self allowspectateteam(\"none\", 0); self allowspectateteam(\"freelook\", 1);", self);
    EXPECT_EQ(client(1).spectateDisallowed, 2u | 1u);
    run("self allowspectateteam(\"allies\", 0); self allowspectateteam(\"axis\", true);", self);
    EXPECT_EQ(client(1).spectateDisallowed, 1u | 4u);

    Entity* model = world->spawnEntity("script_model");
    Entity* unslotted = world->spawnEntity("player");
    unslotted->isPlayer = true;
    const std::string team = "team must be \"axis\", \"allies\", \"none\", or \"freelook\"";
    // Team words are matched exactly, so "Axis" and "spectator" fail; the level object, a script
    // model and a player entity with no slot each fail with their entity number, -1 for the level.
    expectErrors({
        {"self allowspectateteam(\"Axis\", 0);", self, team.c_str()},
        {"self allowspectateteam(\"spectator\", 0);", self, team.c_str()},
        {"self allowspectateteam(\"axis\", 0);", Value(world->vm.level), "entity -1 is not a player"},
        {"self allowspectateteam(\"axis\", 0);", Value(model->object),
         ("entity " + std::to_string(model->number) + " is not a player").c_str()},
        {"self allowspectateteam(\"axis\", 0);", Value(unslotted->object),
         ("entity " + std::to_string(unslotted->number) + " is not a player").c_str()},
    });
    // Every failed call left the bits as they were.
    EXPECT_EQ(client(1).spectateDisallowed, 1u | 4u);
}

TEST_F(SpectateTest, StatusIconsKeepEightDistinctNames) {
    startMp(1);
    registerSpectateBuiltins(*world);
    // A repeated name is stored once.
    run("precachestatusicon(\"hud_status_dead\"); precachestatusicon(\"hud_status_dead\");");
    EXPECT_EQ(world->mpState->statusIcons, std::vector<std::string>{"hud_status_dead"});
    // The loop adds icon1 to icon8 after hud_status_dead; only seven more fit in eight, so icon8
    // is dropped without raising an error.
    run("for (i = 1; i <= 8; i++) precachestatusicon(\"icon\" + i);");
    ASSERT_EQ(world->mpState->statusIcons.size(), 8u);
    EXPECT_EQ(world->mpState->statusIcons.back(), "icon7");
    EXPECT_EQ(lastError(), "(no error)");
}

}  // namespace
