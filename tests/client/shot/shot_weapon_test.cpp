// The one-shot view's player actions: the script and step switches, the shot grid, and the
// weapon staging over a weapon answered from tables (raise and fire, script steps, events,
// the final eye).

#include "../player_fixture.hpp"
#include "client/shot/shot_weapon.hpp"
#include "game/weapons/view_motion.hpp"
#include "render/view_weapon.hpp"
#include "support/client/shot_weapon_staging.hpp"
#include "support/weapon_rig.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

namespace shot_weapon_test {

using namespace tlm::client;
using tlm::test::WeaponRig;

// The search restarts one character past each hit, so overlapping occurrences are each counted.
size_t count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

TEST(ShotScript, PiecesWithoutAColonAreSkipped) {
    // "nocolon" and the empty piece after the trailing comma are dropped. A negative time is kept
    // as parsed.
    const std::vector<ShotScriptEntry> script = parseShotScript("0:fire+,nocolon,0.5:fire-,-1:ads+,2:weapon=a:b,");
    ASSERT_EQ(script.size(), 4u);
    EXPECT_FLOAT_EQ(script[0].time, 0.0f);
    EXPECT_EQ(script[0].action, "fire+");
    EXPECT_FLOAT_EQ(script[1].time, 0.5f);
    EXPECT_FLOAT_EQ(script[2].time, -1.0f);
    EXPECT_EQ(script[3].action, "weapon=a:b");  // cut at the first colon only
    EXPECT_TRUE(parseShotScript("").empty());
}

TEST(ShotScript, ATimeThatIsNoNumberEndsTheRunNamingThePiece) {
    try {
        parseShotScript("0:fire+,x:fire+");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // The error names the switch and quotes the whole offending piece.
        EXPECT_STREQ(e.what(), "TLM_SHOT_SCRIPT: not a number: x:fire+");
    }
    // An empty time, or one holding a newline before the colon, is rejected rather than read as 0.
    EXPECT_THROW(parseShotScript(":fire+"), std::runtime_error);
    EXPECT_THROW(parseShotScript("x\n:fire+"), std::runtime_error);
    // A huge time reads as infinity and never comes due.
    EXPECT_TRUE(std::isinf(parseShotScript("1e999:fire+")[0].time));
}

TEST(ShotScript, StepCounts) {
    const struct {
        bool empty;
        const char* seconds;
        int32_t steps;
    } cases[] = {
        {true, nullptr, 100},  {true, "1", 100},     {false, nullptr, 150}, {false, "1", 50},
        {false, "0.5", 25},    {false, "abc", 0},    {false, "nan", 0},     {false, "1e30", INT32_MAX},
        {false, "-1e30", INT32_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shotScriptSteps(c.empty, c.seconds), c.steps) << c.empty << " " << (c.seconds ? c.seconds : "-");
    EXPECT_EQ(parseShotWeaponSwitches(nullptr, "0:weapon=pistol", "1").steps, 50);
    // A frag switch that is present but empty still turns the frag on.
    EXPECT_TRUE(parseShotWeaponSwitches("", nullptr, nullptr).frag);
}

TEST(ShotScript, Actions) {
    ShotWeaponInput in;
    for (const char* a : {"fire+", "reload+", "ads+", "frag+", "smoke+", "melee+", "binoc+", "use+"})
        applyShotAction(a, in);
    EXPECT_TRUE(in.fire && in.reload && in.ads && in.frag && in.smoke && in.melee && in.binoculars && in.use);
    applyShotAction("fire-", in);
    // "jump+" and the bare "+" are ignored, which is why reload stays set after them.
    applyShotAction("jump+", in);
    applyShotAction("+", in);
    applyShotAction("weapon=pistol", in);
    applyShotAction("turn=-45.5", in);
    EXPECT_FALSE(in.fire);
    EXPECT_TRUE(in.reload);
    EXPECT_EQ(in.weapon, "pistol");
    EXPECT_FLOAT_EQ(in.turnRate, -45.5f);
    EXPECT_TRUE(hasTurnAction(parseShotScript("0:fire+,1:turn=10")));
    // Only an action that itself begins with "turn=" counts; "weapon=turn=" is a weapon action.
    EXPECT_FALSE(hasTurnAction(parseShotScript("0:fire+,1:weapon=turn=")));
}

TEST(ShootGrid, RowsOfFiveAroundTheView) {
    const struct {
        int32_t shot;
        float pitch, yaw;
    } cases[] = {{0, 8.0f, 28.0f}, {1, 8.0f, 29.0f}, {2, 8.0f, 30.0f}, {4, 8.0f, 32.0f},
                 {5, 9.0f, 28.0f}, {24, 12.0f, 32.0f}, {25, 13.0f, 28.0f}};
    for (const auto& c : cases) {
        const ShotAngles a = shootGridAngles(10.0f, 30.0f, c.shot);
        EXPECT_FLOAT_EQ(a.pitch, c.pitch) << c.shot;
        EXPECT_FLOAT_EQ(a.yaw, c.yaw) << c.shot;
    }
    const tlm::game::Vec3 ahead = shotDirection({0.0f, 0.0f});
    EXPECT_FLOAT_EQ(ahead[0], 1.0f);
    // Pitch -90 points straight up along +z, and yaw 90 points along +y.
    const tlm::game::Vec3 up = shotDirection({-90.0f, 0.0f});
    EXPECT_NEAR(up[2], 1.0f, 1e-6f);
    const tlm::game::Vec3 left = shotDirection({0.0f, 90.0f});
    EXPECT_NEAR(left[1], 1.0f, 1e-6f);
}

using Staging = tlm::test::ShotWeaponStaging;

// A semi-automatic gun that is up at once, and a frag grenade.
void arm(WeaponRig& rig, const tlm::test::WeaponKeys& more = {}) {
    // One clip of 5 with 10 rounds to start. The gun raises instantly and fires
    // semi-automatically, with quarter-second sight transitions.
    tlm::test::WeaponKeys gun = {{"clipSize", "5"}, {"startAmmo", "10"}, {"raiseTime", "0"}, {"fireTime", "0.1"}, {"semiAuto", "1"},
                                 {"aimDownSight", "1"}, {"adsTransInTime", "0.25"}, {"adsTransOutTime", "0.25"}};
    gun.insert(gun.end(), more.begin(), more.end());
    rig.add("gun", gun);
    rig.add("pistol", {{"clipSize", "8"}, {"raiseTime", "0.1"}, {"dropTime", "0.1"}});
    rig.add("frag", {{"weaponType", "grenade"}, {"offhandClass", "Frag Grenade"}, {"holdFireTime", "0.25"},
                     {"fireTime", "0.25"}, {"fuseTime", "3"}});
    // Maps the offhand class to the weapon name, so a frag action can find the "frag" weapon.
    rig.offhands["Frag Grenade"] = "frag";
    rig.equip("gun");
}

TEST(ShotWeapon, FireSecondsZeroFiresNothing) {
    const struct {
        float seconds;
        tlm::test::WeaponKeys keys;
        bool flash, eject;
    } cases[] = {{0.0f, {}, false, false}, {0.5f, {}, true, true}, {0.5f, {{"boltAction", "1"}}, true, false}};
    for (const auto& c : cases) {
        WeaponRig weapon;
        arm(weapon, c.keys);
        Staging s(weapon);
        const int32_t shots = raiseShotWeapon(*s, c.seconds, false);
        EXPECT_EQ(shots > 0, c.flash) << c.seconds;
        EXPECT_EQ(s.flash.pendingFlash, c.flash) << c.seconds;
        EXPECT_EQ(s.flash.pendingEject, c.eject) << c.seconds;
        EXPECT_EQ(weapon.weapon.clip, c.flash ? 4 : 5);
    }
}

TEST(ShotWeapon, WithoutATurnOnlyLateShotsFlash) {
    // 20 steps: a shot at 0.1 s is early, one at 0.32 s falls in the last five.
    const struct {
        const char* script;
        bool flash;
    } cases[] = {{"0.1:fire+", false}, {"0.32:fire+", true}, {"-0.5:fire+", false}};
    for (const auto& c : cases) {
        WeaponRig weapon;
        arm(weapon);
        Staging s(weapon);
        ShotWeaponSwitches switches = parseShotWeaponSwitches(nullptr, c.script, "0.4");
        // 0.4 s at 50 steps per second gives 20.
        ASSERT_EQ(switches.steps, 20);
        EXPECT_EQ(runShotScript(*s, switches), 20);
        EXPECT_EQ(s.flash.pendingFlash, c.flash) << c.script;
        // Without a turn action there is never a turn-flash line.
        EXPECT_EQ(count(s.out.str(), " turn flash "), 0u) << s.out.str();
        const int32_t fired = 5 - weapon.weapon.clip;
        EXPECT_EQ(fired, c.script[0] == '-' ? 0 : 1) << c.script;  // a negative time never applies
    }
}

TEST(ShotWeapon, AnEmptyScriptRunsAHundredStepsReportingEveryThirteen) {
    WeaponRig weapon;
    arm(weapon);
    Staging s(weapon);
    raiseShotWeapon(*s, 0.0f, false);
    ShotWeaponSwitches switches;
    // An empty script means 100 steps. frag is cleared so no grenade is involved.
    switches.steps = shotScriptSteps(true, nullptr);
    switches.frag = false;
    EXPECT_EQ(runShotScript(*s, switches), 100);
    // t = 0, 0.26, ... 0.91: eight report lines
    EXPECT_EQ(count(s.out.str(), " weapon gun state "), 8u) << s.out.str();
    EXPECT_NE(s.out.str().find("shot-script t=0 weapon gun state 0 "), std::string::npos) << s.out.str();
    // The clip is still 5 because the raise with zero seconds fired nothing.
    EXPECT_NE(s.out.str().find(" clip 5 stock "), std::string::npos) << s.out.str();
}

TEST(ShotWeapon, OnlyWeaponSwitchesForOneSecondRunFiftySteps) {
    WeaponRig weapon;
    arm(weapon);
    Staging s(weapon);
    EXPECT_EQ(runShotScript(*s, parseShotWeaponSwitches(nullptr, "0:weapon=pistol", "1")), 50);
    EXPECT_EQ(weapon.weapon.weaponName, "pistol");
    // With 50 steps the regular reports fall at steps 0, 13, 26 and 39. Every other "shot-script
    // t=" line is an event line, hence event count plus 4.
    EXPECT_EQ(count(s.out.str(), "shot-script t="), count(s.out.str(), " event ") + 4) << s.out.str();
}

TEST(ShotWeapon, FragHeldToTheEndPrintsTheWeaponLine) {
    WeaponRig weapon;
    arm(weapon);
    Staging s(weapon);
    // A frag switch of "1" with no script keeps the grenade held for the whole run.
    ShotWeaponSwitches switches = parseShotWeaponSwitches("1", nullptr, nullptr);
    runShotScript(*s, switches);
    EXPECT_NE(s.out.str().find("shot weapon state 14 anim "), std::string::npos) << s.out.str();
}

TEST(ShotWeapon, AReloadLeavesTheSightsAndClearsTheToggle) {
    WeaponRig weapon;
    arm(weapon);
    Staging s(weapon);
    runShotScript(*s, parseShotWeaponSwitches(nullptr, "0:fire+,0.1:fire-,0.2:reload+,0.3:reload-", "1"));
    const std::string text = s.out.str();
    // The reload shows up as event 5 on the gun, and the sight toggle is left cleared.
    EXPECT_NE(text.find(" event 5 gun\n"), std::string::npos) << text;
    EXPECT_FALSE(s.adsToggle);
}

TEST(ShotWeapon, ProneLowersTheEyeBy49AndLeanMovesItSideways) {
    WeaponRig weapon;
    arm(weapon, {{"adsZoomFov", "30"}});
    Staging standing(weapon), prone(weapon), leaning(weapon);
    // The three stagings share one weapon rig. They differ only in stance height, lean, and the
    // flag passed to finishShotView.
    prone.rig.stanceHeight = 11.0f;
    leaning.rig.lean = 1.0f;
    for (Staging* s : {&standing, &prone, &leaning}) s->view.origin = {10.0f, 20.0f, 100.0f};
    finishShotView(*standing, false);
    finishShotView(*prone, true);
    finishShotView(*leaning, false);
    // All start at z=100, so the prone eye ends exactly 49 lower than the standing one, while x
    // and y are untouched when standing.
    EXPECT_FLOAT_EQ(standing.view.origin[2] - prone.view.origin[2], 49.0f);
    EXPECT_FLOAT_EQ(standing.view.origin[0], 10.0f);
    EXPECT_FLOAT_EQ(standing.view.origin[1], 20.0f);
    EXPECT_NE(leaning.view.origin[1], 20.0f);  // leaning at yaw 0 moves along y
    EXPECT_FLOAT_EQ(standing.view.fov, 80.0f);
    EXPECT_FLOAT_EQ(prone.view.fov, 55.0f);  // on a turret
}

class ShotWeaponWorld : public tlm::test::PlayerBox {
protected:
    ShotWeaponWorld() {
        // The world's folder gets a frag weapon file, so a thrown grenade can spawn as an entity.
        folder.add("weapons/sp/frag", tlm::test::weaponFile({{"weaponType", "grenade"}, {"offhandClass", "Frag Grenade"},
                                                               {"fuseTime", "3"}}));
    }
};

TEST_F(ShotWeaponWorld, AFragThrowEventThrowsAGrenade) {
    makeWorld();
    WeaponRig weapon;
    arm(weapon);
    // The staging is given the world, so frag events act on real entities rather than only the
    // rig.
    Staging s(weapon, &world());
    s.view.origin = {0.0f, 0.0f, 60.0f};
    const size_t before = world().entities.size();
    // The frag is pressed at 0 and released at 0.6 s. The release throws it as event 2 and leaves
    // fuseLeft at 0.
    runShotScript(*s, parseShotWeaponSwitches(nullptr, "0:frag+,0.6:frag-", "1"));
    EXPECT_NE(s.out.str().find(" event 2 frag\n"), std::string::npos) << s.out.str();
    EXPECT_GT(world().entities.size(), before);
    EXPECT_FLOAT_EQ(weapon.weapon.fuseLeft, 0.0f);
}

TEST_F(ShotWeaponWorld, ATurningScriptDrawsEveryStepAtItsOwnClock) {
    makeWorld();
    WeaponRig weapon;
    arm(weapon);
    Staging s(weapon, &world());
    // turnView records the clock of each step it is asked to draw.
    s.rig.levelTime = 1000;
    std::vector<int64_t> clocks;
    s.rig.turnView = [&clocks](int64_t clock, const tlm::render::Camera&) -> std::optional<tlm::game::Vec3> {
        clocks.push_back(clock);
        return tlm::game::Vec3{1.0f, 2.0f, 3.0f};
    };
    runShotScript(*s, parseShotWeaponSwitches(nullptr, "0:turn=50,0.09:fire+", "0.2"));
    // 0.2 s gives 10 steps, and each step is drawn once.
    ASSERT_EQ(clocks.size(), 10u);
    // Clocks step back 20 ms per step from the level time: the first is 1000-9*20=820 and the last
    // is 1000.
    EXPECT_EQ(clocks.front(), 1000 - 9 * 20);
    EXPECT_EQ(clocks.back(), 1000);
    // 10 steps of 0.02 s at 50 degrees per second gives 10 degrees of yaw.
    EXPECT_FLOAT_EQ(s.view.yaw, 10 * 0.02f * 50.0f);
    EXPECT_TRUE(s.flash.pendingFlash);  // a turning script flashes early shots too
    // The tag 1,2,3 in the line is the vector turnView returned.
    EXPECT_NE(s.out.str().find(" turn flash yaw 6 tag 1,2,3\n"), std::string::npos) << s.out.str();
}

}  // namespace shot_weapon_test
