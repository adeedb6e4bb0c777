// A RoQ file decoded for up to 64 frames (fewer once 4M pixels were decoded, so that large
// pictures keep the runs short): only the format's own errors may escape, and the picture
// always matches the size.
#include <stdexcept>
#include <string>

#include "fuzz.hpp"
#include "support/roq_writer.hpp"
#include "video/roq.hpp"

using tlm::fuzz::check;

namespace {

bool knownError(const std::string& text) {
    return text == "not a RoQ file" || text == "RoQ: bad size" || text == "RoQ: video before the info chunk" ||
           text == "RoQ: codebook larger than its chunk";
}

}  // namespace

// A 4096x4096 picture takes 160 MB; freed ones held in the default 256 MB quarantine would
// bring a run close to the 512 MB limit.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=32"; }

tlm::fuzz::Seeds tlm::fuzz::seeds() {
    using tlm::test::RoqCodes;
    using tlm::test::RoqWriter;
    RoqWriter small(15);
    small.info(20, 12)
        .codebook({tlm::test::roqFlatCell(200, 10, 10), {{0, 80, 160, 240}, 90, 200}}, {{0, 1, 1, 0}})
        .frame(RoqCodes().cell4(0).split().split4({0, 1, 1, 0}).motion(0x00).skip().cell4(0).motion(0x88))
        .mono({0, 500, -500, 32767})
        .frame(RoqCodes().motion(0x88).motion(0x17), -3, 5)
        .info(8, 24)
        .stereo({100, -100, 2000, -2000})
        .frame(RoqCodes().skip().cell4(0));
    return {
        {"pattern", tlm::test::roqPattern(40, 24, 10)},
        {"pattern-mono", tlm::test::roqPattern(18, 34, 9, 12, false)},
        {"small", small.bytes()},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        tlm::video::RoqDecoder d(std::vector<uint8_t>(data, data + size));
        check(d.fps >= 1);
        size_t pixels = 0;
        for (int frame = 0; frame < 64 && pixels < (size_t(1) << 22) && d.nextFrame(); ++frame) {
            pixels += size_t(d.width) * size_t(d.height);
            check(d.width >= 1 && d.width <= 4096 && d.height >= 1 && d.height <= 4096);
            check(d.rgba.size() == size_t(d.width) * size_t(d.height) * 4);
            check(d.frameCount == frame + 1);
            check(d.audioChannels == 1 || d.audioChannels == 2);
            d.audio.clear();
        }
        check(d.rgba.size() == size_t(d.width) * size_t(d.height) * 4);
    } catch (const std::runtime_error& e) {
        check(knownError(e.what()));
    }
    return 0;
}
