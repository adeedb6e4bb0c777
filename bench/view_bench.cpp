// One client frame of the first-person view: every view motion, recoil, impulse, shake and
// shell shock function once, with a player weapon's key lookup.
#include "game/weapons/shell_shock.hpp"
#include "game/weapons/view_motion.hpp"
#include "game/weapons/view_recoil.hpp"
#include "support/weapon_rig.hpp"

#include <benchmark/benchmark.h>

#include <string_view>

namespace {

using namespace tlm::game;

// These keys give the equipped rifle values for aim-down-sight, idle sway, bob, zoom and kick that
// the frame's functions look up.
tlm::test::WeaponKeys scopedRifle() {
    return {{"aimDownSight", "1"}, {"standMoveF", "-2"}, {"standMoveR", "1"}, {"standRotP", "2"},
            {"posMoveRate", "6"}, {"posRotRate", "6"}, {"duckedOfsF", "1"}, {"hipIdleAmount", "30"},
            {"hipIdleSpeed", "1"}, {"adsIdleAmount", "60"}, {"adsIdleSpeed", "0.8"}, {"swayMaxAngle", "30"},
            {"swayLerpSpeed", "6"}, {"swayPitchScale", "0.1"}, {"swayYawScale", "0.1"}, {"swayHorizScale", "0.2"},
            {"swayVertScale", "0.2"}, {"swayShellShockScale", "5"}, {"adsBobFactor", "0.4"},
            {"adsViewBobMult", "0.3"}, {"adsZoomFov", "20"}, {"adsZoomInFrac", "0.7"}, {"adsZoomOutFrac", "0.2"},
            {"adsAimPitch", "0.5"}, {"adsOverlayReticle", "crosshair"}, {"hipViewKickPitchMin", "5"},
            {"hipViewKickPitchMax", "10"}, {"adsViewKickPitchMin", "4"}, {"adsViewKickPitchMax", "8"},
            {"hipViewKickCenterSpeed", "1000"}, {"adsViewKickCenterSpeed", "1500"}, {"hipGunKickAccel", "800"},
            {"hipGunKickSpeedMax", "2000"}, {"hipGunKickSpeedDecay", "16"}, {"hipGunKickStaticDecay", "20"},
            {"adsGunKickPitchMin", "1"}, {"adsGunKickPitchMax", "3"}, {"gunMaxPitch", "6"}, {"gunMaxYaw", "6"}};
}

// Holds the per-client state that carries from frame to frame; each frame updates it in place.
struct ClientView {
    ViewWeaponMotion motion;
    BreathSounds breath;
    AimBlend aimBlend;
    RecoilKick recoil;
    ViewImpulses impulses;
    ViewShake shake;
    ShockEndSound endSound;
    // This seed is passed to turretViewJitter every frame.
    uint32_t jitter = 12345;
    // The hip gun bob from the previous frame, which scopedViewBob reads one frame late.
    GunBob lastHipBob;
};

void BM_ViewFrame(benchmark::State& state) {
    tlm::test::WeaponRig rig;
    rig.add("rifle", scopedRifle());
    rig.equip("rifle");
    const PlayerWeapon& weapon = rig.weapon;
    // Each key lookup asks the equipped weapon for a number, so every keys call inside the loop is
    // a live lookup.
    const WeaponKeyLookup keys = [&weapon](std::string_view key) { return weapon.number(key); };
    // Every sound request gets handle 300.
    const SoundPlayer sounds = [](std::string_view) { return int32_t{300}; };
    const ShockRecord shock = parseShockFile("viewKickRadius 0.2\nsoundLoopEndDelay -2\n");
    const BreathSoundParams breathParams;
    ClientView view;
    // A single shake is added before the loop, so view.shake.update has something to process each
    // frame.
    view.shake.add({100, 0, 0}, 0.5f, 100000000, 2000.0f, 0, {0, 0, 0});
    int64_t now = 1000;
    int32_t cycle = 0;
    for (auto _ : state) {
        const int32_t dt = 16;
        now += dt;
        // The cycle steps by 3, so cycle % 100 visits many values; for example, cycle 33 gives an
        // ads fraction of 33 / 99, about 0.33, and 99 gives 1.
        cycle += 3;
        const float ads = static_cast<float>(cycle % 100) / 99.0f;
        const float yaw = static_cast<float>(cycle % 360);
        const ViewBob vb = viewBob(cycle, 150.0f, 60, ads, keys("adsViewBobMult"));
        view.motion.update(keys, dt, 150.0f, 190.0f, 60.0f, ads, 0.2f);
        // The breath input flips when bit 64 of the cycle changes, about every 21 frames at 3 per
        // frame.
        const bool heartbeat = view.breath.update((cycle & 64) != 0, dt, breathParams, sounds);
        // Elapsed time repeats over an 8000 ms shock, so the shock functions see every stage of
        // it; the time left is 8000 minus elapsed.
        const int64_t elapsed = (now % 8000);
        const float ratio = shellShockRatio(8000 - elapsed, shock.viewKickFadeTime);
        view.motion.sway(keys, dt, 5.0f, yaw, ads, 0, true, ratio);
        const GunBob gb = gunBob(cycle, 150.0f, 60, ads, keys("adsBobFactor"), true);
        // The old value is saved before it is overwritten, so scopedViewBob below gets the
        // previous frame's hip bob.
        const GunBob previousHip = view.lastHipBob;
        view.lastHipBob = gunBob(cycle, 150.0f, 60, ads, keys("adsBobFactor"), false);
        view.recoil.update(keys, dt, true, ads);
        // With this rifle's adsZoomFov of 20, the zoom is 20; only a value of 0 or less falls back
        // to 80.
        const float zoom = keys("adsZoomFov") > 0.0f ? keys("adsZoomFov") : 80.0f;
        const float fov = playerViewFov(adsFov(80.0f, zoom, keys("adsZoomInFrac"), keys("adsZoomOutFrac"), ads, true), false);
        // Since the cycle is a multiple of 3, cycle % 9 is 0 on every third frame, and that is
        // when the rifle fires.
        if (cycle % 9 == 0) view.recoil.fire(keys, ads, false);
        const ViewAngles2 ss = view.motion.scopeSway(keys, dt, ads, 0, 1.0f, true);
        const GunBob svb = scopedViewBob(previousHip, ads, true);
        const float alpha = scopeOverlayDrawAlpha(scopeOverlayAlpha(true, ads, keys("adsZoomInFrac")), false);
        view.aimBlend.update(ads > 0.5f, 0.016f);
        const ViewAngles2 gdk = view.impulses.gunDamageKick(now, ads, true);
        GunAimPose pose;
        pose.enabled = keys("aimDownSight") != 0.0f;
        pose.ads = ads;
        pose.overlayShown = alpha > 0.0f;
        // The view pitch is 5 plus the recoil's view kick, and the yaw is the frame's yaw plus the
        // kick.
        pose.viewAngles = {5.0f + view.recoil.viewKick[0], yaw + view.recoil.viewKick[1], 0.0f};
        pose.gunOffset = view.motion.posOut;
        pose.bobAngles = {view.lastHipBob.pitch, view.lastHipBob.yaw, view.lastHipBob.roll};
        pose.swayShift = view.motion.swayOffset;
        // The gun pitch adds motion, recoil, bob, the ADS aim pitch scaled by ads, and the damage
        // kick; the yaw adds the same terms without the aim pitch.
        pose.gunAngles = {view.motion.rotOut[0] + view.recoil.gunKick[0] + gb.pitch + ads * keys("adsAimPitch") + gdk.pitch,
                          view.motion.rotOut[1] + view.recoil.gunKick[1] + gb.yaw + gdk.yaw};
        pose.dip = 0.25f * view.impulses.landOffset(now);
        const GunAimResult aim = computeGunAim(pose);
        // Cycle % 50 is 0 only when the cycle is a multiple of 150, so damage is taken once every
        // 50 frames.
        if (cycle % 50 == 0) view.impulses.damage(255, 255, 30, {1, 0, 0}, {0, 1, 0}, now, 0.6f);
        const DamageKick dk = view.impulses.damageKick(now, ads, true);
        const float flash = view.impulses.damageFlashAlpha(now);
        const float step = view.impulses.stepOffset(now);
        const ViewAngles2 jitter = turretViewJitter(1.0f, 1.0f, view.jitter);
        const ShakeAngles shakeAngles = view.shake.update(now, {0, 0, 0});
        const ShockKick kick = shockViewKick(shock, elapsed, 8000);
        const ShockMouse mouse = shockMouse(shock, elapsed, 8000);
        float volume = 0.0f;
        const float fraction = shockSoundFraction(shock, elapsed, 8000);
        // The channel volumes at the current sound fraction are summed into one value for
        // DoNotOptimize.
        for (int c = 0; c < kShockChannels; ++c) volume += shockChannelVolume(shock, c, fraction);
        const float loop = shockLoopBlend(shock, elapsed, 8000);
        const int endSound = view.endSound.update(shock.sound, now, now - elapsed, shockEndSoundMs(shock, 8000));
        // Every result is passed to DoNotOptimize so the compiler keeps each call in the frame.
        benchmark::DoNotOptimize(vb);
        benchmark::DoNotOptimize(heartbeat);
        benchmark::DoNotOptimize(fov);
        benchmark::DoNotOptimize(ss);
        benchmark::DoNotOptimize(svb);
        benchmark::DoNotOptimize(aim);
        benchmark::DoNotOptimize(dk);
        benchmark::DoNotOptimize(flash + step + volume + loop + shockBlendMs(shock, 8000 - elapsed));
        benchmark::DoNotOptimize(jitter);
        benchmark::DoNotOptimize(shakeAngles);
        benchmark::DoNotOptimize(kick);
        benchmark::DoNotOptimize(mouse);
        benchmark::DoNotOptimize(endSound);
        benchmark::DoNotOptimize(viewHandsModel(false, std::string(), "viewmodel_hands"));
    }
}
BENCHMARK(BM_ViewFrame);

}  // namespace
