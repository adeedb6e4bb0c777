/*
 * Decodes an MP3 held in memory into interleaved signed 16-bit samples through libmpg123.
 * Mp3Memory holds a read position over the caller's bytes, and readMp3Memory and seekMp3Memory
 * serve those bytes to the library as its reader, so the handle works only while that struct
 * lives; decodeMp3 declares it before the handle so it is destroyed after. decodeMp3 takes the
 * first frame's format, reserves room from the stream's length claim, then reads blocks until the
 * end or a format change. Every failure goes through mp3Error as a std::runtime_error.
 */
#include "platform/mp3.hpp"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/types.h>

namespace tlm::platform {
namespace {

// More output samples per input byte than any valid layer and rate gives (about 48 for
// 8 kbit/s stereo at 24 kHz): the cap on the reserve that a stream's length claim asks for.
constexpr size_t kMaxSamplesPerByte = 48;
// Frames per read: the block holds kBlockFrames * channels samples, e.g. 8192 int16 values (16
// KiB) for stereo.
constexpr size_t kBlockFrames = 4096;

// The bytes are not owned here; `at` stays within 0..size because reads clamp and seeks refuse
// positions outside the span.
struct Mp3Memory {
    std::span<const uint8_t> bytes;
    size_t at = 0;
};

// Copies at most the bytes left and advances past them, so a read at the end returns 0, as read()
// does at end of file.
mpg123_ssize_t readMp3Memory(void* handle, void* buffer, size_t count) {
    auto& m = *static_cast<Mp3Memory*>(handle);
    // `at` never exceeds size, so this subtraction cannot wrap.
    const size_t n = std::min(count, m.bytes.size() - m.at);
    std::memcpy(buffer, m.bytes.data() + m.at, n);
    m.at += n;
    return static_cast<mpg123_ssize_t>(n);
}

// Moves to base + offset. For a 1000-byte span, SEEK_END with -10 gives 990, +1 is refused, and an
// unknown whence gives base -1, which is refused.
off_t seekMp3Memory(void* handle, off_t offset, int whence) {
    auto& m = *static_cast<Mp3Memory*>(handle);
    const off_t base = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? static_cast<off_t>(m.at)
                       : whence == SEEK_END ? static_cast<off_t>(m.bytes.size())
                                            : -1;
    // Both bounds are tested by comparing offset against values derived from base, so base +
    // offset is never formed out of range; seeking exactly to the end is allowed.
    if (base < 0 || offset < -base || offset > static_cast<off_t>(m.bytes.size()) - base) return -1;
    m.at = static_cast<size_t>(base + offset);
    return static_cast<off_t>(m.at);
}

struct Mp3HandleDeleter {
    void operator()(mpg123_handle* h) const {
        mpg123_close(h);
        mpg123_delete(h);
    }
};
using Mp3Handle = std::unique_ptr<mpg123_handle, Mp3HandleDeleter>;

[[noreturn]] void mp3Error(const std::string& text) { throw std::runtime_error("mp3: " + text); }

void checkMpg(mpg123_handle* h, int status) {
    if (status != MPG123_OK) mp3Error(mpg123_strerror(h));
}

// A quiet handle whose output is signed 16-bit at any rate in one or two channels, so the
// stream keeps its own rate and channel count.
Mp3Handle openMp3Handle(Mp3Memory& memory) {
    // The static runs mpg123_init once per process and keeps its result, so a failed init fails
    // every later decode too.
    static const int initialized = mpg123_init();
    if (initialized != MPG123_OK) mp3Error(mpg123_plain_strerror(initialized));
    int error = MPG123_OK;
    Mp3Handle h(mpg123_new(nullptr, &error));
    if (!h) mp3Error(mpg123_plain_strerror(error));
    checkMpg(h.get(), mpg123_param(h.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0));
    // Clears every accepted output format; the loop then accepts each library rate in mono or
    // stereo as 16-bit only, so the library converts no rate or channel count.
    checkMpg(h.get(), mpg123_format_none(h.get()));
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        checkMpg(h.get(), mpg123_format(h.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16));
    // The reader must be replaced before open_handle so that the library reads through the memory
    // callbacks.
    checkMpg(h.get(), mpg123_replace_reader_handle(h.get(), readMp3Memory, seekMp3Memory, nullptr));
    checkMpg(h.get(), mpg123_open_handle(h.get(), &memory));
    return h;
}

}  // namespace

audio::Wav decodeMp3(std::span<const uint8_t> bytes) {
    Mp3Memory memory{bytes};
    Mp3Handle h = openMp3Handle(memory);
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    checkMpg(h.get(), mpg123_getformat(h.get(), &rate, &channels, &encoding));
    if ((channels != 1 && channels != 2) || rate <= 0) mp3Error("unsupported channel count or rate");

    audio::Wav wav;
    wav.sampleRate = static_cast<int32_t>(rate);
    wav.channels = channels;
    // A negative length means the library has no estimate, and nothing is reserved. The cap keeps
    // a false claim small: a 10,000-byte stream reserves at most 480,000 samples whatever length
    // it claims.
    const off_t length = mpg123_length(h.get());
    if (length > 0) {
        const size_t cap = bytes.size() * kMaxSamplesPerByte;
        wav.samples.reserve(std::min(static_cast<size_t>(length) * static_cast<size_t>(channels), cap));
    }

    std::vector<int16_t> block(kBlockFrames * static_cast<size_t>(channels));
    for (;;) {
        size_t done = 0;
        // `done` counts bytes, so done / 2 is the number of int16 samples filled.
        const int status = mpg123_read(h.get(), block.data(), block.size() * sizeof(int16_t), &done);
        // Samples are kept before the status is checked, so the last partial block survives DONE
        // and NEW_FORMAT.
        wav.samples.insert(wav.samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(done / 2));
        if (status == MPG123_DONE) break;
        if (status == MPG123_NEW_FORMAT) {
            long newRate = 0;
            int newChannels = 0;
            checkMpg(h.get(), mpg123_getformat(h.get(), &newRate, &newChannels, &encoding));
            // A changed rate or channel count ends decoding with the samples so far; the same
            // format goes on reading.
            if (newRate != rate || newChannels != channels) break;
            continue;
        }
        if (status != MPG123_OK) mp3Error(mpg123_strerror(h.get()));
        // OK with nothing read also stops the loop, so it cannot spin forever.
        if (done == 0) break;
    }
    return wav;
}

}  // namespace tlm::platform
