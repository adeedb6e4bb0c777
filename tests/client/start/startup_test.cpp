// The pure steps of the start: the profile's sound settings, the active profile's name, the
// server's map name, the folder's language, the save folder and the setting callbacks.

#include "client/start/startup.hpp"
#include "client/state/client_connection.hpp"
#include "client/state/client_files.hpp"
#include "client/state/client_profile.hpp"
#include "client/state/client_sound.hpp"
#include "client/state/client_ui.hpp"
#include "fs/vfs.hpp"
#include "support/temp_dir.hpp"
#include "ui/menu_env.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace startup_test {

using tlm::test::TempDir;
using tlm::test::writeFile;

// Each case gives soundSettingsOf one settings map and the values it must return, where nullopt
// means the field stays unset. The volume is clamped to 0..1 and then scaled: "2" gives 1 × 0.75 =
// 0.75 and "0.5" gives 0.375. Text that is not a number, including "nan", gives 0. The fade time
// is clamped to 0..5000 ms, so "9000" and a value too large to parse both give 5000, while "-20"
// and "abc" give 0.
TEST(ClientStart, SoundSettingsAreReadLeniently) {
    struct Case {
        std::map<std::string, std::string> settings;
        std::optional<int> fadeMs;
        std::optional<float> volume;
    };
    const std::vector<Case> cases = {
        {{{"snd_volume", "2"}}, std::nullopt, 0.75f},
        {{{"snd_volume", "-1"}}, std::nullopt, 0.0f},
        {{{"snd_volume", "0.5"}}, std::nullopt, 0.375f},
        {{{"snd_volume", "abc"}}, std::nullopt, 0.0f},
        {{{"snd_volume", "nan"}}, std::nullopt, 0.0f},
        {{{"snd_slavefadetime", "9000"}}, 5000, std::nullopt},
        {{{"snd_slavefadetime", "abc"}}, 0, std::nullopt},
        {{{"snd_slavefadetime", "-20"}}, 0, std::nullopt},
        {{{"snd_slavefadetime", "99999999999999999999"}}, 5000, std::nullopt},
        {{{"snd_slaveFadeTime", "250"}}, 250, std::nullopt},
        {{{"snd_slavefadetime", "100"}, {"snd_slaveFadeTime", "300"}}, 300, std::nullopt},
        {{{"other", "1"}}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto out = tlm::client::soundSettingsOf(c.settings);
        // A failure is labelled with the value of the map's first key in sorted order; upper-case
        // 'F' sorts before 'f', so the two-key case is labelled "300".
        EXPECT_EQ(out.slaveFadeMs, c.fadeMs) << c.settings.begin()->second;
        EXPECT_EQ(out.masterVolume, c.volume) << c.settings.begin()->second;
    }
}

// activeProfileName reads only the first line of active.txt. A missing file or an empty first line
// gives "default" with no warning. Spaces are kept as they are. A path separator, "..", a tab, or
// a name longer than 31 characters gives "default" with a warning: the 31-character name passes
// and the 32-character one does not.
TEST(ClientStart, ActiveProfileNameMustBeAProfilesName) {
    struct Case {
        const char* file;  // nullptr: no active.txt
        std::string name;
        bool warned;
    };
    const std::vector<Case> cases = {
        {nullptr, "default", false},
        {"\nsoldier\n", "default", false},
        {"soldier\nother\n", "soldier", false},
        {" two words ", " two words ", false},
        {"../x\n", "default", true},
        {"a\\b\n", "default", true},
        {"..\n", "default", true},
        {"tab\there\n", "default", true},
        {"abcdefghijklmnopqrstuvwxyz01234\n", "abcdefghijklmnopqrstuvwxyz01234", false},
        {"abcdefghijklmnopqrstuvwxyz012345\n", "default", true},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case, so an earlier case's active.txt cannot be read by a later
        // one.
        TempDir dir;
        if (c.file) writeFile(dir / "active.txt", c.file);
        // The warning starts empty, so any text in it afterwards was written by this call.
        std::string warning;
        EXPECT_EQ(tlm::client::activeProfileName(dir.path(), warning), c.name) << (c.file ? c.file : "none");
        EXPECT_EQ(!warning.empty(), c.warned) << (c.file ? c.file : "none");
    }
}

// An empty result means the name is accepted. Otherwise the result is the message, with control
// characters written as hex escapes, so "a\nb" reads "a\x0ab". An empty name and a name holding
// ';' are refused.
TEST(ClientStart, ServerMapNamesThatMayBecomePaths) {
    EXPECT_EQ(tlm::client::badServerMapName("mp_demo"), "");
    EXPECT_EQ(tlm::client::badServerMapName("../x"), "bad map name from server: ../x");
    EXPECT_EQ(tlm::client::badServerMapName("x;quit"), "bad map name from server: x;quit");
    EXPECT_EQ(tlm::client::badServerMapName(""), "bad map name from server: ");
    EXPECT_EQ(tlm::client::badServerMapName("a\nb"), "bad map name from server: a\\x0ab");
}

// With no files or no folder the given default is returned. "localized_zk.zkd" names no language
// and is not counted; "localized_polish_zk00.zkd" gives "polish".
TEST(ClientStart, LanguageComesFromTheFirstLocalizedPack) {
    TempDir dir;
    EXPECT_EQ(tlm::client::languageOfFolder(dir.path(), "english"), "english");
    EXPECT_EQ(tlm::client::languageOfFolder(dir / "missing", "english"), "english");
    writeFile(dir / "zk_00.zkd", "");
    writeFile(dir / "localized_zk.zkd", "");
    EXPECT_EQ(tlm::client::languageOfFolder(dir.path(), "english"), "english");
    writeFile(dir / "localized_polish_zk00.zkd", "");
    EXPECT_EQ(tlm::client::languageOfFolder(dir.path(), "english"), "polish");
}

// The first argument wins when it is non-empty. Null or empty falls to the preference folder plus
// "save", and an empty preference folder falls to the main folder plus "save".
TEST(ClientStart, SaveFolderChoice) {
    EXPECT_EQ(tlm::client::saveDirectory("/saves", "/pref", "/game/main"), "/saves");
    EXPECT_EQ(tlm::client::saveDirectory("", "/pref", "/game/main"), "/pref/save");
    EXPECT_EQ(tlm::client::saveDirectory(nullptr, "", "/game/main"), "/game/main/save");
}

// Viewer mode keeps profiles and saves in the preference folder only inside an application
// bundle; elsewhere profiles go beside the main folder and saves into it.
TEST(ClientStart, ViewerFoldersFollowTheApplicationBundle) {
    struct Case {
        const char* what;
        bool inAppBundle;
        std::optional<std::string> preference;
        std::filesystem::path players;
        std::filesystem::path saves;
    };
    // Without a preference folder, a bundled run expects the same folders as an unbundled one.
    const std::vector<Case> cases = {
        {"bundled", true, "/pref/Talmora/", "/pref/Talmora/", "/pref/Talmora/save"},
        {"bundled without a preference folder", true, std::nullopt, "/games", "/games/main/save"},
        {"not bundled", false, "/pref/Talmora/", "/games", "/games/main/save"},
    };
    for (const Case& c : cases) {
        // In the unbundled case, and the bundled case without a preference, the expected folders
        // are those an empty preference path produces.
        const std::filesystem::path preference = tlm::client::viewerPreferenceFolder(c.inAppBundle, c.preference);
        EXPECT_EQ(tlm::client::commandLineBase("/games/main", preference), c.players) << c.what;
        EXPECT_EQ(tlm::client::saveDirectory(nullptr, preference, "/games/main"), c.saves) << c.what;
    }
    // The folder the main folder lies in, however the argument ends.
    for (const char* main : {"/games/main", "/games/main/", "/games/main//"})
        EXPECT_EQ(tlm::client::commandLineBase(main, {}), "/games") << main;
    // A bare folder name has no parent, so the base is empty.
    EXPECT_EQ(tlm::client::commandLineBase("main", {}), "") << "a main folder in the working folder";
}

// getSetting returns a registered default, or "" for an unknown name. setSetting marks the profile
// dirty only when the stored text actually changes, and never for a name that config.cfg does not
// keep.
TEST(ClientStart, SettingsMarkTheProfileDirtyOnChange) {
    using tlm::client::getSetting;
    using tlm::client::setSetting;
    tlm::client::ClientProfile profile;
    EXPECT_EQ(getSetting(profile, "cl_yawspeed"), "140");  // registered default
    EXPECT_EQ(getSetting(profile, "sv_running"), "0");
    EXPECT_EQ(getSetting(profile, "mis_42"), "");
    // The unknown setting already reads "", so storing "" is no change.
    setSetting(profile, "mis_42", "");
    EXPECT_FALSE(profile.dirty);
    setSetting(profile, "mis_42", "90.5x");
    EXPECT_TRUE(profile.dirty);
    // Cleared by hand so the next step's effect on dirty is seen alone.
    profile.dirty = false;
    setSetting(profile, "mis_42", "90.5x");
    EXPECT_FALSE(profile.dirty);
    setSetting(profile, "mis_42", "");
    EXPECT_TRUE(profile.dirty);
    profile.dirty = false;
    setSetting(profile, "tlm_speed", "90");  // not kept in config.cfg
    EXPECT_FALSE(profile.dirty);
    // A stored value replaces the registered default of 140 when read back.
    setSetting(profile, "cl_yawspeed", "90");
    EXPECT_EQ(getSetting(profile, "cl_yawspeed"), "90");
}

}  // namespace startup_test

namespace startup_test {

// The byte counts include zero, counts that are not whole floats (3, 22) and a single float (4).
// Each buffer must come back all zero, including any bytes past the part the mixer fills.
TEST(ClientStart, AudioPullZeroesTheWholeBufferAndMixesEvenFloats) {
    tlm::fs::Vfs vfs;
    tlm::audio::SoundAliases aliases;
    // An empty file system and no aliases, so the mixer has no sound to mix.
    tlm::audio::Mixer mixer(vfs, aliases, 48000);
    for (int bytes : {0, 3, 4, 8, 22, 4096}) {
        // Every byte starts as 0xAB, so any byte the call leaves untouched shows up as non-zero.
        std::vector<uint8_t> buffer(static_cast<size_t>(bytes), 0xAB);  // exact size: overruns are caught
        tlm::client::feedAudioStream(mixer, buffer.data(), bytes);
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), bytes) << bytes;
    }
}

}  // namespace startup_test

namespace startup_test {

// Menu deadscreen has two items named quote, and the reference must be the later one, whose rect x
// is 2. objectivePos comes from the objectiveinfo menu's rect, 30 40. Names the source lacks leave
// their references null. The compass must be the menu that find("Compass") returns, although the
// source names it in lower case.
TEST(ClientStart, HudReferencesTakeTheLastItemOfTheName) {
    tlm::fs::Vfs vfs;
    tlm::ui::MenuLibrary library(vfs);
    library.parseSource(
        "menuDef {\nname deadscreen\nitemDef {\nname quote\nrect 1 0 0 0\n}\n"
        "itemDef {\nname quote\nrect 2 0 0 0\n}\n}\n"
        "menuDef {\nname objectiveinfo\nrect 30 40 100 100\nitemDef {\nname objectiveheader\n}\n}\n"
        "menuDef {\nname compass\n}\n",
        "hud.menu");
    tlm::client::HudRefs refs;
    tlm::client::takeEarlyHudRefs(library, refs);
    tlm::client::takeLateHudRefs(library, refs);
    ASSERT_NE(refs.deadQuote, nullptr);
    EXPECT_EQ(refs.deadQuote->rect.x, 2);
    EXPECT_EQ(refs.objectivePos, (tlm::ui::Point{30, 40}));
    EXPECT_NE(refs.objectiveHeader, nullptr);
    EXPECT_EQ(refs.objectiveCheckbox, nullptr);
    EXPECT_EQ(refs.mantleHint, nullptr);
    EXPECT_EQ(refs.weaponName, nullptr);
    EXPECT_EQ(refs.compass, library.find("Compass"));
    EXPECT_NE(refs.compass, nullptr);

    // An empty library leaves objectivePos unset.
    tlm::client::HudRefs none;
    tlm::ui::MenuLibrary empty(vfs);
    tlm::client::takeEarlyHudRefs(empty, none);
    EXPECT_FALSE(none.objectivePos);
}

}  // namespace startup_test
