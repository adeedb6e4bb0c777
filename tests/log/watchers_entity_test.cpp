/*
 * Tests EntityWatch and PlayerWatch, which compare each new snapshot with the one they kept and
 * return log lines for what changed. The first update after construction, or after the caller
 * clears primed, returns a single census or description line instead of differences. PlayerWatch
 * also counts footstep move events by stance and closes a footstep window in the first update at
 * least ten seconds after the window started, appending its line after the change lines.
 */
#include "log/watchers_entity.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using tlm::log::EntityWatch;
using tlm::log::PlayerSample;
using tlm::log::PlayerWatch;

using Lines = std::vector<std::string>;
using Entities = std::map<int32_t, std::string>;

// Only eType 1, 2, 3 and 6 have a kind name; every other value, including negative ones, gives
// nullopt.
TEST(EntityWatch, WatchedKinds) {
    const std::pair<int32_t, const char*> cases[] = {
        {1, "player"}, {2, "corpse"}, {3, "item"}, {6, "general"},
        {0, nullptr}, {4, nullptr}, {5, nullptr}, {7, nullptr}, {-1, nullptr},
    };
    for (const auto& [eType, expected] : cases) {
        auto kind = tlm::log::watchedEntityKind(eType);
        if (expected)
            EXPECT_EQ(kind, std::string(expected)) << eType;
        else
            EXPECT_FALSE(kind.has_value()) << eType;
    }
}

// The census counts entities per kind and lists the kinds in name order, for example "1 general 2
// item 1 player", or "none" for an empty map; it also sets primed and stores the map as previous.
TEST(EntityWatch, FirstCallIsACensus) {
    struct Case {
        Entities entities;
        const char* expected;
    };
    const Case cases[] = {
        {{}, "entities now: none"},
        {{{1, "player"}, {2, "player"}, {7, "corpse"}}, "entities now: 1 corpse 2 player"},
        {{{4, "item"}, {9, "general"}, {3, "player"}, {5, "item"}}, "entities now: 1 general 2 item 1 player"},
    };
    for (const Case& c : cases) {
        EntityWatch watch;
        EXPECT_EQ(watch.update(c.entities), Lines{c.expected});
        EXPECT_TRUE(watch.primed);
        EXPECT_EQ(watch.previous, c.entities);
    }
}

// Removals come first in ascending id, then additions in ascending id; an id whose kind changed is
// reported as a removal with "(now kind)" plus an addition, and previous always becomes the new
// map.
TEST(EntityWatch, ChangesAgainstThePreviousSnapshot) {
    struct Case {
        const char* name;
        Entities before;
        Entities after;
        Lines expected;
    };
    const Case cases[] = {
        {"unchanged", {{1, "player"}}, {{1, "player"}}, {}},
        {"kind changed",
         {{4, "corpse"}},
         {{4, "player"}},
         {"-ent 4 corpse (now player)", "+ent 4 player"}},
        {"removals before additions, each ascending",
         {{3, "item"}, {8, "player"}, {20, "general"}},
         {{1, "corpse"}, {8, "player"}, {15, "item"}},
         {"-ent 3 item", "-ent 20 general", "+ent 1 corpse", "+ent 15 item"}},
        {"everything gone", {{2, "player"}, {5, "item"}}, {}, {"-ent 2 player", "-ent 5 item"}},
        {"mixed",
         {{1, "player"}, {2, "player"}, {6, "item"}},
         {{1, "corpse"}, {2, "player"}, {7, "item"}},
         {"-ent 1 player (now corpse)", "-ent 6 item", "+ent 1 corpse", "+ent 7 item"}},
    };
    // A fresh watch for each case, so the first update is the census and the second one gives the
    // differences.
    for (const Case& c : cases) {
        EntityWatch watch;
        watch.update(c.before);
        EXPECT_EQ(watch.update(c.after), c.expected) << c.name;
        EXPECT_EQ(watch.previous, c.after) << c.name;
    }
}

// Clearing primed forces a census even though previous still holds data; later updates compare
// against the map that census stored.
TEST(EntityWatch, ClearingPrimedGivesAFreshCensus) {
    EntityWatch watch;
    watch.update({{1, "player"}});
    EXPECT_EQ(watch.update({{1, "player"}, {2, "item"}}), Lines{"+ent 2 item"});
    watch.primed = false;
    EXPECT_EQ(watch.update({{1, "player"}, {2, "item"}}), Lines{"entities now: 1 item 1 player"});
    EXPECT_EQ(watch.update({{2, "item"}}), Lines{"-ent 1 player"});
}

namespace {

// Helper for a living player; stance 0 and the default weapon give the plain "alive, stand, weapon
// rifle_mp" description.
PlayerSample alive(int32_t stance = 0, std::string weapon = "rifle_mp") {
    PlayerSample s;
    s.alive = true;
    s.stance = stance;
    s.weapon = std::move(weapon);
    return s;
}

// The captureless lambdas in the tables convert to this function pointer and change a copy of the
// sample.
PlayerSample with(PlayerSample s, void (*change)(PlayerSample&)) {
    change(s);
    return s;
}

}  // namespace

// Stance 0 is "stand", 1 "crouch" and 2 "prone", and any other value also reads "stand"; an empty
// weapon drops the weapon part; the turret is listed before the ladder, and a dead player is still
// described.
TEST(PlayerWatch, FirstSampleDescribesThePlayer) {
    struct Case {
        PlayerSample sample;
        const char* expected;
    };
    const Case cases[] = {
        {alive(), "alive, stand, weapon rifle_mp"},
        {alive(1, ""), "alive, crouch"},
        {alive(2), "alive, prone, weapon rifle_mp"},
        {alive(3), "alive, stand, weapon rifle_mp"},
        {alive(-1), "alive, stand, weapon rifle_mp"},
        {with(alive(), [](PlayerSample& s) { s.onTurret = s.onLadder = true; }),
         "alive, stand, weapon rifle_mp, on a turret, on a ladder"},
        {with(alive(), [](PlayerSample& s) { s.alive = false; s.onLadder = true; }),
         "not alive, stand, weapon rifle_mp, on a ladder"},
    };
    for (const Case& c : cases) {
        PlayerWatch watch;
        EXPECT_EQ(watch.update(c.sample, 0), Lines{c.expected});
        EXPECT_TRUE(watch.primed);
    }
}

// Change lines follow a fixed order: spawn, stance, ladder, mantle, turret, weapon, reload. Dying
// on a turret gives only "turret drop (died)" and "died", even though stance, weapon and ladder
// changed too; nothing is reported while the player stays dead; a spawn reports "spawned" and then
// the differences from the last sample. "reload start" appears only when reloading turns on and
// names the new weapon.
TEST(PlayerWatch, ChangesBetweenSamples) {
    struct Case {
        const char* name;
        PlayerSample before;
        PlayerSample after;
        Lines expected;
    };
    auto dead = [](PlayerSample& s) { s.alive = false; };
    const Case cases[] = {
        {"nothing", alive(), alive(), {}},
        {"stance", alive(0), alive(2), {"stance stand -> prone"}},
        {"odd stances are named standing", alive(3), alive(-1), {"stance stand -> stand"}},
        {"stance from odd value", alive(7), alive(1), {"stance stand -> crouch"}},
        {"ladder on", alive(), with(alive(), [](PlayerSample& s) { s.onLadder = true; }), {"ladder on"}},
        {"ladder off", with(alive(), [](PlayerSample& s) { s.onLadder = true; }), alive(), {"ladder off"}},
        {"mantle", alive(), with(alive(), [](PlayerSample& s) { s.mantling = true; }), {"mantle start"}},
        {"mantle end", with(alive(), [](PlayerSample& s) { s.mantling = true; }), alive(), {"mantle end"}},
        {"turret use", alive(), with(alive(), [](PlayerSample& s) { s.onTurret = true; }), {"turret use"}},
        {"turret left", with(alive(), [](PlayerSample& s) { s.onTurret = true; }), alive(), {"turret drop (left)"}},
        {"died on a turret",
         with(alive(1), [](PlayerSample& s) { s.onTurret = true; }),
         with(alive(2, "pistol"), [](PlayerSample& s) { s.alive = false; s.onLadder = true; }),
         {"turret drop (died)", "died"}},
        {"weapon from none", alive(0, ""), alive(0, "grenade"), {"weapon none -> grenade"}},
        {"weapon to none", alive(0, "grenade"), alive(0, ""), {"weapon grenade -> none"}},
        {"weapon name is compared bytewise", alive(0, "Rifle"), alive(0, "rifle"), {"weapon Rifle -> rifle"}},
        {"reload start", alive(), with(alive(), [](PlayerSample& s) { s.reloading = true; }),
         {"reload start rifle_mp"}},
        {"reload continues",
         with(alive(), [](PlayerSample& s) { s.reloading = true; }),
         with(alive(), [](PlayerSample& s) { s.reloading = true; }),
         {}},
        {"switch and reload the new weapon", alive(0, "a"),
         with(alive(0, "b"), [](PlayerSample& s) { s.reloading = true; }),
         {"weapon a -> b", "reload start b"}},
        {"spawn reports changes made at spawn",
         with(alive(2, "a"), dead),
         with(alive(0, "b"), [](PlayerSample& s) { s.onLadder = true; }),
         {"spawned", "stance prone -> stand", "ladder on", "weapon a -> b"}},
        {"still dead", with(alive(0, "a"), dead), with(alive(2, "b"), dead), {}},
        {"everything at once",
         alive(0, "a"),
         with(alive(1, "b"), [](PlayerSample& s) { s.onLadder = s.mantling = s.onTurret = s.reloading = true; }),
         {"stance stand -> crouch", "ladder on", "mantle start", "turret use", "weapon a -> b", "reload start b"}},
    };
    // The second update comes 10 ms after the first, far short of the ten-second footstep window,
    // so no footstep line is mixed in.
    for (const Case& c : cases) {
        PlayerWatch watch;
        watch.update(c.before, 0);
        EXPECT_EQ(watch.update(c.after, 10), c.expected) << c.name;
    }
}

// While dead, the watch still stores each sample's stance, weapon and reload state, so a respawn
// with those same values, reloading included, reports only the spawn.
TEST(PlayerWatch, ValuesFollowTheSamplesWhileDead) {
    PlayerWatch watch;
    PlayerSample s = alive(0, "rifle_mp");
    s.onTurret = true;
    watch.update(s, 0);

    PlayerSample dead;
    dead.stance = 2;
    dead.weapon = "pistol";
    EXPECT_EQ(watch.update(dead, 100), (Lines{"turret drop (died)", "died"}));
    dead.stance = 1;
    dead.weapon = "grenade";
    dead.reloading = true;
    EXPECT_EQ(watch.update(dead, 200), Lines{});

    // Respawn with what was taken while dead: only the spawn is news.
    PlayerSample back = alive(1, "grenade");
    back.reloading = true;
    EXPECT_EQ(watch.update(back, 300), Lines{"spawned"});
}

// Events 1 to 69 with stance 0 to 2 count as footsteps; the window closes once 10000 ms have
// passed, and its seconds are rounded half up: 10499 ms gives "10 s", 10500 gives "11 s". A closed
// window with no footsteps prints nothing, but it still restarts the window and clears the
// counters.
TEST(PlayerWatch, FootstepWindow) {
    struct Case {
        std::vector<std::pair<int32_t, int32_t>> moves;  // event, stance
        int64_t closeMs;
        Lines expected;
    };
    const Case cases[] = {
        {{{1, 0}, {69, 0}, {30, 1}, {5, 2}}, 10000, {"footsteps in 10 s: stand 2, crouch 1, prone 1"}},
        {{{3, 2}}, 10499, {"footsteps in 10 s: stand 0, crouch 0, prone 1"}},
        {{{3, 2}}, 10500, {"footsteps in 11 s: stand 0, crouch 0, prone 1"}},
        {{{3, 0}}, 9999, {}},
        {{}, 10000, {}},
        // Other events and unknown stances are not footsteps.
        {{{0, 0}, {70, 1}, {-3, 0}, {4, 3}, {4, -1}}, 12000, {}},
    };
    for (const Case& c : cases) {
        PlayerWatch watch;
        // windowStartMs is -1 until the first update, which opens the window at its time, here
        // 1000.
        EXPECT_EQ(watch.windowStartMs, -1);
        watch.update(alive(), 1000);
        for (auto [event, stance] : c.moves) watch.countMoveEvent(event, stance);
        EXPECT_EQ(watch.update(alive(), 1000 + c.closeMs), c.expected) << c.closeMs;
        bool closed = c.closeMs >= 10000;
        EXPECT_EQ(watch.windowStartMs, closed ? 1000 + c.closeMs : 1000);
        if (closed) {
            EXPECT_EQ(watch.footsteps, (std::array<int32_t, 3>{0, 0, 0}));
        }
    }
}

// One crouched footstep, then a stance change 20000 ms later: the footstep line comes after the
// change line, and the next update 10 s later prints nothing because its window is empty.
TEST(PlayerWatch, FootstepLineFollowsTheChangeLines) {
    PlayerWatch watch;
    EXPECT_EQ(watch.update(alive(), 0), Lines{"alive, stand, weapon rifle_mp"});
    watch.countMoveEvent(12, 1);
    EXPECT_EQ(watch.update(alive(1), 20000),
              (Lines{"stance stand -> crouch", "footsteps in 20 s: stand 0, crouch 1, prone 0"}));
    EXPECT_EQ(watch.update(alive(1), 30000), Lines{});
}
