// A wavelet image that cannot decode must not take memory for levels the decoder never
// reaches: the reader runs in a child whose allocator refuses blocks over 64 MB.
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/zki_wavelet_encoder.hpp"
#include "support/zki_writer.hpp"

#include <gtest/gtest.h>

namespace zki_wavelet_memory_test {

// Bits of the header's flags byte, ORed together in the cases below.
constexpr uint8_t kSingleLevel = 2;
constexpr uint8_t kCube = 4;

// The header promises width x height pixels but the payload is just payloadBytes zeros, so
// decoding must fail long before it could fill the promised levels.
std::string header(uint8_t format, uint8_t flags, int16_t width, int16_t height, size_t payloadBytes) {
    return tlm::test::zkiFile(format, flags, width, height, std::string(payloadBytes, '\0'));
}

TEST(ZkiWaveletMemory, UndecodableImagesFailWithoutTheirFullOutput) {
    struct Case {
        const char* what;
        std::string file;
        const char* expected;
    };
    // 8192 x 6000 halves to 4096 x 3000, 2048 x 1500, 1024 x 750 and 512 x 375, so the odd level
    // must be found before any level is allocated.
    const Case cases[] = {
        {"saved fuzz input: odd single-level cube of 8191 x 8191",
         tlm::test::readFile(std::string(TLM_SOURCE_DIR) + "/tests/fuzz/regressions/zki/odd-cube-level"),
         "zki: odd wavelet level size\n"},
        {"mip chain with an odd level under an 8192-wide top", header(tlm::test::kWavArgb32, 0, 8192, 6000, 64),
         "zki: odd wavelet level size\n"},
        {"odd cube top level", header(tlm::test::kWavLa8, kCube | kSingleLevel, 4097, 4096, 8),
         "zki: odd wavelet level size\n"},
        {"even image with too little data", header(tlm::test::kWavArgb32, kCube, 8192, 8192, 64),
         "zki: truncated wavelet data\n"},
        {"even single level decodes", header(tlm::test::kWavL8, kSingleLevel, 2, 2, 8), "1 levels\n"},
    };
    tlm::test::TempDir dir;
    for (const Case& c : cases) {
        auto path = dir / "image.zki";
        tlm::test::writeFile(path, c.file);
        tlm::test::ChildOptions options;
        // AddressSanitizer then fails any allocation above 64 MB; an 8192 x 8192 ARGB32 cube top
        // level alone is 8192 * 8192 * 4 * 6 bytes, 1.5 GiB.
        options.setEnv["ASAN_OPTIONS"] = "max_allocation_size_mb=64:detect_leaks=0";
        auto result = tlm::test::runChild({tlm::test::testProgram("zki_read_prog"), path.string()}, options);
        // Failed decodes must still exit with 0; the child prints the error on its output.
        EXPECT_EQ(result.exitCode, 0) << c.what << "\n" << result.err;
        EXPECT_EQ(result.out, c.expected) << c.what;
    }
}

}  // namespace zki_wavelet_memory_test
