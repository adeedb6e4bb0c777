// A world without multiplayer state: every multiplayer lookup gives its empty answer.

#include "game/mp/clients.hpp"
#include "game/mp/spectate.hpp"

#include "game/killcam/client_events.hpp"
#include "game/killcam/killcam_state.hpp"
#include "game/killcam/teams.hpp"

#include "game/world/level_fixture.hpp"

#include <gtest/gtest.h>

using namespace tlm::game;

namespace {

class SinglePlayerTest : public tlm::test::LevelFixture {
protected:
    void SetUp() override {
        // The level holds only a player start, so spawning gives a local player but leaves mpState
        // unset, which every lookup below depends on.
        load({{{"classname", "info_player_start"}, {"origin", "0 0 0"}}});
        world->spawnMapEntities();
    }
};

TEST_F(SinglePlayerTest, LookupsGiveTheirEmptyAnswers) {
    ASSERT_FALSE(world->mpState);
    // A real local player is needed so the entity-based lookups receive an actual entity.
    ASSERT_NE(world->player, nullptr);
    EXPECT_EQ(mpClient(*world, 0), nullptr);
    EXPECT_EQ(mpClientEntity(*world, 0), nullptr);
    EXPECT_EQ(mpClientOf(*world, world->player), -1);
    // The setters and event pushes return nothing; calling them shows they quietly do nothing, and
    // the last check confirms none of them created mpState.
    mpSetView(*world, 0, {1.0f, 2.0f, 3.0f}, 11.0f);
    mpSetViewState(*world, 0, {});
    mpPushClientEvent(*world, 0, 1, "a");
    mpPushLocalClientEvent(*world, 1, "a");
    EXPECT_EQ(mpClientEvents(*world, 0), nullptr);
    EXPECT_EQ(mpClientOfNumber(*world, world->player->number), -1);
    // Even with a team written on the player object, both team lookups still answer 0 without
    // multiplayer state.
    world->player->object->set("sessionteam", "axis");
    EXPECT_EQ(mpTeamOf(*world, world->player), 0);
    EXPECT_EQ(mpLocalTeam(*world), 0);

    // Likewise a spectator session state on the player does not make slot 0 a spectator: its state
    // reads 0 and nothing is followed.
    world->player->object->set("sessionstate", "spectator");
    EXPECT_EQ(mpSessionState(*world, 0), 0);
    EXPECT_EQ(mpFollowing(*world, 0), -1);
    EXPECT_FALSE(mpSpectateAllowed(*world, 0, 0));
    EXPECT_FALSE(mpFollowTargetValid(*world, 0, 1));
    EXPECT_FALSE(mpFollowCycle(*world, 0, 1));
    EXPECT_FALSE(mpFollowCycle(*world, 0, 7));  // no slot: not even the direction is checked
    Vec3 origin{}, angles{};
    EXPECT_FALSE(mpClientView(*world, 0, origin, angles));
    EXPECT_EQ(mpClientButtons(*world, 0), 0u);
    mpStopFollow(*world, 0);
    mpStopFollowersOf(*world, 0);
    // A spectate frame with no multiplayer state must not force a spectatorclient or queue a new
    // local origin.
    mpSpectateFrame(*world);
    EXPECT_TRUE(world->player->object->get("spectatorclient").isUndefined());
    EXPECT_FALSE(world->outbox.pendingLocalOrigin);
    EXPECT_FALSE(world->mpState);
}

}  // namespace
