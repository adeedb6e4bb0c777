/*
 * Tests crosshair targeting and compass markers. CrosshairTest builds a single-player level from a
 * floor and a thin inline brush model, places the player with a kar98k, and its helpers spawn
 * soldiers and brush entities on the player's line of sight. update() syncs entity clips before
 * updateCrosshairTarget runs, and the tests read the looked-at entity, name, subname and flags
 * from the world's weapon state. CompassMpTest uses the multiplayer fixture to check which shots
 * ping the compass and which team mates compassFriendlies lists, depending on the local client's
 * team and each slot's state.
 */
#include "game/combat/crosshair.hpp"

#include "game/mp/mp_fixture.hpp"
#include "game/world/world.hpp"
#include "game/world/level_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace crosshair_test {

using tlm::game::Entity;
using tlm::game::Vec3;
using tlm::game::World;
using tlm::script::Value;
using tlm::test::MapBuilder;

// watch() loops on the entity it runs on and prints that entity's classname each time the level's
// player triggers it; main is empty.
const char* const kLookScript =
    "main()\n{\n}\n"
    "watch()\n{\n    for (;;)\n    {\n        self waittill(\"trigger\", who);\n"
    "        if (who == level.player)\n            println(\"looked \" + self.classname);\n    }\n}\n";

// An open floor, inline model 1 a thin slab (x -1..1, y and z -40..40), and a player at the
// origin with its eye at 60 looking along +x and holding a kar98k whose enemy crosshair
// range is 1000.
class CrosshairTest : public tlm::test::LevelFixture {
protected:
    // Tests that loop over cases call this at the start of each case. The kar98k weapon file gives
    // the 1000 enemy range and the WEAPON_KAR98K display name that the soldier tests expect.
    World& level() {
        MapBuilder map;
        map.box({-4096, -4096, -16}, {4096, 4096, 0});
        map.beginModel();
        map.box({-1, -40, -40}, {1, 40, 40});
        map.endModel();
        folder.add("weapons/sp/kar98k",
                   "WEAPONFILE\\enemyCrosshairRange\\1000\\displayName\\WEAPON_KAR98K");
        folder.addLevelScript("m", kLookScript);
        load(map, {});
        // Set before spawnMapEntities, so it is already in place when the map's player is spawned.
        world->cvars["g_player_maxhealth"] = "100";
        world->spawnMapEntities();
        Entity* p = world->player;  // the map's player, at the origin
        p->object->set("origin", Vec3{0, 0, 0});
        p->object->set("health", 100);
        // Names the weapon file added above, which supplies the enemy crosshair range.
        p->object->set("$weapon", "kar98k");
        // The look-at script compares its activator with level.player, so the player object is
        // published there.
        world->vm.level->set("player", Value(p->object));
        // Zero angles aim the view along +x, the axis on which the helpers place everything.
        world->localInput.inputAngles = {0, 0, 0};
        return *world;
    }
    // Spawns an allied or axis actor on the x axis. The crosshair is expected to show its name as
    // the name and the weapon's display name, WEAPON_KAR98K, as the subname, not the KAR98K string
    // set here.
    Entity& soldier(float x, const char* team) {
        Entity* e = world->spawnEntity("actor");
        e->isActor = true;
        e->object->set("origin", Vec3{x, 0, 0});
        e->object->set("health", 100);
        e->object->set("team", team);
        e->object->set("name", "Sgt. Moody");
        e->object->set("weapon", "KAR98K");
        return *e;
    }
    // Centres inline model *1 at eye height, so the thin slab stands across the look ray at the
    // given x.
    Entity& slab(const char* classname, float x) {
        Entity* e = world->spawnEntity(classname);
        e->object->set("origin", Vec3{x, 0, 60});
        e->object->set("model", "*1");
        return *e;
    }
    // Clips are synced before the crosshair update, so the trace sees entities spawned or changed
    // since the last call.
    void update() {
        world->syncEntityClips();
        tlm::game::updateCrosshairTarget(*world);
    }
};

// Axis at x 800 is about 802.2 from the eye (origin 60 below it) and is inside the 1000 range, so
// it is named and flagged enemy. Axis at x 1000 is about 1001.8 away, so it is not named at all.
// Allies are named at 100 and at 200, but only the closer one carries the friendly flag.
TEST_F(CrosshairTest, SoldiersAreNamedAndFlaggedByTeamAndDistance) {
    struct Case {
        const char* team;
        float distance;
        bool named;
        uint32_t flags;
    };
    // The distance is measured to the soldier's origin, 60 below the eye.
    for (const Case c : {Case{"axis", 800.0f, true, tlm::game::kCrosshairEnemy},
                         Case{"axis", 1000.0f, false, 0u},
                         Case{"allies", 100.0f, true, tlm::game::kCrosshairFriendly},
                         Case{"allies", 200.0f, true, 0u}}) {
        SCOPED_TRACE(std::string(c.team) + " " + std::to_string(c.distance));
        level();
        Entity& s = soldier(c.distance, c.team);
        update();
        // -1 means no entity is looked at.
        EXPECT_EQ(world->weapons.lookAtEntity, c.named ? s.number : -1);
        EXPECT_EQ(world->weapons.crosshairName, c.named ? "Sgt. Moody" : "");
        EXPECT_EQ(world->weapons.crosshairSubName, c.named ? "WEAPON_KAR98K" : "");
        EXPECT_EQ(world->weapons.crosshairFlags, c.flags);
    }
}

// The player has no team set, yet an axis soldier at 300 is picked up as a target, so the player
// counts as allies.
TEST_F(CrosshairTest, PlayerWithoutTeamCountsAsAlliesAndDeadSoldiersAreNotNamed) {
    level();
    Entity& s = soldier(300.0f, "axis");
    update();
    EXPECT_EQ(world->weapons.lookAtEntity, s.number);
    // Dropping health to zero alone removes the soldier from the target on the next update.
    s.object->set("health", 0);
    update();
    EXPECT_EQ(world->weapons.lookAtEntity, -1);
}

// A trigger_lookat slab at x 50 stands in front of an allied soldier at 100. Looking at it
// notifies the trigger with the player as activator, and the trace passes through. The looked-at
// entity stays the trigger, while the name and friendly flag come from the soldier behind it.
TEST_F(CrosshairTest, LookAtTriggerIsNotifiedAndPassedThrough) {
    level();
    Entity& trigger = slab("trigger_lookat", 50.0f);
    // Runs watch() with the trigger as self, so the trigger's notify reaches its waittill.
    world->vm.start("maps/m.gsc", "watch", {}, Value(trigger.object));
    soldier(100.0f, "allies");
    update();
    // Runs the woken script so its println is already captured when takeLines reads it.
    world->vm.drainReady();
    EXPECT_EQ(takeLines(), std::vector<std::string>{"looked trigger_lookat"});
    EXPECT_EQ(world->weapons.lookAtEntity, trigger.number);
    EXPECT_EQ(world->weapons.crosshairName, "Sgt. Moody");
    EXPECT_EQ(world->weapons.crosshairFlags, tlm::game::kCrosshairFriendly);
}

// A script_brushmodel with $lookatname sits at x 500, exactly 500 from the eye since its origin is
// at eye height. With the distance cvar unset or non-numeric it is named, and with 600 it is
// named, but 400 is too short.
TEST_F(CrosshairTest, LookAtNameWithinTheFriendlyNameDistance) {
    struct Case {
        const char* setting;  // null: unset
        bool named;
    };
    for (const Case c : {Case{nullptr, true}, Case{"abc", true}, Case{"400", false}, Case{"600", true}}) {
        SCOPED_TRACE(c.setting ? c.setting : "unset");
        level();
        // Only rows with a setting write the cvar; the null row leaves it unset.
        if (c.setting) world->cvars["g_friendlyNameDist"] = c.setting;
        Entity& door = slab("script_brushmodel", 500.0f);
        door.object->set("$lookatname", "Door");
        door.object->set("$lookatsub", "locked");
        update();
        EXPECT_EQ(world->weapons.lookAtEntity, c.named ? door.number : -1);
        EXPECT_EQ(world->weapons.crosshairName, c.named ? "Door" : "");
        EXPECT_EQ(world->weapons.crosshairSubName, c.named ? "locked" : "");
        EXPECT_EQ(world->weapons.crosshairFlags, 0u);  // only script models are friendly
    }
}

// In single player a ping follows the actor's own team. Allies make a friendly ping, axis an enemy
// ping, and neutral none. until is levelTime plus the duration: 1000 + 500 = 1500.
TEST_F(CrosshairTest, SinglePlayerCompassPingsByTeam) {
    level();
    Entity& ally = soldier(100.0f, "allies");
    Entity& enemy = soldier(200.0f, "axis");
    Entity& neutral = soldier(300.0f, "neutral");
    world->levelTime = 1000;
    tlm::game::compassPing(*world, ally, {1, 2, 3}, 500);
    tlm::game::compassPing(*world, enemy, {4, 5, 6}, 500);
    tlm::game::compassPing(*world, neutral, {7, 8, 9}, 500);
    const auto& pings = world->weapons.compassPings.pings;
    EXPECT_EQ(pings.count(neutral.number), 0u);
    ASSERT_EQ(pings.count(ally.number), 1u);
    EXPECT_FALSE(pings.at(ally.number).enemy);
    EXPECT_EQ(pings.at(ally.number).until, 1500);
    EXPECT_EQ(pings.at(ally.number).position, (std::array<float, 2>{0, 0}));  // a friendly keeps its position
    EXPECT_TRUE(pings.at(enemy.number).enemy);
    // An enemy ping stores the x and y of the given point: {4, 5, 6} becomes {4, 5}.
    EXPECT_EQ(pings.at(enemy.number).position, (std::array<float, 2>{4, 5}));

    // A second ping for the same entity replaces the first, with until 2000 + 100 = 2100 and the
    // new position.
    world->levelTime = 2000;
    tlm::game::compassPing(*world, enemy, {10, 11, 12}, 100);
    EXPECT_EQ(pings.at(enemy.number).until, 2100);
    EXPECT_EQ(pings.at(enemy.number).position, (std::array<float, 2>{10, 11}));
}

// compassFriendlies returns nothing while ui.drawCompassFriendlies is off. Once it is on, it lists
// only the allied soldier with drawoncompass set: the hidden ally lacks the key and the axis
// soldier is not friendly. The marker takes its yaw from angles and its pingUntil from the ping,
// 50 + 300 = 350.
TEST_F(CrosshairTest, FriendlyMarkersOnlyOnceTurnedOn) {
    level();
    world->ui.drawCompassFriendlies = false;
    Entity& ally = soldier(100.0f, "allies");
    ally.object->set("drawoncompass", 1);
    ally.object->set("angles", Vec3{0, 90, 0});
    Entity& hidden = soldier(120.0f, "allies");
    (void)hidden;  // not drawn on the compass
    soldier(140.0f, "axis").object->set("drawoncompass", 1);
    EXPECT_TRUE(tlm::game::compassFriendlies(*world).empty());
    world->ui.drawCompassFriendlies = true;
    world->levelTime = 50;
    tlm::game::compassPing(*world, ally, {0, 0, 0}, 300);
    const std::vector<tlm::game::CompassMarker> markers = tlm::game::compassFriendlies(*world);
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].origin, (Vec3{100, 0, 0}));
    EXPECT_FLOAT_EQ(markers[0].yaw, 90.0f);
    EXPECT_EQ(markers[0].pingUntil, 350);
}


// A multiplayer world with four slots: the local player in slot 0 and remote players in the
// others, all begun and playing.
class CompassMpTest : public tlm::test::MpFixture {
protected:
    // The table test calls this again for each case to start a fresh multiplayer world before
    // reoccupying slots.
    void SetUp() override { startMp(5); }
    // Occupies the slot as playing on the team and makes its player alive at the origin.
    Entity& playerIn(size_t slot, const char* team, const Vec3& origin = {}) {
        Entity& p = occupy(slot, "playing", team);
        p.object->set("origin", origin);
        p.object->set("health", 100);
        return p;
    }
};

// The ping follows the local client's team. A shooter on the same team makes a friendly ping, one
// on the other team an enemy ping, and a spectator shooter makes none. With no local team, or no
// local client at all, every shot is an enemy ping. Enemy pings keep the point's x and y, while
// friendly ones stay {0, 0}.
TEST_F(CompassMpTest, PlayersPingByTheLocalTeam) {
    struct Case {
        const char* name;
        const char* localTeam;  // nullptr: no local client
        const char* shooterTeam;
        bool pings;
        bool enemy;
    };
    const Case cases[] = {
        {"team mate", "allies", "allies", true, false},
        {"other team", "allies", "axis", true, true},
        {"spectator shooter", "allies", "spectator", false, false},
        {"no local team: a team mate's shot is an enemy ping", "none", "allies", true, true},
        {"no local team: a teamless shot", "none", "none", true, true},
        {"no local client", nullptr, "axis", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.localTeam) playerIn(0, c.localTeam);
        else world->mpState->localClient = -1;
        Entity& shooter = playerIn(2, c.shooterTeam, {7, 8, 9});
        world->levelTime = 1000;
        tlm::game::compassPing(*world, shooter, {1, 2, 3}, 200);
        const auto& pings = world->weapons.compassPings.pings;
        ASSERT_EQ(pings.count(shooter.number), c.pings ? 1u : 0u);
        if (!c.pings) continue;
        const auto& ping = pings.at(shooter.number);
        // until is 1000 + 200.
        EXPECT_EQ(ping.until, 1200);
        EXPECT_EQ(ping.enemy, c.enemy);
        EXPECT_EQ(ping.position, (c.enemy ? std::array<float, 2>{1, 2} : std::array<float, 2>{0, 0}));
    }
}

// Neither the local player's own shot nor a player entity held by no client slot makes a ping,
// even with an axis session team on the stray.
TEST_F(CompassMpTest, OwnShotsAndPlayersWithoutASlotMakeNoPing) {
    Entity& local = playerIn(0, "allies");
    tlm::game::compassPing(*world, local, {1, 2, 3}, 200);
    Entity& stray = *world->spawnEntity("player");
    stray.isPlayer = true;
    stray.object->set("sessionteam", "axis");
    tlm::game::compassPing(*world, stray, {1, 2, 3}, 200);
    EXPECT_TRUE(world->weapons.compassPings.pings.empty());
    // A soldier in a multiplayer world pings by its own team as in single player.
    Entity& soldier = *world->spawnEntity("actor");
    soldier.isActor = true;
    soldier.object->set("team", "axis");
    tlm::game::compassPing(*world, soldier, {4, 5, 6}, 200);
    ASSERT_EQ(world->weapons.compassPings.pings.count(soldier.number), 1u);
    EXPECT_TRUE(world->weapons.compassPings.pings.at(soldier.number).enemy);
}

// Only playing, live team mates of the local player are listed, and the local player itself is
// not. The axis player in slot 2 is left out, and so is the dead ally in slot 3. Slot 4 appears
// only once its client state goes from 1 to 2.
TEST_F(CompassMpTest, FriendliesArePlayingTeamMatesOtherThanTheLocalPlayer) {
    playerIn(0, "allies", {1, 1, 1});
    Entity& mate = playerIn(1, "allies", {10, 20, 30});
    mate.object->set("angles", Vec3{0, 45, 0});
    playerIn(2, "axis", {40, 0, 0});
    playerIn(3, "allies", {50, 0, 0}).object->set("sessionstate", "dead");
    Entity& fresh = playerIn(4, "allies", {60, 0, 0});  // connected, not begun
    client(4).state = 1;
    world->levelTime = 500;
    // Only the mate is pinged, so its marker has pingUntil 500 + 100 = 600, while the unpinged
    // marker in slot 4 has 0.
    tlm::game::compassPing(*world, mate, {0, 0, 0}, 100);
    std::vector<tlm::game::CompassMarker> markers = tlm::game::compassFriendlies(*world);
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].origin, (Vec3{10, 20, 30}));
    EXPECT_FLOAT_EQ(markers[0].yaw, 45.0f);
    EXPECT_EQ(markers[0].pingUntil, 600);
    client(4).state = 2;
    markers = tlm::game::compassFriendlies(*world);
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[1].origin, (Vec3{60, 0, 0}));
    EXPECT_EQ(markers[1].yaw, 0.0f);
    EXPECT_EQ(markers[1].pingUntil, 0);
    (void)fresh;

    // A local player without a team, or spectating, sees no friendlies.
    for (const char* team : {"none", "spectator"}) {
        SCOPED_TRACE(team);
        // Changes the team on the local client's player object, which is what compassFriendlies
        // reads as the local team.
        client(0).player->object->set("sessionteam", team);
        EXPECT_TRUE(tlm::game::compassFriendlies(*world).empty());
    }
}

}  // namespace crosshair_test
