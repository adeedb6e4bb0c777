// The mixer's audio-thread cost and the main thread's start of a sound: a 10 ms buffer at
// 48 kHz with 32 playing voices (mono and stereo, positioned, pitch 0.9 to 1.1, half of them
// looping), `play` of a cached alias while 40 voices play, and the first-use stall of an MP3
// sample: 3 s of stereo from lame, decoded whole.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "audio/mixer.hpp"
#include "audio/sound_aliases.hpp"
#include "platform/mp3.hpp"
#include "support/child_process.hpp"
#include "support/game_folder.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_writer.hpp"

namespace {

using tlm::audio::Vec3;

struct Rig {
    tlm::test::GameFolder game;
    tlm::audio::SoundAliases aliases;
    // mixer is declared after game and aliases, so it is built from them before the constructor
    // body adds the files and loads the aliases.
    tlm::audio::Mixer mixer{game.vfs(), aliases, 48000};

    Rig() {
        game.add("sound/mono.wav", tlm::test::wavFile(22050, 1, tlm::test::sineSamples(22050, 1, 440, 5)))
            .add("sound/stereo.wav", tlm::test::wavFile(44100, 2, tlm::test::sineSamples(44100, 2, 220, 5)))
            .add("soundaliases/bench.csv",
                 "name,file,channel,loop,pitch_min,pitch_max,dist_min,dist_max\n"
                 "mono_shot,mono.wav,weapon,,0.9,1.1,100,3000\n"
                 "mono_loop,mono.wav,auto,looping,0.9,1.1,100,3000\n"
                 "stereo_shot,stereo.wav,body,,0.9,1.1,100,3000\n"
                 "stereo_loop,stereo.wav,item,looping,0.9,1.1,100,3000\n"
                 "click,mono.wav,menu\n");
        aliases.load(game.vfs(), "mp_a", false, "all_mp");
        mixer.setListener(Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, -1, 0});
    }

    // Voice k of the 32: alias by k, placed on a circle around the listener.
    void start(int k) {
        // k % 4 picks the alias, so voices with k % 4 of 1 or 3 loop: half of 32.
        static const char* const kNames[] = {"mono_shot", "mono_loop", "stereo_shot", "stereo_loop"};
        tlm::audio::PlayOptions options;
        options.owner = 100 + k;
        // Positions spread over -200 to 199; voice 5 lands at x -15, y -145. Each voice also gets
        // its own owner, 100 + k.
        const float x = static_cast<float>((k * 37) % 400) - 200;
        const float y = static_cast<float>((k * 91) % 400) - 200;
        mixer.play(kNames[k % 4], Vec3{x, y, 10}, nullptr, options);
    }

    void fill(int voices) {
        // Starting from the active count, only the missing voices are started; their k values, and
        // so their aliases, depend on how many are still playing.
        for (int k = mixer.active(); k < voices; ++k) start(k);
    }
};

void BM_Mix480Frames32Voices(benchmark::State& state) {
    Rig rig;
    rig.fill(32);
    // 480 interleaved stereo frames, 10 ms at 48000 Hz.
    std::vector<float> out(2 * 480);
    for (auto _ : state) {
        // Voices that ended are restarted with the timer paused, so each timed mix runs with 32
        // voices.
        if (rig.mixer.active() < 32) {
            state.PauseTiming();
            rig.fill(32);
            state.ResumeTiming();
        }
        rig.mixer.mix(out.data(), 480);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["voices"] = rig.mixer.active();
}
BENCHMARK(BM_Mix480Frames32Voices)->Unit(benchmark::kMicrosecond);

void BM_PlayCachedAlias40Voices(benchmark::State& state) {
    Rig rig;
    rig.fill(32);
    // Eight menu clicks on top of the 32 voices make 40.
    for (int k = 0; k < 8; ++k) rig.mixer.play("click");
    int owner = 0;
    for (auto _ : state) {
        tlm::audio::PlayOptions options;
        // Owners cycle through 0 to 63.
        options.owner = owner++ % 64;
        benchmark::DoNotOptimize(rig.mixer.play("mono_shot", Vec3{50, 20, 0}, nullptr, options));
    }
    state.counters["voices"] = rig.mixer.active();
}
BENCHMARK(BM_PlayCachedAlias40Voices)->Unit(benchmark::kMicrosecond);

void BM_DecodeMp3ThreeSecondsStereo(benchmark::State& state) {
    tlm::test::TempDir dir;
    tlm::test::writeFile(dir / "in.wav", tlm::test::wavFile(44100, 2, tlm::test::sineSamples(44100, 2, 440, 3)));
    const auto lame = tlm::test::runChild(
        {"/usr/bin/lame", "--quiet", "-b", "128", (dir / "in.wav").string(), (dir / "out.mp3").string()});
    if (lame.exitCode != 0) {
        state.SkipWithError(("lame failed: " + lame.err).c_str());
        return;
    }
    const std::string mp3 = tlm::test::readFile(dir / "out.mp3");
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(mp3.data()), mp3.size());
    size_t samples = 0;
    for (auto _ : state) samples = tlm::platform::decodeMp3(bytes).samples.size();
    // samples counts both channels, so halving it gives stereo frames.
    state.counters["frames"] = static_cast<double>(samples / 2);
}
BENCHMARK(BM_DecodeMp3ThreeSecondsStereo)->Unit(benchmark::kMillisecond);

}  // namespace
