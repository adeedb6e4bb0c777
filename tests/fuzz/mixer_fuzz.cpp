// An alias row and a sample from the input, then a byte-driven run of mixer operations and
// mixes; every mixed float stays in -1..1. Input: the alias row up to the first line feed,
// a 16-bit little-endian length and that many bytes of "sound/s.wav", then operations.
#include <string>
#include <vector>

#include "audio/mixer.hpp"
#include "audio/sound_aliases.hpp"
#include "fuzz.hpp"
#include "support/bytes.hpp"
#include "support/game_folder.hpp"
#include "support/wav_writer.hpp"

using tlm::fuzz::check;

namespace {

using tlm::audio::Vec3;

// Column names of the alias CSV; the input row and kOther follow this header in the same file.
const char* const kHeader =
    "name,file,vol_min,vol_max,pitch_min,pitch_max,dist_min,dist_max,channel,loop,masterslave,type,startdelay,"
    "secondaryaliasname,volumefalloffcurve\n";
// A second alias for blends and chains.
const char* const kOther = "b,s.wav,0.5,1,0.5,2,50,400,auto,looping,0.5,,10,a,\n";

// In the whole-number branch a signed byte is multiplied by 10, giving -1280..1270 on x and y with
// z always 0; byte 0xFF gives -10. The flag byte is read before any coordinate.
Vec3 position(tlm::fuzz::Reader& in) {
    // Small whole positions mostly; raw floats (NaN, infinities) when the flag byte says so.
    if (in.byte() & 1) return {in.raw<float>(), in.raw<float>(), in.raw<float>()};
    return {static_cast<float>(static_cast<int8_t>(in.byte())) * 10, static_cast<float>(static_cast<int8_t>(in.byte())) * 10, 0};
}

// Lays out a seed the way the entry point splits its input: row, line feed, 16-bit wav length, wav
// bytes, then operation bytes.
std::string seed(const std::string& row, const std::string& wav, const std::string& ops) {
    tlm::test::Bytes b;
    b.raw(row).raw("\n").u16(static_cast<uint16_t>(wav.size())).raw(wav).raw(ops);
    return b.take();
}

}  // namespace

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    const std::string mono = tlm::test::wavFile(22050, 1, tlm::test::sineSamples(22050, 1, 440, 0.05));
    const std::string stereo = tlm::test::wavFile(44100, 2, tlm::test::sineSamples(44100, 2, 300, 0.02));
    return {
        {"loop", seed("a,s.wav,1,1,0.9,1.1,100,900,weapon,looping,,,,b,", mono,
                      std::string("\x00\x00\x05\x05\x0c\x40\x01\x00\x00\x02\x0c\x80\x06\x0c\x10", 15))},
        {"master", seed("a,s.wav,1,1,1,1,0,0,music,,master,streamed,100,,", stereo,
                        std::string("\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x0c\xff\x04\x0c\x20", 18))},
    };
}

// The folder is static, and the alias and sample files are added to it again on every run with
// this input's content.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static tlm::test::GameFolder game;
    const std::string_view input = tlm::fuzz::input(data, size);
    const size_t lineEnd = input.find('\n');
    // The row is capped at 512 bytes. Without a line feed, rest is empty, so the wav and the
    // operation stream are empty too.
    const std::string_view row = input.substr(0, std::min(lineEnd, size_t{512}));
    std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : input.substr(lineEnd + 1);
    tlm::fuzz::Reader header(rest.substr(0, 2));
    // The length comes from the first two bytes of rest and is clamped to the bytes actually
    // present after them; a header of 0x1000 with 10 bytes following gives 10.
    const size_t wavSize = std::min<size_t>(header.raw<uint16_t>(), rest.size() > 2 ? rest.size() - 2 : 0);
    const std::string_view wav = rest.size() > 2 ? rest.substr(2, wavSize) : std::string_view();
    // Operations start right after the wav bytes, and when the wav takes everything the operation
    // stream is empty.
    rest = rest.size() > 2 + wavSize ? rest.substr(2 + wavSize) : std::string_view();

    game.add("soundaliases/t.csv", std::string(kHeader) + std::string(row) + "\n" + kOther);
    game.add("sound/s.wav", wav);
    tlm::audio::SoundAliases aliases;
    aliases.load(game.vfs(), "mp_a", false, "all_mp");
    tlm::audio::Mixer mixer(game.vfs(), aliases, 48000);
    tlm::audio::ClientSoundHandles handles;
    // Uses the first key of the loaded table, or "a" when the table is empty.
    const std::string name = aliases.table().empty() ? "a" : aliases.table().begin()->first;

    tlm::fuzz::Reader in(rest);
    // Room for 512 stereo frames; a mix below asks for at most 1 + 255 * 2 = 511 frames, which is
    // 1022 floats and fits.
    std::vector<float> out(2 * 512);
    // The list starts with id 0, so an operation has an id to use before any play; each play
    // appends the id it returns.
    std::vector<int32_t> ids{0};
    // Each of at most 64 operations reads an id selector byte, then the operation byte, then that
    // operation's arguments.
    for (int op = 0; op < 64 && !in.done(); ++op) {
        const int32_t id = ids[in.byte() % ids.size()];
        switch (in.byte() % 16) {
            case 0: {
                tlm::audio::PlayOptions o;
                const uint8_t flags = in.byte();
                o.owner = static_cast<int8_t>(in.byte());
                o.persistent = flags & 1;
                o.music = flags & 2;
                o.keepAlive = flags & 4;
                // When flag 8 is set, the start offset takes four raw bytes and may be negative or
                // huge.
                o.startMs = flags & 8 ? in.raw<int32_t>() : 0;
                float length = 0;
                const auto at = flags & 16 ? std::optional<Vec3>(position(in)) : std::nullopt;
                // Flag 32 plays the second alias "b" instead of the input row's alias.
                ids.push_back(mixer.play(flags & 32 ? "b" : name, at, &length, o));
                break;
            }
            case 1: ids.push_back(mixer.playBlend(name, "b", in.raw<float>(), position(in), in.byte())); break;
            case 2: mixer.setBlend(id, in.raw<float>(), position(in)); break;
            case 3: mixer.stop(id); break;
            case 4: mixer.stopAll(in.byte()); break;
            case 5: mixer.fadeOut(id, static_cast<int16_t>(in.raw<uint16_t>())); break;
            case 6: mixer.fadeIn(id, static_cast<int16_t>(in.raw<uint16_t>())); break;
            case 7: mixer.setListener(position(in), position(in), position(in)); break;
            case 8: mixer.setPaused(in.byte() & 1); break;
            case 9: mixer.setLoading(in.byte() % 8 == 0); break;
            case 10: mixer.sweepLoops(in.byte()); break;
            case 11: mixer.fade(in.raw<float>(), static_cast<int16_t>(in.raw<uint16_t>())); break;
            case 12: {
                // The mix length is 1..511 frames; byte 3 gives 7 frames and 14 checked floats.
                const int32_t frames = 1 + in.byte() * 2;
                mixer.mix(out.data(), frames);
                // Every interleaved sample must lie in -1..1. A NaN fails both comparisons, so NaN
                // also fails the check.
                for (int32_t i = 0; i < 2 * frames; ++i) check(out[static_cast<size_t>(i)] >= -1 && out[static_cast<size_t>(i)] <= 1);
                break;
            }
            case 13: {
                mixer.setMasterVolume(in.raw<float>());
                mixer.setSlaveFadeMs(in.raw<int32_t>());
                std::array<float, tlm::audio::kChannelCount> volumes;
                // A single raw float is used as the volume of every channel.
                volumes.fill(in.raw<float>());
                mixer.setChannelVolumes(volumes);
                mixer.setGamePaused(in.byte() & 1);
                break;
            }
            case 14:
                mixer.reverbCommand(in.byte() % 4, "cave", in.raw<float>(), in.raw<float>(), in.raw<float>());
                mixer.deactivateReverbCommand(in.byte() % 4, in.raw<float>());
                mixer.voiceWetLevel(id);
                break;
            default:
                handles.playAmbient(mixer, in.byte() & 1 ? "b" : name, in.byte());
                mixer.fadeStep(in.raw<float>());
                mixer.describeVoices();
                break;
        }
        // The id list is kept bounded: past 64 entries it drops back to id 0 alone.
        if (ids.size() > 64) ids.resize(1);
    }
    return 0;
}
