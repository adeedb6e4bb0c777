// The window step's texts, the present mode's choice, the shared resources and the
// cinematics before the loop, with a recording player.

#include "client/start/client_options.hpp"
#include "client/view/window.hpp"
#include "support/temp_dir.hpp"
#include "support/xanim_writer.hpp"

#include "fs/vfs.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace window_test {

using namespace tlm::client;
using tlm::platform::DisplayInfo;
using tlm::platform::Locale;

// Covers three combinations of the two flags and the map name. With both flags set the title is
// bare. The menu suffix leaves out the map name even when one is given. With both flags clear, the
// map name is appended as passed, slashes included.
TEST(Window, Titles) {
    EXPECT_EQ(windowTitle(true, true, ""), "Talmora");
    EXPECT_EQ(windowTitle(false, true, "mp_demo"), "tlmview - menu");
    EXPECT_EQ(windowTitle(false, false, "mp/mp_demo"), "tlmview - mp/mp_demo");
}

// The desktop part appears only once desktopKnown is set, and it is then put before the window
// part. The refresh rate keeps its one decimal (59.5) and a whole density prints without one (2).
// A default DisplayInfo still yields a window part, with zeros.
TEST(Window, DisplayHeader) {
    DisplayInfo info;
    info.windowWidth = 320;
    info.windowHeight = 240;
    info.pixelWidth = 640;
    info.pixelHeight = 480;
    EXPECT_EQ(displayHeaderText(info), "window 320x240 (640x480 pixels)");
    info.desktopKnown = true;
    info.desktopWidth = 2560;
    info.desktopHeight = 1440;
    info.refreshRate = 59.5f;
    info.density = 2.0f;
    EXPECT_EQ(displayHeaderText(info), "desktop 2560x1440 @59.5 Hz, density 2, window 320x240 (640x480 pixels)");
    EXPECT_EQ(displayHeaderText(DisplayInfo{}), "window 0x0 (0x0 pixels)");
}

// An empty game language prints "(from the game files)". A locale with an empty region prints only
// its language ("de"). An empty locale list and std::nullopt both print "unknown".
TEST(Window, LanguageHeader) {
    const std::vector<Locale> two = {{"en", "US"}, {"de", ""}};
    EXPECT_EQ(languageHeaderText("", two), "game (from the game files), system en_US, de");
    EXPECT_EQ(languageHeaderText("german", two), "game german, system en_US, de");
    EXPECT_EQ(languageHeaderText("", std::vector<Locale>{}), "game (from the game files), system unknown");
    EXPECT_EQ(languageHeaderText("french", std::nullopt), "game french, system unknown");
}

TEST(Window, VsyncWantedByEitherSetting) {
    struct Case {
        const char* upper;
        const char* lower;
        bool wanted;
    };
    // Either setting holding a nonzero number turns vsync on, and leading whitespace is tolerated
    // (" 1"). Text that is not a number ("x"), "0" and empty strings all count as off.
    for (const Case& c : {Case{"0", "", false}, Case{"1", "", true}, Case{"", "2", true}, Case{"x", "0", false},
                          Case{" 1", "", true}, Case{"", "", false}})
        EXPECT_EQ(vsyncWanted(c.upper, c.lower), c.wanted) << c.upper << "|" << c.lower;
}

// A driver that refuses the intervals in `refused` and records what was asked.
struct FakeSwap {
    std::vector<int> refused;
    std::vector<int> asked;
    // The lambda captures this, so the FakeSwap must outlive the setter it hands out. Every
    // interval is recorded before the refusal check, so refused ones also appear in asked.
    SwapIntervalSetter setter() {
        return [this](int interval, std::string& error) {
            asked.push_back(interval);
            for (int r : refused)
                if (r == interval) {
                    // Only the reason is written here; applyPresentMode adds the "present mode: "
                    // prefix before printing it to err.
                    error = "interval " + std::to_string(interval) + " refused";
                    return false;
                }
            return true;
        };
    }
};

// When vsync is wanted only interval 1 is asked for. Otherwise 0 is tried first and 1 is the
// fallback, as {0, 1} shows. Whatever is refused, the result and the out line stay vsync, and only
// the last refusal's reason reaches err.
TEST(Window, PresentModeChoice) {
    struct Case {
        const char* what;
        bool vsync;
        std::vector<int> refused;
        PresentMode mode;
        std::vector<int> asked;
        const char* out;
        const char* err;
    };
    const std::vector<Case> cases = {
        {"vsync wanted", true, {}, PresentMode::Vsync, {1}, "present mode: vsync\n", ""},
        {"immediate taken", false, {}, PresentMode::Immediate, {0}, "present mode: immediate\n", ""},
        {"no immediate: vsync", false, {0}, PresentMode::Vsync, {0, 1}, "present mode: vsync\n", ""},
        {"nothing taken", false, {0, 1}, PresentMode::Vsync, {0, 1}, "present mode: vsync\n",
         "present mode: interval 1 refused\n"},
        {"vsync refused", true, {1}, PresentMode::Vsync, {1}, "present mode: vsync\n", "present mode: interval 1 refused\n"},
    };
    for (const Case& c : cases) {
        // A fresh FakeSwap per case starts asked empty, so each case's expected sequence stands
        // alone.
        FakeSwap swap{c.refused, {}};
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(applyPresentMode(c.vsync, swap.setter(), out, err), c.mode) << c.what;
        EXPECT_EQ(swap.asked, c.asked) << c.what;
        EXPECT_EQ(out.str(), c.out) << c.what;
        EXPECT_EQ(err.str(), c.err) << c.what;
    }
}

// Records each video and answers from `answers` by name (true when not listed).
struct RecordingPlayer {
    std::vector<std::string> played;
    std::map<std::string, bool> answers;
    std::string quitOn;  // the video during which the user quits
    bool running = true;

    // The recorded entry appends a suffix for each flag, e.g. "name (unskippable) letterbox loop".
    // The quitOn video clears running. Since it is not in answers, it then returns false, so a
    // quit both ends the loop and reports failure.
    CinematicPlayer player() {
        return [this](const std::string& name, bool skippable, bool letterbox, bool loop) {
            played.push_back(name + (skippable ? "" : " (unskippable)") + (letterbox ? " letterbox" : "") + (loop ? " loop" : ""));
            if (name == quitOn) running = false;
            const auto found = answers.find(name);
            // Listed names return their fixed answer. Any other name returns running, which stays
            // true until the quitOn video has played.
            return found == answers.end() ? running : found->second;
        };
    }
};

TEST(Window, IntroWithMissingVideosPlaysAll) {
    RecordingPlayer rec;
    // With no requested cinematic and the intro on, exactly the four intro videos play in order.
    // Only the first of them is unskippable.
    playStartCinematics(cinematicRequest(nullptr, nullptr, nullptr), true, rec.player(), rec.running);
    EXPECT_EQ(rec.played, (std::vector<std::string>{"legal (unskippable)", "wenk", "ZK_logo", "qyv_intro"}));
}

TEST(Window, QuitDuringLegalEndsTheIntro) {
    RecordingPlayer rec;
    rec.quitOn = "legal";
    // The player stops at legal because it both returns false and clears running.
    playStartCinematics(cinematicRequest(nullptr, nullptr, nullptr), true, rec.player(), rec.running);
    EXPECT_EQ(rec.played, (std::vector<std::string>{"legal (unskippable)"}));
    EXPECT_FALSE(rec.running);
}

TEST(Window, FalseFromAVideoStopsTheIntro) {
    RecordingPlayer rec;
    rec.answers["wenk"] = false;
    // A false answer from the second video ends the sequence right after it: nothing later in the
    // intro is asked for.
    playStartCinematics(cinematicRequest(nullptr, nullptr, nullptr), true, rec.player(), rec.running);
    EXPECT_EQ(rec.played, (std::vector<std::string>{"legal (unskippable)", "wenk"}));
}

TEST(Window, RequestedCinematicPlaysFirst) {
    RecordingPlayer rec;
    // The trailing '!' comes off the name, which then plays unskippable. The other two arguments,
    // given as "" and "1", switch on letterbox and loop; the second call shows both staying off
    // when null.
    playStartCinematics(cinematicRequest("name!", "", "1"), true, rec.player(), rec.running);
    // Five entries: the requested video followed by the four intro videos.
    ASSERT_EQ(rec.played.size(), 5u);
    EXPECT_EQ(rec.played[0], "name (unskippable) letterbox loop");
    EXPECT_EQ(rec.played[1], "legal (unskippable)");

    RecordingPlayer noIntro;
    // With the intro off, only the requested video plays, and without the '!' it stays skippable.
    playStartCinematics(cinematicRequest("outro", nullptr, nullptr), false, noIntro.player(), noIntro.running);
    EXPECT_EQ(noIntro.played, (std::vector<std::string>{"outro"}));
}

TEST(Window, IntroPlaysInTheMenusUnlessSkipped) {
    struct Case {
        bool menu;
        const char* skip;  // TLM_SKIP_INTRO
        bool noIntro;
        bool wanted;
    };
    // Only the menu case with TLM_SKIP_INTRO unset and noIntro false wants the intro. A variable
    // that is set but empty still skips it, like "1".
    for (const Case& c : {Case{true, nullptr, false, true}, Case{false, nullptr, false, false}, Case{true, "", false, false},
                          Case{true, "1", false, false}, Case{true, nullptr, true, false}}) {
        ClientOptions options;
        options.menu = c.menu;
        options.noIntro = c.noIntro;
        EXPECT_EQ(introWanted(options, c.skip), c.wanted) << c.menu << " " << (c.skip ? c.skip : "unset") << " " << c.noIntro;
    }
}

TEST(Window, HoldBreathShockFile) {
    tlm::test::TempDir dir;
    tlm::fs::Vfs vfs;
    vfs.mountDirectory(dir.path(), "");
    testing::internal::CaptureStderr();
    // With no shock file under the mount, the loader returns an empty result and prints the file
    // name to stderr.
    EXPECT_FALSE(loadHoldBreathShock(vfs));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Couldn't find shock file [hold_breath.shock]\n");

    // The file is looked up as shock/hold_breath.shock relative to the mounted folder.
    tlm::test::writeFile(dir / "shock/hold_breath.shock", "cg_shock_mouse_fadeTime 1.234\n");
    const auto record = loadHoldBreathShock(vfs);
    ASSERT_TRUE(record);
    // The fade time is read as a decimal and stored scaled by 1000: 1.234 becomes 1234.
    EXPECT_EQ(record->mouseFadeTime, 1234);
}

TEST(Window, MantleAnimsNeedAllTen) {
    tlm::test::TempDir dir;
    tlm::fs::Vfs vfs;
    vfs.mountDirectory(dir.path(), "");
    ClientWindow window;
    // In an empty folder no animation loads, and the result is nullptr.
    EXPECT_EQ(loadMantleAnims(vfs, window), nullptr);
    EXPECT_EQ(window.mantle.anims[1], nullptr);

    tlm::test::XAnimFile anim;
    anim.frameCount = 10;
    // Slots 1 to 9 get an animation here, leaving the tenth absent.
    for (int32_t i = 1; i <= 9; ++i)
        tlm::test::writeFile(dir / ("xanim/" + std::string(tlm::game::mantleAnimName(i))), tlm::test::writeXAnim(anim));
    EXPECT_EQ(loadMantleAnims(vfs, window), nullptr);  // one short
    // A failed load still keeps the animations it did find in the window's slots.
    EXPECT_NE(window.mantle.anims[9], nullptr);
    tlm::test::writeFile(dir / ("xanim/" + std::string(tlm::game::mantleAnimName(10))), tlm::test::writeXAnim(anim));
    // With all ten present, the function returns the address of the window's own mantle record.
    EXPECT_EQ(loadMantleAnims(vfs, window), &window.mantle);
    // Slot 0 is never filled; the animations occupy indices 1 to 10.
    EXPECT_EQ(window.mantle.anims[0], nullptr);
    EXPECT_EQ(window.mantle.anims[10]->frameCount, 10);
}

}  // namespace window_test
