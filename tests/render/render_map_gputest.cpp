// The feature map's pictures (support/render_map.hpp), drawn by a program of their own and
// checked by structure: fog of both kinds, water, a distortion sprite, a dynamic light, a
// detail map, an alpha-tested fence, an outdoor-feathered sprite under the outdoor map and a
// sky brush nearer than the near plane. The pictures stay in the build folder.

#include "support/child_process.hpp"
#include "support/png_check.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace render_map_gputest {

const std::filesystem::path& pictures() {
    static const std::filesystem::path dir = std::filesystem::path(TLM_TEST_BIN_DIR) / "render_map";
    return dir;
}

std::string picture(const std::string& name) { return (pictures() / (name + ".png")).string(); }

// The program runs once for all the tests of this process.
const tlm::test::ChildResult& drawn() {
    static const tlm::test::ChildResult run = [] {
        std::filesystem::create_directories(pictures());
        tlm::test::ChildOptions options;
        options.timeout = std::chrono::milliseconds(180000);
        for (const char* name : {"TLM_NO_GLOW", "TLM_NO_POSTSUN", "TLM_NO_DETAIL", "TLM_DEPTH_PROBE", "TLM_NO_DLIGHT"})
            options.unsetEnv.push_back(name);
        return tlm::test::runChild({std::string(TLM_TEST_BIN_DIR) + "/render_map_shot_prog", pictures().string()},
                                   options);
    }();
    return run;
}

// Checks the picture, with "--against" naming another picture of the set where `against` is given.
void expectPicture(const std::string& name, std::vector<std::string> checks, const std::string& against = "") {
    const tlm::test::ChildResult& run = drawn();
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    ASSERT_NE(run.out.find("wrote " + picture(name) + "\n"), std::string::npos) << run.out;
    checks.insert(checks.begin(), {"--size", "320x240"});
    if (!against.empty())
        checks.insert(checks.end(), {"--against", picture(against)});
    const auto check = tlm::test::runPngCheck(picture(name), checks);
    EXPECT_EQ(check.exitCode, 0) << check.err;
}

// Looking along the yard: yellow fence bars with the brick wall through the gaps the alpha
// test leaves, black and white detail stripes over a flat grey, water showing its green
// environment, sky over the open half and the roof over the other.
TEST(RenderMap, EachSurfaceKindShows) {
    expectPicture("plain", {"--rect", "50,80,6,40:104,90,18:6",       // a bar
                            "--rect", "41,80,6,40:76,36,27:6",        // brick through a gap
                            "--rect", "162,70,6,50:0,0,0:6",          // a black stripe
                            "--rect", "172,70,6,50:115,115,115:6",    // a white stripe on the grey
                            "--rect", "230,160,40,20:40,200,90:6",    // water
                            "--rect", "250,5,60,20:70,130,230:6",     // sky
                            "--rect", "5,5,60,20:76,36,27:6"});       // the roof
}

TEST(RenderMap, FourSamplesDrawTheSamePicture) {
    expectPicture("plain4", {"--same", "0,0,320,240:2", "--same", "50,80,6,40:2", "--same", "41,80,6,40:2",
                             "--same", "162,70,6,50:2", "--same", "230,160,40,20:2", "--same", "250,5,60,20:2"},
                  "plain");
}

// Linear fog ends at 600 units: the far wall is the fog's red, its stripes gone, and the
// floor near the eye is only tinted. Exponential fog leaves a tenth of the far wall: its
// stripes show faintly through the blue.
TEST(RenderMap, FogOfBothKindsHidesTheFarWallAndTintsTheNearFloor) {
    expectPicture("fog_linear", {"--rect", "162,70,6,50:230,76,76:3", "--rect", "172,70,6,50:230,76,76:3",
                                 "--rect", "140,220,40,15:111,85,83:8", "--changed", "140,220,40,15:15"},
                  "plain");
    expectPicture("fog_exp", {"--rect", "162,70,6,50:70,70,209:4", "--rect", "172,70,6,50:80,80,219:4",
                              "--rect", "140,220,40,15:84,83,131:8", "--changed", "230,160,40,20:40"},
                  "plain");
}

// The red light reddens the floor under it; the water and the roof take no dynamic light.
TEST(RenderMap, ADynamicLightReddensTheFloorThatTakesIt) {
    expectPicture("dlight", {"--rect", "60,165,50,25:170,90,87:12", "--changed", "60,165,50,25:40",
                             "--same", "230,160,40,20:1", "--same", "5,5,60,20:1"},
                  "plain");
}

// The distortion sprite pulls the picture from its right into its square; the rest stays.
TEST(RenderMap, DistortionMovesThePictureOnlyUnderItsSprite) {
    expectPicture("distort", {"--changed", "130,70,40,40:8", "--same", "20,20,60,40:1", "--same", "230,160,40,20:1",
                              "--same", "250,5,60,20:1"},
                  "plain");
}

// The outdoor-feathered sprite shows in the open and vanishes under the roof.
TEST(RenderMap, AnOutdoorSpriteShowsOnlyWhereTheSkyIsOpen) {
    expectPicture("feather", {"--rect", "170,65,70,30:255,140,0:4", "--same", "80,65,60,30:1",
                              "--same", "280,150,30,30:1"},
                  "plain");
}

// Half a unit under the sky brush its surface lies nearer than the near plane and is not
// drawn: the clear colour shows, tinted by the glow's sky; 128 units under it, the sky.
TEST(RenderMap, ASkyBrushNearerThanTheNearPlaneShowsTheClearColour) {
    expectPicture("sky_far", {"--rect", "0,0,320,240:70,130,230:3"});
    expectPicture("sky_near", {"--rect", "0,0,320,240:105,148,214:4", "--changed", "0,0,320,240:20"}, "sky_far");
}

}  // namespace render_map_gputest
