/*
 * Tests the WAV reader on hand-built RIFF files. It covers the chunk orders and padding it accepts
 * and the exact error text it throws for each broken file. It also checks how decodeSound picks
 * between the WAV reader and an installable MP3 decoder using only the file name. The helpers
 * build files from chunk strings, so each case can reorder, pad, truncate or mis-size one piece.
 */
#include "audio/wav.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/bytes.hpp"
#include "support/wav_writer.hpp"

namespace wav_test {

using tlm::audio::Wav;
using tlm::test::Bytes;

std::span<const uint8_t> span(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Without an explicit size the payload length is written, and an odd payload gets one zero pad
// byte. A given size is written as-is with no pad, so it can claim more or less than the payload
// holds.
std::string chunk(const std::string& id, const std::string& payload, std::optional<uint32_t> size = std::nullopt) {
    Bytes b;
    b.raw(id).u32(size.value_or(static_cast<uint32_t>(payload.size()))).raw(payload);
    if (!size && payload.size() % 2 == 1) b.u8(0);
    return b.take();
}

// Writes the 16-byte fmt payload: tag, channels, rate, byte rate, block align and bits. For 22050
// Hz mono 16-bit the byte rate is 22050·1·16/8 = 44100 and the block align is 2.
std::string fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    Bytes b;
    b.u16(tag).u16(channels).u32(rate).u32(rate * channels * bits / 8).u16(static_cast<uint16_t>(channels * bits / 8));
    b.u16(bits);
    return chunk("fmt ", b.take());
}

// The RIFF size field is left zero in every built file, and the accepted cases still parse.
std::string riff(const std::string& chunks) { return "RIFF" + std::string("\0\0\0\0", 4) + "WAVE" + chunks; }

std::string pcm(std::vector<int16_t> samples) {
    Bytes b;
    for (int16_t s : samples) b.i16(s);
    return b.take();
}

TEST(Wav, ParsesChunkLayouts) {
    struct Case {
        const char* name;
        std::string file;
        int32_t rate;
        int32_t channels;
        std::vector<int16_t> samples;
    };
    const std::string mono = fmt(1, 1, 22050, 16);
    const std::string data = chunk("data", pcm({1, -2, 3}));
    // A data chunk claiming 100 bytes with only 5 present yields the two whole samples and drops
    // the odd byte. A later fmt replaces an earlier one, and anything after data is never read.
    const Case cases[] = {
        {"writer", tlm::test::wavFile(44100, 2, {5, 6, -7, 8}), 44100, 2, {5, 6, -7, 8}},
        {"list before fmt", riff(chunk("LIST", "INFOabcd") + mono + data), 22050, 1, {1, -2, 3}},
        {"odd chunk and its pad", riff(chunk("junk", "xyz") + mono + data), 22050, 1, {1, -2, 3}},
        {"data longer than the file", riff(mono + chunk("data", pcm({9, 10}) + "\x01", 100)), 22050, 1, {9, 10}},
        {"chunks after data ignored", riff(mono + data + "garbage"), 22050, 1, {1, -2, 3}},
        {"later fmt wins", riff(mono + fmt(1, 2, 8000, 16) + data), 8000, 2, {1, -2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Wav wav = tlm::audio::parseWav(span(c.file));
        EXPECT_EQ(wav.sampleRate, c.rate);
        EXPECT_EQ(wav.channels, c.channels);
        EXPECT_EQ(wav.samples, c.samples);
    }
}

TEST(Wav, RejectsBrokenFiles) {
    struct Case {
        const char* name;
        std::string file;
        std::string error;
    };
    const std::string mono = fmt(1, 1, 22050, 16);
    const std::string data = chunk("data", pcm({1, -2, 3}));
    // A junk size of 0xFFFFFFFF runs past the end, and 0xFFFFFFF8 plus its 8 header bytes wraps to
    // zero in 32 bits. Both must end in "no data chunk" rather than parsing further. A fmt chunk
    // claiming 16 bytes with fewer present gives "truncated".
    const Case cases[] = {
        {"8-bit", riff(fmt(1, 1, 22050, 8) + data), "wav: only 16-bit PCM is supported"},
        {"24-bit", riff(fmt(1, 1, 22050, 24) + data), "wav: only 16-bit PCM is supported"},
        {"float tag 3", riff(fmt(3, 1, 22050, 16) + data), "wav: only 16-bit PCM is supported"},
        {"6 channels", riff(fmt(1, 6, 22050, 16) + data), "wav: bad format"},
        {"rate 0", riff(fmt(1, 1, 0, 16) + data), "wav: bad format"},
        {"data before fmt", riff(data + mono), "wav: data before fmt"},
        {"no data chunk", riff(mono), "wav: no data chunk"},
        {"exactly 12 bytes", riff(""), "wav: no data chunk"},
        {"under 20 bytes", riff("data"), "wav: no data chunk"},
        {"not riff", "RIFX" + riff(mono + data).substr(4), "wav: not a RIFF WAVE file"},
        {"not wave", riff(mono + data).replace(8, 4, "AVI "), "wav: not a RIFF WAVE file"},
        {"too short", "RIFF", "wav: not a RIFF WAVE file"},
        {"fmt cut in its tag", riff(chunk("fmt ", "", 16)) + "\x01", "wav: truncated"},
        {"fmt cut before bits", riff(chunk("fmt ", "", 16) + pcm({1, 1, 1, 1})), "wav: truncated"},
        {"size 0xFFFFFFFF", riff(chunk("junk", "abcdefgh", 0xFFFFFFFFu) + mono + data), "wav: no data chunk"},
        {"size wrapping to itself", riff(chunk("junk", "abcdefgh", 0xFFFFFFF8u) + mono + data), "wav: no data chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            tlm::audio::parseWav(span(c.file));
            ADD_FAILURE() << "parsed";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

// Fixed rate 1234 marks results from the installed decoder rather than from the WAV reader.
Wav markerDecoder(std::span<const uint8_t> bytes) {
    return Wav{.sampleRate = 1234, .channels = 1, .samples = std::vector<int16_t>(bytes.size(), 7)};
}

TEST(Wav, DecodeSoundChoosesByTheNameAlone) {
    const std::string wav = tlm::test::wavFile(11025, 1, {1, 2});
    const std::string mp3Like = "ID3\x03garbage";
    EXPECT_THROW(
        {
            try {
                // With no decoder installed, an MP3 name fails with this exact message instead of
                // falling back to the WAV reader.
                tlm::audio::decodeSound(span(mp3Like), "x.mp3");
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), "mp3: no decoder installed");
                throw;
            }
        },
        std::runtime_error);

    tlm::audio::setMp3Decoder(markerDecoder);
    struct Case {
        std::string bytes, name;
        int32_t rate;
    };
    // Only a ".mp3" suffix, in any case, selects the decoder. The bare name "mp3" and "a.mp3x" go
    // to the WAV reader whatever the bytes are.
    const Case cases[] = {
        {mp3Like, "X.MP3", 1234},
        {mp3Like, "sound/a.Mp3", 1234},
        {wav, "a.wav", 11025},
        {wav, "mp3", 11025},  // three characters: never MP3
        {wav, "a.mp3x", 11025},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tlm::audio::decodeSound(span(c.bytes), c.name).sampleRate, c.rate);
    }
    // MP3-like bytes named "mp3" reach the WAV reader, which throws.
    EXPECT_THROW(tlm::audio::decodeSound(span(mp3Like), "mp3"), std::runtime_error);
    // The decoder is a process-wide setting, so it is cleared for the tests that follow.
    tlm::audio::setMp3Decoder(nullptr);
}

}  // namespace wav_test
