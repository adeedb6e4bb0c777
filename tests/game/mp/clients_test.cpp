/*
 * Checks the multiplayer client slots: the values a new MpClient and MpState start with, the
 * lookups in both directions between slot numbers and player entities, and which slots mpSetView
 * writes to. The fixture tests start a match with a given slot count, occupy slots with a session
 * state and optional team, and read the slots back through client().
 */
#include "game/mp/clients.hpp"

#include "game/mp/mp_fixture.hpp"

#include <gtest/gtest.h>

using namespace tlm::game;

namespace {

class ClientsTest : public tlm::test::MpFixture {};

TEST(ClientSlotTest, AFreshSlotAndStateHoldTheirCreationValues) {
    const MpClient fresh;
    EXPECT_EQ(fresh.state, 0);
    EXPECT_EQ(fresh.player, nullptr);
    EXPECT_EQ(fresh.followTarget, -1);
    EXPECT_FALSE(fresh.following);
    EXPECT_EQ(fresh.useTarget, -1);
    EXPECT_EQ(fresh.lastFireTime, -100000);
    EXPECT_EQ(fresh.viewHeight, 60.0f);
    EXPECT_TRUE(fresh.onGround);
    EXPECT_EQ(fresh.spectateDisallowed, 0u);
    EXPECT_EQ(fresh.animInput.groundEntity, -1);
    EXPECT_FALSE(fresh.animInput.valid);
    EXPECT_EQ(fresh.animInput.movement.viewHeight, 60);
    EXPECT_EQ(fresh.animInput.movement.stumbleTime, 500);
    EXPECT_EQ(fresh.anim.legsItem, nullptr);
    EXPECT_EQ(fresh.viewState.targetViewHeight, 60);
    EXPECT_EQ(fresh.viewState.spread, 255.0f);
    EXPECT_EQ(fresh.events.sequence, 0u);
    EXPECT_EQ(fresh.shellShock.shock, 0);
    EXPECT_EQ(fresh.shellShock.start, 0);

    const MpState state;
    EXPECT_EQ(state.animRandom, 625341585u);
    EXPECT_EQ(state.localClient, 0);
    EXPECT_EQ(state.killcamReplayFrame, -1);
    EXPECT_TRUE(state.clients.empty());
    EXPECT_EQ(state.teamScores, (std::array<int32_t, 2>{0, 0}));
}

// Slot 1 is left unoccupied but is pointed at the entity of slot 2, so the two lookups can be told
// apart.
TEST_F(ClientsTest, SlotsAndPlayersFindEachOther) {
    startMp(3);
    Entity& local = occupy(0, "playing");
    Entity& other = occupy(2, "playing", "axis", 1);
    // A freed slot that still names the entity does not count.
    client(1).player = &other;

    // mpClientEntity hands back the pointer a slot holds, even slot 1's, and null for slots
    // outside 0 to 2. mpClientOf instead answers 2 for that entity, so the reverse lookup passes
    // over the unoccupied slot.
    EXPECT_EQ(mpClientEntity(*world, 0), &local);
    EXPECT_EQ(mpClientEntity(*world, 1), &other);
    EXPECT_EQ(mpClientEntity(*world, 3), nullptr);
    EXPECT_EQ(mpClientEntity(*world, -1), nullptr);
    EXPECT_EQ(mpClientOf(*world, &local), 0);
    EXPECT_EQ(mpClientOf(*world, &other), 2);
    EXPECT_EQ(mpClientOf(*world, nullptr), -1);
    // An entity that no slot names, such as a fresh script_model, gives -1 just as null does.
    EXPECT_EQ(mpClientOf(*world, world->spawnEntity("script_model")), -1);
}

TEST_F(ClientsTest, SetViewStoresValidSlotsOnly) {
    startMp(2);
    // With two slots, 2 and -1 are out of range and change nothing. Slot 0 was never written, so
    // it keeps zero angles and the default height of 60.
    mpSetView(*world, 1, {10.0f, 20.0f, 0.0f}, 40.0f);
    mpSetView(*world, 2, {1.0f, 1.0f, 1.0f}, 11.0f);
    mpSetView(*world, -1, {1.0f, 1.0f, 1.0f}, 11.0f);
    EXPECT_EQ(client(1).viewAngles, (Vec3{10.0f, 20.0f, 0.0f}));
    EXPECT_EQ(client(1).viewHeight, 40.0f);
    EXPECT_EQ(client(0).viewAngles, (Vec3{}));
    EXPECT_EQ(client(0).viewHeight, 60.0f);
}

}  // namespace
