/*
 * Checks the test zip writer by having Python's zipfile read what it writes: the script runs
 * testzip to check every CRC, exits non-zero naming any bad member, then prints each member and
 * the comment as hex. The C++ side builds the same lines from its own inputs. A second test checks
 * the 16-bit limit on the comment length.
 */
#include "support/zip_writer.hpp"

#include "fs/fs_test_helpers.hpp"
#include "support/bytes.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

using tlm::test::TempDir;
using tlm::test::ZipMethod;

namespace {

// Python's zipfile checks every CRC and prints each member as name, method, size and
// the bytes in hex, followed by the archive comment.
constexpr const char* kPythonCheck = R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    if bad is not None:
        sys.exit('bad member ' + bad)
    for info in z.infolist():
        print(info.filename, info.compress_type, info.file_size, z.read(info).hex())
    print('comment', z.comment.hex())
)PY";

TEST(ZipWriter, PythonReadsWhatItWrites) {
    std::string binary;
    // The formula gives 5000 varied bytes, zeros and bytes above 127 among them, so the hex
    // comparison covers more than text.
    for (int i = 0; i < 5000; ++i) binary += static_cast<char>((i * 7919) % 256);
    std::vector<tlm::test::ZipMember> members = {
        {"stored.txt", "plain words", ZipMethod::Stored},
        {"maps/deflated.bin", binary, ZipMethod::Deflated},
        {"empty.txt", "", ZipMethod::Deflated},
        {"Maps\\Back.TXT", "backslash", ZipMethod::Stored},
    };
    TempDir dir;
    // The out folder does not exist yet, so the file can be read only if writeZip creates missing
    // parent folders.
    tlm::test::writeZip(dir / "out" / "w.zip", members, "the comment");
    auto result = tlm::test::runPython(kPythonCheck, {(dir / "out" / "w.zip").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::string expected;
    for (const auto& m : members)
        expected += m.name + " " + std::to_string(static_cast<int>(m.method)) + " " + std::to_string(m.data.size()) +
                    " " + tlm::test::hexBytes(m.data) + "\n";
    expected += "comment " + tlm::test::hexBytes("the comment") + "\n";
    EXPECT_EQ(result.out, expected);
}

TEST(ZipWriter, RefusesACommentLongerThanTheFieldHolds) {
    EXPECT_NO_THROW(tlm::test::makeZip({}, std::string(65535, 'c')));
    // 65535 is the largest value the 16-bit comment length field holds; one more must be refused
    // before anything is written.
    EXPECT_THROW(tlm::test::makeZip({}, std::string(65536, 'c')), std::invalid_argument);
}

}  // namespace
