#include "support/wav_writer.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace wav_writer_test {

// Python's wave module reads the files back: rate, channels, sample width, frames and the
// first frames' bytes.
TEST(WavWriter, PythonReadsTheFiles) {
    tlm::test::TempDir dir;
    tlm::test::writeFile(dir / "mono.wav", tlm::test::wavFile(22050, 1, tlm::test::sineSamples(22050, 1, 441, 0.5)));
    tlm::test::writeFile(dir / "stereo.wav", tlm::test::wavFile(44100, 2, {1, -1, 300, -300, 32767, -32768}));
    const char* const script =
        "import sys, wave, struct\n"
        "for path in sys.argv[1:]:\n"
        "    with wave.open(path) as w:\n"
        "        n = w.getnframes()\n"
        "        data = w.readframes(n)\n"
        "        first = struct.unpack('<%dh' % min(6, len(data) // 2), data[:12])\n"
        "        print(w.getframerate(), w.getnchannels(), w.getsampwidth(), n, *first)\n";
    const auto result = tlm::test::runChild(
        {"/usr/bin/python3", "-c", script, (dir / "mono.wav").string(), (dir / "stereo.wav").string()}, {});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // 441 Hz at 22050 Hz: 50 samples a period, amplitude 16000.
    EXPECT_EQ(result.out,
              "22050 1 2 11025 0 2005 3979 5890 7708 9405\n"
              "44100 2 2 3 1 -1 300 -300 32767 -32768\n");
}

}  // namespace wav_writer_test
