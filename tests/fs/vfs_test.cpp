/*
 * Checks the virtual file system. Names are normalized to lower-case keys with forward slashes,
 * then looked up through mounted folders and the zip packs inside them. Each mountDirectory adds a
 * folder source followed by its packs, ahead of earlier mounts. Within one mount, loose files beat
 * packs, higher-numbered base packs beat lower ones, and base packs beat localized ones. The later
 * cases show loose files being looked up again on each use, so changes, links and moved or deleted
 * folders are seen without remounting. Read errors surface as exceptions carrying the file's path.
 */
#include "fs/vfs.hpp"

#include "fs/fs_test_helpers.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_writer.hpp"
#include "util/ascii.hpp"
#include "util/le.hpp"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using tlm::fs::PackInfo;
using tlm::fs::Vfs;
using tlm::test::asString;
using tlm::test::errorOf;
using tlm::test::TempDir;
using tlm::test::writeFile;
using tlm::test::writeZip;
namespace stdfs = std::filesystem;

namespace {

// Folds an absent file into the marker "<missing>", so presence and content are checked with one
// string comparison.
std::string readText(const Vfs& vfs, std::string_view name) {
    auto bytes = vfs.read(name);
    return bytes ? asString(*bytes) : "<missing>";
}

// Keeps the order packs() returns, which is precedence order.
std::vector<std::string> packFileNames(const Vfs& vfs) {
    std::vector<std::string> names;
    for (const PackInfo& p : vfs.packs()) names.push_back(p.path.filename().string());
    return names;
}

TEST(Vfs, NormalizeLowersAsciiTurnsBackslashesAndDropsLeadingSlashes) {
    // Only ASCII letters are lowered; the non-ASCII bytes in the seventh case pass through while
    // the Z lowers. Backslashes become slashes. All leading slashes go, so "/" becomes empty.
    // Inner doubled slashes, trailing slashes, dot segments and spaces are kept as they are.
    const std::pair<std::string, std::string> cases[] = {
        {"MAPS\\MP\\Foo.D3DBSP", "maps/mp/foo.d3dbsp"},
        {"///maps/x", "maps/x"},
        {"\\\\maps\\x", "maps/x"},
        {"maps//x/", "maps//x/"},
        {"./a/../B", "./a/../b"},
        {" Sp ace ", " sp ace "},
        {"\xC3\x84Z", "\xC3\x84z"},
        {"", ""},
        {"/", ""},
    };
    for (const auto& [name, key] : cases) EXPECT_EQ(Vfs::normalize(name), key) << name;
}

TEST(Vfs, LocalizedLanguageComesFromThePackName) {
    // The "localized_" prefix is matched ignoring case and must start the name. Without it the
    // result is nullopt. A name with the prefix but no language part ("localized_.zkd",
    // "localized_german") gives an empty string instead.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"localized_english_zk00.zkd", "english"},
        {"LOCALIZED_French_ZK01.ZKD", "french"},
        {"localized_.zkd", ""},
        {"localized_german", ""},
        {"zk_00.zkd", std::nullopt},
        {"xlocalized_english_zk00.zkd", std::nullopt},
        {"localize_english_zk00.zkd", std::nullopt},
    };
    for (const auto& [name, language] : cases) EXPECT_EQ(Vfs::localizedLanguage(name), language) << name;
}

TEST(Vfs, EverySpellingOfANameFindsTheSamePackEntry) {
    TempDir dir;
    writeZip(dir / "zk_00.zkd", {{"other.txt", "o"}, {"Maps\\mp\\Foo.D3DBSP", "bsp"}});
    Vfs vfs;
    vfs.mountDirectory(dir.path(), "");
    for (const char* name : {"MAPS\\MP\\Foo.D3DBSP", "/maps/mp/foo.d3dbsp", "maps/mp/foo.d3dbsp", "\\Maps/MP\\FOO.d3dbsp"}) {
        // 99 is a sentinel, so the check shows that find really wrote the index. Index 1 is the
        // second member of the zip.
        size_t entry = 99;
        const Vfs::Source* source = vfs.find(name, &entry);
        ASSERT_NE(source, nullptr) << name;
        EXPECT_EQ(source->info.path, dir / "zk_00.zkd") << name;
        EXPECT_EQ(entry, 1u) << name;
        EXPECT_TRUE(vfs.exists(name));
        EXPECT_EQ(readText(vfs, name), "bsp") << name;
        EXPECT_EQ(vfs.sourceOf(name), "zk_00.zkd") << name;
    }
    // Lookup needs the whole name; a name without its extension matches nothing.
    EXPECT_EQ(vfs.find("maps/mp/foo"), nullptr);
    EXPECT_FALSE(vfs.read("maps/mp/foo").has_value());
    EXPECT_EQ(vfs.sourceOf("maps/mp/foo"), "");
}

// A game folder with loose files, base packs and localized packs, and an overlay
// folder mounted after it.
class VfsPrecedence : public ::testing::Test {
protected:
    // One folder mounted with its loose files and packs, then a second mounted later. Each file
    // name is placed where its precedence question can be answered.
    void SetUp() override {
        writeFile(game / "shared.txt", "game loose");
        writeFile(game / "Loose.TXT", "game loose");
        writeFile(game / "beatspack.txt", "game loose");
        writeZip(game / "zk_00.zkd", {{"shared.txt", "zk_00"}, {"both.txt", "zk_00"}, {"loc.txt", "zk_00"},
                                      {"pack.txt", "zk_00"}, {"A.txt", "first"}, {"a.TXT", "last"}});
        writeZip(game / "zk_15.zkd", {{"both.txt", "zk_15"}, {"beatspack.txt", "zk_15"}, {"pack.txt", "zk_15"}});
        writeZip(game / "localized_english_zk00.zkd", {{"loc.txt", "en00"}, {"locboth.txt", "en00"}});
        writeZip(game / "localized_english_zk10.zkd", {{"locboth.txt", "en10"}});
        writeFile(overlay / "shared.txt", "overlay loose");
        writeZip(overlay / "zk_00.zkd", {{"pack.txt", "overlay zk_00"}});
        vfs.mountDirectory(game, "");
        vfs.mountDirectory(overlay, "");
    }

    // Members are initialized in declaration order, so dir must come before game and overlay,
    // which are built from it. vfs is destroyed before dir.
    TempDir dir;
    stdfs::path game = dir / "main";
    stdfs::path overlay = dir / "overlay";
    Vfs vfs;
};

TEST_F(VfsPrecedence, FirstSourceThatHasTheNameServesIt) {
    struct Case {
        const char* name;
        const char* text;
        const char* source;
    };
    // Covers one case per rule. The overlay's loose file beats everything. A game loose file beats
    // zk_15. zk_15 beats zk_00. A base pack beats a localized pack. Localized zk10 beats zk00.
    const Case cases[] = {
        {"shared.txt", "overlay loose", "overlay"},
        {"pack.txt", "overlay zk_00", "zk_00.zkd"},
        {"loose.txt", "game loose", "main"},
        {"beatspack.txt", "game loose", "main"},
        {"both.txt", "zk_15", "zk_15.zkd"},
        {"loc.txt", "zk_00", "zk_00.zkd"},
        {"locboth.txt", "en10", "localized_english_zk10.zkd"},
        {"a.txt", "last", "zk_00.zkd"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readText(vfs, c.name), c.text) << c.name;
        EXPECT_EQ(vfs.sourceOf(c.name), c.source) << c.name;
    }
    EXPECT_EQ(vfs.find("pack.txt")->info.path, overlay / "zk_00.zkd");
    size_t entry = 99;
    // A loose file's source is the folder itself, and its entry index is 0.
    EXPECT_EQ(vfs.find("loose.txt", &entry)->dir, game);
    EXPECT_EQ(entry, 0u);
}

TEST(Vfs, OverlayPacksComeBeforeTheGameFoldersLooseFiles) {
    TempDir dir;
    writeFile(dir / "main" / "both.txt", "game loose");
    writeZip(dir / "main" / "zk_00.zkd", {{"both.txt", "game pack"}, {"game.txt", "game pack"}});
    writeZip(dir / "overlay" / "zk_00.zkd", {{"Both.txt", "overlay pack"}});
    Vfs vfs;
    vfs.mountDirectory(dir / "main", "");
    // Before the overlay is mounted, the game folder's loose file beats its own pack.
    EXPECT_EQ(readText(vfs, "both.txt"), "game loose");
    vfs.mountDirectory(dir / "overlay", "");
    // Once mounted, the overlay's pack comes ahead of the whole game mount, its loose files
    // included.
    EXPECT_EQ(readText(vfs, "both.txt"), "overlay pack");
    EXPECT_EQ(vfs.find("both.txt")->info.path, dir / "overlay" / "zk_00.zkd");
    // Names the overlay lacks still fall through to the game mount.
    EXPECT_EQ(readText(vfs, "game.txt"), "game pack");
    // The overlay's loose files come first of all.
    writeFile(dir / "overlay" / "both.txt", "overlay loose");
    EXPECT_EQ(readText(vfs, "both.txt"), "overlay loose");
}

TEST_F(VfsPrecedence, PacksAreListedInPrecedenceOrder) {
    struct Expected {
        stdfs::path path;
        bool localized;
        std::string language;
        size_t files;
    };
    // zk_00 holds six members but counts 5 files, because "A.txt" and "a.TXT" collapse into one
    // key.
    const std::vector<Expected> expected = {
        {overlay / "zk_00.zkd", false, "", 1},
        {game / "zk_15.zkd", false, "", 3},
        {game / "zk_00.zkd", false, "", 5},
        {game / "localized_english_zk10.zkd", true, "english", 1},
        {game / "localized_english_zk00.zkd", true, "english", 2},
    };
    std::vector<PackInfo> packs = vfs.packs();
    ASSERT_EQ(packs.size(), expected.size());
    for (size_t i = 0; i < packs.size(); ++i) {
        EXPECT_EQ(packs[i].path, expected[i].path) << i;
        EXPECT_EQ(packs[i].localized, expected[i].localized) << i;
        EXPECT_EQ(packs[i].language, expected[i].language) << i;
        EXPECT_EQ(packs[i].files, expected[i].files) << i;
    }
    // Seven sources: the overlay folder and its pack, then the game folder and its four packs, so
    // index 2 is the game folder.
    ASSERT_EQ(vfs.sources().size(), 7u);
    EXPECT_EQ(vfs.sources()[0].dir, overlay);
    EXPECT_EQ(vfs.sources()[2].dir, game);
}

TEST_F(VfsPrecedence, ListGivesEveryNameOnceInByteOrder) {
    std::vector<std::string> all = {"a.txt", "beatspack.txt", "both.txt", "loc.txt", "locboth.txt", "loose.txt",
                                    "pack.txt", "shared.txt"};
    // A name present in several sources appears once. Names are given as normalized keys, sorted
    // by byte.
    EXPECT_EQ(vfs.list(""), all);
    // The prefix is normalized too, so "LOC" matches keys starting with "loc".
    EXPECT_EQ(vfs.list("LOC"), (std::vector<std::string>{"loc.txt", "locboth.txt"}));
    EXPECT_EQ(vfs.list("zzz"), std::vector<std::string>{});
}

TEST(Vfs, ListMatchesPlainPrefixesAndSkipsPackFiles) {
    TempDir dir;
    writeFile(dir / "Maps" / "MP" / "Loose.txt", "l");
    writeFile(dir / "maps" / "nested.zkd", "not a pack but never listed");
    writeZip(dir / "zk_00.zkd", {{"maps/mp/x.d3dbsp", "x"}, {"maps/mp_x.d3dbsp", "y"}, {"maps/other.txt", "z"}});
    Vfs vfs;
    vfs.mountDirectory(dir.path(), "");
    // The prefix is matched as plain text, not at folder boundaries, so "maps/mp" also yields
    // "maps/mp_x.d3dbsp". The .zkd file in a subfolder is neither listed nor mounted.
    EXPECT_EQ(vfs.list("maps/mp"),
              (std::vector<std::string>{"maps/mp/loose.txt", "maps/mp/x.d3dbsp", "maps/mp_x.d3dbsp"}));
    // The prefix "/MAPS\\" normalizes to "maps/", which also takes in maps/other.txt.
    EXPECT_EQ(vfs.list("/MAPS\\"), (std::vector<std::string>{"maps/mp/loose.txt", "maps/mp/x.d3dbsp",
                                                             "maps/mp_x.d3dbsp", "maps/other.txt"}));
    EXPECT_EQ(packFileNames(vfs), std::vector<std::string>{"zk_00.zkd"});  // packs in subfolders are not mounted
}

TEST(Vfs, MountsOnlyPacksOfTheRequestedLanguage) {
    TempDir dir;
    for (const char* pack : {"zk_00.zkd", "ZK_01.ZKD", "localized_english_zk00.zkd", "localized_french_zk00.zkd",
                             "localized_.zkd"})
        writeZip(dir / pack, {{"x.txt", pack}});
    writeFile(dir / "zk_02.zip", "not a pack");
    stdfs::create_directories(dir / "zk_03.zkd");

    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"", {"ZK_01.ZKD", "zk_00.zkd", "localized_french_zk00.zkd", "localized_english_zk00.zkd", "localized_.zkd"}},
        {"English", {"ZK_01.ZKD", "zk_00.zkd", "localized_english_zk00.zkd"}},
        {"french", {"ZK_01.ZKD", "zk_00.zkd", "localized_french_zk00.zkd"}},
        {"german", {"ZK_01.ZKD", "zk_00.zkd"}},
    };
    for (const auto& [language, packs] : cases) {
        Vfs vfs;
        vfs.mountDirectory(dir.path(), language);
        EXPECT_EQ(packFileNames(vfs), packs) << language;
    }
    Vfs all;
    all.mountDirectory(dir.path(), "");
    // The last pack mounted with no language requested is the nameless localized one; it counts as
    // localized with an empty language.
    PackInfo bare = all.packs().back();
    EXPECT_TRUE(bare.localized);
    EXPECT_EQ(bare.language, "");
}

TEST(Vfs, MissingFolderMountsAsAnEmptyFolderSource) {
    TempDir dir;
    Vfs vfs;
    // A missing folder still becomes a source; it simply yields nothing.
    vfs.mountDirectory(dir / "absent", "");
    ASSERT_EQ(vfs.sources().size(), 1u);
    EXPECT_EQ(vfs.sources()[0].dir, dir / "absent");
    EXPECT_TRUE(vfs.packs().empty());
    EXPECT_FALSE(vfs.exists("anything"));
    EXPECT_TRUE(vfs.list("").empty());
}

TEST(Vfs, FolderNamesMatchComponentByComponentIgnoringCase) {
    TempDir dir;
    writeFile(dir / "Maps" / "MP" / "Foo.TXT", "foo");
    Vfs vfs;
    vfs.mountDirectory(dir.path(), "");
    // Each folder component matches ignoring case. An empty component ("maps//mp") never matches,
    // nor does a trailing slash. A folder's own name is not a file.
    const std::pair<const char*, bool> cases[] = {
        {"maps/mp/foo.txt", true}, {"MAPS\\mp\\FOO.txt", true}, {"/maps/mp/foo.txt", true},
        {"maps//mp/foo.txt", false}, {"maps/mp/foo.txt/", false}, {"maps/mp/", false},
        {"maps/mp", false}, {"maps/mp/foo", false}, {"", false},
    };
    for (const auto& [name, found] : cases) {
        EXPECT_EQ(vfs.exists(name), found) << name;
        EXPECT_EQ(readText(vfs, name), found ? "foo" : "<missing>") << name;
    }
}

TEST(Vfs, MountFailureLeavesEarlierMountsAlone) {
    TempDir dir;
    writeZip(dir / "main" / "zk_00.zkd", {{"kept.txt", "kept"}});
    writeZip(dir / "bad" / "zk_00.zkd", {{"hidden.txt", "h"}});
    writeFile(dir / "bad" / "zk_01.zkd", "garbage");
    Vfs vfs;
    vfs.mountDirectory(dir / "main", "");
    // The whole mount fails, with a message naming the broken pack and its reason.
    EXPECT_EQ(errorOf([&] { vfs.mountDirectory(dir / "bad", ""); }),
              (dir / "bad" / "zk_01.zkd").native() + ": not a zip archive (no end of central directory)");
    // Only the first mount's folder and pack remain; even the bad folder's valid zk_00 is left
    // out.
    EXPECT_EQ(vfs.sources().size(), 2u);
    EXPECT_EQ(readText(vfs, "kept.txt"), "kept");
    EXPECT_FALSE(vfs.exists("hidden.txt"));
}

TEST(Vfs, CorruptPackEntryThrowsThePacksError) {
    TempDir dir;
    std::string zip = tlm::test::makeZip({{"a.txt", "alpha"}});
    // The end-of-central-directory record is the last 22 bytes of a zip with no comment. Its
    // offset 16 holds where the central directory starts.
    size_t central = tlm::util::loadU32(zip.data() + zip.size() - 22 + 16);
    // Offset 16 of a central directory entry is the CRC-32, so writing 1 there breaks the stored
    // checksum.
    tlm::test::putU32(zip, central + 16, 1);
    writeFile(dir / "zk_00.zkd", zip);
    Vfs vfs;
    vfs.mountDirectory(dir.path(), "");
    // The entry is still indexed: the CRC is checked only when the data is read.
    EXPECT_TRUE(vfs.exists("a.txt"));
    EXPECT_EQ(errorOf([&] { vfs.read("a.txt"); }), (dir / "zk_00.zkd").native() + ": CRC mismatch for a.txt");
}

TEST(Vfs, NamesThatClimbOrCarryNulAreNeverFound) {
    TempDir dir;
    stdfs::path game = dir / "main";
    writeFile(dir / "secret.txt", "outside");
    writeFile(game / "file.txt", "inside");
    writeFile(game / "sub" / "inner.txt", "inner");
    writeFile(game / "etc" / "data.txt", "rooted");
    writeZip(game / "zk_00.zkd", {{"../evil.txt", "e"}, {"a/./b.txt", "b"}, {std::string("nul\0x.txt", 9), "n"},
                                  {"ok.txt", "ok"}});
    Vfs vfs;
    vfs.mountDirectory(game, "");

    // Names with "." or ".." segments, embedded NUL bytes, or a host path outside the mount are
    // never found. This holds for loose files and pack members alike.
    const std::string hidden[] = {
        "../secret.txt", "..\\secret.txt", "sub/../../secret.txt", "/../secret.txt", "sub/../file.txt",
        "./file.txt", "sub/./inner.txt", ".", "..", "sub/..", "../evil.txt", "a/./b.txt",
        std::string("nul\0x.txt", 9), std::string("file.txt\0.bin", 13), (dir / "secret.txt").string(),
    };
    for (const std::string& name : hidden) {
        EXPECT_EQ(vfs.find(name), nullptr) << name;
        EXPECT_FALSE(vfs.read(name).has_value()) << name;
        EXPECT_EQ(vfs.sourceOf(name), "") << name;
    }
    // A leading slash is dropped, so a rooted name is looked up inside the folder.
    EXPECT_EQ(readText(vfs, "/etc/data.txt"), "rooted");
    EXPECT_EQ(readText(vfs, "ok.txt"), "ok");
    // The pack members with such names are left out of the listing as well.
    EXPECT_EQ(vfs.list(""), (std::vector<std::string>{"etc/data.txt", "file.txt", "ok.txt", "sub/inner.txt"}));
}

// Whether opening and reading the file fails for this process.
bool unreadable(const stdfs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return true;
    char byte;
    bool failed = ::read(fd, &byte, 1) < 0;
    ::close(fd);
    return failed;
}

TEST(Vfs, LooseFileThatCannotBeReadIsAnError) {
    TempDir dir;
    // A superuser can still open a file with mode 0, so that case may not apply where the process
    // runs.
    writeFile(dir / "locked.txt", "locked");
    ::chmod((dir / "locked.txt").c_str(), 0);
    // Special files that fail even for the superuser: one refuses to open, one to read.
    stdfs::create_symlink("/proc/sys/vm/drop_caches", dir / "writeonly.txt");
    stdfs::create_symlink("/proc/self/mem", dir / "memory.bin");
    Vfs vfs;
    vfs.mountDirectory(dir.path(), "");

    const std::pair<const char*, const char*> cases[] = {
        {"locked.txt", ": cannot open"}, {"writeonly.txt", ": cannot open"}, {"memory.bin", ": read failed"}};
    int tried = 0;
    for (const auto& [name, message] : cases) {
        // A case is tried only where its file is regular and really fails; otherwise the read
        // could succeed and the expected error would not appear.
        if (!stdfs::is_regular_file(dir / name) || !unreadable(dir / name)) continue;
        ++tried;
        EXPECT_TRUE(vfs.exists(name)) << name;
        // The lambda captures name through a named reference, because structured bindings cannot
        // be captured before C++20.
        EXPECT_EQ(errorOf([&, &name = name] { vfs.read(name); }), (dir / name).native() + message) << name;
    }
    if (tried == 0) GTEST_SKIP() << "no unreadable file can be made here";
}

}  // namespace

namespace {

// Sets a folder's modification time, seconds from now (negative: in the past).
void setFolderTime(const stdfs::path& folder, std::chrono::seconds fromNow) {
    stdfs::last_write_time(folder, stdfs::file_time_type::clock::now() + fromNow);
}

TEST(Vfs, LooseFilesAddedOrRemovedWhileMountedAreSeenAtOnce) {
    // A folder whose last change is long past keeps its listing between lookups; one that
    // changed moments ago is listed again. Both must see every change.
    const std::pair<const char*, std::chrono::seconds> ages[] = {{"changed an hour ago", std::chrono::hours(-1)},
                                                                 {"changed just now", std::chrono::seconds(0)}};
    for (const auto& [label, age] : ages) {
        TempDir dir;
        writeZip(dir / "zk_00.zkd", {{"Maps/Sub/Packed.txt", "from the pack"}});
        writeFile(dir / "maps" / "sub" / "old.txt", "old");
        // The times are set after the files are written, since writing would otherwise stamp the
        // folders again.
        for (const stdfs::path& folder : {dir / "maps" / "sub", dir / "maps", dir.path()}) setFolderTime(folder, age);
        Vfs vfs;
        vfs.mountDirectory(dir.path(), "");
        EXPECT_EQ(readText(vfs, "maps/sub/old.txt"), "old") << label;
        EXPECT_FALSE(vfs.exists("maps/sub/new.txt")) << label;
        EXPECT_EQ(vfs.sourceOf("maps/sub/packed.txt"), "zk_00.zkd") << label;

        writeFile(dir / "maps" / "sub" / "New.TXT", "new");
        // A loose file added beside a pack entry takes its place at once.
        writeFile(dir / "maps" / "sub" / "Packed.txt", "loose");
        EXPECT_EQ(readText(vfs, "maps/sub/new.txt"), "new") << label;
        EXPECT_EQ(readText(vfs, "maps/sub/packed.txt"), "loose") << label;

        stdfs::remove(dir / "maps" / "sub" / "old.txt");
        stdfs::remove(dir / "maps" / "sub" / "Packed.txt");
        EXPECT_FALSE(vfs.exists("maps/sub/old.txt")) << label;
        // Once the loose copy is removed, the pack entry serves again.
        EXPECT_EQ(readText(vfs, "maps/sub/packed.txt"), "from the pack") << label;

        // A whole folder removed and one added under the mount's own folder.
        stdfs::remove_all(dir / "maps");
        writeFile(dir / "Sound" / "x.wav", "wave");
        EXPECT_FALSE(vfs.exists("maps/sub/new.txt")) << label;
        EXPECT_EQ(readText(vfs, "sound/x.wav"), "wave") << label;
    }
}

TEST(Vfs, ChangeThatKeepsTheFolderTimeIsStillSeen) {
    // File systems stamp folders with a coarse clock: a file added in the same tick as the
    // listing leaves the folder's time as it was. Restoring the time after each change
    // plays that out.
    TempDir dir;
    // A single stamp is restored after every change, so the folder's time never moves.
    const stdfs::file_time_type stamp = stdfs::file_time_type::clock::now();
    stdfs::last_write_time(dir.path(), stamp);
    Vfs vfs;
    vfs.mountDirectory(dir.path(), "");
    EXPECT_FALSE(vfs.exists("same.txt"));

    writeFile(dir / "same.txt", "same tick");
    stdfs::last_write_time(dir.path(), stamp);
    EXPECT_EQ(readText(vfs, "same.txt"), "same tick");

    stdfs::remove(dir / "same.txt");
    stdfs::last_write_time(dir.path(), stamp);
    EXPECT_FALSE(vfs.exists("same.txt"));
}

}  // namespace

namespace {

TEST(Vfs, LinksAreFollowedOnEveryUse) {
    const std::pair<const char*, std::chrono::seconds> ages[] = {{"changed an hour ago", std::chrono::hours(-1)},
                                                                 {"changed just now", std::chrono::seconds(0)}};
    for (const auto& [label, age] : ages) {
        TempDir dir;
        writeFile(dir / "data" / "a.txt", "a");
        writeFile(dir / "data" / "b.txt", "b");
        stdfs::create_symlink(dir / "data" / "a.txt", dir / "Link.txt");
        // A link to a folder is followed as a path component, so LINKED/b.txt resolves.
        stdfs::create_symlink(dir / "data", dir / "linked");
        // This link points nowhere until none.txt is created later.
        stdfs::create_symlink(dir / "data" / "none.txt", dir / "dangling.txt");
        // A link to a folder is never served as a file.
        stdfs::create_symlink(dir / "data", dir / "folder.txt");
        for (const stdfs::path& folder : {dir / "data", dir.path()}) setFolderTime(folder, age);
        Vfs vfs;
        vfs.mountDirectory(dir.path(), "");
        EXPECT_EQ(readText(vfs, "link.txt"), "a") << label;
        EXPECT_EQ(readText(vfs, "LINKED/b.txt"), "b") << label;
        EXPECT_FALSE(vfs.exists("dangling.txt")) << label;
        EXPECT_FALSE(vfs.exists("folder.txt")) << label;

        // The link's target goes away and comes back as a folder; the link's own folder
        // stays as it was.
        stdfs::remove(dir / "data" / "a.txt");
        EXPECT_FALSE(vfs.exists("link.txt")) << label;
        // The target now exists, but as a folder, so the link still serves no file.
        stdfs::create_directory(dir / "data" / "a.txt");
        EXPECT_FALSE(vfs.exists("link.txt")) << label;
        EXPECT_FALSE(vfs.exists("data/a.txt")) << label;
        writeFile(dir / "data" / "none.txt", "now there");
        // The once-dangling link now resolves, because links are followed on each lookup.
        EXPECT_EQ(readText(vfs, "dangling.txt"), "now there") << label;
    }
}

TEST(Vfs, LooseFilesComeFromTheFolderAsFirstOpenedUntilItIsDeleted) {
    TempDir dir;
    Vfs vfs;
    // Mounting a folder that does not exist yet succeeds.
    vfs.mountDirectory(dir / "main", "");
    EXPECT_FALSE(vfs.exists("x.txt"));
    // Made after the mount: opened on the first lookup that finds it.
    writeFile(dir / "main" / "x.txt", "x");
    EXPECT_EQ(readText(vfs, "x.txt"), "x");

    // Moved away while in use, it keeps serving, as its packs would.
    stdfs::rename(dir / "main", dir / "moved");
    writeFile(dir / "main" / "z.txt", "z");
    writeFile(dir / "moved" / "y.txt", "y");
    // After the rename, both the earlier file and y.txt, written under the new path, are served:
    // the folder keeps being used under its new path.
    EXPECT_EQ(readText(vfs, "x.txt"), "x");
    EXPECT_EQ(readText(vfs, "y.txt"), "y");
    // The new folder created at the mounted path is ignored while the first one still exists.
    EXPECT_FALSE(vfs.exists("z.txt"));

    // Deleted: the folder now at the mounted path takes its place.
    stdfs::remove_all(dir / "moved");
    EXPECT_FALSE(vfs.exists("x.txt"));
    // Once the first folder is gone, the folder now at the mounted path is used.
    EXPECT_EQ(readText(vfs, "z.txt"), "z");
    stdfs::remove_all(dir / "main");
    EXPECT_FALSE(vfs.exists("z.txt"));
}

TEST(Vfs, LongNamesAreFoundInEverySpelling) {
    TempDir dir;
    std::vector<std::string> packed;
    // "Long/" plus ".txt" add 9 characters, so each member's full name is exactly 255, 256, 257 or
    // 600 characters long.
    for (size_t length : {255u, 256u, 257u, 600u}) packed.push_back("Long/" + std::string(length - 9, 'n') + ".txt");
    std::vector<tlm::test::ZipMember> members;
    for (const std::string& name : packed) members.push_back({name, "packed " + std::to_string(name.size())});
    writeZip(dir / "zk_00.zkd", members);
    // Each component stays under 255 characters (250 and 64) while the whole path reaches 321.
    const std::string loose = "Loose/" + std::string(250, 'l') + "/" + std::string(60, 'f') + ".TXT";
    writeFile(dir / loose, "loose");
    Vfs vfs;
    vfs.mountDirectory(dir.path(), "");

    for (const std::string& name : packed) {
        const std::string upper = "\\" + tlm::util::asciiUpper(name);
        EXPECT_EQ(readText(vfs, upper), "packed " + std::to_string(name.size())) << name.size();
        // Dropping the last character must miss, so the lookup compares the full name.
        EXPECT_EQ(readText(vfs, name.substr(0, name.size() - 1)), "<missing>") << name.size();
    }
    EXPECT_EQ(readText(vfs, "/" + tlm::util::asciiLower(loose)), "loose");
    // A trailing slash after a loose file's name finds nothing.
    EXPECT_EQ(readText(vfs, loose + "/"), "<missing>");
}

}  // namespace
