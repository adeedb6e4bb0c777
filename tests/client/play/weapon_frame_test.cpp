// The local weapon step: cycling, the ADS toggle across alternates, shots, notices, the
// paused HUD stamps and the choice of the mixer's channel volumes.

#include "../player_fixture.hpp"
#include "client/play/weapon_frame.hpp"
#include "game/weapons/inventory_ops.hpp"
#include "render/view_weapon.hpp"

#include <memory>
#include <string>

namespace weapon_frame_test {

using namespace tlm::client;

// Every channel gets the same value, so a single number tells which source chooseChannelVolumes
// picked.
VolumeSource source(bool active, float value) {
    VolumeSource s;
    s.active = active;
    s.volumes.fill(value);
    return s;
}

// An active shock wins, then breath, then level, and with none active every channel is at full
// volume. Each source has its own value, so shock off with breath on gives 0.2 whether or not
// level is active.
TEST(ChannelVolumes, ShockOverBreathOverLevel) {
    const struct {
        bool shock, breath, level;
        float want;
    } cases[] = {
        {true, true, true, 0.1f}, {false, true, true, 0.2f}, {false, false, true, 0.3f},
        {false, false, false, 1.0f}, {true, false, false, 0.1f}, {false, true, false, 0.2f},
    };
    for (const auto& c : cases) {
        const ChannelVolumes v =
            chooseChannelVolumes(source(c.shock, 0.1f), source(c.breath, 0.2f), source(c.level, 0.3f));
        for (float x : v) EXPECT_FLOAT_EQ(x, c.want) << c.shock << c.breath << c.level;
    }
}

// shockVolumes blends from full volume toward the record: a weight of 0 gives 1 on every channel,
// and a weight of 1 gives the record's own channel volumes.
TEST(ChannelVolumes, ShockRecordBlendsFromFull) {
    tlm::game::ShockRecord record;
    const ChannelVolumes none = shockVolumes(record, 0.0f);
    const ChannelVolumes full = shockVolumes(record, 1.0f);
    for (size_t c = 0; c < none.size(); ++c) {
        EXPECT_FLOAT_EQ(none[c], 1.0f);
        EXPECT_FLOAT_EQ(full[c], record.channelVolumes[c]);
    }
}

class WeaponFrame : public tlm::test::PlayerBox {
protected:
    // With the rifle desired and the pistol also held, one cycle step moves to the pistol and the
    // next step moves back to the rifle.
    void giveRifleAndPistol() {
        tlm::game::Inventory& inventory = world().inventory(*world().player);
        tlm::game::giveWeapon(world(), inventory, "rifle");
        tlm::game::giveWeapon(world(), inventory, "pistol");
        app.weaponFrame.desiredWeapon = "rifle";
    }
};

// While cl_paused is 1 the cycle key is used up without effect. Its count drops to zero, so
// unpausing doesn't replay the switch.
TEST_F(WeaponFrame, ACycleWhilePausedIsDropped) {
    makeWorld();
    giveRifleAndPistol();
    setSetting(app.profile, "cl_paused", "1");
    app.input.keys.weaponCycle = 1;
    frame(0.05f);
    EXPECT_EQ(app.weaponFrame.desiredWeapon, "rifle");
    EXPECT_EQ(app.input.keys.weaponCycle, 0);
    setSetting(app.profile, "cl_paused", "0");
    frame(0.05f);
    EXPECT_EQ(app.weaponFrame.desiredWeapon, "rifle");
}

// With a 500 ms delay, a cycle 400 ms of level time after the first is ignored. Once 500 ms have
// been added, the next cycle goes through and returns to the rifle.
TEST_F(WeaponFrame, TwoCyclesWithinTheDelaySwitchOnce) {
    makeWorld();
    giveRifleAndPistol();
    world().cvars["cg_weaponCycleDelay"] = "500";
    app.input.keys.weaponCycle = 1;
    frame(0.05f);
    EXPECT_EQ(app.weaponFrame.desiredWeapon, "pistol");
    world().levelTime += 400;
    app.input.keys.weaponCycle = 1;
    frame(0.05f);
    EXPECT_EQ(app.weaponFrame.desiredWeapon, "pistol");
    world().levelTime += 100;
    app.input.keys.weaponCycle = 1;
    frame(0.05f);
    EXPECT_EQ(app.weaponFrame.desiredWeapon, "rifle");
}

TEST_F(WeaponFrame, CycleDelaysOutOfRangeAreHeldToTheirEnds) {
    const struct {
        const char* delay;
        const char* weapon;
    } cases[] = {{"1e30", "rifle"}, {"-1e30", "pistol"}, {"nan", "pistol"}};
    // The weapon frame is reset on each pass so that no earlier cycle carries over. A delay of
    // 1e30 is held at the top of its range and blocks even the first cycle. Both -1e30 and nan act
    // as the bottom end and let the switch to the pistol through.
    for (const auto& c : cases) {
        makeWorld();
        app.weaponFrame = {};
        giveRifleAndPistol();
        world().cvars["cg_weaponCycleDelay"] = c.delay;
        app.input.keys.weaponCycle = 1;
        frame(0.05f);
        EXPECT_EQ(app.weaponFrame.desiredWeapon, c.weapon) << c.delay;
    }
}

TEST_F(WeaponFrame, OnlyTheAlternateKeepsTheAdsToggle) {
    const struct {
        const char* next;
        bool kept;
    } cases[] = {{"rifle_gl", true}, {"pistol", false}};
    for (const auto& c : cases) {
        makeWorld();
        app.weaponFrame = {};
        giveRifleAndPistol();
        // The rifle gets up to 20 frames of 0.1 s to come into hand before the toggle is set. A
        // move to its alternate rifle_gl keeps adsToggle on, while a move to another weapon clears
        // it.
        for (int k = 0; k < 20 && app.weaponFrame.weapon.weaponName != "rifle"; ++k) frame(0.1f);
        ASSERT_EQ(app.weaponFrame.weapon.weaponName, "rifle");
        app.input.keys.adsToggle = true;
        app.weaponFrame.desiredWeapon = c.next;
        frame(0.05f);
        EXPECT_EQ(app.input.keys.adsToggle, c.kept) << c.next;
    }
}

TEST_F(WeaponFrame, TwoShotsSpreadAndKickTwiceAndPrintOneLine) {
    makeWorld();
    giveRifleAndPistol();
    for (int k = 0; k < 20 && app.weaponFrame.weapon.weaponName != "rifle"; ++k) frame(0.1f);
    ASSERT_EQ(app.weaponFrame.weapon.weaponName, "rifle");
    // The frame mirrors the weapon in hand into the player's script field $weapon.
    const tlm::script::Value* held = world().player->object->find("$weapon");
    ASSERT_TRUE(held && held->is<std::string>());
    EXPECT_EQ(held->asString(), "rifle");
    app.player.state.aimSpread = 0.0f;
    // The expected recoil is a copy of the frame's recoil fired twice with the same weapon keys,
    // so its seed and kick velocity must match two real shots.
    tlm::game::RecoilKick expected = app.weaponFrame.recoil;
    const tlm::game::WeaponKeyLookup keys = [this](std::string_view key) { return app.weaponFrame.weapon.number(key); };
    expected.fire(keys, 0.0f, false);
    expected.fire(keys, 0.0f, false);
    testing::internal::CaptureStdout();
    fireShots(app, 2, 0.0f);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FLOAT_EQ(app.player.state.aimSpread, 102.0f);  // 0.2 x 255 a shot
    EXPECT_EQ(app.weaponFrame.recoil.seed, expected.seed);
    EXPECT_EQ(app.weaponFrame.recoil.viewKickVel, expected.viewKickVel);
    EXPECT_TRUE(app.weaponFrame.fired);
    EXPECT_TRUE(app.weaponFrame.eject);
    // The first and last positions of "  hits " are equal only if it appears once or not at all.
    // The check after it requires the output to begin with "rifle ".
    EXPECT_EQ(out.find("  hits "), out.rfind("  hits ")) << out;
    EXPECT_EQ(out.rfind("rifle ", 0), 0u) << out;
}

TEST_F(WeaponFrame, AScriptsWeaponFieldIsWantedAndItsOwnWriteIsNot) {
    makeWorld();
    giveRifleAndPistol();
    // The player's field is taken in hand at once, without a raise.
    world().player->object->set("$weapon", "rifle");
    frame(0.05f);
    EXPECT_EQ(app.weaponFrame.weapon.weaponName, "rifle");
    EXPECT_EQ(app.weaponFrame.desiredWeapon, "rifle");
    // A cycle is not undone by the field the frame itself writes.
    app.input.keys.weaponCycle = 1;
    frame(0.05f);
    EXPECT_EQ(app.weaponFrame.desiredWeapon, "pistol");
    // The field is written by the frame once the pistol is in hand. The frame that follows must
    // not treat that write as a request to switch.
    for (int k = 0; k < 20 && app.weaponFrame.weapon.weaponName != "pistol"; ++k) frame(0.1f);
    ASSERT_EQ(app.weaponFrame.weapon.weaponName, "pistol");
    EXPECT_EQ(world().player->object->get("$weapon").toString(), "pistol");
    frame(0.05f);
    EXPECT_EQ(app.weaponFrame.desiredWeapon, "pistol");
    // A script's change is.
    world().player->object->set("$weapon", "rifle");
    frame(0.05f);
    EXPECT_EQ(app.weaponFrame.desiredWeapon, "rifle");
}

TEST_F(WeaponFrame, EjectedShellsRaiseTheViewWeaponsRequest) {
    makeWorld();
    giveRifleAndPistol();
    for (int k = 0; k < 20 && app.weaponFrame.weapon.weaponName != "rifle"; ++k) frame(0.1f);
    ASSERT_TRUE(app.weaponFrame.viewFlash);
    EXPECT_FALSE(app.weaponFrame.viewFlash->pendingEject);
    // An eject-brass event sets the view flash's pendingEject but leaves pendingFlash alone.
    app.weaponFrame.weapon.events.push_back({tlm::game::PlayerWeapon::kEjectBrass, "rifle"});
    frame(0.05f);
    EXPECT_TRUE(app.weaponFrame.viewFlash->pendingEject);
    EXPECT_FALSE(app.weaponFrame.viewFlash->pendingFlash);
    // The request waits for the view weapon to take it.
    frame(0.05f);
    EXPECT_TRUE(app.weaponFrame.viewFlash->pendingEject);
}

TEST_F(WeaponFrame, WhenTheShockEndsTheNextVolumesTakeOverInTheSameFrame) {
    makeWorld();
    // The shock is at 0.25, the level volumes at 0.5 and the held breath at 0.75. At 4999 ms the
    // shock has 1 ms of its 2500 ms fade left, so the mix is 1 + (0.25 - 1) × 1/2500 = 1 -
    // 0.75/2500. At 5000 ms the breath's 0.75 takes over in the same frame. At 5001 ms the breath
    // is released and the level's 0.5 applies. With the level volumes then turned off, every
    // channel goes back to 1.
    auto shock = std::make_shared<tlm::game::ShockRecord>();
    shock->channelVolumes.fill(0.25f);
    world().weapons.shockNames.push_back("test");
    world().weapons.shockRecords.push_back(shock);
    world().weapons.shellShock = {1, 0, 500};  // its sound fades out from 2500 ms to 5000 ms
    app.weaponFrame.levelVolumes.active = true;
    app.weaponFrame.levelVolumes.fadeMs = 1;
    app.weaponFrame.levelVolumes.record.channelVolumes.fill(0.5f);
    tlm::game::ShockRecord breath;
    breath.channelVolumes.fill(0.75f);
    app.window.holdBreath = breath;
    app.loop.timing.alpha = 1.0f;
    const struct {
        int64_t levelTime;
        float holdBlend;
        float want;
    } steps[] = {{1000, 1.0f, 0.25f},
                 {4999, 1.0f, 1.0f - 0.75f / 2500.0f},  // the last millisecond of the fade-out
                 {5000, 1.0f, 0.75f},
                 {5001, 0.0f, 0.5f}};
    for (const auto& step : steps) {
        world().levelTime = step.levelTime;
        app.weaponFrame.breath.holdBlend = step.holdBlend;
        frame(0.05f);
        for (float v : app.weaponFrame.channelVolumes) EXPECT_FLOAT_EQ(v, step.want) << step.levelTime;
    }
    app.weaponFrame.levelVolumes.active = false;
    app.weaponFrame.breath.holdBlend = 0.0f;
    frame(0.05f);
    for (float v : app.weaponFrame.channelVolumes) EXPECT_FLOAT_EQ(v, 1.0f);
}

TEST_F(WeaponFrame, DrawPausedZeroKeepsTheStamps) {
    // While paused, only a cg_drawpaused of "0" leaves the stance and weapon HUD stamps at zero.
    // "1" and the empty setting both stamp them with the level time of 5000.
    for (const char* drawPaused : {"0", "1", ""}) {
        makeWorld();
        app.hud.timers = {};
        world().levelTime = 5000;
        app.loop.timing.alpha = 1.0f;
        setSetting(app.profile, "cl_paused", "1");
        setSetting(app.profile, "cg_drawpaused", drawPaused);
        frame(0.05f);
        const bool refreshed = std::string(drawPaused) != "0";
        EXPECT_EQ(app.hud.timers.stanceShownAt, refreshed ? 5000 : 0) << drawPaused;
        EXPECT_EQ(app.hud.timers.weaponAt, refreshed ? 5000 : 0) << drawPaused;
    }
}

// The notice code comes from the grenade's name: "Frag Grenade" gives 2. The match is
// case-sensitive, so "frag grenade" gets the same 3 as "Smoke Grenade". A repeated code keeps the
// notice's start at 1000, while the ammo HUD stamp still moves to each event's time.
TEST_F(WeaponFrame, NoGrenadeNoticeCodesAndARepeatKeepsItsTime) {
    makeWorld();
    const struct {
        const char* name;
        int64_t levelTime;
        int32_t code;
        int64_t start;
    } steps[] = {{"Frag Grenade", 1000, 2, 1000}, {"Frag Grenade", 2000, 2, 1000}, {"Smoke Grenade", 3000, 3, 3000}};
    app.loop.timing.alpha = 1.0f;
    for (const auto& s : steps) {
        world().levelTime = s.levelTime;
        app.weaponFrame.weapon.events.push_back({tlm::game::PlayerWeapon::kNoGrenade, s.name, false, 0});
        frame(0.05f);
        EXPECT_EQ(app.player.notice.code, s.code) << s.name;
        EXPECT_EQ(app.player.notice.start, s.start) << s.name;
        EXPECT_EQ(app.hud.timers.ammoShownAt, s.levelTime);
    }
    EXPECT_EQ(noGrenadeNotice("Frag Grenade"), 2);
    EXPECT_EQ(noGrenadeNotice("frag grenade"), 3);
}

}  // namespace weapon_frame_test
