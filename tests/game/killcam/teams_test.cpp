#include "game/killcam/teams.hpp"

#include "game/mp/mp_fixture.hpp"

#include <gtest/gtest.h>

namespace teams_test {

class TeamsTest : public tlm::test::MpFixture {};

TEST_F(TeamsTest, LocalTeamIsTheLocalClientsPlayersTeam) {
    startMatch();
    struct Case {
        const char* sessionteam;
        int32_t team;
    };
    for (const Case c : {Case{"axis", 1}, Case{"allies", 2}, Case{"spectator", 3}, Case{"Allies", 0}}) {
        SCOPED_TRACE(c.sessionteam);
        world->player->object->set("sessionteam", c.sessionteam);
        EXPECT_EQ(tlm::game::mpLocalTeam(*world), c.team);
    }
    world->player->object->set("sessionteam", "axis");
    world->mpState->localClient = 1;  // a remote client's player
    client(1).player->object->set("sessionteam", "none");
    EXPECT_EQ(tlm::game::mpLocalTeam(*world), 0);
    client(1).player->object->set("sessionteam", "allies");
    EXPECT_EQ(tlm::game::mpLocalTeam(*world), 2);
    world->mpState->localClient = -1;
    EXPECT_EQ(tlm::game::mpLocalTeam(*world), 0);
    world->mpState->localClient = 3;  // a free slot without a player
    EXPECT_EQ(tlm::game::mpLocalTeam(*world), 0);
}

}  // namespace teams_test
