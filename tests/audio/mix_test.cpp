/*
 * Checks what the mixer renders into interleaved stereo float buffers: distance gain and panning,
 * ducking under a master, start delays, per-voice fades, looping and sample ends, clamping,
 * pausing, the overall fade and reverb timing. Each test builds a MixerRig from an alias table and
 * reads samples straight out of rig.mix, where sample 2*i is the left side of frame i and 2*i+1
 * the right. Expected levels are multiples of kCentred, so they follow the full-scale sample and
 * the master volume.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/mixer.hpp"
#include "audio/mixer_rig.hpp"

namespace mix_test {

using mixer_rig::MixerRig;
using tlm::audio::Vec3;

// Alias table columns; each row fills them from the left, and an empty or missing field keeps the
// alias default.
const std::string kHeader = "name,file,channel,loop,dist_min,dist_max,masterslave,startdelay\n";
// A full-scale sample at volume 1, centred: half on each side, times the master volume 0.75.
const float kCentred = 32767.0f / 32768.0f * 0.375f;

TEST(Mix, CentredMonoAndStereoVoices) {
    // Both samples are 48 kHz like the mixer, so each voice steps one source frame per output
    // frame.
    MixerRig rig(kHeader + "click,full.wav,menu\nwide,stereo.wav,menu\n");
    const int32_t click = rig.mixer.play("click");
    auto out = rig.mix(256);
    for (float x : out) EXPECT_NEAR(x, kCentred, 1e-6f);
    EXPECT_DOUBLE_EQ(rig.mixer.voice(click)->readPos, 256.0);
    rig.mixer.stop(click);
    rig.mixer.play("wide");
    out = rig.mix(16);
    // A stereo sample feeds each side from its own channel instead of splitting one mono channel,
    // so each side gets twice the centred level.
    for (float x : out) EXPECT_NEAR(x, 2 * kCentred, 1e-6f);
}

TEST(Mix, DistanceFalloffAndPanning) {
    MixerRig rig(kHeader + "shot,full.wav,weapon,looping,100,1000\nnear,full.wav,weapon,looping,100,1000\n");
    // The third vector is the side of the "straight to the right" case: (10,-30,0) is the listener
    // plus 50 times (0,-1,0).
    rig.mixer.setListener(Vec3{10, 20, 0}, Vec3{1, 0, 0}, Vec3{0, -1, 0});
    struct Case {
        const char* name;
        Vec3 at;
        float left, right;
    };
    // Gain falls in a straight line from 1 at dist_min 100 to 0 at dist_max 1000: at 550 it is
    // (1000 - 550) / (1000 - 100) = 0.5. Nearer than dist_min, down to the listener's own spot,
    // the gain is full; a source exactly to one side puts twice the centred level on that side and
    // nothing on the other.
    const Case cases[] = {
        {"at dist_min", {110, 20, 0}, kCentred, kCentred},
        {"half way on a straight curve", {10, 20, 550}, kCentred / 2, kCentred / 2},
        {"at the maximum distance", {1010, 20, 0}, 0, 0},
        {"straight to the right", {10, -30, 0}, 0, 2 * kCentred},
        {"straight to the left", {10, 70, 0}, 2 * kCentred, 0},
        {"at the listener", {10, 20, 0}, kCentred, kCentred},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t id = rig.mixer.play("shot", c.at);
        ASSERT_NE(id, 0);
        const auto out = rig.mix(8);
        // Samples 14 and 15 are frame 7, the last of the 8 frames, left then right.
        EXPECT_NEAR(out[14], c.left, 1e-5f);
        EXPECT_NEAR(out[15], c.right, 1e-5f);
        EXPECT_DOUBLE_EQ(rig.mixer.voice(id)->readPos, 8.0);  // silent voices advance too
        rig.mixer.stop(id);
    }
    // Beyond the maximum distance after the start: silent, still advancing.
    const int32_t id = rig.mixer.play("near", Vec3{500, 20, 0});
    // Moving the listener puts the playing voice 5500 units away, past dist_max 1000, though it
    // started in range.
    rig.mixer.setListener(Vec3{-5000, 0, 0}, Vec3{1, 0, 0}, Vec3{0, -1, 0});
    for (float x : rig.mix(32)) EXPECT_EQ(x, 0.0f);
    EXPECT_DOUBLE_EQ(rig.mixer.voice(id)->readPos, 32.0);
}

TEST(Mix, SlavesDuckUnderAMaster) {
    MixerRig rig(kHeader + "boss,full.wav,music,looping,,,master\nquiet,full.wav,menu,looping,,,0.3\n"
                           "plain,full.wav,auto2d,looping\n");
    std::array<float, tlm::audio::kChannelCount> volumes;
    volumes.fill(1);
    volumes[8] = 0;  // the master itself stays silent
    rig.mixer.setChannelVolumes(volumes);
    const int32_t quiet = rig.mixer.play("quiet");
    rig.mixer.play("boss");
    // 49 buffers of 480 frames are 490 ms; the duck level climbs at 1 per 500 ms, so it reads
    // 0.98, and the 50th buffer takes it to 1.
    for (int i = 0; i < 49; ++i) rig.mix(480);
    EXPECT_NEAR(rig.mixer.duckLevel(), 0.98f, 1e-4f);
    rig.mix(480);
    EXPECT_NEAR(rig.mixer.duckLevel(), 1.0f, 1e-5f);
    auto out = rig.mix(480);
    EXPECT_EQ(rig.mixer.duckLevel(), 1.0f);
    // Fully ducked, the slave plays at its slave level, 0.3 of its normal output.
    EXPECT_NEAR(out[0], 0.3f * kCentred, 1e-6f);

    rig.mixer.stop(quiet);
    rig.mixer.play("plain");
    out = rig.mix(480);
    EXPECT_NEAR(out[0], kCentred, 1e-6f);  // no slave level: never ducked

    rig.mixer.stopAll(0);
    rig.mix(12000);
    // With the master stopped the duck level falls at the same rate: 12000 frames are 250 ms,
    // leaving 0.5.
    EXPECT_NEAR(rig.mixer.duckLevel(), 0.5f, 1e-5f);
    rig.mix(12000);
    EXPECT_NEAR(rig.mixer.duckLevel(), 0.0f, 1e-5f);
}

TEST(Mix, StartDelayThenTheSampleFromItsStart) {
    // A start delay of 100 ms is 4800 frames of silence at 48 kHz before the voice reads anything.
    MixerRig rig(kHeader + "late,ramp.wav,menu,,,,,100\n");
    rig.mixer.play("late");
    const auto out = rig.mix(4802);
    for (int i = 0; i < 4800; ++i) ASSERT_EQ(out[2 * static_cast<size_t>(i)], 0.0f) << i;
    EXPECT_EQ(out[2 * 4800], 0.0f);  // frame 0 of the ramp is 0
    // ramp.wav is 72 kHz, so the second played frame reads position 1.5, halfway between 1000 and
    // 2000.
    EXPECT_NEAR(out[2 * 4801], 1500.0f / 32768 * 0.375f, 1e-6f);
}

TEST(Mix, FadeOutEndsAndRemovesTheVoiceInTheSameBuffer) {
    MixerRig rig(kHeader + "hum,full.wav,menu,looping\n");
    const int32_t id = rig.mixer.play("hum");
    // 10 ms is 480 frames, so the gain drops by 1/480 per frame, already on the first frame
    // rendered; at about frame 480 it reaches 0 and the voice is removed before mix returns,
    // leaving zeros in the rest of the buffer.
    rig.mixer.fadeOut(id, 10);
    const auto out = rig.mix(1024);
    EXPECT_NEAR(out[0], kCentred * (1 - 1.0f / 480), 1e-6f);
    EXPECT_NEAR(out[2 * 240], kCentred * 0.5f, 1e-3f);
    EXPECT_GT(out[2 * 476], 0.0f);
    for (size_t i = 2 * 481; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
    EXPECT_EQ(rig.mixer.active(), 0);
}

TEST(Mix, FadeInRisesToFullGain) {
    MixerRig rig(kHeader + "hum,full.wav,menu,looping\n");
    const int32_t id = rig.mixer.play("hum");
    // The gain rises by 1/480 per frame from 0; once full, the fade rate is reset to 0 and later
    // frames play at the plain centred level.
    rig.mixer.fadeIn(id, 10);
    const auto out = rig.mix(1024);
    EXPECT_NEAR(out[0], kCentred / 480, 1e-6f);
    EXPECT_NEAR(out[2 * 1000], kCentred, 1e-6f);
    EXPECT_EQ(rig.mixer.voice(id)->fadeRate, 0.0f);
}

TEST(Mix, LoopWrapsAndInterpolatesAcrossTheEnd) {
    MixerRig rig(kHeader + "ramp,ramp.wav,menu,looping\n");
    const int32_t id = rig.mixer.play("ramp");
    // A 72 kHz source over 48 kHz output reads 1.5 source frames per output frame.
    EXPECT_DOUBLE_EQ(rig.mixer.voice(id)->step, 1.5);
    const auto out = rig.mix(14);
    // Positions run 0, 1.5, ..., 9; the next, 10.5, wraps to 0.5 in the 10-frame loop and gives
    // 500. Position 9.5 interpolates between the last frame, 9000, and frame 0 of the next pass,
    // 0, giving 4500.
    const float expected[] = {0, 1500, 3000, 4500, 6000, 7500, 9000, 500, 2000, 3500, 5000, 6500, 8000, 4500};
    for (size_t i = 0; i < 14; ++i) EXPECT_NEAR(out[2 * i], expected[i] / 32768 * 0.375f, 1e-6f) << i;
}

TEST(Mix, NonLoopingVoiceEndsAtItsLastFrame) {
    MixerRig rig(kHeader + "ramp,ramp.wav,menu\n");
    rig.mixer.play("ramp");
    // Position 9 hits the last frame at output frame 6; the next position, 10.5, is past the end,
    // so frame 7 is silent and the voice is gone.
    const auto out = rig.mix(8);
    EXPECT_NEAR(out[2 * 6], 9000.0f / 32768 * 0.375f, 1e-6f);  // last frame held, not the first
    EXPECT_EQ(out[2 * 7], 0.0f);
    EXPECT_EQ(rig.mixer.active(), 0);
}

TEST(Mix, ClampsTheSumAndNaN) {
    MixerRig rig(kHeader + "wide,stereo.wav,menu\n");
    rig.mixer.play("wide");
    // Two full stereo voices sum to about 1.5 per side under master volume 0.75, and every sample
    // is clamped to 1.
    rig.mixer.play("wide");
    for (float x : rig.mix(16)) EXPECT_EQ(x, 1.0f);
    // A NaN master volume renders silence rather than NaN samples.
    rig.mixer.setMasterVolume(std::nanf(""));
    for (float x : rig.mix(16)) EXPECT_EQ(x, 0.0f);
}

TEST(Mix, LoadingAndGamePauseSilenceWithoutAdvancing) {
    MixerRig rig(kHeader + "click,full.wav,menu\nshot,full.wav,weapon\n");
    const int32_t click = rig.mixer.play("click");
    const int32_t shot = rig.mixer.play("shot");
    // While loading, every voice is silent and keeps its read position.
    rig.mixer.setLoading(true);
    for (float x : rig.mix(64)) EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(rig.mixer.voice(click)->readPos, 0.0);
    rig.mixer.setLoading(false);
    // Game pause holds the weapon channel while the menu channel advances.
    rig.mixer.setGamePaused(true);
    const auto out = rig.mix(64);
    EXPECT_NEAR(out[0], kCentred, 1e-6f);  // the menu plays on, the weapon waits
    EXPECT_EQ(rig.mixer.voice(shot)->readPos, 0.0);
    EXPECT_EQ(rig.mixer.voice(click)->readPos, 64.0);
}

TEST(Mix, OverallFadeByBothClocks) {
    MixerRig rig(kHeader + "click,full.wav,menu,looping\n");
    rig.mixer.play("click");
    // Fade the overall level to 0 over 100 ms. 2400 rendered frames advance it 50 ms to 0.5, and
    // fadeStep(25) advances the same fade 25 ms more to 0.25, so both clocks drive one fade.
    rig.mixer.fade(0, 100);
    rig.mix(2400);  // 50 ms
    EXPECT_NEAR(rig.mixer.masterFade(), 0.5f, 1e-5f);
    rig.mixer.fadeStep(25);
    EXPECT_NEAR(rig.mixer.masterFade(), 0.25f, 1e-5f);
    const auto out = rig.mix(1);
    EXPECT_NEAR(out[0], kCentred * 0.25f, 1e-5f);
    // Stepping past the end stops at 0, and a 0 ms fade jumps straight to its target.
    rig.mixer.fadeStep(1000);
    EXPECT_EQ(rig.mixer.masterFade(), 0.0f);
    rig.mixer.fade(1, 0);
    EXPECT_EQ(rig.mixer.masterFade(), 1.0f);
}

TEST(Mix, ReverbAdvancesByRenderedMilliseconds) {
    MixerRig rig(kHeader + "click,full.wav,menu\n");
    // Slot 1 moves toward dry 0.5 and wet 0.8 over 2 s; after 1 s of rendered buffers it is
    // halfway, dry from 1 to 0.75 and wet from 0 to 0.4.
    rig.mixer.reverbCommand(1, "cave", 0.5f, 0.8f, 2);
    for (int i = 0; i < 100; ++i) rig.mix(480);  // 1 s in 10 ms buffers
    const auto reverb = rig.mixer.reverb();
    EXPECT_NEAR(reverb.slots[1].dry, 0.75f, 1e-4f);
    EXPECT_NEAR(reverb.slots[1].wet, 0.4f, 1e-4f);
    const int32_t id = rig.mixer.play("click");
    // A new voice takes the current wet level; an id with no voice reports 0.
    EXPECT_NEAR(rig.mixer.voiceWetLevel(id), 0.4f, 1e-4f);
    EXPECT_EQ(rig.mixer.voiceWetLevel(id + 1), 0.0f);
    rig.mixer.resetLevelSettings();
    EXPECT_EQ(rig.mixer.reverb().activeSlot, 0);
}

}  // namespace mix_test
