// Files made by an outside encoder decode as the outside decoder decodes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/roq_writer.hpp"
#include "support/temp_dir.hpp"
#include "video/roq.hpp"

namespace roq_ffmpeg_test {

// Gives an empty vector when the file cannot be opened, so a missing output shows up in the size
// checks below.
std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// -y overwrites existing outputs, and -nostdin keeps ffmpeg from waiting for input.
void ffmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/env", "ffmpeg", "-v", "error", "-nostdin", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    const tlm::test::ChildResult r = tlm::test::runChild(argv);
    // The decoder reports the end of the file as an error after writing everything.
    ASSERT_FALSE(r.timedOut) << r.err;
    // env exits with 127 when it cannot find the command.
    ASSERT_NE(r.exitCode, 127) << "ffmpeg is not installed";
}

TEST(RoqFfmpeg, FramesAndSamplesMatchTheOutsideDecoder) {
    for (const int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        tlm::test::TempDir dir;
        const std::string roq = (dir / "v.roq").string();
        // One second of a 64x48 test pattern at 30 frames per second plus a sine tone at 22050 Hz,
        // so 30 frames are expected.
        ffmpeg({"-f", "lavfi", "-i", "testsrc=s=64x48:r=30", "-f", "lavfi", "-i", "sine=r=22050", "-t", "1", "-c:v",
                "roqvideo", "-c:a", "roq_dpcm", "-ac", std::to_string(channels), roq});
        // One decode writes both the frames and the samples.
        ffmpeg({"-i", roq, "-map", "0:v", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24",
                (dir / "v.rgb").string(), "-map", "0:a", "-f", "s16le", (dir / "v.pcm").string()});
        const std::vector<uint8_t> rgb = readFile(dir / "v.rgb");
        const std::vector<uint8_t> pcm = readFile(dir / "v.pcm");
        // 30 frames of 64 * 48 pixels at 3 bytes each: 276480 bytes.
        ASSERT_EQ(rgb.size(), 64u * 48 * 3 * 30);

        tlm::video::RoqDecoder d(readFile(roq));
        std::vector<int16_t> samples;
        size_t frame = 0;
        while (d.nextFrame()) {
            ASSERT_EQ(d.width, 64);
            ASSERT_EQ(d.height, 48);
            ASSERT_LT(frame, 30u);
            int worst = 0;
            for (size_t p = 0; p < 64 * 48; ++p) {
                for (size_t c = 0; c < 3; ++c) {
                    // The decoder's rgba has 4 bytes per pixel and the raw file 3, so pixel p of a
                    // frame sits at (frame * 64 * 48 + p) * 3 in the file.
                    worst = std::max(worst, std::abs(int(d.rgba[4 * p + c]) - int(rgb[(frame * 64 * 48 + p) * 3 + c])));
                }
            }
            EXPECT_LE(worst, 2) << "frame " << frame;
            // Audio is taken and cleared after each frame, so samples gathers the stream in order.
            // What remains after the last frame is added after the loop.
            samples.insert(samples.end(), d.audio.begin(), d.audio.end());
            d.audio.clear();
            ++frame;
        }
        samples.insert(samples.end(), d.audio.begin(), d.audio.end());
        EXPECT_EQ(frame, 30u);
        EXPECT_EQ(d.audioChannels, channels);
        // The raw file holds two bytes for each 16-bit sample.
        ASSERT_EQ(samples.size() * 2, pcm.size());
        for (size_t i = 0; i < samples.size(); ++i) {
            // Rebuilds each signed sample from its low byte and its high byte.
            ASSERT_EQ(samples[i], int16_t(pcm[2 * i] | (pcm[2 * i + 1] << 8))) << "sample " << i;
        }
    }
}

TEST(RoqFfmpeg, TheOutsideDecoderReadsOurPatternedStream) {
    tlm::test::TempDir dir;
    const std::string file = tlm::test::roqPattern(64, 48, 16);
    {
        std::ofstream out(dir / "p.roq", std::ios::binary);
        out << file;
    }
    ffmpeg({"-i", (dir / "p.roq").string(), "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", (dir / "p.rgb").string()});
    // The audio is decoded in a second run, which writes only the samples.
    ffmpeg({"-i", (dir / "p.roq").string(), "-f", "s16le", (dir / "p.pcm").string()});
    const std::vector<uint8_t> rgb = readFile(dir / "p.rgb");
    const std::vector<uint8_t> pcm = readFile(dir / "p.pcm");
    ASSERT_EQ(rgb.size(), 64u * 48 * 3 * 16);

    // d.audio is never cleared here, so after the 16 frames it holds every sample read up to that
    // point.
    tlm::video::RoqDecoder d(std::vector<uint8_t>(file.begin(), file.end()));
    for (size_t frame = 0; frame < 16; ++frame) {
        ASSERT_TRUE(d.nextFrame());
        int worst = 0;
        for (size_t p = 0; p < 64 * 48; ++p) {
            for (size_t c = 0; c < 3; ++c) {
                worst = std::max(worst, std::abs(int(d.rgba[4 * p + c]) - int(rgb[(frame * 64 * 48 + p) * 3 + c])));
            }
        }
        EXPECT_LE(worst, 2) << "frame " << frame;
    }
    ASSERT_EQ(d.audio.size() * 2, pcm.size());
    for (size_t i = 0; i < d.audio.size(); ++i) {
        ASSERT_EQ(d.audio[i], int16_t(pcm[2 * i] | (pcm[2 * i + 1] << 8))) << "sample " << i;
    }
}

}  // namespace roq_ffmpeg_test
