// The cinematic player's loop on fakes: the clock moves only when a frame is drawn (as a
// swapchain wait would move it) or when a test stalls it.

#include "client/view/cinematic.hpp"
#include "client/view/cinematic_output.hpp"
#include "platform/audio_device.hpp"
#include "support/roq_writer.hpp"
#include "support/temp_dir.hpp"
#include "video/roq.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace cinematic_test {

using namespace tlm::client;
using tlm::platform::Event;
using tlm::platform::EventKind;
using tlm::render::Quad2D;
using tlm::test::RoqCodes;
using tlm::test::RoqWriter;

// One millisecond in the nanoseconds that nowNs returns.
constexpr uint64_t kMs = 1000000;
// Each draw moves the fake clock by 34 ms. A 30 fps frame lasts 33.3 ms, so exactly one new frame
// falls due per pass.
constexpr uint64_t kPassNs = 34 * kMs;  // a little slower than 30 fps: one frame per pass

// Grey cells: 2x2 cell i and 4x4 cell i are flat grey i, so frame k (grey k) is told by
// any of its pixels.
RoqWriter greyCodebook(RoqWriter writer, int cells) {
    // Cell i of both books is grey i, so the first byte of any uploaded picture tells which frame
    // it was.
    std::vector<tlm::test::RoqCell2> cells2;
    std::vector<tlm::test::RoqCell4> cells4;
    for (int i = 0; i < cells; ++i) {
        const uint8_t v = uint8_t(i);
        cells2.push_back({{v, v, v, v}, 128, 128});
        cells4.push_back({v, v, v, v});
    }
    return writer.codebook(cells2, cells4);
}

// A 16x16 picture is one macroblock of four blocks, each filled from the 4x4 cell numbered `grey`.
RoqCodes greyFrame(int grey) {
    RoqCodes codes;
    for (int block = 0; block < 4; ++block) codes.cell4(uint8_t(grey));
    return codes;
}

enum class Sound { None, Mono, Stereo };

// A 16x16 video whose frame k (from 1) is grey k, each frame after `samplesPerFrame`
// frames of sound.
std::string numberedVideo(int frames, int fps = 30, Sound sound = Sound::None, int samplesPerFrame = 735) {
    // frames + 1 cells, so that cell k exists for every frame k from 1 to frames.
    RoqWriter writer = greyCodebook(RoqWriter(uint16_t(fps)).info(16, 16), frames + 1);
    for (int k = 1; k <= frames; ++k) {
        std::vector<int16_t> samples;  // interleaved when stereo
        const int values = sound == Sound::Stereo ? 2 * samplesPerFrame : samplesPerFrame;
        // Values depend on k and i, so queued sound can be compared in order with what was
        // decoded.
        for (int i = 0; i < values; ++i) samples.push_back(int16_t((k * 100 + i * 7) % 2000));
        if (sound == Sound::Mono) writer.mono(samples);
        if (sound == Sound::Stereo) writer.stereo(samples);
        writer.frame(greyFrame(k));
    }
    return writer.bytes();
}

std::vector<uint8_t> asBytes(const std::string& text) { return {text.begin(), text.end()}; }

// A fake set of player hooks. Time moves only in draw and in stalls; the hooks record their calls,
// uploads, queued samples and drawn quads for the tests to check.
struct Fake {
    std::map<std::string, std::string> files;
    uint64_t now = 0;
    std::map<int, uint64_t> stallBeforePass;       // extra time before pass n
    std::map<int, std::vector<Event>> eventsAtPass;  // events taken in pass n
    bool audioOpens = true;
    uint32_t queuedBytes = 0;
    CinematicSize window{1920, 1080};

    int passes = 0;
    std::vector<std::string> calls;  // the hooks other than events, clock and queueing, in order
    std::vector<int> uploads;        // the grey of each uploaded picture
    std::vector<int16_t> queued;
    std::vector<std::vector<Quad2D>> drawn;

    CinematicIo io() {
        CinematicIo io;
        io.read = [this](const std::string& path) -> std::optional<std::vector<uint8_t>> {
            calls.push_back("read " + path);
            auto found = files.find(path);
            if (found == files.end()) return std::nullopt;
            return asBytes(found->second);
        };
        // The player calls events once per pass, so this hook numbers the passes. A stall for pass
        // n is added to the clock before that pass's events are returned.
        io.events = [this] {
            // A player that never ends fails here instead of hanging the test.
            if (passes > 10000) throw std::runtime_error("the player does not end");
            if (auto stall = stallBeforePass.find(passes); stall != stallBeforePass.end()) now += stall->second;
            std::vector<Event> events;
            if (auto found = eventsAtPass.find(passes); found != eventsAtPass.end()) events = found->second;
            ++passes;
            return events;
        };
        io.nowNs = [this] { return now; };
        io.stopAllSounds = [this] { calls.push_back("stop sounds"); };
        io.resetFade = [this] { calls.push_back("fade 1"); };
        io.pauseGameAudio = [this](bool paused) { calls.push_back(paused ? "pause game audio" : "resume game audio"); };
        io.audio.open = [this] {
            calls.push_back("open audio");
            return audioOpens;
        };
        io.audio.queue = [this](const int16_t* samples, std::size_t count) { queued.insert(queued.end(), samples, samples + count); };
        io.audio.queuedBytes = [this] { return queuedBytes; };
        io.audio.close = [this] { calls.push_back("close audio"); };
        io.screen.begin = [this] { calls.push_back("scene"); };
        io.screen.newTexture = [this](int w, int h) { calls.push_back("texture " + std::to_string(w) + "x" + std::to_string(h)); };
        // Records the red byte of the first pixel, which is the frame's grey.
        io.screen.upload = [this](const std::vector<uint8_t>& rgba) { uploads.push_back(rgba.at(0)); };
        // Replacing this with an empty result models a window that cannot be drawn to.
        io.screen.acquire = [this]() -> std::optional<CinematicSize> { return window; };
        io.screen.draw = [this](const CinematicSize&, const std::vector<Quad2D>& quads) {
            drawn.push_back(quads);
            now += kPassNs;
        };
        io.screen.end = [this] { calls.push_back("release scene"); };
        return io;
    }
};

struct Played {
    bool result = false;
    bool running = true;
    std::string out;
    std::string err;
};

// running starts true, so a run that leaves it true was not told to quit.
Played play(Fake& fake, const std::string& name, CinematicFlags flags = {}, bool stats = false,
         std::optional<double> exitAfter = std::nullopt) {
    CinematicIo io = fake.io();
    io.stats = stats;
    io.exitAfterSeconds = exitAfter;
    Played run;
    std::ostringstream out;
    std::ostringstream err;
    run.result = playCinematic(io, name, flags, run.running, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// Inclusive on both ends: count(1, 3) is {1, 2, 3}.
std::vector<int> count(int from, int to) {
    std::vector<int> numbers;
    for (int i = from; i <= to; ++i) numbers.push_back(i);
    return numbers;
}

TEST(Cinematic, AnUpperCaseNameReadsTheLowerCaseFile) {
    Fake fake;
    fake.files["video/zk_logo.roq"] = numberedVideo(3);
    const Played run = play(fake, "ZK_logo");
    EXPECT_TRUE(run.result);
    EXPECT_EQ(run.out, "cinematic zk_logo\n");
    EXPECT_EQ(fake.uploads, count(1, 3));
    // The set-up calls come in order before the first frame. After the last frame, close audio,
    // stop sounds, resume game audio and release scene follow, undoing the set-up.
    const std::vector<std::string> calls = {"read video/zk_logo.roq", "stop sounds", "fade 1", "scene", "open audio",
                                            "pause game audio", "texture 16x16", "close audio", "stop sounds",
                                            "resume game audio", "release scene"};
    EXPECT_EQ(fake.calls, calls);
}

TEST(Cinematic, MissingAndUndecodableFilesAreSkipped) {
    struct Case {
        std::string file;  // none when empty
        std::string err;
    };
    const std::vector<Case> cases = {
        {"", "cinematic: no video/clip.roq\n"},
        {"RIFF....", "cinematic clip: not a RoQ file\n"},
    };
    // Either failure reads the file and does nothing more: no scene, no audio, and running stays
    // true.
    for (const Case& c : cases) {
        Fake fake;
        if (!c.file.empty()) fake.files["video/clip.roq"] = c.file;
        const Played run = play(fake, "Clip");
        EXPECT_TRUE(run.result) << c.err;
        EXPECT_TRUE(run.running);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(fake.calls, std::vector<std::string>{"read video/clip.roq"}) << c.err;
    }
}

TEST(Cinematic, KeysSkipOnlyASkippableVideoAndQuitAlwaysEndsIt) {
    struct Case {
        const char* what;
        bool skippable;
        EventKind kind;
        bool result;
        std::vector<int> uploads;
        const char* out;
    };
    const std::vector<Case> cases = {
        {"key skips", true, EventKind::KeyDown, true, count(1, 3), "cinematic legal\n"},
        {"mouse button skips", true, EventKind::MouseButtonDown, true, count(1, 3), "cinematic legal\n"},
        {"key up does nothing", true, EventKind::KeyUp, true, count(1, 8), "cinematic legal\n"},
        {"unskippable ignores keys", false, EventKind::KeyDown, true, count(1, 8), "cinematic legal (unskippable)\n"},
        {"unskippable ignores buttons", false, EventKind::MouseButtonDown, true, count(1, 8),
         "cinematic legal (unskippable)\n"},
        // The pass that sees the quit still shows its frame.
        {"quit ends it", false, EventKind::Quit, false, count(1, 3), "cinematic legal (unskippable)\n"},
    };
    for (const Case& c : cases) {
        Fake fake;
        fake.files["video/legal.roq"] = numberedVideo(8);
        Event event;
        event.kind = c.kind;
        // Passes are counted from 0, so the event arrives in the third pass, the one that shows
        // frame 3.
        fake.eventsAtPass[2] = {event};
        CinematicFlags flags;
        flags.skippable = c.skippable;
        const Played run = play(fake, "legal", flags);
        EXPECT_EQ(run.result, c.result) << c.what;
        // Only the quit case clears running; that case also returns false.
        EXPECT_EQ(run.running, c.result) << c.what;
        EXPECT_EQ(fake.uploads, c.uploads) << c.what;
        EXPECT_EQ(run.out, c.out) << c.what;
        // The scene is released on every path: skip, full play and quit.
        EXPECT_EQ(fake.calls.back(), "release scene") << c.what;
    }
}

TEST(Cinematic, ExitAfterEndsTheProgramOnceItsTimeHasPassed) {
    Fake fake;
    fake.files["video/legal.roq"] = numberedVideo(8);
    // The fourth pass starts at 102 ms, past the 100 ms limit, so it ends the run before frame 4
    // is uploaded.
    const Played run = play(fake, "legal", {}, false, 0.1);  // passes at 0, 34, 68, 102 ms
    EXPECT_FALSE(run.result);
    EXPECT_FALSE(run.running);
    EXPECT_EQ(fake.uploads, count(1, 3));
}

// Frames shown and dropped, from the statistics line.
struct Figures {
    // Out-of-range starting values mark a figure that was not found, kept apart from the real
    // "last frame -1" of a video with no frames.
    int lastFrame = -2;
    int dropped = -1;
};

Figures figures(const std::string& out) {
    Figures f;
    const size_t last = out.find("last frame ");
    const size_t dropped = out.find("dropped ");
    // 11 and 8 are the lengths of "last frame " and "dropped ".
    if (last != std::string::npos) f.lastFrame = std::stoi(out.substr(last + 11));
    if (dropped != std::string::npos) f.dropped = std::stoi(out.substr(dropped + 8));
    return f;
}

TEST(Cinematic, AStalledPassResumesAtTheFrameWhereItStopped) {
    Fake fake;
    fake.files["video/intro.roq"] = numberedVideo(10);
    fake.stallBeforePass[4] = 2000 * kMs;
    const Played run = play(fake, "intro", {}, true);
    // Pass 4 shows frame 4 again; nothing is dropped and every frame is shown.
    EXPECT_EQ(fake.uploads, count(1, 10));
    // drawn counts every pass, while uploads counts only new pictures, so the repeated frame adds
    // draws without adding uploads.
    EXPECT_EQ(fake.drawn.size(), 12u);
    EXPECT_EQ(figures(run.out).lastFrame, 10);
    EXPECT_EQ(figures(run.out).dropped, 0);
}

TEST(Cinematic, APassLateByLessThanTheStallLimitDropsFrames) {
    Fake fake;
    fake.files["video/intro.roq"] = numberedVideo(10);
    fake.stallBeforePass[4] = 56 * kMs;  // 90 ms after pass 3: the clock says frame 6 is due
    const Played run = play(fake, "intro", {}, true);
    // Pass 4 starts at 192 ms, when frame 6 is due, so frame 5 is never uploaded and is the one
    // frame counted as dropped.
    EXPECT_EQ(fake.uploads, (std::vector<int>{1, 2, 3, 4, 6, 7, 8, 9, 10}));
    EXPECT_EQ(figures(run.out).dropped, 1);
    EXPECT_EQ(figures(run.out).lastFrame, 10);
}

TEST(Cinematic, EveryPassLateStillPlaysToTheEnd) {
    Fake fake;
    fake.files["video/intro.roq"] = numberedVideo(10);
    // 150 ms is more than four frames' time added before every pass from 1 to 40.
    for (int pass = 1; pass <= 40; ++pass) fake.stallBeforePass[pass] = 150 * kMs;
    const Played run = play(fake, "intro", {}, true);
    // The first late pass pauses; the rest move the clock, so frames are dropped.
    EXPECT_EQ(figures(run.out).lastFrame, 10);
    EXPECT_GT(figures(run.out).dropped, 0);
    EXPECT_LT(fake.drawn.size(), 10u);
}

// The picture fills the largest centred 4:3 area. For 1920x1080 that is 1440 wide, so x runs from
// 240 to 1680. The letterbox band is 9/16 of that area's height, 607.5, centred from 236.25 to
// 843.75. For 400x600 the area is 800 wide, so it starts at -200.
TEST(Cinematic, QuadsCoverTheCentredAreaOrItsLetterboxBand) {
    struct Case {
        int width, height;
        bool letterbox;
        float left, top, right, bottom;
    };
    const std::vector<Case> cases = {
        {1920, 1080, false, 240.0f, 0.0f, 1680.0f, 1080.0f},
        {1920, 1080, true, 240.0f, 236.25f, 1680.0f, 843.75f},
        {640, 480, false, 0.0f, 0.0f, 640.0f, 480.0f},
        {400, 600, false, -200.0f, 0.0f, 600.0f, 600.0f},  // narrower than 4:3: the sides are cut
    };
    for (const Case& c : cases) {
        const std::vector<Quad2D> quads = cinematicQuads(c.width, c.height, c.letterbox);
        ASSERT_EQ(quads.size(), c.letterbox ? 2u : 1u);
        if (c.letterbox) {
            // With a letterbox, the first quad is an untextured black fill of the whole window,
            // drawn under the band.
            const Quad2D& black = quads[0];
            EXPECT_EQ(black.left, 0.0f);
            EXPECT_EQ(black.top, 0.0f);
            EXPECT_EQ(black.right, float(c.width));
            EXPECT_EQ(black.bottom, float(c.height));
            EXPECT_EQ(black.color, (std::array<uint8_t, 4>{0, 0, 0, 255}));
            EXPECT_EQ(black.texture, 0);
        }
        // The picture is always the last quad: the whole texture, untinted, using texture 1.
        const Quad2D& picture = quads.back();
        EXPECT_FLOAT_EQ(picture.left, c.left) << c.width;
        EXPECT_FLOAT_EQ(picture.top, c.top) << c.width;
        EXPECT_FLOAT_EQ(picture.right, c.right) << c.width;
        EXPECT_FLOAT_EQ(picture.bottom, c.bottom) << c.width;
        EXPECT_EQ(picture.uvTopLeft, (std::array<float, 2>{0.0f, 0.0f}));
        EXPECT_EQ(picture.uvBottomRight, (std::array<float, 2>{1.0f, 1.0f}));
        EXPECT_EQ(picture.color, (std::array<uint8_t, 4>{255, 255, 255, 255}));
        EXPECT_EQ(picture.texture, 1);
    }
}

TEST(Cinematic, EachDrawUsesTheAcquiredWindowAndNothingIsDrawnWithoutOne) {
    Fake fake;
    fake.files["video/clip.roq"] = numberedVideo(2);
    CinematicFlags flags;
    flags.letterbox = true;
    play(fake, "clip", flags);
    // Two frames give three draws in the default 1920x1080 window, and the band's top there is
    // 236.25.
    ASSERT_EQ(fake.drawn.size(), 3u);
    EXPECT_EQ(fake.drawn[0].size(), 2u);
    EXPECT_FLOAT_EQ(fake.drawn[0][1].top, 236.25f);

    Fake minimized;
    minimized.files["video/clip.roq"] = numberedVideo(2);
    CinematicIo io = minimized.io();
    io.screen.acquire = [] { return std::optional<CinematicSize>(); };
    bool running = true;
    std::ostringstream sink;
    // No frame is drawn, so the clock moves only by the stall; the video still ends.
    minimized.stallBeforePass = {{1, 40 * kMs}, {2, 40 * kMs}, {3, 40 * kMs}};
    EXPECT_TRUE(playCinematic(io, "clip", {}, running, sink, sink));
    EXPECT_TRUE(minimized.drawn.empty());
    EXPECT_EQ(minimized.uploads, count(1, 2));
}

TEST(Cinematic, AVideoWithoutPicturesEndsAtOnceEvenWhenLooping) {
    // noInfo holds only sound and no picture size; noFrames has a size and a codebook but no
    // frame.
    const std::string noInfo = RoqWriter(30).mono({10, 20, 30}).bytes();
    const std::string noFrames = greyCodebook(RoqWriter(30).info(16, 16), 2).bytes();
    struct Case {
        const char* what;
        std::string file;
        bool loop;
        size_t draws;
    };
    const std::vector<Case> cases = {
        {"no info", noInfo, false, 0},
        {"no info, looping", noInfo, true, 0},
        {"info without frames, looping", noFrames, true, 1},
    };
    for (const Case& c : cases) {
        Fake fake;
        fake.files["video/empty.roq"] = c.file;
        CinematicFlags flags;
        flags.loop = c.loop;
        const Played run = play(fake, "empty", flags);
        EXPECT_TRUE(run.result) << c.what;
        EXPECT_EQ(fake.drawn.size(), c.draws) << c.what;
        // Even with looping, a video with no frames must not restart without end.
        EXPECT_LE(fake.passes, 2) << c.what;
        EXPECT_EQ(fake.calls.back(), "release scene") << c.what;
    }
}

TEST(Cinematic, LoopingRestartsTheVideoUntilItIsSkipped) {
    Fake fake;
    fake.files["video/menu.roq"] = numberedVideo(3);
    Event key;
    key.kind = EventKind::KeyDown;
    // Passes 0 to 2 show 1 to 3, pass 3 restarts, passes 4 to 6 show 1 to 3, and pass 7 restarts.
    // Passes 8 and 9 then show 1 and 2, and the key in pass 9 ends the video after its frame.
    fake.eventsAtPass[9] = {key};
    CinematicFlags flags;
    flags.loop = true;
    const Played run = play(fake, "menu", flags);
    EXPECT_TRUE(run.result);
    EXPECT_EQ(run.out, "cinematic menu loop\n");
    // Pass 3 finds the end and restarts; the clock starts again with frame 1 in pass 4.
    EXPECT_EQ(fake.uploads, (std::vector<int>{1, 2, 3, 1, 2, 3, 1, 2}));
}

TEST(Cinematic, MonoSoundIsDoubledToStereoAndStereoQueuedAsItIs) {
    for (Sound sound : {Sound::Mono, Sound::Stereo}) {
        // 20 samples per frame over 3 frames make 60 sample frames: 60 values for mono and 120 for
        // stereo.
        const std::string file = numberedVideo(3, 30, sound, 20);
        std::vector<int16_t> decoded;
        // The expected samples come from the decoder's own output, so the test checks queueing and
        // not the codec.
        tlm::video::RoqDecoder decoder(asBytes(file));
        while (decoder.nextFrame()) {
            decoded.insert(decoded.end(), decoder.audio.begin(), decoder.audio.end());
            decoder.audio.clear();
        }
        ASSERT_EQ(decoded.size(), sound == Sound::Mono ? 60u : 120u);  // 60 frames either way
        std::vector<int16_t> expected;
        for (int16_t sample : decoded) {
            expected.push_back(sample);
            if (sound == Sound::Mono) expected.push_back(sample);
        }
        Fake fake;
        fake.files["video/talk.roq"] = file;
        const Played run = play(fake, "talk", {}, true);
        EXPECT_EQ(fake.queued, expected);
        EXPECT_EQ(fake.queued.size(), 120u);
        EXPECT_NE(run.out.find(", audio 0.00272109 s queued"), std::string::npos) << run.out;  // 60 / 22,050
    }
}

TEST(Cinematic, StatisticsLine) {
    Fake silent;
    silent.files["video/clip.roq"] = numberedVideo(3, 30, Sound::Mono);
    // The sound device fails to open, so nothing is queued and the line reports 0 s of audio.
    silent.audioOpens = false;
    const Played quiet = play(silent, "clip", {}, true);
    EXPECT_TRUE(silent.queued.empty());
    // Wall time is four passes of 34 ms, 0.136 s. A frame's time is its number divided by the fps:
    // 3 / 30 = 0.1 s.
    EXPECT_EQ(quiet.out, "cinematic clip\ncinematic stats: clip 16x16 30 fps; wall 0.136 s, last frame 3 (0.1 s), "
                         "dropped 0, audio 0 s queued\n");

    // Over a second of sound with one frame's worth always still queued: the picture is
    // 1/30 s ahead of the sound played in each of the 11 draws after the first second.
    Fake fake;
    fake.files["video/clip.roq"] = numberedVideo(40, 30, Sound::Mono);
    // 735 stereo 16-bit frames at 4 bytes each are always reported as queued.
    fake.queuedBytes = 735 * 4;
    Event key;
    key.kind = EventKind::KeyDown;
    fake.eventsAtPass[40] = {key};
    const Played run = play(fake, "clip", {}, true);
    // 41 passes of 34 ms give 1.394 s, and 40 × 735 / 22050 = 1.33333 s of audio is queued. Draws
    // at 34·n ms reach 1 s from n = 30, so n = 30 to 40 make the 11 draws. The key at pass 40
    // appends "skipped".
    EXPECT_EQ(run.out, "cinematic clip\ncinematic stats: clip 16x16 30 fps; wall 1.394 s, last frame 40 (1.33333 s), "
                       "dropped 0, audio 1.33333 s queued; picture minus audio played (after 1 s) mean 33.333333 ms, "
                       "min 33.333333, max 33.333333 ms over 11 draws; skipped\n");

    Fake none;
    // Sound only, no info chunk: the size stays 0x0 and the last frame is -1, which at 12 fps is
    // -1 / 12 s.
    none.files["video/clip.roq"] = RoqWriter(12).mono({1, 2}).bytes();
    const Played empty = play(none, "clip", {}, true);
    EXPECT_EQ(empty.out, "cinematic clip\ncinematic stats: clip 0x0 12 fps; wall 0 s, last frame -1 (-0.0833333 s), "
                         "dropped 0, audio 0 s queued\n");
}

TEST(Cinematic, ADecoderErrorDuringPlaybackPropagatesAfterTheOutputsAreRestored) {
    Fake fake;
    // After frame 1, a second info chunk gives a width of 4097, so the decoder throws before frame
    // 2.
    fake.files["video/bad.roq"] = greyCodebook(RoqWriter(30).info(16, 16), 3).frame(greyFrame(1)).info(4097, 16).frame(greyFrame(2)).bytes();
    CinematicIo io = fake.io();
    bool running = true;
    std::ostringstream sink;
    try {
        playCinematic(io, "bad", {}, running, sink, sink);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "RoQ: bad size");
    }
    // Frame 1 was shown before the error.
    EXPECT_EQ(fake.uploads, std::vector<int>{1});
    // The last four hooks show the outputs restored in the same order as after a normal end,
    // before the error reaches the caller.
    const std::vector<std::string> tail(fake.calls.end() - 4, fake.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"close audio", "stop sounds", "resume game audio", "release scene"}));
}

// The video's sound on SDL's disk driver: opened only when wanted, queued as given, and closed.
TEST(Cinematic, TheSoundDeviceOpensOnlyWhenWantedAndPlaysWhatIsQueued) {
    tlm::test::TempDir dir;
    const std::string file = (dir / "played.raw").string();
    // Set before either device opens, so SDL writes the played sound to a file under this folder.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "2", 1);

    tlm::platform::AudioDevice off;
    // With sound not wanted, open fails and the device stays closed.
    CinematicAudio silent = cinematicAudio(off, false);
    EXPECT_FALSE(silent.open());
    EXPECT_FALSE(off);

    tlm::platform::AudioDevice device;
    CinematicAudio audio = cinematicAudio(device, true);
    ASSERT_TRUE(audio.open());
    ASSERT_TRUE(device);
    // The cinematic device opens at 22050 Hz with two channels.
    EXPECT_EQ(device.rate, 22050);
    EXPECT_EQ(device.channels, 2);
    std::vector<int16_t> samples;
    for (int i = 0; i < 4096; ++i) samples.push_back(int16_t(1000 + (i * 37) % 20000));
    audio.queue(samples.data(), samples.size());
    // Some bytes may already have played, so at most the 8192 queued bytes remain.
    EXPECT_LE(audio.queuedBytes(), samples.size() * 2);
    // The device drains it in a tenth of a second; the limit (30 s) only guards against a hang.
    for (int i = 0; i < 3000 && audio.queuedBytes() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(audio.queuedBytes(), 0u);
    audio.close();
    EXPECT_FALSE(device);
    // Cleared so later tests in the same process do not inherit the disk driver.
    for (const char* name : {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIODELAY"}) unsetenv(name);

    const std::string raw = tlm::test::readFile(file);
    // The byte image of the samples in memory order, to be found unbroken in the written file.
    std::string queued(samples.size() * 2, '\0');
    std::memcpy(queued.data(), samples.data(), queued.size());
    EXPECT_NE(raw.find(queued), std::string::npos);  // the samples reached the device whole
}

}  // namespace cinematic_test
