// A bullet's impact a step from a wall in the single-player demo, through the talmora
// program's one-shot view: the same view of the wall with and without one shot into it,
// compared with PIL.

#include "assets/efx.hpp"
#include "assets/material.hpp"
#include "assets/zki.hpp"
#include "support/child_process.hpp"
#include "support/demo_game_client.hpp"
#include "support/shared_demo_game.hpp"
#include "support/temp_dir.hpp"
#include "support/zki_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace close_impact_gputest {

using tlm::test::ChildOptions;
using tlm::test::ChildResult;

constexpr int kWidth = 320, kHeight = 240;
constexpr float kFieldOfView = 80.0f;  // across the screen
constexpr float kStep = 15.0f;         // the player's eye from the wall he stands against
constexpr const char* kWallPos = "-320,-625,60";  // facing south, the west room's south wall at y -640
constexpr const char* kImpactEffect = "fx/demo/bullet_impact.efx";

const std::string& packMember(const std::vector<tlm::test::ZipMember>& pack, const std::string& name) {
    for (const tlm::test::ZipMember& m : pack)
        if (m.name == name) return m.data;
    throw std::runtime_error("no " + name + " in the demo's client pack");
}

float largest(const tlm::assets::EfxGraph& graph) {
    float most = 0.0f;
    for (const std::vector<float>& row : graph.rows) most = std::max(most, row.size() > 1 ? row[1] : 0.0f);
    return most * std::max(graph.scale[0], graph.scale[1]);
}

float largestNumber(const tlm::assets::EfxElement& e, const char* key, float none) {
    const std::vector<float> values = e.numbers(key);
    return values.empty() ? none : *std::max_element(values.begin(), values.end());
}

// What the demo's impact effect draws at most, read from the client pack.
struct ImpactLimits {
    float coveredPixels = 0.0f;  // the summed quads of all its sprites at their nearest and largest
    std::array<int, 3> color{};  // of the most opaque texel of its material
};

// Its sprites start "org" along the wall's normal and drift out by their "velocityx"; each
// is a square of twice its size, at most the largest of its "size" curve.
ImpactLimits impactLimits() {
    const std::vector<tlm::test::ZipMember> pack = tlm::test::demoClientPack();
    const tlm::assets::EfxEffect effect = tlm::assets::parseEfx(packMember(pack, kImpactEffect));
    ImpactLimits limits;
    std::string material;
    const float unitsAcross = 2.0f * std::tan(kFieldOfView / 360.0f * std::numbers::pi_v<float>);
    for (const tlm::assets::EfxElement& e : effect.elements) {
        const std::vector<float> org = e.numbers("org");
        float reach = org.size() >= 6 ? std::max(org[0], org[3]) : (org.size() >= 3 ? org[0] : 0.0f);
        if (const auto v = e.graphs.find("velocityx"); v != e.graphs.end())
            reach += v->second.integral(1.0f, 0) * std::max(v->second.scale[0], v->second.scale[1]) *
                     largestNumber(e, "life", 1000.0f) / 1000.0f;
        const auto size = e.graphs.find("size");
        const float side = 2.0f * (size == e.graphs.end() ? 1.0f : largest(size->second));
        const float pixels = side * float(kWidth) / (unitsAcross * (kStep - reach));
        limits.coveredPixels += std::floor(largestNumber(e, "count", 1.0f) + 0.5f) * pixels * pixels;
        if (material.empty() && !e.list("shaders").empty()) material = e.list("shaders").front();
    }
    const std::string image = tlm::assets::parseMaterial(packMember(pack, "materials/" + material)).colorImage();
    const std::string& zki = packMember(pack, "images/" + image + ".zki");
    const auto texels = tlm::assets::decodeToRgba(tlm::assets::parseZki(tlm::test::byteSpan(zki)), 0, 0);
    size_t opaque = 0;
    for (size_t i = 0; i < texels.size(); i += 4)
        if (texels[i + 3] > texels[opaque + 3]) opaque = i;
    limits.color = {texels[opaque], texels[opaque + 1], texels[opaque + 2]};
    return limits;
}

// cover_check.py's line.
struct Cover {
    int covered = 0;
    float maxOpacity = 0.0f, meanOpacity = 0.0f;
    int left = 0, top = 0, right = -1, bottom = -1;
};

Cover coverOf(const std::string& before, const std::string& after, const std::array<int, 3>& color) {
    const ChildResult run = tlm::test::runChild(
        {"/usr/bin/python3", std::string(TLM_SOURCE_DIR) + "/tests/support/cover_check.py", before, after, "--box",
         "0,0," + std::to_string(kWidth) + "," + std::to_string(kHeight), "--colour",
         std::to_string(color[0]) + "," + std::to_string(color[1]) + "," + std::to_string(color[2])});
    Cover c;
    int total = 0;
    if (run.exitCode != 0 ||
        std::sscanf(run.out.c_str(), "covered %d of %d opacity max %f mean %f box %d,%d,%d,%d", &c.covered, &total,
                    &c.maxOpacity, &c.meanOpacity, &c.left, &c.top, &c.right, &c.bottom) < 4)
        throw std::runtime_error("cover_check.py: " + run.out + run.err);
    return c;
}

class CloseImpact : public ::testing::Test {
protected:
    tlm::test::RunningChild start(const std::string& out, const std::vector<std::string>& extra) {
        std::vector<std::string> argv = {std::string(TLM_TEST_BIN_DIR) + "/../../talmora",
                                         tlm::test::privateDemoGame(root_.path()).string(),
                                         "sp_demo",
                                         "--shot",
                                         out,
                                         "--size",
                                         std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                         "--pos",
                                         kWallPos,
                                         "--yaw",
                                         "-90"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        ChildOptions options;
        options.setEnv["XDG_DATA_HOME"] = (root_.path() / "data").string();
        options.setEnv["XDG_STATE_HOME"] = (root_.path() / "state").string();
        options.setEnv["TLM_SAVE_DIR"] = (root_.path() / "saves").string();
        options.setEnv["SDL_AUDIODRIVER"] = "dummy";
        options.setEnv["TLM_NO_HUD"] = "1";
        options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "TLM_LOG", "TLM_OVERLAY", "TLM_CAPTURE",
                            "TLM_SHOT_SCRIPT", "TLM_FX_TEST"};
        options.timeout = std::chrono::seconds(120);  // a loaded machine's llvmpipe
        return tlm::test::RunningChild(argv, options);
    }

    std::string picture(const std::string& name) const { return (root_.path() / name).string(); }

    tlm::test::TempDir root_;
};

TEST_F(CloseImpact, IsASmallSoftPuffThatTheWallShowsThrough) {
    tlm::test::RunningChild plain = start(picture("wall.png"), {});
    tlm::test::RunningChild shot = start(picture("impact.png"), {"--shoot", "1"});
    const ChildResult wall = plain.finish(std::chrono::seconds(120));
    const ChildResult impact = shot.finish(std::chrono::seconds(120));
    ASSERT_EQ(wall.exitCode, 0) << wall.out << wall.err;
    ASSERT_EQ(impact.exitCode, 0) << impact.out << impact.err;
    ASSERT_NE(impact.out.find("shoot: "), std::string::npos) << impact.out;

    const ImpactLimits limits = impactLimits();
    const Cover c = coverOf(picture("wall.png"), picture("impact.png"), limits.color);
    ASSERT_GT(c.covered, 0) << "no impact drawn";
    // No more of the screen than its sprites' squares take at that distance.
    EXPECT_LE(float(c.covered), limits.coveredPixels) << "of " << kWidth * kHeight;
    // Dust, not a disc: the wall shows through everywhere, and most of the puff is thin.
    EXPECT_LE(c.maxOpacity, 0.85f);
    EXPECT_LE(c.meanOpacity, 0.6f * c.maxOpacity);
    EXPECT_LE(c.right - c.left + 1, kWidth / 4) << "covered " << c.left << "," << c.top << " to " << c.right << ","
                                                << c.bottom;
}

}  // namespace close_impact_gputest
