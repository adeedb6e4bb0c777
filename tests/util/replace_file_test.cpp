/*
 * Checks replaceFile, which writes bytes to a path and returns whether it succeeded. The new
 * content must appear whole, the old file's permission bits must carry over, and no temporary file
 * may remain after success or failure. Failures come from bad targets and from a file size limit.
 * Two forked processes rewriting the same path in a loop must leave exactly one of their two
 * texts.
 */
#include "util/replace_file.hpp"

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <set>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace replace_file_test {

namespace stdfs = std::filesystem;
using tlm::util::replaceFile;

// Keeps only the permission and special bits, masking off the file type so the value compares with
// a chmod mode.
mode_t modeOf(const stdfs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

std::set<std::string> namesIn(const stdfs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Forks a child that waits until the pipe's writing end is closed in the parent, then exits
// with body's result.
pid_t forkWaiting(const int (&pipe)[2], const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[1]);
        char byte;
        // Retried only on EINTR. End of file and any other error both let the child go on.
        while (::read(pipe[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::_exit(body());
    }
    // In the parent, both children block until it closes the writing end, so they start writing at
    // about the same moment.
    return child;
}

int exitCodeOf(pid_t child) {
    int status = 0;
    // A failed fork, a failed wait or a child killed by a signal all give -1, so none of them can
    // pass as exit code 0.
    if (child <= 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(ReplaceFile, WritesTheBytesAndKeepsTheOldFilesMode) {
    struct Case {
        const char* old;  // null: no file before
        mode_t oldMode;
        std::string_view bytes;
    };
    // A file left untruncated would keep the tail of the long old text. The binary case holds a
    // NUL, and the last case writes zero bytes.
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
        EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"file"}) << "no temporary file left";
    }
}

TEST(ReplaceFile, AFailureLeavesTheTargetAndNoTemporaryFile) {
    tlm::test::TempDir dir;
    stdfs::create_directory(dir / "folder");
    tlm::test::writeFile(dir / "folder" / "inside", "kept");
    tlm::test::writeFile(dir / "old", "old text");
    // One target's parent folder does not exist, and the other is a directory with content. Both
    // must fail without touching what is there.
    const stdfs::path targets[] = {dir / "missing" / "file", dir / "folder"};
    for (const stdfs::path& target : targets) EXPECT_FALSE(replaceFile(target, "bytes")) << target;
    // A write cut short by the file size limit (root's too) fails the replacement: the old
    // file stays and no temporary file is left.
    const int written =
        tlm::test::runWithFileSizeLimit(4096, [&] { return replaceFile(dir / "old", std::string(64 * 1024, 'x')); });
    EXPECT_EQ(written, 0) << "a short write reported success";
    EXPECT_EQ(tlm::test::readFile(dir / "folder" / "inside"), "kept");
    EXPECT_EQ(tlm::test::readFile(dir / "old"), "old text");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"folder", "old"}));
    EXPECT_EQ(namesIn(dir / "folder"), std::set<std::string>{"inside"});
}

TEST(ReplaceFile, TwoProcessesWritingOneFileLeaveOneWholeFile) {
    tlm::test::TempDir dir;
    const stdfs::path target = dir / "settings.cfg";
    // Of different sizes, so that a mix of the two shows in the size too.
    const std::string texts[] = {std::string(256 * 1024, 'a') + "end a\n", std::string(300 * 1024, 'b') + "end b\n"};
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
        // Each child replaces the file 40 times and exits with 1 if any replacement failed.
        children[i] = forkWaiting(start, [&] {
            int failures = 0;
            for (int round = 0; round < 40; ++round) failures += replaceFile(target, texts[i]) ? 0 : 1;
            return failures == 0 ? 0 : 1;
        });
    }
    ::close(start[0]);
    ::close(start[1]);
    for (pid_t child : children) EXPECT_EQ(exitCodeOf(child), 0) << "a write failed";
    const std::string result = tlm::test::readFile(target);
    EXPECT_TRUE(result == texts[0] || result == texts[1]) << "a file of " << result.size() << " bytes";
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"settings.cfg"}) << "no temporary file left";
}

}  // namespace replace_file_test
