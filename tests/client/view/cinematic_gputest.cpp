// The cinematic player on the GPU: a written video with four coloured quadrants played into a
// target the test holds, its last frame read back and checked from outside by PIL. The sound
// goes to a recorder; the sound device itself is tested without a GL driver (cinematic_test).

#include "client/view/cinematic_output.hpp"
#include "platform/events.hpp"
#include "render/renderer.hpp"
#include "support/client/gpu_fixture.hpp"
#include "support/png_check.hpp"
#include "support/roq_writer.hpp"
#include "support/temp_dir.hpp"
#include "util/png.hpp"
#include "video/roq.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace cinematic_gputest {

using namespace tlm::client;
using namespace tlm::platform;

constexpr int kVideoWidth = 64;
constexpr int kVideoHeight = 48;
constexpr int kTargetWidth = 200;  // wider than 4:3: the picture covers x 20 to 180
constexpr int kTargetHeight = 120;

// Two frames: the first all one colour, the second the quadrants red, green (top), blue,
// yellow (bottom); 8x8 blocks of 4x4 cells scaled up, in macroblock order.
std::string quadrantVideo() {
    using tlm::test::roqFlatCell;
    tlm::test::RoqWriter writer(30);
    writer.info(kVideoWidth, kVideoHeight)
        .codebook({roqFlatCell(220, 30, 30), roqFlatCell(30, 200, 30), roqFlatCell(30, 30, 220), roqFlatCell(220, 220, 30)},
                  {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}});
    tlm::test::RoqCodes first;
    tlm::test::RoqCodes quadrants;
    for (int my = 0; my < kVideoHeight; my += 16) {
        for (int mx = 0; mx < kVideoWidth; mx += 16) {
            for (const auto& [bx, by] : {std::pair{0, 0}, {8, 0}, {0, 8}, {8, 8}}) {
                const int x = mx + bx;
                const int y = my + by;
                first.cell4(2);
                quadrants.cell4(uint8_t((x < kVideoWidth / 2 ? 0 : 1) + (y < kVideoHeight / 2 ? 0 : 2)));
            }
        }
    }
    std::vector<int16_t> tone;
    for (int i = 0; i < 735; ++i) tone.push_back(int16_t((i % 50) * 200 - 5000));
    return writer.mono(tone).frame(first).mono(tone).frame(quadrants).bytes();
}

// The decoder's own colour at a pixel of the last frame, as the check's "R,G,B".
std::string decodedColour(const std::string& file, int x, int y) {
    tlm::video::RoqDecoder decoder({file.begin(), file.end()});
    while (decoder.nextFrame()) {
    }
    const std::size_t at = (std::size_t(y) * kVideoWidth + std::size_t(x)) * 4;
    return std::to_string(decoder.rgba[at]) + "," + std::to_string(decoder.rgba[at + 1]) + "," +
           std::to_string(decoder.rgba[at + 2]);
}

struct Played {
    bool opened = false;
    bool closed = false;
    std::size_t queuedSamples = 0;
    std::vector<uint8_t> pixels;
    std::string out;
};

Played playInto(bool letterbox) {
    const std::string file = quadrantVideo();
    GpuDevice& device = tlm::test::sharedGpuDevice();
    const int before = liveGpuObjects();
    tlm::render::Renderer renderer;
    renderer.init(device, TextureFormat::Rgba8, 1);
    RenderTarget target = createRenderTarget(kTargetWidth, kTargetHeight, false);
    const std::map<std::string, std::string> settings;

    CinematicGpu gpu{device, renderer, settings, {}, &target, {}, {}};
    Played played;
    CinematicIo io;
    io.read = [&file](const std::string& path) -> std::optional<std::vector<uint8_t>> {
        if (path != "video/quadrants.roq") return std::nullopt;
        return std::vector<uint8_t>(file.begin(), file.end());
    };
    io.events = [] { return std::vector<Event>{}; };  // no input: the machine's own events never skip the video
    uint64_t now = 0;
    io.nowNs = [&now] { return now += 20000000; };  // 20 ms a read: every frame is shown
    io.stopAllSounds = [] {};
    io.resetFade = [] {};
    io.pauseGameAudio = [](bool) {};
    io.audio.open = [&] { return played.opened = true; };
    io.audio.queue = [&](const int16_t*, std::size_t count) { played.queuedSamples += count; };
    io.audio.queuedBytes = [] { return uint32_t(0); };
    io.audio.close = [&] { played.closed = true; };
    io.screen = cinematicScreen(gpu);
    CinematicFlags flags;
    flags.letterbox = letterbox;
    bool running = true;
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_TRUE(playCinematic(io, "Quadrants", flags, running, out, err)) << err.str();
    played.out = out.str();
    EXPECT_EQ(played.closed, played.opened);
    played.pixels = readbackRgba(target);
    releaseRenderTarget(target);
    renderer.release();
    EXPECT_EQ(liveGpuObjects(), before);  // the scene and the picture texture are released
    return played;
}

void expectPicture(const Played& played, const std::vector<std::string>& checks) {
    ASSERT_EQ(played.pixels.size(), std::size_t(kTargetWidth * kTargetHeight * 4));
    tlm::test::TempDir dir;
    const auto path = dir / "cinematic.png";
    tlm::util::writePngRgba(path, played.pixels, kTargetWidth, kTargetHeight);
    std::vector<std::string> args = {"--size", std::to_string(kTargetWidth) + "x" + std::to_string(kTargetHeight)};
    args.insert(args.end(), checks.begin(), checks.end());
    const auto check = tlm::test::runPngCheck(path, args);
    EXPECT_EQ(check.exitCode, 0) << check.err << check.out;
}

TEST(CinematicGpu, TheLastFrameFillsTheCentredFourByThreeArea) {
    const std::string file = quadrantVideo();
    const Played played = playInto(false);
    EXPECT_EQ(played.out, "cinematic quadrants\n");
    EXPECT_TRUE(played.opened);
    EXPECT_EQ(played.queuedSamples, 2u * 2 * 735);  // two chunks of mono, doubled
    // The picture spans x 20..180 and the whole height; each quadrant 80 by 60 pixels.
    expectPicture(played, {"--rect", "28,6,64,48:" + decodedColour(file, 8, 8) + ":4",          //
                           "--rect", "108,6,64,48:" + decodedColour(file, 56, 8) + ":4",        //
                           "--rect", "28,66,64,48:" + decodedColour(file, 8, 40) + ":4",        //
                           "--rect", "108,66,64,48:" + decodedColour(file, 56, 40) + ":4",      //
                           "--differ", "0,0,16,120:28,6,64,48", "--differ", "184,0,16,120:108,66,64,48"});
}

TEST(CinematicGpu, LetterboxedTheBandSitsOnBlack) {
    const std::string file = quadrantVideo();
    const Played played = playInto(true);
    EXPECT_EQ(played.out, "cinematic quadrants letterbox\n");
    // The band runs from y 26.25 to 93.75 between x 20 and 180; black everywhere else.
    expectPicture(played, {"--rect", "0,0,200,24:0,0,0,255:0", "--rect", "0,96,200,24:0,0,0,255:0",
                           "--rect", "0,0,18,120:0,0,0,255:0", "--rect", "182,0,18,120:0,0,0,255:0",
                           "--rect", "28,30,64,26:" + decodedColour(file, 8, 8) + ":4",
                           "--rect", "108,64,64,26:" + decodedColour(file, 56, 40) + ":4"});
}

}  // namespace cinematic_gputest
