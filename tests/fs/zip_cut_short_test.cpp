// Packs are read through a mapping of the file. Another program cutting a pack short while
// it is open must turn reads into errors, not end the process.
#include "fs/zip.hpp"

#include "fs/fs_test_helpers.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_writer.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <random>

using tlm::fs::ZipArchive;
using tlm::test::asString;
using tlm::test::errorOf;
using tlm::test::TempDir;
using tlm::test::ZipMember;
using tlm::test::ZipMethod;

namespace {

std::string randomBytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
    return bytes;
}

// A small member in the first page, then members that reach far past it.
std::vector<ZipMember> packMembers() {
    return {{"head.txt", "first page", ZipMethod::Stored},
            {"deflated.bin", randomBytes(300000, 1)},
            {"stored.bin", randomBytes(300000, 2), ZipMethod::Stored},
            {"tail.txt", "last member"}};
}

void cutWithAnotherProgram(const std::filesystem::path& path, size_t size) {
    auto result = tlm::test::runChild({"/usr/bin/truncate", "-s", std::to_string(size), path.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

TEST(ZipCutShort, ReadsAfterThePackShrankFailWithAnErrorAndTheRestStillReads) {
    struct Case {
        size_t cutTo;
        bool headSurvives;
    };
    const Case cases[] = {{4096, true}, {8192, true}, {0, false}};
    const std::vector<ZipMember> members = packMembers();
    TempDir dir;
    for (const Case& c : cases) {
        auto path = dir / "zk_00.zkd";
        tlm::test::writeZip(path, members);
        ZipArchive zip(path);
        ASSERT_EQ(zip.entries().size(), members.size());
        for (size_t i = 0; i < members.size(); ++i) EXPECT_EQ(asString(zip.read(zip.entries()[i])), members[i].data);

        cutWithAnotherProgram(path, c.cutTo);
        const std::string cutShort = path.native() + ": unexpected end of file";
        // deflated.bin faults inside inflate, stored.bin inside the copy of its data and
        // tail.txt on its local header.
        for (size_t i = 1; i < members.size(); ++i)
            EXPECT_EQ(errorOf([&] { zip.read(zip.entries()[i]); }), cutShort) << members[i].name << " cut to " << c.cutTo;
        if (c.headSurvives) {
            EXPECT_EQ(asString(zip.read(zip.entries()[0])), "first page") << c.cutTo;
        } else {
            EXPECT_EQ(errorOf([&] { zip.read(zip.entries()[0]); }), cutShort);
        }
    }
}

// The pack reads catch only their own faults: any other SIGBUS still reaches the handler
// that was there before (here the default, which ends the process).
TEST(ZipCutShort, OtherBusErrorsStillEndTheProcess) {
    TempDir dir;
    tlm::test::writeZip(dir / "zk_00.zkd", packMembers());
    tlm::test::ChildOptions options;
    options.setEnv["ASAN_OPTIONS"] = "handle_sigbus=0:detect_leaks=0";
    auto result = tlm::test::runChild(
        {tlm::test::testProgram("zip_sigbus_prog"), (dir / "zk_00.zkd").string(), (dir / "other.bin").string()},
        options);
    EXPECT_EQ(result.signal, SIGBUS) << result.err;
    EXPECT_EQ(result.out, "head.txt: first page\nstored.bin: " + (dir / "zk_00.zkd").string() +
                              ": unexpected end of file\ntouching the other mapping\n");
}

}  // namespace
