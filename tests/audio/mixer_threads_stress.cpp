// The mixer shared by two threads, for ThreadSanitizer: a second thread mixes 1024-frame
// buffers while the main thread runs a fixed sequence of every mixer operation. Exits 1 when
// the output leaves -1..1 or the mixing thread never ran; ThreadSanitizer fails the run on
// any report.
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "audio/mixer.hpp"
#include "audio/sound_aliases.hpp"
#include "fs/vfs.hpp"
#include "support/temp_dir.hpp"
#include "support/wav_writer.hpp"

namespace {

using tlm::audio::Mixer;
using tlm::audio::PlayOptions;
using tlm::audio::Vec3;

// One row per kind of voice the operations need: pitch ranges, a slave level, a master, a start
// delay chained to a secondary alias, and a streamed voice.
const char* const kTable =
    "name,file,channel,loop,dist_min,dist_max,masterslave,pitch_min,pitch_max,startdelay,secondaryaliasname,type\n"
    "shot,mono.wav,weapon,,100,900,,0.9,1.1\n"
    "engine,stereo.wav,auto,looping,100,900,0.4,0.9,1.1\n"
    "boss,stereo.wav,music,looping,,,master\n"
    "click,mono.wav,menu,,,,,,,20,shot\n"
    "speech,mono.wav,voice,,,,,,,,,streamed\n";

// Runs one mixer operation picked by i % 24, so the main loop cycles through every case;
// positions, owners, keepAlive, start offsets and the other arguments all derive from i. ids
// collects returned voice ids, 0 from refused plays included, for later operations to target.
void operate(Mixer& mixer, tlm::audio::ClientSoundHandles& handles, int i, std::vector<int32_t>& ids) {
    // x runs 0..699 and y -120..120 in steps of 20, so sounds land both inside and outside the
    // 100..900 distances.
    const Vec3 at{static_cast<float>(i % 700), static_cast<float>(i % 13) * 20 - 120, 0};
    // An id from the list, or 0 when it is empty; stale and zero ids get operated on as well.
    const int32_t some = ids.empty() ? 0 : ids[static_cast<size_t>(i) % ids.size()];
    PlayOptions options;
    options.owner = i % 40;
    options.keepAlive = i % 3 == 0;
    options.startMs = i % 5 == 0 ? 30 : 0;
    switch (i % 24) {
        case 0: ids.push_back(mixer.play("shot", at, nullptr, options)); break;
        case 1: ids.push_back(mixer.play("engine", at, nullptr, options)); break;
        case 2: ids.push_back(mixer.play("click")); break;
        case 3: ids.push_back(mixer.play("speech", at)); break;
        case 4: ids.push_back(mixer.playBlend("engine", "shot", static_cast<float>(i % 11) / 10, at, i % 40)); break;
        case 5: mixer.setBlend(some, static_cast<float>(i % 7) / 6, at); break;
        case 6: mixer.stop(some); break;
        case 7: mixer.fadeOut(some, i % 30); break;
        case 8: mixer.fadeIn(some, i % 30); break;
        case 9: mixer.setListener(at, Vec3{1, 0, 0}, Vec3{0, -1, 0}); break;
        case 10: mixer.setPaused(i % 4 == 0); break;
        case 11: mixer.setLoading(i % 8 == 0); break;
        case 12: mixer.sweepLoops(i); break;
        case 13: mixer.fade(static_cast<float>(i % 3) / 2, i % 50); break;
        case 14: mixer.fadeStep(16); break;
        case 15: mixer.reverbCommand(1 + i % 2, "cave", 0.5f, 0.7f, 0.1f); break;
        case 16: mixer.deactivateReverbCommand(1 + i % 2, 0.05f); break;
        case 17: mixer.setLogging(false, false); mixer.setSlaveFadeMs(i % 600); break;
        case 18: mixer.setMasterVolume(static_cast<float>(i % 5) / 4); break;
        case 19: {
            std::array<float, tlm::audio::kChannelCount> volumes;
            volumes.fill(static_cast<float>(i % 3) / 2);
            mixer.setChannelVolumes(volumes);
            std::array<bool, tlm::audio::kChannelCount> pause;
            pause.fill(i % 2 == 0);
            mixer.setPauseChannels(pause);
            break;
        }
        case 20: mixer.setGamePaused(i % 6 == 0); break;
        // The list is cleared whatever the flags keep, so kept voices are simply no longer
        // targeted.
        case 21: mixer.stopAll(static_cast<uint32_t>(i % 16)); ids.clear(); break;
        case 22: handles.playAmbient(mixer, i % 48 < 24 ? "engine" : "boss", 20); break;
        default:
            mixer.resetLevelSettings();
            mixer.describeVoices();
            mixer.voiceWetLevel(some);
            mixer.voice(some);
            mixer.active();
            break;
    }
    // Drop the oldest 32 ids once there are more than 64, keeping the list bounded.
    if (ids.size() > 64) ids.erase(ids.begin(), ids.begin() + 32);
}

}  // namespace

int main() {
    tlm::test::TempDir dir;
    std::filesystem::create_directories(dir / "sound");
    std::filesystem::create_directories(dir / "soundaliases");
    // Source rates of 22.05 kHz and 44.1 kHz make every voice resample against the 48 kHz mixer.
    tlm::test::writeFile(dir / "sound/mono.wav", tlm::test::wavFile(22050, 1, tlm::test::sineSamples(22050, 1, 440, 0.2)));
    tlm::test::writeFile(dir / "sound/stereo.wav",
                         tlm::test::wavFile(44100, 2, tlm::test::sineSamples(44100, 2, 220, 0.3)));
    tlm::test::writeFile(dir / "soundaliases/t.csv", kTable);

    tlm::fs::Vfs vfs;
    vfs.mountDirectory(dir.path(), "");
    tlm::audio::SoundAliases aliases;
    aliases.load(vfs, "mp_a", false, "all_mp");
    Mixer mixer(vfs, aliases, 48000);

    std::atomic<bool> done{false};
    std::atomic<int> buffers{0};
    std::atomic<bool> outOfRange{false};
    // Renders 1024-frame buffers until done is set. The negated range test also catches NaN, which
    // fails every comparison.
    std::thread audio([&] {
        std::vector<float> out(2 * 1024);
        while (!done.load()) {
            mixer.mix(out.data(), 1024);
            for (float x : out)
                if (!(x >= -1 && x <= 1)) outOfRange = true;
            ++buffers;
        }
    });

    tlm::audio::ClientSoundHandles handles;
    std::vector<int32_t> ids;
    for (int i = 0; i < 20000; ++i) {
        operate(mixer, handles, i, ids);
        // Let the mixing thread in between operations now and then.
        if (i % 500 == 0) std::this_thread::yield();
    }
    while (buffers.load() < 20) std::this_thread::yield();
    // Stopping only after at least 20 buffers makes sure the mixing thread ran; join then waits
    // for its last buffer.
    done = true;
    audio.join();

    // Exit code 1 on any sample outside -1..1 or NaN.
    if (outOfRange) {
        std::fprintf(stderr, "mixer threads: output out of range\n");
        return 1;
    }
    std::printf("mixer threads: %d buffers mixed beside 20000 operations\n", buffers.load());
    return 0;
}
