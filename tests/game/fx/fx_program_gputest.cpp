// The talmora program plays an effect of the game folder that plays itself twice at every
// level: the play stays within the effect system's bound, says so once, and the program goes
// on to write its picture.

#include "game/fx/fx_system.hpp"
#include "support/child_process.hpp"
#include "support/shared_demo_game.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <regex>
#include <string>

namespace fx_program_gputest {

// How often the line appears whole in the text.
int linesOf(const std::string& text, const std::string& line) {
    int n = 0;
    for (size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1))
        if (at == 0 || text[at - 1] == '\n') ++n;
    return n;
}

}  // namespace fx_program_gputest

using fx_program_gputest::linesOf;

TEST(FxProgram, SelfPlayingEffectStaysBoundedAndTheProgramGoesOn) {
    tlm::test::TempDir root;
    const auto overlay = root.path() / "overlay";
    tlm::test::writeFile(overlay / "fx/self.efx",
                         "Particle\n{\n name spark\n life 100000\n}\nFxRunner\n{\n name again\n count 2\n"
                         " playfx fx/self\n}\n");
    const std::string out = (root.path() / "self.png").string();
    // The one-shot view plays the effect 1 s before its frame and steps it in 50 ms frames.
    const std::vector<std::string> argv = {std::string(TLM_TEST_BIN_DIR) + "/../../talmora",
                                           tlm::test::privateDemoGame(root.path()).string(),
                                           "mp/mp_demo",
                                           "--shot",
                                           out,
                                           "--size",
                                           "160x120",
                                           "--pos",
                                           "-400,-400,76",
                                           "--yaw",
                                           "45"};
    tlm::test::ChildOptions options;
    options.setEnv = {{"XDG_DATA_HOME", (root.path() / "data").string()},
                      {"XDG_STATE_HOME", (root.path() / "state").string()},
                      {"SDL_AUDIODRIVER", "dummy"},
                      {"TLM_NAV_CACHE", tlm::test::sharedDemoGame().navCache.string()},
                      {"TLM_OVERLAY", overlay.string()},
                      {"TLM_FX_TEST", "fx/self.efx"},
                      {"TLM_FX_MS", "1000"},
                      {"TLM_FX_STEP", "50"}};
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "TLM_LOG", "TLM_SAVE_DIR", "TLM_NO_HUD",
                        "TLM_SHOT_MENU", "TLM_CAPTURE", "TLM_FX_DEBUG", "TLM_FX_HIST", "TLM_FX_SKIP"};
    options.timeout = std::chrono::seconds(120);  // a loaded machine's llvmpipe
    const tlm::test::ChildResult run = tlm::test::runChild(argv, options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m, std::regex("effect particles: ([0-9]+)\n"))) << run.out;
    const size_t particles = std::stoul(m[1]);
    EXPECT_GT(particles, 1000u);
    EXPECT_LE(particles, tlm::game::FxSystem::kMaxParticles);
    EXPECT_EQ(linesOf(run.out, "wrote " + out), 1) << run.out;
    EXPECT_EQ(linesOf(run.err, "warning: effect nesting deeper than 16: fx/self.efx"), 1) << run.err;
    EXPECT_EQ(linesOf(run.err, "warning: effect play above 8192 element copies, the rest dropped: spark"), 1)
        << run.err;
}
