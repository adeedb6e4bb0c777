/*
 * These tests check the per-slot client state kept in the multiplayer state of a three-slot match.
 * They cover the four-entry event ring with its wrapping sequence, pushes routed to the local
 * slot, stored view states, the search for a slot by entity number, and how the session team is
 * read. Pushes or sets aimed at a slot outside 0..2, or at -1, change nothing.
 */
#include "game/killcam/client_events.hpp"

#include "game/killcam/teams.hpp"
#include "game/mp/mp_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tlm::game;

namespace {

class ClientEventsTest : public tlm::test::MpFixture {
protected:
    void SetUp() override { startMp(3); }
};

TEST_F(ClientEventsTest, TheRingKeepsTheLastFourEvents) {
    // Event n goes to slot (n - 1) & 3, so the fifth push (105) overwrites slot 0 and slots 1..3
    // keep 102..104.
    for (int32_t i = 1; i <= 5; ++i) mpPushClientEvent(*world, 1, 100 + i, "e" + std::to_string(i));
    const MpEventRing* ring = mpClientEvents(*world, 1);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->sequence, 5u);
    EXPECT_EQ(ring->events, (std::array<int32_t, 4>{105, 102, 103, 104}));
    EXPECT_EQ(ring->texts[0], "e5");
    EXPECT_EQ(ring->texts[3], "e4");

    // After 256 pushes the sequence comes back to 0, so it wraps at 256 rather than growing
    // without limit.
    for (int32_t i = 0; i < 256; ++i) mpPushClientEvent(*world, 2, 158, "kar98k_mp");
    EXPECT_EQ(mpClientEvents(*world, 2)->sequence, 0u);
    EXPECT_EQ(mpClientEvents(*world, 0)->sequence, 0u);
}

TEST_F(ClientEventsTest, LocalEventsGoToTheLocalSlot) {
    world->mpState->localClient = 2;
    mpPushLocalClientEvent(*world, 160, "mp40_mp");
    EXPECT_EQ(client(2).events.sequence, 1u);
    EXPECT_EQ(client(2).events.events[0], 160);
    EXPECT_EQ(client(2).events.texts[0], "mp40_mp");

    world->mpState->localClient = -1;
    mpPushLocalClientEvent(*world, 160, "mp40_mp");
    // The fixture opens slots 0..2, so slot 3 and slot -1 are out of range and are ignored.
    mpPushClientEvent(*world, 3, 1, "");
    mpPushClientEvent(*world, -1, 1, "");
    for (const MpClient& c : world->mpState->clients) EXPECT_EQ(c.events.sequence, &c == &client(2) ? 1u : 0u);
    EXPECT_EQ(mpClientEvents(*world, 3), nullptr);
    EXPECT_EQ(mpClientEvents(*world, -1), nullptr);
}

TEST_F(ClientEventsTest, ViewStatesAreStoredPerSlot) {
    MpViewState v;
    v.weapon = "thompson_mp";
    v.animTime = 120;
    mpSetViewState(*world, 1, v);
    mpSetViewState(*world, 3, v);
    EXPECT_EQ(client(1).viewState, v);
    EXPECT_EQ(client(0).viewState, MpViewState{});
    EXPECT_EQ(client(2).viewState, MpViewState{});
}

TEST_F(ClientEventsTest, ClientOfAnEntityNumber) {
    const Entity& a = occupy(0, "playing");
    Entity& b = occupy(2, "playing", "axis", 1);
    // Slot 1 is free but still points at b, so it must not be returned: only the occupied slot 2
    // counts.
    client(1).player = &b;  // a free slot that still names it
    EXPECT_EQ(mpClientOfNumber(*world, a.number), 0);
    EXPECT_EQ(mpClientOfNumber(*world, b.number), 2);
    EXPECT_EQ(mpClientOfNumber(*world, -1), -1);
    EXPECT_EQ(mpClientOfNumber(*world, world->spawnEntity("script_model")->number), -1);
}

TEST_F(ClientEventsTest, TeamsAreExactWords) {
    Entity& e = occupy(1, "playing");
    // Only the exact lower-case strings map to team numbers. Other case, an absent value or an
    // integer give 0.
    const std::pair<tlm::script::Value, int32_t> cases[] = {
        {"axis", 1}, {"allies", 2}, {"spectator", 3}, {"none", 0}, {"Axis", 0}, {{}, 0}, {int32_t{1}, 0},
    };
    for (const auto& [team, number] : cases) {
        e.object->set("sessionteam", team);
        EXPECT_EQ(mpTeamOf(*world, &e), number) << team.toString();
    }
    EXPECT_EQ(mpTeamOf(*world, nullptr), 0);
}

}  // namespace
