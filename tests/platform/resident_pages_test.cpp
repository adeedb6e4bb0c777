/*
 * Tests reading `/proc/self/smaps` text and dropping resident file pages. `readMappings` turns
 * each header line into a `Mapping` with its range, permissions and path. It fills in the Rss and
 * Anonymous sizes from the lines that follow and ignores any other line. `droppable` accepts only
 * private, read-only, file-backed mappings with no anonymous pages. A live test maps one file
 * twice to show how `dropCleanFilePages` behaves on each mapping.
 */
#include "platform/resident_pages.hpp"

#include "support/temp_dir.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace resident_pages_test {

using namespace tlm::platform;

TEST(ResidentPages, SmapsTextGivesEachMappingItsRangePathAndSizes) {
    std::istringstream text("55d0c0000000-55d0c0004000 r-xp 00000000 fe:00 42     /usr/lib/lib one.so\n"
                            "Size:                 16 kB\n"
                            "Rss:                  12 kB\n"
                            "Anonymous:             0 kB\n"
                            "VmFlags: rd ex mr mw me\n"
                            "not a mapping line\n"
                            "7f0000001000-7f0000002000 rw-p 00000000 00:00 0\n"
                            "Rss:                   4 kB\n"
                            "Anonymous:             4 kB\n"
                            "7f0000003000-7f0000002000 r--p 00000000 00:00 0\n");
    const std::vector<Mapping> mappings = readMappings(text);
    // The third header runs backwards (3000 to 2000), so it is discarded and only two mappings
    // remain.
    ASSERT_EQ(mappings.size(), 2u);  // a range that runs backwards is no mapping
    EXPECT_EQ(mappings[0].start, uintptr_t(0x55d0c0000000));
    EXPECT_EQ(mappings[0].end, uintptr_t(0x55d0c0004000));
    EXPECT_EQ(mappings[0].perms, "r-xp");
    // The path is everything after the inode field, so it keeps its inner space.
    EXPECT_EQ(mappings[0].path, "/usr/lib/lib one.so");
    EXPECT_EQ(mappings[0].rssKb, 12u);
    EXPECT_EQ(mappings[0].anonymousKb, 0u);
    // An anonymous mapping has no path field and yields an empty path.
    EXPECT_EQ(mappings[1].path, "");
    EXPECT_EQ(mappings[1].perms, "rw-p");
    EXPECT_EQ(mappings[1].rssKb, 4u);
    EXPECT_EQ(mappings[1].anonymousKb, 4u);
}

TEST(ResidentPages, OnlyUnwrittenPrivateReadOnlyFileMappingsAreDroppable) {
    const struct {
        const char* perms;
        const char* path;
        std::size_t anonymousKb;
        bool droppable;
    } cases[] = {
        {"r-xp", "/usr/lib/libc.so.6", 0, true},
        {"r--p", "/usr/lib/libc.so.6", 0, true},
        {"r--p", "/usr/lib/libc.so.6", 8, false},  // relocated constants
        {"r-xp", "/usr/lib/libc.so.6", 4, false},  // a debugger's breakpoint
        {"rw-p", "/usr/lib/libc.so.6", 0, false},
        {"r--s", "/cache/index", 0, false},
        {"r-xp", "/usr/lib/old.so (deleted)", 0, false},
        {"r-xp", "[vdso]", 0, false},
        {"r--p", "", 0, false},
    };
    for (const auto& c : cases) {
        Mapping mapping;
        mapping.perms = c.perms;
        mapping.path = c.path;
        // Rss is fixed at 16 for every case, so only permissions, path and anonymous size decide
        // the result.
        mapping.rssKb = 16;
        mapping.anonymousKb = c.anonymousKb;
        EXPECT_EQ(droppable(mapping), c.droppable) << c.perms << " " << c.path;
    }
}

// This process's smaps entry that starts at `address`.
Mapping mappingAt(const void* address) {
    std::ifstream smaps("/proc/self/smaps");
    for (const Mapping& mapping : readMappings(smaps))
        if (mapping.start == reinterpret_cast<uintptr_t>(address))
            return mapping;
    // If no mapping starts at the address, the result is an empty `Mapping`.
    return {};
}

TEST(ResidentPages, DroppedPagesReadBackFromTheFileAndWrittenCopiesStay) {
    if (!std::ifstream("/proc/self/smaps"))
        GTEST_SKIP() << "no /proc/self/smaps";
    const tlm::test::TempDir dir;
    const long page = sysconf(_SC_PAGESIZE);
    // This is 16 pages; with 4096-byte pages it is 64 kB.
    const std::size_t bytes = std::size_t(page) * 16;
    std::string content(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i)
        content[i] = char('a' + i % 26);
    tlm::test::writeFile(dir / "pages.bin", content);
    const int fd = open((dir / "pages.bin").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // Both mappings are private views of the same file. Only the second allows writes, so only it
    // can get copied pages.
    auto* clean = static_cast<char*>(mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, fd, 0));
    auto* written = static_cast<char*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0));
    close(fd);
    ASSERT_NE(clean, MAP_FAILED);
    ASSERT_NE(written, MAP_FAILED);
    // Touching one byte per page makes every page of `clean` resident. `volatile` keeps those
    // reads from being removed.
    volatile char sum = 0;
    for (std::size_t i = 0; i < bytes; i += std::size_t(page))
        sum = char(sum + clean[i]);
    // Writing the first page gives `written` a private copy, which shows up as anonymous kB.
    std::memset(written, 'z', std::size_t(page));
    // Making `written` read-only gives it r--p permissions, so only its anonymous pages keep
    // `droppable` from accepting it.
    ASSERT_EQ(mprotect(written, bytes, PROT_READ), 0);
    ASSERT_EQ(mappingAt(clean).rssKb * 1024, bytes);
    ASSERT_GT(mappingAt(written).anonymousKb, 0u);

    // The result is in kB and must cover at least all 16 pages of `clean`.
    EXPECT_GE(dropCleanFilePages() * 1024, bytes);
    EXPECT_EQ(mappingAt(clean).rssKb, 0u);
    // The dropped pages fault back in from the file with unchanged content.
    EXPECT_EQ(std::string(clean, bytes), content);
    // The written copy survives the drop, while its untouched pages still read from the file.
    EXPECT_EQ(std::string(written, std::size_t(page)), std::string(std::size_t(page), 'z'));
    EXPECT_EQ(std::string(written + page, bytes - std::size_t(page)), content.substr(std::size_t(page)));
    munmap(clean, bytes);
    munmap(written, bytes);
}

}  // namespace resident_pages_test
