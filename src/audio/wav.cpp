/*
 * Decodes a whole sound into a Wav in one call. For RIFF WAVE bytes, parseWav walks the chunks
 * from offset 12. The "fmt " chunk fills the channel count and rate. The first "data" chunk after
 * it becomes the samples, and the walk ends there. Names ending in ".mp3" go instead to a decoder
 * function held in one process-wide slot, which setMp3Decoder fills.
 */
#include "audio/wav.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

#include "util/ascii.hpp"

namespace tlm::audio {
namespace {

// Atomic, so a decoder can be installed on one thread while decodeSound reads the slot on another.
std::atomic<Mp3Decoder> gMp3Decoder{nullptr};

[[noreturn]] void wavError(const char* text) { throw std::runtime_error(std::string("wav: ") + text); }

uint32_t le16(std::span<const uint8_t> b, uint64_t at) { return b[at] | (b[at + 1] << 8); }

uint32_t le32(std::span<const uint8_t> b, uint64_t at) {
    // The top byte is widened to uint32_t before the 24-bit shift, so a high byte of 0x80 or more
    // cannot go into a signed int's sign bit.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

bool idIs(std::span<const uint8_t> b, uint64_t at, const char* id) { return std::memcmp(&b[at], id, 4) == 0; }

// One "fmt " chunk of `size` bytes at `data`; each field is checked against the file's end.
void readFormat(std::span<const uint8_t> b, uint64_t data, Wav& wav) {
    const uint64_t end = b.size();
    // Format tag 1 (PCM) sits at offset 0 and bits per sample at offset 14. Each read is bounded
    // by the file's end, not by the chunk's stated size.
    if (data + 2 > end) wavError("truncated");
    if (le16(b, data) != 1) wavError("only 16-bit PCM is supported");
    if (data + 16 > end) wavError("truncated");
    if (le16(b, data + 14) != 16) wavError("only 16-bit PCM is supported");
    wav.channels = static_cast<int32_t>(le16(b, data + 2));
    wav.sampleRate = static_cast<int32_t>(le32(b, data + 4));
}

}  // namespace

Wav parseWav(std::span<const uint8_t> b) {
    // The file needs "RIFF" at offset 0 and "WAVE" at offset 8. Twenty bytes is the first chunk
    // header's end, so a shorter file holds no chunk.
    if (b.size() < 12 || !idIs(b, 0, "RIFF") || !idIs(b, 8, "WAVE")) wavError("not a RIFF WAVE file");
    if (b.size() < 20) wavError("no data chunk");
    Wav wav;
    bool haveFormat = false;
    const uint64_t end = b.size();
    uint64_t at = 12;
    for (;;) {
        if (at + 8 > end) wavError("no data chunk");
        const uint64_t size = le32(b, at + 4);
        const uint64_t data = at + 8;
        // The bytes that really follow this chunk's header, whatever its size field claims.
        const uint64_t left = end - data;
        if (idIs(b, at, "fmt ")) {
            readFormat(b, data, wav);
            haveFormat = true;
        } else if (idIs(b, at, "data")) {
            if (!haveFormat) wavError("data before fmt");
            // The sample count is clamped to what the file holds. For example, a data size of 1000
            // with 600 bytes left gives 300 samples, and an odd last byte is dropped.
            const uint64_t count = std::min(size, left) / 2;
            wav.samples.resize(count);
            for (uint64_t i = 0; i < count; ++i) wav.samples[i] = static_cast<int16_t>(le16(b, data + 2 * i));
            // Channels and rate are checked only here, so a later "fmt " chunk has no effect once
            // data is reached.
            if ((wav.channels != 1 && wav.channels != 2) || wav.sampleRate <= 0) wavError("bad format");
            return wav;
        }
        // A chunk that claims more than the file holds ends the walk.
        const uint64_t padded = size + (size & 1);
        // RIFF chunks are padded to even length: size 9 skips 10 bytes. When the padded size
        // reaches the bytes left, no further chunk header can follow.
        if (padded >= left) wavError("no data chunk");
        at = data + padded;
    }
}

void setMp3Decoder(Mp3Decoder decoder) { gMp3Decoder.store(decoder); }

Wav decodeSound(std::span<const uint8_t> bytes, std::string_view name) {
    // The suffix test ignores case, so "A.MP3" goes to the MP3 decoder. Names shorter than four
    // characters go to parseWav.
    if (name.size() >= 4 && util::equalsIgnoreAsciiCase(name.substr(name.size() - 4), ".mp3")) {
        const Mp3Decoder decoder = gMp3Decoder.load();
        if (decoder == nullptr) throw std::runtime_error("mp3: no decoder installed");
        return decoder(bytes);
    }
    return parseWav(bytes);
}

}  // namespace tlm::audio
