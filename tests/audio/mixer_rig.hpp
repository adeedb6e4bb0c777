#pragma once

// A mixer at 48 kHz over a game folder holding an alias table and a few samples:
//   full.wav    mono 48 kHz, 4800 frames of 32767
//   stereo.wav  stereo 48 kHz, 4800 frames of 32767 on both sides
//   three.wav   mono 1 kHz, 3 s of 1000
//   ramp.wav    mono 72 kHz, 10 frames 0, 1000, ..., 9000
//   bad.wav     not a WAVE file

#include <string>
#include <vector>

#include "audio/mixer.hpp"
#include "audio/sound_aliases.hpp"
#include "support/game_folder.hpp"
#include "support/wav_writer.hpp"

namespace mixer_rig {

struct MixerRig {
    explicit MixerRig(const std::string& table) : mixer(game.vfs(), aliases, 48000) {
        using tlm::test::wavFile;
        std::vector<int16_t> ramp;
        for (int16_t i = 0; i < 10; ++i) ramp.push_back(static_cast<int16_t>(i * 1000));
        game.add("sound/full.wav", wavFile(48000, 1, tlm::test::constantSamples(1, 4800, 32767)))
            .add("sound/stereo.wav", wavFile(48000, 2, tlm::test::constantSamples(2, 4800, 32767)))
            .add("sound/three.wav", wavFile(1000, 1, tlm::test::constantSamples(1, 3000, 1000)))
            .add("sound/ramp.wav", wavFile(72000, 1, ramp))
            .add("sound/bad.wav", "not a wave file")
            .add("soundaliases/t.csv", table);
        aliases.load(game.vfs(), "mp_a", false, "all_mp");
    }

    // 2 x frames floats of the next buffer.
    std::vector<float> mix(int frames) {
        std::vector<float> out(2 * static_cast<size_t>(frames));
        mixer.mix(out.data(), frames);
        return out;
    }

    tlm::test::GameFolder game;
    tlm::audio::SoundAliases aliases;
    tlm::audio::Mixer mixer;
};

}  // namespace mixer_rig
