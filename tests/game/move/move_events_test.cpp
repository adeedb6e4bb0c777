/*
 * Checks the lookups that turn movement event numbers and surface bits into sound alias names,
 * plus the fall damage arithmetic. Event numbers are a block base plus a surface index, so the
 * cases write them as sums such as 24 + 13. Surface names come from surfaceAliasName, which gives
 * "default" outside 0..22.
 */
#include "game/move/move_events.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tlm::game;
using Aliases = std::vector<std::string>;

TEST(MoveEvents, SurfaceNames) {
    EXPECT_EQ(surfaceAliasName(0), "default");
    EXPECT_EQ(surfaceAliasName(6), "dirt");
    EXPECT_EQ(surfaceAliasName(21), "wood");
    EXPECT_EQ(surfaceAliasName(22), "asphalt");
    EXPECT_EQ(surfaceAliasName(23), "default");
    EXPECT_EQ(surfaceAliasName(-1), "default");
}

// The surface index sits in the bits from 20 up. A fraction of 1.0 gives "none" whatever the
// flags, and an index of 0 or one past the table gives "default".
TEST(MoveEvents, BulletTraceSurfaceType) {
    EXPECT_EQ(bulletTraceSurfaceType(1.0f, 13u << 20), "none");
    EXPECT_EQ(bulletTraceSurfaceType(0.5f, 13u << 20), "metal");
    EXPECT_EQ(bulletTraceSurfaceType(0.5f, 0), "default");
    EXPECT_EQ(bulletTraceSurfaceType(0.5f, 30u << 20), "default");
}

TEST(MoveEvents, EventSounds) {
    struct Case {
        int32_t event;
        bool footsteps, local;
        Aliases aliases;
    };
    // With footsteps off the step sound is dropped but the gear rattle stays, and local selects
    // the "plr" forms. 70 + 6 still yields a step sound with footsteps off. The 116 block adds
    // land_damage, and 140 to 149 and 0 have no sound.
    const Case cases[] = {
        {7, true, true, {"step_run_plr_dirt", "gear_rattle_plr_run"}},
        {1, false, true, {"gear_rattle_plr_run"}},
        {24 + 13, true, false, {"step_walk_metal", "gear_rattle_walk"}},
        {47 + 10, true, true, {"step_prone_plr_grass", "gear_rattle_plr_walk"}},
        {47 + 10, false, false, {"gear_rattle_walk"}},
        {70 + 6, false, true, {"step_run_plr_dirt", "gear_rattle_plr_run"}},
        {91, true, false, {"step_run_wood", "gear_rattle_run"}},
        {93 + 17, true, true, {"land_plr_rock"}},
        {116 + 21, true, false, {"land_wood", "land_damage"}},
        {116, false, true, {"land_plr_default", "land_damage"}},
        {139, true, true, {"movement_foliage"}},
        {140, true, true, {}},
        {141, true, true, {}},
        {142, true, true, {}},
        {143, true, true, {}},
        {149, true, true, {}},
        {0, true, true, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(playerEventSounds(c.event, c.footsteps, c.local), c.aliases) << c.event;
    }
}

TEST(MoveEvents, EventsKeptInThePlayerState) {
    // Events 140 to 143, 185 and 186 stay in the player state only; the others listed are also
    // sent to the entity.
    for (int32_t event : {140, 141, 142, 143, 185, 186}) EXPECT_FALSE(playerStateEventSentToEntity(event)) << event;
    for (int32_t event : {1, 70, 116, 139, 149}) EXPECT_TRUE(playerStateEventSentToEntity(event)) << event;
}

TEST(MoveEvents, FallDamagePrecision) {
    struct Case {
        int32_t maxHealth, percent, single, dbl;
    };
    // The two routines agree at most inputs but differ by one at 50, 29 and 1 percent. A full fall
    // on 100 health gives 110, and a max health of 0 gives 0.
    const Case cases[] = {
        {100, 100, 110, 110}, {100, 50, 50, 49}, {100, 29, 29, 28}, {100, 0, 0, 0},
        {100, 1, 1, 0},       {250, 100, 275, 275}, {0, 50, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fallDamageAmountSingle(c.maxHealth, c.percent), c.single) << c.percent;
        EXPECT_EQ(fallDamageAmount(c.maxHealth, c.percent), c.dbl) << c.percent;
    }
}
