// Save files on disk: the names that may become paths, the write that replaces a save only
// once the new one is whole, and a write cut short by the file size limit.

#include "client/play/save_files.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace save_files_test {

using namespace tlm::client;

// Each case pairs a name with the full path expected under the folder, or with null when
// saveFilePath must refuse it. Names made of letters, digits, hyphens, underscores and single
// inner slashes pass. A parent step, a leading, trailing or doubled slash, a dot, a backslash, a
// space, an empty name and an embedded NUL are all refused.
TEST(SaveFiles, NamesThatBecomePaths) {
    const std::filesystem::path folder = "/saves";
    struct Case {
        std::string name;
        const char* path;  // null: refused
    };
    const std::vector<Case> cases{
        {"quick", "/saves/quick.svg"},
        {"internal/vid_restart", "/saves/internal/vid_restart.svg"},
        {"a-b_C9/d", "/saves/a-b_C9/d.svg"},
        {std::string(63, 'x'), nullptr},
        {std::string(64, 'x'), nullptr},
        {"../x", nullptr},
        {"/x", nullptr},
        {"x/", nullptr},
        {"a//b", nullptr},
        {"a.b", nullptr},
        {"a\\b", nullptr},
        {"a b", nullptr},
        {"", nullptr},
        {std::string("a\0b", 3), nullptr},
    };
    for (const Case& c : cases) {
        const auto path = saveFilePath(folder, c.name);
        // The 63-character name holds null in the table but is checked on this branch, where it
        // must be accepted as the name plus .svg. The 64-character one falls through to the
        // refusal, so 63 is the longest name taken.
        if (c.name.size() == 63) {
            ASSERT_TRUE(path) << c.name;
            EXPECT_EQ(path->filename(), c.name + ".svg");
        } else if (c.path) {
            ASSERT_TRUE(path) << c.name;
            EXPECT_EQ(path->string(), c.path);
        } else {
            EXPECT_FALSE(path) << c.name;
        }
    }
    // The refusal text is a fixed prefix followed by the rejected name as given.
    EXPECT_EQ(badSaveNameText("../x"), "bad save name: ../x");
}

// The save lands in two folders that don't exist yet. The shorter second write must replace the
// whole file rather than overwrite its first byte. A final count of one entry shows that nothing
// temporary is left beside the save.
TEST(SaveFiles, WriteReplacesAndMakesFolders) {
    tlm::test::TempDir dir;
    const std::filesystem::path path = dir / "deep/er/one.svg";
    const std::vector<uint8_t> first{1, 2, 3, 4};
    ASSERT_TRUE(writeSaveBytes(path, first));
    EXPECT_EQ(tlm::test::readFile(path), std::string("\x01\x02\x03\x04"));
    const std::vector<uint8_t> second{9};
    ASSERT_TRUE(writeSaveBytes(path, second));
    EXPECT_EQ(tlm::test::readFile(path), "\x09");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

TEST(SaveFiles, WriteIntoAFileInsteadOfAFolderFails) {
    tlm::test::TempDir dir;
    tlm::test::writeFile(dir / "plain", "x");
    const std::vector<uint8_t> bytes{1};
    // The parent path is an ordinary file, so no folder can be made there. The write reports
    // failure, and the file in the way keeps its content.
    EXPECT_FALSE(writeSaveBytes(dir / "plain/one.svg", bytes));
    EXPECT_EQ(tlm::test::readFile(dir / "plain"), "x");
}

TEST(SaveFiles, WriteCutShortKeepsTheOldSave) {
    tlm::test::TempDir dir;
    const std::filesystem::path path = dir / "quick.svg";
    const std::string old(3000, 'o');
    tlm::test::writeFile(path, old);
    // Under a 4096-byte file size limit a 100000-byte write can't finish. The lambda turns the
    // write's result into 1 or 0 so it comes back through runWithFileSizeLimit. The 3000-byte old
    // save must survive unchanged, and no other entry may remain.
    const int written = tlm::test::runWithFileSizeLimit(4096, [&] {
        const std::vector<uint8_t> bytes(100000, 'n');
        return writeSaveBytes(path, bytes) ? 1 : 0;
    });
    EXPECT_EQ(written, 0) << "the cut write reported success";
    EXPECT_EQ(tlm::test::readFile(path), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace save_files_test
