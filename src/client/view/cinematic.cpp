/*
 * Plays a RoQ video from "video/<name>.roq" until it ends, is skipped or the program quits.
 * playCinematic reads the file, builds a decoder, stops other sounds and opens the screen and
 * audio outputs. It then calls runPasses, which each pass takes events, advances a clock that
 * leaves stalls out, decodes the frames due and draws the picture. A guard puts the outputs back
 * however the passes end. Optional statistics compare the picture time with the audio actually
 * played.
 */
#include "client/view/cinematic.hpp"

#include "util/ascii.hpp"
#include "video/roq.hpp"

#include <algorithm>
#include <exception>
#include <iomanip>
#include <memory>
#include <ostream>
#include <sstream>

namespace tlm::client {

namespace {

// A gap longer than this between two passes is added to the paused time rather than to the video's
// time.
constexpr uint64_t kCinematicStallNs = 100'000'000;  // a longer pass pauses the video
// Audio is counted in stereo 16-bit frames of 4 bytes, turned into seconds at this rate.
constexpr double kCinematicAudioRate = 22050.0;

// Picture time minus audio time played, in seconds, over the draws after the first second.
struct CinematicDrift {
    int64_t count = 0;
    double sum = 0.0;
    double min = 1e9;
    double max = 0.0;
};

// The locals of one playback.
struct Playback {
    // A looping restart builds a fresh decoder from these same bytes.
    std::vector<uint8_t> bytes;  // kept for restarts
    std::unique_ptr<video::RoqDecoder> decoder;
    bool audioOpen = false;
    int textureWidth = 0;  // 0: no texture yet
    int textureHeight = 0;
    // began marks the whole playback, for the statistics. start is reset on each loop, paused sums
    // the stalls and last is the previous pass's clock.
    uint64_t began = 0;
    uint64_t start = 0;
    uint64_t paused = 0;
    uint64_t last = 0;
    bool lastStalled = false;  // the pass before was late by more than the stall limit
    bool skipped = false;
    bool ended = false;
    bool newFrame = false;
    bool decodedSinceStart = false;
    // Frames decoded but passed over because a later frame was due in the same pass.
    int64_t dropped = 0;
    int64_t audioFrames = 0;
    int32_t lastUploaded = -1;
    CinematicDrift drift;
};

// skipped is cleared each pass, so only this pass's keys and buttons count. A skip is honoured
// only when the video is skippable.
void takeCinematicEvents(CinematicIo& io, const CinematicFlags& flags, Playback& p, bool& running) {
    p.skipped = false;
    for (const platform::Event& event : io.events()) {
        if (event.kind == platform::EventKind::Quit)
            running = false;
        else if (flags.skippable &&
                 (event.kind == platform::EventKind::KeyDown || event.kind == platform::EventKind::MouseButtonDown))
            p.skipped = true;
    }
}

// Clearing decodedSinceStart makes a loop wait for a new frame before it can restart again.
void restartClock(Playback& p, uint64_t now) {
    p.start = p.last = now;
    p.paused = 0;
    p.decodedSinceStart = false;
}

// Mono samples are copied to both channels. The buffer is always cleared, even with no audio open,
// so samples never build up. Each stereo frame is two samples, so audioFrames grows by half the
// count.
void queueCinematicSound(CinematicIo& io, Playback& p) {
    std::vector<int16_t>& samples = p.decoder->audio;
    if (p.audioOpen && !samples.empty()) {
        if (p.decoder->audioChannels == 1) {
            std::vector<int16_t> stereo(samples.size() * 2);
            for (std::size_t i = 0; i < samples.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = samples[i];
            samples.swap(stereo);
        }
        io.audio.queue(samples.data(), samples.size());
        p.audioFrames += static_cast<int64_t>(samples.size() * 2 / 4);
    }
    samples.clear();
}

enum class DecodeResult { Decoded, Restarted };

// Decodes every frame due at `target`; a finished file restarts when looping (only after it
// gave a frame, so a file without frames cannot restart forever) or ends the video.
DecodeResult decodeDueFrames(CinematicIo& io, const CinematicFlags& flags, Playback& p, int64_t target, uint64_t now) {
    video::RoqDecoder& decoder = *p.decoder;
    // frameCount is the number of frames decoded so far. At 30 fps and 0.5 s, target 15 decodes
    // until frameCount reaches 16.
    while (target >= decoder.frameCount) {
        const bool hadFrame = decoder.frameCount >= 1;
        if (!decoder.nextFrame()) {
            if (flags.loop && !p.skipped && p.decodedSinceStart) {
                p.decoder = std::make_unique<video::RoqDecoder>(p.bytes);
                restartClock(p, now);
                // runPasses starts a new pass at once on the fresh clock, so this pass draws
                // nothing.
                return DecodeResult::Restarted;
            }
            p.ended = true;
            break;
        }
        p.decodedSinceStart = true;
        // The first frame of the file is never counted as dropped.
        if (hadFrame && target >= decoder.frameCount) ++p.dropped;
        queueCinematicSound(io, p);
        p.newFrame = true;
    }
    return DecodeResult::Decoded;
}

void showPicture(CinematicIo& io, Playback& p) {
    const video::RoqDecoder& decoder = *p.decoder;
    bool made = false;
    // A new or resized texture is uploaded even when no new frame was decoded.
    if (p.textureWidth != decoder.width || p.textureHeight != decoder.height) {
        io.screen.newTexture(decoder.width, decoder.height);
        p.textureWidth = decoder.width;
        p.textureHeight = decoder.height;
        made = true;
    }
    if (p.newFrame || made) {
        io.screen.upload(decoder.rgba);
        // The count of decoded frames serves as the picture's position in time.
        p.lastUploaded = decoder.frameCount;
        p.newFrame = false;
    }
}

// The first second is left out. With frame 60 at 30 fps (2.0 s) and 44100 frames queued but 8820
// bytes still waiting (1.9 s played), the drift is 0.1 s.
void measureDrift(CinematicIo& io, Playback& p, double elapsed) {
    if (!io.stats || !p.audioOpen || p.audioFrames == 0) return;
    const uint32_t queued = io.audio.queuedBytes();
    if (elapsed <= 1.0) return;
    const double picture = double(std::max(p.lastUploaded, 0)) / p.decoder->fps;
    const double played = double(p.audioFrames - int64_t(queued / 4)) / kCinematicAudioRate;
    const double d = picture - played;
    CinematicDrift& drift = p.drift;
    drift.max = std::max(drift.max, d);
    drift.min = std::min(drift.min, d);
    drift.sum += d;
    ++drift.count;
}

std::string statsLine(const std::string& name, const Playback& p, uint64_t now) {
    const int32_t fps = p.decoder->fps;
    std::ostringstream line;
    line << "cinematic stats: " << name << " " << p.textureWidth << "x" << p.textureHeight << " " << fps
         << " fps; wall " << double(now - p.began) / 1e9 << " s, last frame " << p.lastUploaded << " ("
         << double(p.lastUploaded) / fps << " s), dropped " << p.dropped << ", audio "
         << double(p.audioFrames) / kCinematicAudioRate << " s queued";
    const CinematicDrift& drift = p.drift;
    if (drift.count > 0) {
        line << std::fixed << std::setprecision(6) << "; picture minus audio played (after 1 s) mean "
             << drift.sum / double(drift.count) * 1000.0 << " ms, min " << drift.min * 1000.0 << ", max "
             << drift.max * 1000.0 << " ms over " << drift.count << " draws";
    }
    if (p.skipped) line << "; skipped";
    line << "\n";
    return line.str();
}

// One pass after another until the video ends, is skipped or the program quits: events,
// clock, due frames, picture, drift, draw.
void runPasses(CinematicIo& io, const CinematicFlags& flags, Playback& p, bool& running) {
    while (running) {
        takeCinematicEvents(io, flags, p, running);
        const uint64_t now = io.nowNs();
        if (io.exitAfterSeconds && double(now) > *io.exitAfterSeconds * 1e9) {
            running = false;
            break;
        }
        // Only the first of a run of late passes pauses: on a machine where every pass is
        // late the video still plays on, dropping frames, and ends.
        const bool stalled = now > p.last && now - p.last > kCinematicStallNs;
        // After passes at 0 and 16 ms then one at 300 ms, 284 ms is paused, so the video resumes
        // where it was.
        if (stalled && !p.lastStalled) p.paused += now - p.last;
        p.lastStalled = stalled;
        const double elapsed = double(now - p.start - p.paused) / 1e9;
        const int64_t target = static_cast<int64_t>(elapsed * p.decoder->fps);
        if (!p.ended && target >= p.decoder->frameCount &&
            decodeDueFrames(io, flags, p, target, now) == DecodeResult::Restarted)
            continue;
        // A decoder without a width has nothing to draw, so the passes stop.
        if (p.decoder->width == 0) break;
        showPicture(io, p);
        measureDrift(io, p, elapsed);
        // When no screen size is acquired the pass goes on without drawing.
        if (const std::optional<CinematicSize> size = io.screen.acquire())
            io.screen.draw(*size, cinematicQuads(size->width, size->height, flags.letterbox));
        // The last picture is drawn before leaving.
        if (p.skipped || p.ended) break;
        p.last = now;
    }
}

}  // namespace

// The picture keeps a 640x480 frame scaled to the screen's height. At 1920x1080, s = 2.25 gives a
// width of 1440 at left 240. Letterboxing adds a black full-screen quad first and fits the picture
// between rows 105 and 375 of 480.
std::vector<render::Quad2D> cinematicQuads(int width, int height, bool letterbox) {
    const float w = float(width);
    const float h = float(height);
    const float s = h / 480.0f;
    std::vector<render::Quad2D> quads;
    if (letterbox) {
        render::Quad2D black;
        black.right = w;
        black.bottom = h;
        black.color = {0, 0, 0, 255};
        black.texture = 0;
        quads.push_back(black);
    }
    render::Quad2D picture;
    picture.left = (w - 640.0f * s) / 2.0f;
    picture.right = picture.left + 640.0f * s;
    picture.top = letterbox ? 105.0f * s : 0.0f;
    picture.bottom = letterbox ? 375.0f * s : 480.0f * s;
    picture.texture = 1;
    quads.push_back(picture);
    return quads;
}

// The return is true when the file is missing or the decoder throws, else the running flag after
// playback.
bool playCinematic(CinematicIo& io, const std::string& requested, const CinematicFlags& flags, bool& running,
                   std::ostream& out, std::ostream& err) {
    const std::string name = util::asciiLower(requested);
    const std::string path = "video/" + name + ".roq";
    Playback p;
    if (std::optional<std::vector<uint8_t>> bytes = io.read(path)) {
        p.bytes = std::move(*bytes);
    } else {
        err << "cinematic: no " << path << "\n" << std::flush;
        return true;
    }
    try {
        p.decoder = std::make_unique<video::RoqDecoder>(p.bytes);
    } catch (const std::exception& e) {
        err << "cinematic " << name << ": " << e.what() << "\n" << std::flush;
        return true;
    }
    io.stopAllSounds();
    io.resetFade();
    out << "cinematic " << name << (flags.skippable ? "" : " (unskippable)") << (flags.letterbox ? " letterbox" : "")
        << (flags.loop ? " loop" : "") << "\n" << std::flush;

    io.screen.begin();
    // Without audio nothing is queued and no drift is measured.
    p.audioOpen = io.audio.open();
    io.pauseGameAudio(true);
    // Whatever way the passes end, the outputs go back as they were.
    struct Restore {
        CinematicIo& io;
        Playback& p;
        ~Restore() {
            if (p.audioOpen) io.audio.close();
            io.stopAllSounds();
            io.pauseGameAudio(false);
            io.screen.end();
        }
    } restore{io, p};

    p.began = io.nowNs();
    restartClock(p, p.began);
    runPasses(io, flags, p, running);
    if (io.stats) out << statsLine(name, p, io.nowNs()) << std::flush;
    return running;
}

}  // namespace tlm::client
