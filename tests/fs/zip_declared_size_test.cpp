// A member's declared size must not decide how much memory a read takes: the reader runs in
// a child whose allocator refuses blocks over 64 MB.
#include "fs/fs_test_helpers.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_writer.hpp"
#include "util/le.hpp"

#include <gtest/gtest.h>

using tlm::test::makeZip;
using tlm::test::TempDir;

namespace {

// Offset of the first central directory record's uncompressed size.
size_t firstCentralSize(const std::string& zip) {
    size_t end = zip.rfind("PK\x05\x06");
    return tlm::util::loadU32(zip.data() + end + 16) + 24;
}

std::string declaring(std::string zip, uint32_t size) {
    tlm::test::putU32(zip, firstCentralSize(zip), size);
    return zip;
}

}  // namespace

TEST(ZipDeclaredSize, ReadsFailBeforeAllocatingWhatTheDataCannotGive) {
    const std::string zeros(8u << 20, '\0');
    struct Case {
        const char* what;
        std::string pack;
        std::string expected;  // the child's output, with <pack> for the pack's path
    };
    const Case cases[] = {
        {"saved fuzz input: 822 MB declared for 11 bytes",
         tlm::test::readFile(std::string(TLM_SOURCE_DIR) + "/tests/fuzz/regressions/zip/declared-size-beyond-deflate"),
         "images/b.zki: <pack>: inflate failed for images/b.zki\n"
         "Sound/C.WAV: <pack>: inflate failed for Sound/C.WAV\n"},
        {"just under the size cap", declaring(makeZip({{"a.txt", "alpha"}}), (1u << 30) - 1),
         "a.txt: <pack>: inflate failed for a.txt\n"},
        {"best deflate ratio still reads", makeZip({{"zeros.bin", zeros}}), "zeros.bin: 8388608 bytes\n"},
        {"empty member", makeZip({{"empty", ""}}), "empty: 0 bytes\n"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        auto path = dir / "pack.zkd";
        tlm::test::writeFile(path, c.pack);
        tlm::test::ChildOptions options;
        options.setEnv["ASAN_OPTIONS"] = "max_allocation_size_mb=64:detect_leaks=0";
        auto result = tlm::test::runChild({tlm::test::testProgram("zip_read_prog"), path.string()}, options);
        std::string expected = c.expected;
        for (size_t at; (at = expected.find("<pack>")) != std::string::npos;) expected.replace(at, 6, path.string());
        EXPECT_EQ(result.exitCode, 0) << c.what << "\n" << result.err;
        EXPECT_EQ(result.out, expected) << c.what;
    }
}
