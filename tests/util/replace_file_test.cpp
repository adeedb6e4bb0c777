#include "util/replace_file.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace replace_file_test {

namespace stdfs = std::filesystem;
using tlm::util::replaceFile;

mode_t modeOf(const stdfs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(ReplaceFile, WritesTheBytesAndKeepsTheOldFilesMode) {
    struct Case {
        const char* old;  // null: no file before
        mode_t oldMode;
        std::string_view bytes;
    };
    const Case cases[] = {
        {nullptr, 0, "new"},
        {"a much longer old text", 0600, "short"},
        {"old", 0640, std::string_view("\0\x01\xff", 3)},
        {"old", 0644, ""},
    };
    for (const Case& c : cases) {
        tlm::test::TempDir dir;
        const stdfs::path target = dir / "file";
        if (c.old) {
            tlm::test::writeFile(target, c.old);
            ASSERT_EQ(::chmod(target.c_str(), c.oldMode), 0);
        }
        EXPECT_TRUE(replaceFile(target, c.bytes));
        EXPECT_EQ(tlm::test::readFile(target), c.bytes);
        if (c.old) EXPECT_EQ(modeOf(target), c.oldMode);
        EXPECT_FALSE(stdfs::exists(dir / "file.tmp"));
    }
}

TEST(ReplaceFile, AFailureLeavesTheTargetAndNoTemporaryFile) {
    tlm::test::TempDir dir;
    stdfs::create_directory(dir / "folder");
    tlm::test::writeFile(dir / "folder" / "inside", "kept");
    const stdfs::path targets[] = {dir / "missing" / "file", dir / "folder"};
    for (const stdfs::path& target : targets) EXPECT_FALSE(replaceFile(target, "bytes")) << target;
    EXPECT_EQ(tlm::test::readFile(dir / "folder" / "inside"), "kept");
    EXPECT_FALSE(stdfs::exists(dir / "folder.tmp"));
    EXPECT_FALSE(stdfs::exists(dir / "missing"));
}

}  // namespace replace_file_test
