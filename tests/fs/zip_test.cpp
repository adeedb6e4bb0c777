/*
 * Checks ZipArchive against archives written by Python's zipfile and by the test zip writer, then
 * against byte-patched copies of small makeZip archives. One Python run per suite writes the
 * fixture files into a shared temporary directory, which PythonZipTest keeps open until the suite
 * ends. Damage tests locate fields through layoutOf, patch a fresh copy for each case and write it
 * to disk before opening. Opening and reading failures are tested apart, and each expected message
 * is the archive path, a colon and a detail.
 */
#include "fs/zip.hpp"

#include "fs/fs_test_helpers.hpp"
#include "support/bytes.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_writer.hpp"
#include "util/le.hpp"

#include <functional>
#include <gtest/gtest.h>

using tlm::fs::ZipArchive;
using tlm::fs::ZipEntry;
using tlm::test::asString;
using tlm::test::errorOf;
using tlm::test::makeZip;
using tlm::test::putU16;
using tlm::test::putU32;
using tlm::test::TempDir;
using tlm::test::ZipMethod;

namespace {

// Builds the same 3000 lines that the Python script builds as big, so sizes and contents can be
// compared byte for byte; the repeated wording lets deflate shrink it, which the listing test
// relies on.
std::string bigText() {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + " of the deflated member\n";
    return text;
}

// Archives written by Python's zipfile module.
constexpr const char* kPythonFixtures = R"PY(
import io, os, sys, zipfile
out = sys.argv[1]
big = ''.join('line %d of the deflated member\n' % i for i in range(3000)).encode()

with zipfile.ZipFile(os.path.join(out, 'mixed.zip'), 'w') as z:
    z.writestr('readme.txt', b'stored text', compress_type=zipfile.ZIP_STORED)
    z.writestr('maps/', b'')
    z.writestr('maps/big.txt', big, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('Maps\\mp\\Foo.D3DBSP', b'bsp bytes', compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('empty.txt', b'', compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('readme.txt', b'second copy', compress_type=zipfile.ZIP_DEFLATED)

class Unseekable:
    def __init__(self): self.buf = io.BytesIO()
    def write(self, b): return self.buf.write(b)
    def flush(self): pass
stream = Unseekable()
with zipfile.ZipFile(stream, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('streamed.txt', big)
open(os.path.join(out, 'descriptor.zip'), 'wb').write(stream.buf.getvalue())

with zipfile.ZipFile(os.path.join(out, 'bzip2.zip'), 'w') as z:
    z.writestr('packed.bin', big, compress_type=zipfile.ZIP_BZIP2)

with zipfile.ZipFile(os.path.join(out, 'comment_max.zip'), 'w') as z:
    z.writestr('a.txt', b'a')
    z.comment = b'c' * 65535
data = open(os.path.join(out, 'comment_max.zip'), 'rb').read()
open(os.path.join(out, 'comment_over.zip'), 'wb').write(data + b'c')
)PY";

// Fixtures are made once per suite rather than per test, so every test here reads the same files.
class PythonZipTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Held by pointer because a static TempDir would outlive the suite; TearDownTestSuite
        // deletes it, which removes the fixtures.
        dir_ = new TempDir;
        auto result = tlm::test::runPython(kPythonFixtures, {dir_->path().string()});
        // The script's stderr is attached so a failing Python run shows why.
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Usable only between SetUpTestSuite and TearDownTestSuite, since dir_ is null outside them.
    static std::filesystem::path fixture(const char* name) { return *dir_ / name; }

    static TempDir* dir_;
};

TempDir* PythonZipTest::dir_ = nullptr;

TEST_F(PythonZipTest, ListsFilesInDirectoryOrderWithoutFolderRecords) {
    ZipArchive zip(fixture("mixed.zip"));
    std::vector<std::pair<std::string, uint16_t>> listed;
    for (const ZipEntry& e : zip.entries()) listed.emplace_back(e.name, e.method);
    // The 'maps/' folder record is absent, the backslashes in Maps\mp\Foo.D3DBSP have become
    // slashes, and both readme.txt copies stay in directory order. Method 0 is stored and 8 is
    // deflated.
    std::vector<std::pair<std::string, uint16_t>> expected = {
        {"readme.txt", 0}, {"maps/big.txt", 8}, {"Maps/mp/Foo.D3DBSP", 8}, {"empty.txt", 8}, {"readme.txt", 8}};
    EXPECT_EQ(listed, expected);
    // Index 1 is maps/big.txt because the folder record is not listed.
    EXPECT_EQ(zip.entries()[1].uncompressedSize, bigText().size());
    EXPECT_LT(zip.entries()[1].compressedSize, zip.entries()[1].uncompressedSize);
}

TEST_F(PythonZipTest, ReadsStoredDeflatedAndEmptyMembers) {
    ZipArchive zip(fixture("mixed.zip"));
    // The empty string for empty.txt checks that a deflated member with no data reads as zero
    // bytes.
    std::vector<std::string> expected = {"stored text", bigText(), "bsp bytes", "", "second copy"};
    ASSERT_EQ(zip.entries().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(asString(zip.read(zip.entries()[i])), expected[i]) << zip.entries()[i].name;
}

TEST_F(PythonZipTest, MemberWithDataDescriptorReadsFromCentralDirectorySizes) {
    std::string bytes = tlm::test::readFile(fixture("descriptor.zip"));
    // Bit 3 of the first local header's flag word at byte 6 marks the sizes and CRC as following
    // the data, and bytes 14 to 17 hold that header's CRC. Both guards make sure the fixture
    // really forces the reader onto the central directory's sizes.
    ASSERT_EQ(tlm::util::loadU16(bytes.data() + 6) & 0x08, 0x08) << "fixture lacks a data descriptor";
    ASSERT_EQ(tlm::util::loadU32(bytes.data() + 14), 0u) << "fixture has a CRC in its local header";

    ZipArchive zip(fixture("descriptor.zip"));
    ASSERT_EQ(zip.entries().size(), 1u);
    EXPECT_EQ(asString(zip.read(zip.entries()[0])), bigText());
}

TEST_F(PythonZipTest, Bzip2MemberIsAnUnsupportedMethod) {
    ZipArchive zip(fixture("bzip2.zip"));
    ASSERT_EQ(zip.entries().size(), 1u);
    // Method 12, which zipfile writes for bzip2, is listed on opening but refused on reading.
    EXPECT_EQ(errorOf([&] { zip.read(zip.entries()[0]); }),
              fixture("bzip2.zip").native() + ": unsupported compression method 12 for packed.bin");
}

TEST_F(PythonZipTest, LongestCommentOpensOneByteMoreDoesNot) {
    ZipArchive zip(fixture("comment_max.zip"));
    ASSERT_EQ(zip.entries().size(), 1u);
    EXPECT_EQ(asString(zip.read(zip.entries()[0])), "a");
    // The end record's comment length is 16 bits, so 65535 bytes is the most a comment can hold;
    // one extra byte after it must make opening fail.
    EXPECT_EQ(errorOf([&] { ZipArchive over(fixture("comment_over.zip")); }),
              fixture("comment_over.zip").native() + ": not a zip archive (no end of central directory)");
}

// Byte-level layout of a makeZip archive with one member and no comment.
struct Layout {
    // Offset of the 22-byte end record.
    size_t endRecord;
    // Offset of the first central directory record, read from the end record.
    size_t centralRecord;
};

Layout layoutOf(const std::string& zip) {
    // Without a comment the end record is the last 22 bytes, and its bytes 16 to 19 hold the
    // central directory's offset.
    size_t end = zip.size() - 22;
    return {end, tlm::util::loadU32(zip.data() + end + 16)};
}

// One corruption: patch edits a copy of the archive in place using its layout, and message is the
// text expected after the path and colon.
struct Damage {
    const char* label;
    std::function<void(std::string&, const Layout&)> patch;
    std::string message;
};

TEST(ZipArchive, RejectsDamagedArchivesWhenOpening) {
    // The patches touch end record offsets 10 (entry count), 12 (directory size) and 16 (directory
    // offset) and central record offset 28 (name length). The first two cases replace the whole
    // file instead.
    const std::vector<Damage> cases = {
        {"shorter than an end record", [](std::string& z, const Layout&) { z = std::string("PK\x05\x06", 4) + "12345"; },
         "not a zip archive (no end of central directory)"},
        {"empty file", [](std::string& z, const Layout&) { z.clear(); },
         "not a zip archive (no end of central directory)"},
        {"directory past the end", [](std::string& z, const Layout& l) { putU32(z, l.endRecord + 16, l.endRecord); },
         "central directory out of range"},
        {"directory size past the end", [](std::string& z, const Layout& l) { putU32(z, l.endRecord + 12, 0xFFFFFF00u); },
         "central directory out of range"},
        {"more entries than records", [](std::string& z, const Layout& l) { putU16(z, l.endRecord + 10, 2); },
         "corrupt central directory"},
        {"record without signature", [](std::string& z, const Layout& l) { z[l.centralRecord] = 'X'; },
         "corrupt central directory"},
        {"name past the directory", [](std::string& z, const Layout& l) { putU16(z, l.centralRecord + 28, 200); },
         "corrupt central directory name"},
    };
    TempDir dir;
    for (const Damage& c : cases) {
        // A fresh archive per case keeps patches from piling up, and layoutOf reads the offsets
        // before any patch moves them.
        std::string zip = makeZip({{"a.txt", "alpha"}});
        c.patch(zip, layoutOf(zip));
        auto path = dir / "damaged.zip";
        tlm::test::writeFile(path, zip);
        EXPECT_EQ(errorOf([&] { ZipArchive archive(path); }), path.native() + ": " + c.message) << c.label;
    }
    // A file that does not exist fails with its own message rather than a parse error.
    EXPECT_EQ(errorOf([&] { ZipArchive archive(dir / "absent.zip"); }), (dir / "absent.zip").native() + ": cannot open");
}

TEST(ZipArchive, RejectsDamagedMembersWhenReading) {
    // Central record offsets used here are 10 (method), 16 (CRC), 20 (compressed size), 24
    // (uncompressed size) and 42 (local header offset). Each patch lands in a.txt's record or
    // local header, never b.txt's.
    const std::vector<Damage> cases = {
        {"local header signature", [](std::string& z, const Layout&) { z[0] = 'X'; }, "bad local header for a.txt"},
        {"wrong CRC", [](std::string& z, const Layout& l) { putU32(z, l.centralRecord + 16, 0x12345678); },
         "CRC mismatch for a.txt"},
        {"inflates to fewer bytes than declared",
         [](std::string& z, const Layout& l) { putU32(z, l.centralRecord + 24, 5000); }, "inflate failed for a.txt"},
        {"inflates to more bytes than declared",
         [](std::string& z, const Layout& l) { putU32(z, l.centralRecord + 24, 10); }, "inflate failed for a.txt"},
        {"deflate data cut short",
         [](std::string& z, const Layout& l) {
             // Taking two bytes off the compressed size hands the inflater an incomplete stream,
             // which must fail rather than return a short result.
             putU32(z, l.centralRecord + 20, tlm::util::loadU32(z.data() + l.centralRecord + 20) - 2);
         },
         "inflate failed for a.txt"},
        {"unknown method", [](std::string& z, const Layout& l) { putU16(z, l.centralRecord + 10, 99); },
         "unsupported compression method 99 for a.txt"},
        {"local header past the end",
         [](std::string& z, const Layout& l) { putU32(z, l.centralRecord + 42, static_cast<uint32_t>(z.size())); },
         "unexpected end of file"},
        {"data past the end", [](std::string& z, const Layout& l) { putU32(z, l.centralRecord + 20, 1u << 20); },
         "unexpected end of file"},
        {"declared size beyond the cap", [](std::string& z, const Layout& l) { putU32(z, l.centralRecord + 24, 0xFFFFFFFF); },
         "entry too large for a.txt"},
    };
    TempDir dir;
    // 4000 bytes of the repeated text give a.txt real deflate data for the inflate cases to break.
    std::string text = bigText().substr(0, 4000);
    for (const Damage& c : cases) {
        std::string zip = makeZip({{"a.txt", text}, {"b.txt", "beta"}});
        c.patch(zip, layoutOf(zip));
        auto path = dir / "damaged.zip";
        tlm::test::writeFile(path, zip);
        ZipArchive archive(path);
        // Opening still succeeds and lists both members, so every failure below comes from read.
        ASSERT_EQ(archive.entries().size(), 2u) << c.label;
        EXPECT_EQ(errorOf([&] { archive.read(archive.entries()[0]); }), path.native() + ": " + c.message) << c.label;
        // A failed read leaves the archive usable.
        EXPECT_EQ(asString(archive.read(archive.entries()[1])), "beta") << c.label;
    }
}

TEST(ZipArchive, StoredMemberReturnsItsCompressedSizeWhateverTheOtherSizeSays) {
    TempDir dir;
    std::string zip = makeZip({{"s.bin", "stored!", ZipMethod::Stored}, {"e.bin", "", ZipMethod::Stored}});
    // a.txt's 7 bytes of data are now declared as 3 uncompressed; the read must still return all
    // 7, so a stored member's length comes from its compressed size. The empty member's CRC is 0
    // because CRC-32 of no bytes is 0.
    putU32(zip, layoutOf(zip).centralRecord + 24, 3);
    tlm::test::writeFile(dir / "s.zip", zip);
    ZipArchive archive(dir / "s.zip");
    ASSERT_EQ(archive.entries().size(), 2u);
    EXPECT_EQ(asString(archive.read(archive.entries()[0])), "stored!");
    EXPECT_EQ(archive.entries()[1].crc32, 0u);
    EXPECT_TRUE(archive.read(archive.entries()[1]).empty());
}

TEST(ZipArchive, DropsFolderRecordsAndEmptyNamesAndTurnsBackslashes) {
    TempDir dir;
    // The empty name and the folder "maps\" are dropped, backslashes become slashes, and both
    // members named a are kept, so index 2 is the later a, holding "2".
    tlm::test::writeZip(dir / "n.zip", {{"", "x"}, {"maps\\", ""}, {"Maps\\MP\\Foo.D3DBSP", "m"}, {"a", "1"}, {"a", "2"}});
    ZipArchive archive(dir / "n.zip");
    std::vector<std::string> names;
    for (const ZipEntry& e : archive.entries()) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Maps/MP/Foo.D3DBSP", "a", "a"}));
    EXPECT_EQ(asString(archive.read(archive.entries()[2])), "2");
}

TEST(ZipArchive, EndRecordNearestTheEndWins) {
    // A comment that ends in an end record of an empty archive hides the real one.
    tlm::test::Bytes fake;
    // The signature followed by two disk numbers, two entry counts, directory size, directory
    // offset and comment length, all zero, makes a complete 22-byte end record for an empty
    // archive.
    fake.u32(0x06054b50).u16(0).u16(0).u16(0).u16(0).u32(0).u32(0).u16(0);
    TempDir dir;
    tlm::test::writeZip(dir / "c.zip", {{"a.txt", "a"}}, "note " + fake.str());
    // The record inside the comment lies nearer the end than the real one, so it is the one used
    // and no entries are listed.
    EXPECT_TRUE(ZipArchive(dir / "c.zip").entries().empty());
    tlm::test::writeZip(dir / "plain.zip", {{"a.txt", "a"}}, "note without a signature");
    // With no signature in the comment, the real end record is the only one found.
    EXPECT_EQ(ZipArchive(dir / "plain.zip").entries().size(), 1u);
}

}  // namespace
