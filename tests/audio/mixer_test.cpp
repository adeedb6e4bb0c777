/*
 * Tests how the mixer starts, keeps, replaces and stops voices rather than what it renders. Most
 * tests build a MixerRig from an alias table and look at voices through the ids play returns,
 * voice(id) and active(), where an id of 0 means nothing started. Options such as owner,
 * keepAlive, persistent and startMs go in a PlayOptions, and owner decides which voice is replaced
 * or stolen. The last test plays the demo game's aliases through a mounted folder instead of the
 * rig.
 */
#include "audio/mixer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "audio/mixer_rig.hpp"
#include "fs/vfs.hpp"
#include "support/demo_game.hpp"
#include "support/temp_dir.hpp"

namespace mixer_test {

using mixer_rig::MixerRig;
using tlm::audio::Mixer;
using tlm::audio::PlayOptions;
using tlm::audio::Vec3;
using testing::HasSubstr;

// Columns for these tables; rows fill from the left and empty fields keep the alias default.
const std::string kHeader =
    "name,file,channel,loop,dist_min,dist_max,secondaryaliasname,type,vol_min,pitch_min,subtitle\n";

// Options with only the owner set, for tests where replacement and stealing go by owner.
PlayOptions owned(int32_t owner) {
    PlayOptions o;
    o.owner = owner;
    return o;
}

TEST(Mixer, RejectsARateOfZeroOrLess) {
    MixerRig rig(kHeader);
    // Zero and negative output rates both throw from the constructor.
    for (int32_t rate : {0, -48000})
        EXPECT_THROW(Mixer(rig.game.vfs(), rig.aliases, rate), std::invalid_argument);
}

TEST(Mixer, IdsWrapToOneAndNeverZero) {
    const int32_t max = std::numeric_limits<int32_t>::max();
    // Ids count up, and after the largest int32_t the next is 1, skipping 0, which play returns
    // when nothing started.
    const std::pair<int32_t, int32_t> cases[] = {{1, 2}, {max - 1, max}, {max, 1}};
    for (const auto& [id, next] : cases) EXPECT_EQ(tlm::audio::nextVoiceIdAfter(id), next) << id;
}

TEST(Mixer, UnknownAliasesAndCullsAreLogged) {
    MixerRig rig(kHeader + "shot,full.wav,weapon\n");
    // The first flag turns on play lines, the second the positional detail lines, which stay off
    // here.
    rig.mixer.setLogging(true, false);
    testing::internal::CaptureStdout();
    // An unknown alias without a position is logged with "2d"; with a position, without it.
    EXPECT_EQ(rig.mixer.play("nothing"), 0);
    EXPECT_EQ(rig.mixer.play("Nothing", Vec3{1, 2, 3}), 0);
    // A weapon alias with no dist_max of its own gets 600 (see the positional line below), so 700
    // away is culled: play returns 0 and logs "(culled)".
    EXPECT_EQ(rig.mixer.play("shot", Vec3{700, 0, 0}), 0);
    EXPECT_NE(rig.mixer.play("shot"), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("[snd] nothing (unknown) 2d\n"));
    EXPECT_THAT(out, HasSubstr("[snd] Nothing (unknown)\n"));
    EXPECT_THAT(out, HasSubstr("[snd] shot\n"));
    EXPECT_THAT(out, HasSubstr("[snd] shot (culled)\n"));
    EXPECT_THAT(out, HasSubstr("[snd] shot 2d\n"));
    EXPECT_THAT(out, testing::Not(HasSubstr("[snd-pos]")));

    rig.mixer.setLogging(true, true);
    rig.mixer.setListener(Vec3{0, 10, 0}, Vec3{1, 0, 0}, Vec3{0, -1, 0});
    testing::internal::CaptureStdout();
    // Gain is (600 - 300) / (600 - 120) = 0.625 at distance 300. "Shot" still plays the "shot"
    // row, and the log keeps the name as given.
    EXPECT_NE(rig.mixer.play("Shot", Vec3{300, 10, 0}), 0);
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                HasSubstr("[snd-pos] Shot at 300,10,0 listener 0,10,0 dist 300 gain 0.625 (dist_min 120 dist_max 600)\n"));
}

TEST(Mixer, DistanceCullByChannelLoopAndKeepAlive) {
    MixerRig rig(kHeader +
                 "shot,full.wav,weapon\n"
                 "near,full.wav,local\n"
                 "hum,full.wav,auto,looping\n"
                 "far,full.wav,weapon,,100,1000\n");
    struct Case {
        const char* alias;
        float x;
        bool keepAlive;
        bool plays;
    };
    // A weapon sound plays up to its 600 cap; a local sound plays at any distance; a looping auto
    // sound is culled by distance only when started with keepAlive; an alias's own dist_max of
    // 1000 replaces the channel's cap.
    const Case cases[] = {
        {"shot", 599, false, true},  {"shot", 601, false, false}, {"near", 5000, false, true},
        {"hum", 5000, false, true},  {"hum", 5000, true, false},  {"hum", 500, true, true},
        {"far", 999, false, true},   {"far", 1001, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.alias) + " at " + std::to_string(c.x));
        PlayOptions o;
        o.keepAlive = c.keepAlive;
        EXPECT_EQ(rig.mixer.play(c.alias, Vec3{c.x, 0, 0}, nullptr, o) != 0, c.plays);
        rig.mixer.stopAll(0);
    }
    const int32_t local = rig.mixer.play("near", Vec3{5000, 0, 0});
    // A local voice is not positioned even when given a position.
    EXPECT_FALSE(rig.mixer.voice(local)->positioned);
}

TEST(Mixer, KeepAliveRefreshesTheSameLoop) {
    MixerRig rig(kHeader + "hum,full.wav,auto,looping\n");
    PlayOptions o = owned(3);
    o.keepAlive = true;
    const int32_t id = rig.mixer.play("hum", Vec3{10, 0, 0}, nullptr, o);
    rig.mixer.sweepLoops(1);
    // Playing the same alias again with the same owner and keepAlive returns the existing voice,
    // moves its origin and stamps it with the latest sweep number, 1.
    EXPECT_EQ(rig.mixer.play("hum", Vec3{20, 0, 0}, nullptr, o), id);
    EXPECT_EQ(rig.mixer.voice(id)->origin, (Vec3{20, 0, 0}));
    EXPECT_EQ(rig.mixer.voice(id)->stamp, 1);
    EXPECT_NE(rig.mixer.play("hum", Vec3{20, 0, 0}, nullptr, owned(3)), id);  // without keep-alive: a new voice
    rig.mixer.sweepLoops(2);
    EXPECT_TRUE(rig.mixer.voice(id));  // refreshed since the last sweep
    // A stamp of 1 survives sweep 2 but is removed by sweep 3; the voice started without keepAlive
    // is not swept, leaving one active.
    rig.mixer.sweepLoops(3);
    EXPECT_FALSE(rig.mixer.voice(id));
    EXPECT_EQ(rig.mixer.active(), 1);
}

TEST(Mixer, FullWorldPoolRefusesThenStealsTheSameOwner) {
    MixerRig rig(kHeader +
                 "shot,full.wav,weapon\n"
                 "chain,full.wav,weapon,,,,click\n"
                 "click,full.wav,menu\n"
                 "talk,full.wav,voice\n"
                 "thud,full.wav,body\n");
    // 32 world voices on the voice and body channels, each with its own owner, fill the pool.
    for (int i = 0; i < 32; ++i) ASSERT_NE(rig.mixer.play(i % 2 ? "talk" : "thud", std::nullopt, nullptr, owned(100 + i)), 0);
    // The pool is full and holds no voice of owner 7, so the new world voice is refused and
    // nothing is stopped.
    EXPECT_EQ(rig.mixer.play("shot", std::nullopt, nullptr, owned(7)), 0);
    EXPECT_EQ(rig.mixer.active(), 32);

    rig.mixer.stopAll(0);
    for (int i = 0; i < 31; ++i) ASSERT_NE(rig.mixer.play("shot", std::nullopt, nullptr, owned(100 + i)), 0);
    const int32_t mine = rig.mixer.play("shot", std::nullopt, nullptr, owned(7));
    const int32_t first = 1 + 32 + 0;  // ids continue after the first 32
    ASSERT_TRUE(rig.mixer.voice(first));
    // A secondary alias turns owner replacement off, so only the steal can make room.
    const int32_t chained = rig.mixer.play("chain", std::nullopt, nullptr, owned(7));
    // The chained shot takes the slot of owner 7's own voice rather than the first one started,
    // and its secondary menu click sits outside the world pool.
    EXPECT_NE(chained, 0);
    EXPECT_FALSE(rig.mixer.voice(mine));
    EXPECT_TRUE(rig.mixer.voice(first));
    EXPECT_EQ(rig.mixer.active(), 33);  // 32 world voices and the menu click
}

TEST(Mixer, NewSoundReplacesTheOwnersSoundOfTheSamePriority) {
    MixerRig rig(kHeader + "shot,full.wav,weapon\ntalk,full.wav,voice\nhum,full.wav,auto\n");
    // Owner 5's second shot replaces its first, while owner 5's voice line and hum and owner 6's
    // shot stay.
    const int32_t shot5 = rig.mixer.play("shot", std::nullopt, nullptr, owned(5));
    const int32_t shot6 = rig.mixer.play("shot", std::nullopt, nullptr, owned(6));
    const int32_t talk5 = rig.mixer.play("talk", std::nullopt, nullptr, owned(5));
    const int32_t hum5 = rig.mixer.play("hum", std::nullopt, nullptr, owned(5));
    const int32_t again5 = rig.mixer.play("shot", std::nullopt, nullptr, owned(5));
    // A second auto hum for owner 5 starts beside the first instead of replacing it.
    EXPECT_NE(rig.mixer.play("hum", std::nullopt, nullptr, owned(5)), 0);
    EXPECT_FALSE(rig.mixer.voice(shot5));
    for (int32_t id : {shot6, talk5, hum5, again5}) EXPECT_TRUE(rig.mixer.voice(id)) << id;
}

TEST(Mixer, StartOffsetAndLength) {
    MixerRig rig(kHeader + "once,three.wav,menu\nloop,three.wav,menu,looping\n");
    PlayOptions o;
    // three.wav is 3000 frames at 1 kHz, 3 s long, so 5000 ms is past its end.
    o.startMs = 5000;
    float length = -1;
    // A non-looping sound refuses a start past its end.
    EXPECT_EQ(rig.mixer.play("once", std::nullopt, &length, o), 0);
    const int32_t loop = rig.mixer.play("loop", std::nullopt, &length, o);
    ASSERT_NE(loop, 0);
    // A loop wraps the offset: 5000 ms is 5000 source frames, and 5000 - 3000 = 2000; a loop
    // reports length 0.
    EXPECT_DOUBLE_EQ(rig.mixer.voice(loop)->readPos, 2000.0);
    EXPECT_EQ(length, 0.0f);
    o.startMs = 1000;
    const int32_t once = rig.mixer.play("once", std::nullopt, &length, o);
    EXPECT_DOUBLE_EQ(rig.mixer.voice(once)->readPos, 1000.0);
    // The reported length is the whole sample, 3 s, not the 2 s left after the offset.
    EXPECT_FLOAT_EQ(length, 3.0f);
    // The step is source rate over mixer rate: 1 kHz over 48 kHz.
    EXPECT_DOUBLE_EQ(rig.mixer.voice(once)->step, 1000.0 / 48000.0);
}

TEST(Mixer, SecondaryChainsStartEachAliasOnce) {
    MixerRig rig(kHeader +
                 "self,full.wav,menu,,,,self,,,,sub_self\n"
                 "a,full.wav,menu,,,,b,,,,sub_a\n"
                 "b,full.wav,menu,,,,a,,,,sub_b\n"
                 "c,full.wav,menu,,,,d\n"
                 "d,full.wav,menu,,,,e\n"
                 "e,full.wav,menu,,,,c\n");
    struct Case {
        const char* alias;
        int32_t voices;
        const char* subtitle;
    };
    // A chain starts each alias on it once and stops at the first repeat: "self" names itself and
    // gives one voice, a and b name each other and give two, c to d to e back to c gives three.
    // The subtitle is the first alias's; c has none, so it is empty.
    const Case cases[] = {{"self", 1, "sub_self"}, {"a", 2, "sub_a"}, {"b", 2, "sub_b"}, {"c", 3, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alias);
        EXPECT_NE(rig.mixer.play(c.alias), 0);
        EXPECT_EQ(rig.mixer.active(), c.voices);
        EXPECT_EQ(rig.mixer.subtitle(), c.subtitle);
        rig.mixer.stopAll(0);
    }
}

TEST(Mixer, ZeroMsFades) {
    MixerRig rig(kHeader + "click,full.wav,menu\n");
    const int32_t a = rig.mixer.play("click");
    // A 0 ms fade-in jumps to full gain with no rate.
    rig.mixer.fadeIn(a, 0);
    EXPECT_EQ(rig.mixer.voice(a)->fadeGain, 1.0f);
    EXPECT_EQ(rig.mixer.voice(a)->fadeRate, 0.0f);
    // A 0 ms fade-out removes the voice at once.
    rig.mixer.fadeOut(a, 0);
    EXPECT_FALSE(rig.mixer.voice(a));
    const int32_t b = rig.mixer.play("click");
    rig.mixer.fadeIn(b, 10);
    EXPECT_EQ(rig.mixer.voice(b)->fadeGain, 0.0f);
    // A 10 ms fade-in starts at gain 0 with rate -1/480 per frame; a negative rate means rising
    // gain, and the ambient test shows a positive one on a voice fading out.
    EXPECT_FLOAT_EQ(rig.mixer.voice(b)->fadeRate, -1.0f / 480);
}

TEST(Mixer, StopAllKeepsByFlags) {
    MixerRig rig(kHeader + "track,full.wav,music\namb,full.wav,auto2d,looping\nshot,full.wav,weapon\n"
                           "speech,full.wav,voice,,,,,streamed\n");
    struct Case {
        uint32_t flags;
        bool music, ambient, plain, streamed;
        int ruling;
    };
    // Flag 1 keeps the reverb slot set just before, 2 keeps music voices, 4 other persistent
    // voices, 8 plain voices; 14 is 2 | 4 | 8. The streamed speech voice, in pool 2, is stopped
    // under every flag shown.
    const Case cases[] = {
        {0, false, false, false, false, 0},
        {1, false, false, false, false, 1},
        {2, true, false, false, false, 0},
        {4, false, true, false, false, 0},
        {8, false, false, true, false, 0},
        {14, true, true, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        PlayOptions music;
        music.persistent = music.music = true;
        PlayOptions persistent;
        persistent.persistent = true;
        const int32_t m = rig.mixer.play("track", std::nullopt, nullptr, music);
        const int32_t a = rig.mixer.play("amb", std::nullopt, nullptr, persistent);
        const int32_t p = rig.mixer.play("shot");
        const int32_t s = rig.mixer.play("speech");
        EXPECT_EQ(rig.mixer.voice(s)->pool, 2);
        rig.mixer.reverbCommand(1, "cave", 0.5f, 0.5f, 0);
        rig.mixer.stopAll(c.flags);
        EXPECT_EQ(rig.mixer.voice(m).has_value(), c.music);
        EXPECT_EQ(rig.mixer.voice(a).has_value(), c.ambient);
        EXPECT_EQ(rig.mixer.voice(p).has_value(), c.plain);
        EXPECT_EQ(rig.mixer.voice(s).has_value(), c.streamed);
        EXPECT_EQ(rig.mixer.reverb().activeSlot, c.ruling);
        rig.mixer.stopAll(0);
    }
}

TEST(Mixer, PauseHoldsByChannel) {
    MixerRig rig(kHeader + "click,full.wav,menu\nodd,full.wav,strange\nshot,full.wav,weapon\n");
    const int32_t click = rig.mixer.play("click");
    const int32_t odd = rig.mixer.play("odd");
    const int32_t shot = rig.mixer.play("shot");
    // By default the menu channel plays on through a pause, while the weapon channel and an
    // unrecognised channel name are held.
    rig.mixer.setPaused(true);
    EXPECT_FALSE(rig.mixer.voice(click)->held);
    EXPECT_TRUE(rig.mixer.voice(odd)->held);
    EXPECT_TRUE(rig.mixer.voice(shot)->held);
    // A voice started while paused is not held.
    EXPECT_FALSE(rig.mixer.voice(rig.mixer.play("shot", std::nullopt, nullptr, owned(2)))->held);
    rig.mixer.setPaused(false);
    EXPECT_FALSE(rig.mixer.voice(odd)->held);

    std::array<bool, tlm::audio::kChannelCount> all;
    all.fill(true);
    // With every channel marked, the menu is held too and mix leaves its read position where it
    // was.
    rig.mixer.setPauseChannels(all);
    rig.mixer.setPaused(true);
    EXPECT_TRUE(rig.mixer.voice(click)->held);
    const auto before = rig.mixer.voice(click)->readPos;
    rig.mix(256);
    EXPECT_EQ(rig.mixer.voice(click)->readPos, before);
}

TEST(Mixer, AmbientCrossFades) {
    MixerRig rig(kHeader + "wind,full.wav,auto2d,looping\nrain,full.wav,auto2d,looping\n");
    tlm::audio::ClientSoundHandles handles;
    // The ambient starts as a persistent voice fading in over 100 ms, 4800 frames; the handle
    // records its id and alias.
    handles.playAmbient(rig.mixer, "wind", 100);
    const int32_t wind = handles.ambient;
    ASSERT_NE(wind, 0);
    EXPECT_EQ(handles.ambientAlias, "wind");
    EXPECT_TRUE(rig.mixer.voice(wind)->persistent);
    EXPECT_FLOAT_EQ(rig.mixer.voice(wind)->fadeRate, -1.0f / 4800);

    // The same alias again leaves the running ambient alone.
    handles.playAmbient(rig.mixer, "wind", 100);
    EXPECT_EQ(handles.ambient, wind);
    EXPECT_EQ(rig.mixer.active(), 1);

    // A new alias fades the old voice out and the new one in, both over 4800 frames.
    handles.playAmbient(rig.mixer, "rain", 100);
    EXPECT_NE(handles.ambient, wind);
    EXPECT_EQ(handles.ambientAlias, "rain");
    EXPECT_FLOAT_EQ(rig.mixer.voice(wind)->fadeRate, 1.0f / 4800);
    EXPECT_FLOAT_EQ(rig.mixer.voice(handles.ambient)->fadeRate, -1.0f / 4800);

    // An unknown alias leaves no ambient and clears the handle.
    handles.playAmbient(rig.mixer, "nothing", 100);
    EXPECT_EQ(handles.ambient, 0);
    EXPECT_EQ(handles.ambientAlias, "");
}

TEST(Mixer, OneWarningPerMissingOrBrokenFile) {
    MixerRig rig(kHeader + "gone,Missing.wav,menu\nbroken,bad.wav,menu\n");
    testing::internal::CaptureStderr();
    // Each missing or unreadable file is warned about once on stderr however often its alias
    // plays; play returns 0 every time.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rig.mixer.play("gone"), 0);
        EXPECT_EQ(rig.mixer.play("broken"), 0);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "warning: missing sound Missing.wav\n"
              "warning: sound bad.wav: wav: not a RIFF WAVE file\n");
}

TEST(Mixer, BlendFactorIsClamped) {
    // The blend runs from idle (volume 0.2, pitch 0.5, distance 100 to 200) to rev (volume 0.8,
    // pitch 1.5, distance 300 to 400).
    MixerRig rig(kHeader + "idle,full.wav,auto,,100,200,,,0.2,0.5\nrev,ramp.wav,auto,,300,400,,,0.8,1.5\n");
    struct Case {
        float factor;
        float volume;
        double step;
    };
    const float nan = std::nanf("");
    // The factor is clamped to 0..1 and NaN counts as 0. The expected step is 1.5, the 72 kHz
    // ramp.wav over 48 kHz, times the blended pitch: factor 0.5 gives pitch 1.0 and step 1.5,
    // factor 1 gives 1.5 * 1.5 = 2.25.
    const Case cases[] = {{0.5f, 0.5f, 1.5}, {2.0f, 0.8f, 2.25}, {-3.0f, 0.2f, 0.75}, {nan, 0.2f, 0.75}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        const int32_t id = rig.mixer.playBlend("idle", "rev", c.factor, Vec3{0, 0, 0}, 4);
        ASSERT_NE(id, 0);
        const auto v = *rig.mixer.voice(id);
        EXPECT_FLOAT_EQ(v.volume, c.volume);
        EXPECT_NEAR(v.step, c.step, 1e-6);
        // A blend voice loops though neither alias does.
        EXPECT_TRUE(v.looping);
        EXPECT_EQ(v.aliasName + "+" + v.blendAliasName, "idle+rev");
        // setBlend clamps the same way, so the volume stays between the two aliases' volumes.
        EXPECT_TRUE(rig.mixer.setBlend(id, c.factor * 4, Vec3{50, 0, 0}));
        EXPECT_GE(rig.mixer.voice(id)->volume, 0.2f);
        EXPECT_LE(rig.mixer.voice(id)->volume, 0.8f);
        rig.mix(64);
        rig.mixer.stop(id);
    }
    // Culled by the blended maximum distance: 200 at factor 0, 400 at 1.
    const int32_t id = rig.mixer.playBlend("idle", "rev", 1, Vec3{350, 0, 0}, 4);
    ASSERT_NE(id, 0);
    // dist_max is blended too: factor 0.8 gives 200 + 0.8 * 200 = 360, reaching 350; factor 0.7
    // gives 340, which does not.
    EXPECT_FALSE(rig.mixer.blendCulled(*rig.mixer.voice(id), 0.8f, Vec3{350, 0, 0}));
    EXPECT_TRUE(rig.mixer.blendCulled(*rig.mixer.voice(id), 0.7f, Vec3{350, 0, 0}));
    EXPECT_EQ(rig.mixer.playBlend("idle", "rev", 0, Vec3{350, 0, 0}, 4), 0);
    EXPECT_TRUE(rig.mixer.setBlend(id, 1, Vec3{390, 0, 0}));
    // A factor that leaves the voice out of range returns false and removes it; later calls on its
    // id also return false.
    EXPECT_FALSE(rig.mixer.setBlend(id, 0, Vec3{390, 0, 0}));
    EXPECT_FALSE(rig.mixer.voice(id));
    EXPECT_FALSE(rig.mixer.setBlend(id, 1, Vec3{0, 0, 0}));
}

TEST(Mixer, DescribesVoices) {
    MixerRig rig(kHeader + "shot,three.wav,weapon\nhum,full.wav,auto,looping\n");
    rig.mixer.play("shot", std::nullopt, nullptr, owned(5));
    rig.mixer.play("hum");
    rig.mixer.setPaused(true);
    // Each line gives alias, pool, priority, owner (-1 when none was given), loop, held and
    // seconds remaining, -1.0 for a loop; paused, both the weapon and the auto voice are held.
    EXPECT_EQ(rig.mixer.describeVoices(), (std::vector<std::string>{"shot pool=1 prio=3 owner=5 loop=0 held=1 rem=3.0s",
                                                                    "hum pool=1 prio=0 owner=-1 loop=1 held=1 rem=-1.0s"}));
}

TEST(Mixer, PlaysTheDemoGameSounds) {
    tlm::test::TempDir dir;
    tlm::test::writeDemoGame(dir.path());
    tlm::fs::Vfs vfs;
    vfs.mountDirectory(dir.path(), "english");
    tlm::audio::SoundAliases aliases;
    aliases.loadLevel(vfs, "mp_demo", "all_mp");
    Mixer mixer(vfs, aliases, 48000);
    float length = 0;
    // Each demo level alias should start with a length over 50 ms, and mixing them puts sound into
    // frame 100.
    for (const char* alias : {"ambient_demo_yard", "weap_thompson_fire", "weap_m1garand_fire"}) {
        SCOPED_TRACE(alias);
        EXPECT_NE(mixer.play(alias, std::nullopt, &length), 0);
        EXPECT_GT(length, 0.05f);
    }
    std::vector<float> out(2 * 480);
    mixer.mix(out.data(), 480);
    EXPECT_NE(out[2 * 100], 0.0f);
}

}  // namespace mixer_test
