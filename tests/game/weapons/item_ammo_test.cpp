/*
 * Checks the standalone item-ammunition rules: the touch box between a player and an item, whether
 * a weapon item may be grabbed, how an item's ammunition is resolved and a soldier's drop is drawn
 * from a caller-held random state, partial pickups, and the HUD action and pickup sound choice.
 * The random cases start from state 1 and check both the result and the state afterwards, which
 * pins how many draws each path makes. The last test compares the same two random functions
 * against a Python model run as a child process and parsed line by line.
 */
#include "game/weapons/item_ammo.hpp"

#include "support/child_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <sstream>
#include <string>

namespace item_ammo_test {

using tlm::game::ItemAmmo;
using tlm::game::Vec3;

TEST(ItemAmmo, TouchBoxReachesThirtySixAcrossEighteenAboveFiftyTwoBelow) {
    struct Case {
        Vec3 player;
        bool touches;
    };
    // A NaN coordinate in any position must give no touch.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {{36, 0, 0}, true},   {{37, 0, 0}, false},  {{0, -36, 0}, true}, {{0, -37, 0}, false},
        {{0, 0, 18}, true},   {{0, 0, 19}, false},  {{0, 0, -52}, true}, {{0, 0, -53}, false},
        {{nan, 0, 0}, false}, {{0, 0, nan}, false},
    };
    for (const Case& c : cases) {
        // The trace prints the player position, so a failing case shows which edge it tested.
        SCOPED_TRACE(std::to_string(c.player[0]) + " " + std::to_string(c.player[1]) + " " + std::to_string(c.player[2]));
        EXPECT_EQ(tlm::game::playerTouchesItem(c.player, {0, 0, 0}), c.touches);
        // The same offsets shifted by (100, 200, 300) must give the same answer, so the box
        // depends only on the difference from the item origin.
        EXPECT_EQ(tlm::game::playerTouchesItem(tlm::game::add(c.player, {100, 200, 300}), {100, 200, 300}), c.touches);
    }
}

TEST(ItemAmmo, GrabNeedsRoomAndByTouchAnOwnedOffhandOrItemWeapon) {
    struct Case {
        bool offhandOrItem, owned, byTouch;
        int room;
        bool grabs;
    };
    // Without touch the offhand-or-owned rule does not apply; zero room refuses the grab even for
    // an owned offhand weapon.
    const Case cases[] = {{false, false, true, 5, false}, {true, false, true, 5, true}, {false, true, true, 5, true},
                          {false, false, false, 5, true}, {true, true, false, 0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(tlm::game::canGrabWeaponItem(c.offhandOrItem, c.owned, c.byTouch, c.room), c.grabs);
}

// Expected values from an independent model of the world generator (state * 214013 +
// 2531011, top 15 bits) started at state 1.
TEST(ItemAmmo, ResolvedAmmunitionFollowsTheDrawsOfTheWorldGenerator) {
    // One draw moves the state to 1 * 214013 + 2531011 = 2745024. Carried ammunition, equal bounds
    // and the -1 stock marker make no draw and leave the state at 1. Equal bounds give 7 rounds,
    // split into a clip of 5 and a stock of 2; in "capped", 40 is held to maxAmmo 30 and 5 of it
    // fills the clip, leaving 25.
    struct Case {
        const char* name;
        ItemAmmo carried;
        int min, max, clipSize, maxAmmo;
        ItemAmmo expected;
        uint32_t stateAfter;
    };
    const Case cases[] = {
        {"one draw", {0, 0}, 10, 20, 5, 100, {5, 5}, 2745024u},
        {"both bounds 0", {0, 0}, 0, 0, 10, 100, {0, 6}, 2745024u},
        {"equal bounds", {0, 0}, 7, 7, 5, 100, {2, 5}, 1u},
        {"carried stock", {12, 3}, 10, 20, 5, 100, {12, 3}, 1u},
        {"capped", {40, 0}, 0, 0, 5, 30, {25, 5}, 1u},
        {"empty stock marker", {-1, 10}, 0, 0, 5, 30, {-1, 5}, 1u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t state = 1;
        EXPECT_EQ(tlm::game::resolveItemAmmo(c.carried, c.min, c.max, c.clipSize, c.maxAmmo, state), c.expected);
        EXPECT_EQ(state, c.stateAfter);
    }
}

// Two draws move the state from 1 to 2745024 and then to 3357800067 modulo 2^32; bounds below zero
// give nothing and make no draw.
TEST(ItemAmmo, SoldierDropDrawsTotalThenClip) {
    struct Case {
        const char* name;
        int min, max, clipSize;
        ItemAmmo expected;
        uint32_t stateAfter;
    };
    const Case cases[] = {
        {"two draws", 10, 20, 8, {9, 1}, 3357800067u},
        {"both bounds 0", 0, 0, 10, {2, 4}, 3357800067u},
        {"below zero", -5, -2, 8, {0, 0}, 1u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t state = 1;
        EXPECT_EQ(tlm::game::actorDropAmmo(c.min, c.max, c.clipSize, state), c.expected);
        EXPECT_EQ(state, c.stateAfter);
    }
}

TEST(ItemAmmo, PartialPickupTakesFromTheStockFirst) {
    struct Case {
        ItemAmmo carried;
        int taken;
        ItemAmmo expected;
    };
    // Worked: {5, 10} taking 8 empties the stock of 5, then takes 3 from the clip, leaving 7; a -1
    // stock stays -1, and the clip never falls below 0.
    const Case cases[] = {{{5, 10}, 8, {0, 7}}, {{-1, 10}, 4, {-1, 6}}, {{20, 10}, 10, {10, 10}}, {{0, 3}, 9, {0, 0}}};
    for (const Case& c : cases) EXPECT_EQ(tlm::game::itemAmmoAfterPartial(c.carried, c.taken), c.expected);
}

TEST(ItemAmmo, HudActionAndSoundAlias) {
    // Only the observed return codes are pinned: setting the fourth flag turns the 2 of the first
    // call into 0, and a set first or third flag gives 0.
    EXPECT_EQ(tlm::game::pickupHudAction(false, true, false, false), 2);
    EXPECT_EQ(tlm::game::pickupHudAction(false, true, false, true), 0);
    EXPECT_EQ(tlm::game::pickupHudAction(false, false, false, false), 1);
    EXPECT_EQ(tlm::game::pickupHudAction(false, false, true, false), 0);
    EXPECT_EQ(tlm::game::pickupHudAction(true, false, false, false), 0);

    struct Case {
        std::string alias;
        bool ammoOnly;
        bool exists;
        std::string expected;
    };
    // A named alias is used when the lookup reports it exists, otherwise weap_pickup is used;
    // ammunition-only pickups use weap_ammo_pickup whatever the alias.
    const Case cases[] = {{"kar_pickup", false, true, "kar_pickup"}, {"kar_pickup", false, false, "weap_pickup"},
                          {"", true, true, "weap_ammo_pickup"}, {"missing", true, false, "weap_ammo_pickup"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alias);
        EXPECT_EQ(tlm::game::pickupSoundAlias(c.alias, c.ammoOnly, [&](const std::string&) { return c.exists; }),
                  c.expected);
    }
    // An empty lookup callback leaves the alias unchecked.
    EXPECT_EQ(tlm::game::pickupSoundAlias("any", false, {}), "any");
}

TEST(ItemAmmo, AmmunitionRulesAgreeWithAnIndependentModelOfTheWorldGenerator) {
    tlm::test::ChildOptions options;
    options.timeout = std::chrono::milliseconds(60000);
    const auto result = tlm::test::runChild(
        {"/usr/bin/python3", std::string(TLM_SOURCE_DIR) + "/tests/game/weapons/item_ammo.py", "400", "57"}, options);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::istringstream lines(result.out);
    std::set<std::string> named;
    int cases = 0;
    for (std::string line; std::getline(lines, line); ++cases) {
        SCOPED_TRACE(line);
        std::istringstream in(line);
        std::string kind, name, arrow;
        uint32_t state = 0;
        in >> kind >> name >> state;
        ItemAmmo got;
        if (kind == "resolve") {
            int32_t stock = 0, clip = 0, min = 0, max = 0, clipSize = 0, maxAmmo = 0;
            in >> stock >> clip >> min >> max >> clipSize >> maxAmmo;
            got = tlm::game::resolveItemAmmo({stock, clip}, min, max, clipSize, maxAmmo, state);
        } else {
            ASSERT_EQ(kind, "drop");
            int32_t min = 0, max = 0, clipSize = 0;
            in >> min >> max >> clipSize;
            got = tlm::game::actorDropAmmo(min, max, clipSize, state);
        }
        ItemAmmo expected;
        uint32_t expectedState = 0;
        in >> arrow >> expected.stock >> expected.clip >> expectedState;
        // A short or malformed line sets the stream's fail flag and stops the test.
        ASSERT_FALSE(in.fail());
        EXPECT_EQ(got, expected);
        EXPECT_EQ(state, expectedState);
        // Random cases are only counted, while named ones are collected so that the six required
        // names below can be checked.
        if (name.rfind("random", 0) != 0) named.insert(kind + " " + name);
    }
    // The model must produce exactly 410 lines.
    EXPECT_EQ(cases, 410);
    for (const char* name : {"resolve one_draw", "resolve both_bounds_0", "resolve equal_bounds", "drop two_draws",
                             "drop both_bounds_0", "drop equal_bounds"})
        EXPECT_TRUE(named.contains(name)) << name;
}

}  // namespace item_ammo_test
