/*
 * Checks how the player's use target is found, ranked and acted on. The fixture loads a small
 * level with a floor, a solid block and one small inline model, and puts the player at the origin
 * looking along +x. It then places entities around the player. Most tests call scanUsables through
 * scan(), which gives the ranked candidate list. Others go through findPlayerUseEntity or whole
 * frames, which leave the chosen entity and its hint in world->weapons. The scanUsables results
 * come back with the lowest score first.
 */
#include "game/weapons/use_targets.hpp"

#include "game/combat/crosshair.hpp"
#include "game/move/buttons.hpp"
#include "game/world/world.hpp"
#include "game/world/level_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace use_targets_test {

using tlm::game::Entity;
using tlm::game::PickupPromptInput;
using tlm::game::UseCandidate;
using tlm::game::Vec3;
using tlm::game::World;
using tlm::script::Value;
using tlm::test::MapBuilder;

// This level script has an empty main and a watch thread that loops on the "trigger" notify. The
// thread prints one line only when the user is level.player. The press test reads those lines to
// see whether a use reached the entity.
const char* const kWatchScript =
    "main()\n{\n}\n"
    "watch()\n{\n    for (;;)\n    {\n        self waittill(\"trigger\", who);\n"
    "        if (who == level.player)\n            println(\"used \" + self.classname);\n    }\n}\n";

// A floor at height 0, inline model 1 an 8-unit cube round its origin, a solid block that
// holds the point (40, 40, 30), and a player at the origin looking along +x.
class UseTargetsTest : public tlm::test::LevelFixture {
protected:
    // Each case in a looping test calls this again before it spawns its own entities. The mp flag
    // reaches load and is the only difference between the single-player and multiplayer cases of
    // the team-lock test.
    World& level(bool mp = false) {
        MapBuilder map;
        map.box({-512, -512, -16}, {512, 512, 0});
        map.box({30, 30, 20}, {50, 50, 40});
        map.beginModel();
        map.box({-4, -4, -4}, {4, 4, 4});
        map.endModel();
        // Weapon files are backslash-separated key/value pairs. The kar98k is a primary bullet
        // weapon the player can pick up. The grenade's offhand class is what findPlayerUseEntity
        // passes over in the hint test.
        folder.add("weapons/sp/kar98k", "WEAPONFILE\\weaponSlot\\primary\\weaponType\\bullet");
        folder.add("weapons/sp/fraggrenade", "WEAPONFILE\\weaponType\\grenade\\offhandClass\\Frag Grenade");
        folder.add("weapons/mp/kar98k_mp", "WEAPONFILE\\weaponSlot\\primary\\weaponType\\bullet");
        folder.addLevelScript("m", kWatchScript);
        load(map, {}, mp);
        // The cvar is set after load and before the map entities spawn.
        world->cvars["g_player_maxhealth"] = "100";
        world->spawnMapEntities();
        Entity* p = world->player;  // the map's player, at the origin
        // The origin and health are pinned after spawning so that every distance in the tests is
        // measured from (0, 0, 0).
        p->object->set("origin", Vec3{0, 0, 0});
        p->object->set("health", 100);
        // The script's watch thread compares the user with level.player, so without this line no
        // "used" line would ever print.
        world->vm.level->set("player", Value(p->object));
        return *world;
    }
    // Passing model = true gives the entity the "*1" cube, which reaches 4 units each way from its
    // origin. The trigger cases need that volume for the overlap and line-of-sight checks.
    Entity& spawn(const std::string& classname, const Vec3& origin, bool model = false) {
        Entity* e = world->spawnEntity(classname);
        e->object->set("origin", origin);
        if (model) e->object->set("model", "*1");
        return *e;
    }
    // Starts the script's watch thread with the entity as self, so a use by the player prints
    // "used <classname>".
    void watch(Entity& e) { world->vm.start("maps/m.gsc", "watch", {}, Value(e.object)); }
    // The yaw is written both to the input angles and to the view vector, so scanUsables sees a
    // consistent view. Element 0 of anglesAxis is taken as the forward direction.
    std::vector<UseCandidate> scan(float yaw = 0.0f) {
        world->localInput.inputAngles = {0, yaw, 0};
        const Vec3 view = tlm::game::anglesAxis({0, yaw, 0})[0];
        return tlm::game::scanUsables(*world, tlm::game::playerEye(*world), view);
    }
};

// With the origin at 0, a view height of 40 must put the eye exactly 40 units up. Leaning must
// shift the eye along y, which is sideways to a view along +x.
TEST_F(UseTargetsTest, EyeIsOriginPlusViewHeightAndLean) {
    level();
    world->localInput.viewHeight = 40.0f;
    Vec3 eye = tlm::game::playerEye(*world);
    EXPECT_FLOAT_EQ(eye[2], 40.0f);
    EXPECT_FLOAT_EQ(eye[0], 0.0f);
    world->localInput.lean = 1.0f;
    eye = tlm::game::playerEye(*world);
    EXPECT_NE(eye[1], 0.0f);  // leaning moves the eye sideways
}

// Each expected score differs from its neighbour by 144. The item ahead scores 20 and the same
// item behind scores 20 + 144 = 164. The trigger 60 units ahead scores 60 - 144 = -84. So the
// trigger ranks first even though it is the farthest, and lower scores come first.
TEST_F(UseTargetsTest, UseTriggerAheadBeatsNearerItemAndBehindTakesFullPenalty) {
    level();
    Entity& trigger = spawn("trigger_use", {60, 0, 60}, true);
    Entity& ahead = spawn("weapon_kar98k", {20, 0, 60});
    Entity& behind = spawn("weapon_kar98k", {-20, 0, 60});
    const std::vector<UseCandidate> found = scan();
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].entity, &trigger);
    EXPECT_NEAR(found[0].score, -84.0f, 1e-3f);
    EXPECT_EQ(found[1].entity, &ahead);
    EXPECT_NEAR(found[1].score, 20.0f, 1e-3f);
    EXPECT_EQ(found[2].entity, &behind);
    EXPECT_NEAR(found[2].score, 164.0f, 1e-3f);
}

// The limit is inclusive: an item at x = 72 is still found and one at 72.5 is not.
TEST_F(UseTargetsTest, ReachIs72UnitsFromTheEye) {
    struct Case {
        float x;
        bool found;
    };
    // The case is copied by value, and SCOPED_TRACE labels any failure with its x.
    for (const Case c : {Case{72.0f, true}, Case{72.5f, false}}) {
        SCOPED_TRACE(c.x);
        level();
        spawn("weapon_kar98k", {c.x, 0, 60});
        EXPECT_EQ(scan().size(), c.found ? 1u : 0u);
    }
}

// A use trigger and an item inside the solid block are both dropped. A touch trigger in the block
// is dropped too, because the player box does not reach it. The touch trigger overlapping the
// player is kept, with the flat score of -144.
TEST_F(UseTargetsTest, BlockedCandidatesDropButTouchTriggersNeedNoSight) {
    struct Case {
        const char* classname;
        Vec3 origin;
        bool found;
        float score;
    };
    // (40, 40, 30) lies inside the solid block; (12, 0, 30) overlaps the player box and is clear.
    for (const Case c : {Case{"trigger_use", {40, 40, 30}, false, 0.0f},
                         Case{"weapon_kar98k", {40, 40, 30}, false, 0.0f},
                         Case{"trigger_use_touch", {40, 40, 30}, false, 0.0f},
                         Case{"trigger_use_touch", {12, 0, 30}, true, -144.0f}}) {
        SCOPED_TRACE(std::string(c.classname) + " " + std::to_string(c.origin[0]));
        level();
        // rfind(..., 0) == 0 is a starts-with test, so only classnames beginning "trigger" get the
        // cube model.
        spawn(c.classname, c.origin, std::string(c.classname).rfind("trigger", 0) == 0);
        const std::vector<UseCandidate> found = scan();
        ASSERT_EQ(found.size(), c.found ? 1u : 0u);
        if (c.found) EXPECT_FLOAT_EQ(found[0].score, c.score);
    }
}

// The trigger cube round y = 38 spans 34 to 42, and the player box reaching y = 35 overlaps it by
// one unit. So the touch trigger counts even though it sits inside the solid block. It scores the
// same -144 as in the open.
TEST_F(UseTargetsTest, TouchTriggerInsideTheBlockCountsWhileThePlayerBoxOverlapsIt) {
    level();
    world->player->object->set("origin", Vec3{40, 20, 0});  // box reaches y 35, into the trigger
    spawn("trigger_use_touch", {40, 38, 30}, true);
    const std::vector<UseCandidate> found = scan();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FLOAT_EQ(found[0].score, -144.0f);
}

// A $triggerTeam of 2 leaves out a multiplayer player on "axis" but keeps one on "allies". In
// single player the trigger is found whatever the team.
TEST_F(UseTargetsTest, TeamLockedTriggerIsSkippedOnlyInMultiplayer) {
    struct Case {
        bool mp;
        const char* team;
        size_t found;
    };
    for (const Case c : {Case{true, "axis", 0u}, Case{true, "allies", 1u}, Case{false, "axis", 1u}}) {
        SCOPED_TRACE(std::string(c.mp ? "mp " : "sp ") + c.team);
        level(c.mp);
        world->player->object->set("sessionteam", c.team);
        Entity& trigger = spawn("trigger_use", {30, 0, 60}, true);
        trigger.object->set("$triggerTeam", 2);
        EXPECT_EQ(scan().size(), c.found);
    }
}

// The grenade at x 10 is nearer than the rifle, but as an offhand weapon it is passed over, so the
// rifle becomes the target. The same test then checks four things. Owning the weapon removes it as
// a target. A trigger's hint kind and text come from $cursorhint and from the $hintstring index
// into hintStrings. Bad values fall back. Weapon state 20 clears the target.
TEST_F(UseTargetsTest, FindTakesTriggersHintsAndSkipsOwnedWeaponsAndGrenades) {
    level();
    Entity& grenade = spawn("weapon_fraggrenade", {10, 0, 60});
    Entity& kar = spawn("weapon_kar98k", {20, 0, 60});
    (void)grenade;
    // findPlayerUseEntity takes its view from the input angles, so they are set before each
    // search.
    world->localInput.inputAngles = {0, 0, 0};
    tlm::game::findPlayerUseEntity(*world);
    EXPECT_EQ(world->weapons.useEntity, kar.number);
    EXPECT_EQ(world->weapons.useHint.weapon, "kar98k");
    EXPECT_EQ(world->weapons.useHint.text, "PLATFORM_PICKUPNEWWEAPON");

    // Once kar98k is in the player's owned set, the item is no longer a target and nothing else is
    // in reach.
    world->weapons.inventories[world->player->number].owned.insert("kar98k");
    tlm::game::findPlayerUseEntity(*world);
    EXPECT_EQ(world->weapons.useEntity, -1);

    Entity& trigger = spawn("trigger_use", {60, 0, 60}, true);
    // Hint kind 3 and text index 5 are read back unchanged; the text resolves through the table
    // entry set just below.
    trigger.object->set("$cursorhint", 3);
    trigger.object->set("$hintstring", 5);
    world->weapons.hintStrings.texts[5] = "PRESS_TO_OPEN";
    tlm::game::findPlayerUseEntity(*world);
    EXPECT_EQ(world->weapons.useEntity, trigger.number);
    EXPECT_EQ(world->weapons.useHint.kind, 3);
    EXPECT_EQ(world->weapons.useHint.text, "PRESS_TO_OPEN");

    // An index past the table gives empty text. A string in $cursorhint gives kind 2.
    trigger.object->set("$hintstring", 32);  // outside the table
    trigger.object->set("$cursorhint", "x");
    tlm::game::findPlayerUseEntity(*world);
    EXPECT_EQ(world->weapons.useHint.kind, 2);
    EXPECT_EQ(world->weapons.useHint.text, "");

    world->localInput.weaponState = 20;  // binoculars up
    tlm::game::findPlayerUseEntity(*world);
    EXPECT_EQ(world->weapons.useEntity, -1);
}

// An axis soldier between the player and the rifle makes the search end with no target and hint
// kind 0, even though the rifle is in reach. Allied or neutral soldiers become the target
// themselves, with hint kind 4.
TEST_F(UseTargetsTest, EnemySoldierEndsTheSearchWithoutTarget) {
    struct Case {
        const char* team;
        bool target;
    };
    for (const Case c : {Case{"axis", false}, Case{"allies", true}, Case{"neutral", true}}) {
        SCOPED_TRACE(c.team);
        level();
        // The soldier only counts as a candidate once it is flagged as an actor, has health, and
        // is set useable.
        Entity& soldier = spawn("actor", {20, 0, 24});
        soldier.isActor = true;
        soldier.object->set("health", 100);
        soldier.object->set("useable", 1);
        soldier.object->set("team", c.team);
        // The rifle at x 40 lies beyond the soldier, so the axis case shows the search stopping
        // rather than skipping on.
        spawn("weapon_kar98k", {40, 0, 60});
        world->localInput.inputAngles = {0, 0, 0};
        tlm::game::findPlayerUseEntity(*world);
        EXPECT_EQ(world->weapons.useEntity, c.target ? soldier.number : -1);
        EXPECT_EQ(world->weapons.useHint.kind, c.target ? 4 : 0);
    }
}

// The first frame only finds the target. The pickup happens on the next frame, when the use-reload
// button is held. The item is then both added to the inventory and freed.
TEST_F(UseTargetsTest, PressOnAWeaponItemPicksItUp) {
    level();
    Entity& kar = spawn("weapon_kar98k", {20, 0, 60});
    world->localInput.inputAngles = {0, 0, 0};
    // 1000 ms is well past the 500 ms before which no target search runs, as the timing test
    // shows.
    world->levelTime = 1000;
    world->frame(true);
    ASSERT_EQ(world->weapons.useEntity, kar.number);
    world->localInput.heldButtons = tlm::game::kButtonUseReload;
    world->frame(true);
    EXPECT_TRUE(world->weapons.inventories[world->player->number].owned.count("kar98k"));
    EXPECT_TRUE(kar.object->freed);
}

// pickupPrompt is a pure function, so each case builds its input directly, with no level.
TEST(PickupPrompt, DecidesByItemSlotsAndCurrentWeapon) {
    struct Case {
        PickupPromptInput in;
        const char* prompt;
    };
    // slotWeapons is indexed by slot number. Entry 0 is left empty, entry 1 holds the primary and
    // entry 2 the second primary.
    const auto input = [](std::string weapon, int slot, std::string primary, std::string primaryb, std::string current,
                          int currentSlot) {
        PickupPromptInput in;
        in.weapon = std::move(weapon);
        in.slot = slot;
        in.slotWeapons = {"", std::move(primary), std::move(primaryb)};
        in.currentWeapon = std::move(current);
        in.currentSlot = currentSlot;
        return in;
    };
    // Items and offhand weapons always get the new-weapon prompt, whatever the slots hold.
    PickupPromptInput item = input("binoculars", 0, "kar98k", "mp40", "kar98k", 1);
    item.isItem = true;
    PickupPromptInput offhand = input("fraggrenade", 0, "kar98k", "mp40", "kar98k", 1);
    offhand.isOffhand = true;
    // The rows fit these rules. A weapon going to a free slot is "new". A weapon that is already
    // the one held, or already in its target slot, gets no prompt. Otherwise the prompt is a swap,
    // and a slot-0 weapon is treated the same way.
    const std::vector<Case> cases = {
        {item, "PLATFORM_PICKUPNEWWEAPON"},
        {offhand, "PLATFORM_PICKUPNEWWEAPON"},
        {input("kar98k", 1, "kar98k", "", "kar98k", 1), "PLATFORM_PICKUPNEWWEAPON"},  // a free slot
        {input("kar98k", 1, "kar98k", "mp40", "kar98k", 1), ""},                       // the same weapon held
        {input("m1garand", 1, "kar98k", "mp40", "kar98k", 1), "PLATFORM_SWAPWEAPONS"},
        {input("m1garand", 2, "kar98k", "mp40", "kar98k", 1), "PLATFORM_SWAPWEAPONS"},
        {input("mp40", 2, "kar98k", "mp40", "kar98k", 1), ""},  // replaces the slot's own weapon
        {input("colt", 0, "kar98k", "mp40", "kar98k", 1), "PLATFORM_SWAPWEAPONS"},  // slotless item
        {input("colt", 0, "kar98k", "mp40", "colt", 0), ""},  // slotless and the same weapon held
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.weapon + " slot " + std::to_string(c.in.slot));
        EXPECT_EQ(tlm::game::pickupPrompt(c.in), c.prompt);
    }
}

// Each frame advances the level time 50 ms from 400. The search first runs at 550. A press acts on
// the target stored by an earlier frame, and only on the frame the button goes down.
TEST_F(UseTargetsTest, PressUsesThePreviousFramesTargetAndNothingBefore500Ms) {
    level();
    Entity& trigger = spawn("trigger_use", {30, 0, 60}, true);
    watch(trigger);
    world->localInput.inputAngles = {0, 0, 0};
    world->levelTime = 400;
    world->frame(true);  // 450: too early to look for targets
    EXPECT_EQ(world->weapons.useEntity, -1);
    world->frame(true);  // 500
    EXPECT_EQ(world->weapons.useEntity, -1);
    world->frame(true);  // 550: the target is found
    EXPECT_EQ(world->weapons.useEntity, trigger.number);
    // Clears any earlier output so the next check sees only the line from the press.
    takeLines();

    world->localInput.heldButtons = tlm::game::kButtonActivate;
    world->frame(true);
    EXPECT_EQ(takeLines(), std::vector<std::string>{"used trigger_use"});
    // Holding the button does not repeat the use.
    world->frame(true);  // held, not pressed again
    EXPECT_TRUE(takeLines().empty());
    // The button is released for one frame so the next hold counts as a new press.
    world->localInput.heldButtons = 0;
    world->frame(true);
    world->localInput.heldButtons = tlm::game::kButtonUseReload;
    // With weapon state 18 the use-reload press gives no use, so no line is printed.
    world->localInput.weaponState = 18;  // binoculars: no use
    world->frame(true);
    EXPECT_TRUE(takeLines().empty());
}

}  // namespace use_targets_test
