/*
 * Checks how ProfileKeys builds key bindings from the single-player and multiplayer default
 * configs and a profile's config.cfg, and how it writes them back. The defaults helper gives
 * loadDefaults a loader keyed by file name. Each test then drives a ClientInput through load,
 * addMpOnlyDefaults, save or upgradeProfileKeys, and reads the bindings back with commandFromKey,
 * keysFor and formatBindings. Save must put the settings text first, keep the file's permissions,
 * leave no temporary file, and keep the old file when writing fails.
 */
#include "client/menus/profile_keys.hpp"

#include "client/menus/key_name.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

using tlm::game::ClientInput;
using tlm::game::ProfileKeys;

namespace profile_keys_test {

using Keys = std::vector<std::string>;

// Single-player defaults: G is bound to +frag, so the multiplayer H below becomes a second key for
// a command single player already binds.
const char* const kDefault = "unbindall\nbind W +forward\nbind MOUSE1 +attack\nbind F11 screenshotJpeg\n"
                             "bind G +frag\n";
// W +FORWARD differs from the single-player line only in letter case and is dropped from
// mpDefaults, which leaves four entries: T, Y, H and B.
const char* const kDefaultMp = "bind W +FORWARD\nbind T chatmodepublic\nbind Y chatmodeteam\nbind H +frag\n"
                               "bind B mp_quickmessage\n";

ProfileKeys defaults(std::optional<std::string> sp = kDefault, std::optional<std::string> mp = kDefaultMp) {
    ProfileKeys keys;
    keys.loadDefaults([&](const std::string& name) -> std::optional<std::string> {
        // Only the two default file names are answered; a nullopt argument makes that file's
        // lookup return nothing. The by-reference capture is used only during loadDefaults, while
        // sp and mp are still alive.
        return name == "default.cfg" ? sp : name == "default_mp.cfg" ? mp : std::nullopt;
    });
    return keys;
}

TEST(ProfileKeysTest, KeyNamesOfScancodes) {
    const std::pair<int, std::string> cases[] = {
        {4, "A"},       {29, "Z"},          {30, "1"},         {38, "9"},        {39, "0"},     {40, "ENTER"},
        {41, "ESCAPE"}, {51, ";"},          {53, "`"},         {58, "F1"},       {69, "F12"},   {73, "INS"},
        {78, "PGDN"},   {82, "UPARROW"},    {224, "CTRL"},     {229, "SHIFT"},   {230, "ALT"},  {50, ""},
        {57, ""},       {83, ""},           {0, ""},           {231, ""},
    };
    // Codes with no name (50, 57, 83, 0, 231) must give an empty string; the streamed code labels
    // whichever case failed.
    for (const auto& [code, name] : cases) EXPECT_EQ(tlm::client::keyName(code), name) << code;
}

TEST(ProfileKeysTest, MpDefaultsSkipWhatTheSinglePlayerDefaultsBindAlike) {
    const ProfileKeys keys = defaults();
    ASSERT_EQ(keys.mpDefaults.size(), 4u);
    EXPECT_EQ(keys.mpDefaults[0].key, "T");
    EXPECT_FALSE(keys.mpDefaults[0].spAlsoBinds);
    EXPECT_EQ(keys.mpDefaults[2].key, "H");
    // H's +frag is also bound by the single-player G, hence spAlsoBinds; T's chatmodepublic is
    // not.
    EXPECT_TRUE(keys.mpDefaults[2].spAlsoBinds);
    // With neither default file found, the defaults come out empty.
    EXPECT_EQ(defaults(std::nullopt, std::nullopt).defaultText, "");
    EXPECT_TRUE(defaults(std::nullopt, std::nullopt).mpDefaults.empty());
}

TEST(ProfileKeysTest, ProfileWithoutBindLinesKeepsTheDefaults) {
    tlm::test::TempDir dir;
    tlm::test::writeFile(dir / "config.cfg", "seta sensitivity \"3\"\n");
    ClientInput input;
    defaults().load(input, dir.path());
    EXPECT_EQ(input.commandFromKey("W"), "+forward");
    EXPECT_EQ(input.commandFromKey("T"), "chatmodepublic");
    // The profile has no bind lines, so both sets of defaults apply, and +frag ends up on G and H.
    EXPECT_EQ(input.keysFor("+frag"), (Keys{"G", "H"}));
}

TEST(ProfileKeysTest, MpOnlyDefaultsSkippedAndApplied) {
    struct Case {
        std::string profile;
        std::map<std::string, std::string> expect;
    };
    // Each case maps keys to the command expected after addMpOnlyDefaults, where an empty command
    // means unbound. A default is skipped when its key is taken or its command already has a key.
    // A command that single player also binds may gain the default as its second key, but not as a
    // third. W is not restored because it never entered mpDefaults.
    const Case cases[] = {
        {"bind T +reload", {{"T", "+reload"}, {"Y", "chatmodeteam"}}},    // key taken
        {"bind U chatmodepublic", {{"T", ""}, {"U", "chatmodepublic"}}},  // command bound
        {"unbindall\nbind J +frag", {{"H", "+frag"}, {"J", "+frag"}}},    // second key for an SP command
        {"unbindall\nbind J +frag\nbind K +frag", {{"H", ""}}},           // already two keys
        {"unbindall", {{"T", "chatmodepublic"}, {"B", "mp_quickmessage"}, {"W", ""}}},
    };
    const ProfileKeys keys = defaults();
    for (const Case& c : cases) {
        ClientInput input;
        input.loadConfig(c.profile);
        keys.addMpOnlyDefaults(input);
        for (const auto& [key, command] : c.expect) EXPECT_EQ(input.commandFromKey(key), command) << c.profile;
    }
}

// The names of a folder's entries, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    // directory_iterator yields entries in an unspecified order, hence the sort before comparing.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ProfileKeysTest, SaveThenLoadRestoresBindingsInOrder) {
    tlm::test::TempDir dir;
    const ProfileKeys keys = defaults();
    ClientInput input;
    // The players/p1 folder does not exist yet, so load gives the defaults and save must create
    // the folder.
    keys.load(input, dir / "players" / "p1");
    input.rebind("+forward", "UPARROW");
    input.loadConfig("bind Q \"say a b\"\nunbind MOUSE1");
    ASSERT_TRUE(ProfileKeys::save(input, dir / "players" / "p1", "seta sensitivity \"2\"\n"));
    const std::string text = tlm::test::readFile(dir / "players" / "p1" / "config.cfg");
    // rfind from position 0 matches only at the start, so this checks that the settings come
    // first, followed at once by unbindall.
    EXPECT_EQ(text.rfind("seta sensitivity \"2\"\nunbindall\n", 0), 0u);
    ClientInput back;
    keys.load(back, dir / "players" / "p1");
    EXPECT_EQ(back.formatBindings(), input.formatBindings());
    // Only config.cfg may remain in the folder: no temporary file from the save.
    EXPECT_EQ(namesIn(dir / "players" / "p1"), std::vector<std::string>{"config.cfg"}) << "no temporary file left";
}

TEST(ProfileKeysTest, SaveKeepsAPrivateConfigPrivate) {
    tlm::test::TempDir dir;
    namespace stdfs = std::filesystem;
    // The settings in it may hold passwords.
    tlm::test::writeFile(dir / "config.cfg", "seta rconPassword \"old\"\n");
    stdfs::permissions(dir / "config.cfg", stdfs::perms::owner_read | stdfs::perms::owner_write);
    ClientInput input;
    input.loadConfig("bind A +attack");
    const std::string settings = "seta rconPassword \"secret\"\n";
    ASSERT_TRUE(ProfileKeys::save(input, dir.path(), settings));
    EXPECT_EQ(tlm::test::readFile(dir / "config.cfg"), settings + input.formatBindings());
    // The earlier chmod to owner read and write must survive the save exactly.
    EXPECT_EQ(stdfs::status(dir / "config.cfg").permissions(), stdfs::perms::owner_read | stdfs::perms::owner_write);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"config.cfg"}) << "no temporary file left";
}

TEST(ProfileKeysTest, FailedSaveKeepsTheOldFile) {
    tlm::test::TempDir dir;
    const std::string old = "seta sensitivity \"5\"\nunbindall\nbind W +forward\n";
    tlm::test::writeFile(dir / "config.cfg", old);
    ClientInput input;
    input.loadConfig("bind A +attack");
    // The limit is 4096 bytes while the settings alone are 64 KiB, so the write must fail; the
    // lambda turns save's result into 1 or 0.
    const int saved = tlm::test::runWithFileSizeLimit(
        4096, [&] { return ProfileKeys::save(input, dir.path(), std::string(64 * 1024, 'x')) ? 1 : 0; });
    EXPECT_EQ(saved, 0) << "save reported success";
    EXPECT_EQ(tlm::test::readFile(dir / "config.cfg"), old);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"config.cfg"}) << "no temporary file left";
    // A folder that cannot be made fails too.
    tlm::test::writeFile(dir / "file", "x");
    EXPECT_FALSE(ProfileKeys::save(input, dir / "file" / "sub", ""));
}

TEST(ProfileKeysTest, CvarsLineListsChangedArchivedSettingsOnly) {
    const std::map<std::string, std::string> settings = {
        {"sensitivity", "9"}, {"cl_yawspeed", "1"}, {"PASSWORD", "hunter2"}, {"g_password", "sesame"},
        {"tlm_cheats", "1"},
    };
    // Of the five settings, only sensitivity and tlm_cheats are listed, in the map's sorted order.
    // The count 42 is printed as given.
    const std::string line = tlm::client::profileCvarsLine("profile loaded", settings, 42);
    EXPECT_EQ(line, "profile loaded, 42 binds, 2 archived cvars: sensitivity=9 tlm_cheats=1");
    EXPECT_EQ(line.find("hunter2"), std::string::npos);
    EXPECT_EQ(line.find("sesame"), std::string::npos);
}

TEST(ProfileKeysTest, UpgradeByKeyVersion) {
    struct Case {
        std::optional<std::string> version;
        bool moved, merged;
    };
    // "1", "abc" or a missing version get both steps, "2" gets only the merge of config_mp.cfg,
    // and "3" or "7" get neither.
    const Case cases[] = {
        {"1", true, true},  {"abc", true, true}, {std::nullopt, true, true},
        {"2", false, true}, {"3", false, false}, {"7", false, false},
    };
    tlm::test::TempDir dir;
    // The same config_mp.cfg serves every case: M is free, while W is already bound to +forward by
    // the defaults and must keep it.
    tlm::test::writeFile(dir / "p1" / "config_mp.cfg", "bind M +melee\nbind W +lookup\n");
    const ProfileKeys keys = defaults();
    for (const Case& c : cases) {
        tlm::client::ClientProfile profile;
        profile.playersFolder = dir.path();
        profile.name = "p1";
        if (c.version) profile.settings["tlm_keysver"] = *c.version;
        ClientInput input;
        keys.load(input, profile.playersFolder / profile.name);
        tlm::client::upgradeProfileKeys(profile, input, keys);
        const std::string label = c.version.value_or("missing");
        EXPECT_EQ(input.commandFromKey("F12"), c.moved ? "screenshotJpeg" : "") << label;
        EXPECT_EQ(input.commandFromKey("N"), c.moved ? "tlm_noclip" : "") << label;
        EXPECT_EQ(input.commandFromKey("M"), c.merged ? "+melee" : "") << label;
        EXPECT_EQ(input.commandFromKey("W"), "+forward") << label;
        // A merge stamps version "3" and sets dirty; otherwise the stored version stays as it was
        // and dirty stays false.
        EXPECT_EQ(profile.settings["tlm_keysver"], c.merged ? "3" : *c.version) << label;
        EXPECT_EQ(profile.dirty, c.merged) << label;
    }
}

}  // namespace profile_keys_test
