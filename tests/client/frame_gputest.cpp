// The player's screenshots of a drawn frame on the GPU: PNG and JPEG files under the user
// folder, the failure line when no file can be made, and a frame that is not drawn.

#include "client/client_app.hpp"
#include "client/frame.hpp"
#include "client/shutdown.hpp"
#include "platform/gpu_resources.hpp"
#include "render/renderer.hpp"
#include "render/scene.hpp"
#include "support/client/client_rig.hpp"
#include "support/client/gpu_fixture.hpp"
#include "support/game_folder.hpp"
#include "support/png_check.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace frame_gputest {

// Each test gets a fresh game folder, user folder and client. The GPU device is shared, and the
// scene and renderer are built here with their built flags set.
class Screenshot : public ::testing::Test {
protected:
    Screenshot() {
        tlm::test::mountClient(app, folder.path());
        app.platform.gpu = tlm::test::sharedGpuDevice();
        app.window.scene = tlm::render::emptyScene(app.platform.gpu);
        app.window.sceneBuilt = true;
        // Draws into an Rgba8 target.
        app.window.renderer.init(app.platform.gpu, tlm::platform::TextureFormat::Rgba8, 1);
        app.window.rendererBuilt = true;
        app.profile.userFolder = user.path();
        app.hud.switches.noHud = true;
    }
    // Releases the frame target first, then the scene and renderer in the reverse order they were
    // built. The flags and the device handle are cleared again.
    ~Screenshot() override {
        tlm::platform::releaseRenderTarget(app.frame.target);
        tlm::render::releaseScene(app.platform.gpu, app.window.scene);
        app.window.sceneBuilt = false;
        app.window.renderer.release();
        app.window.rendererBuilt = false;
        app.platform.gpu = {};
    }

    // One frame of 64 x 48 with its standard output.
    std::string frame(bool drawable) {
        // stdout is flushed before the capture is read, so buffered lines from the frame are
        // included.
        testing::internal::CaptureStdout();
        tlm::client::drawFrame(app, 64, 48, drawable);
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    std::filesystem::path shots() const { return user.path() / "screenshots"; }

    tlm::test::GameFolder folder;
    tlm::test::TempDir user;
    tlm::client::ClientApp app;
};

TEST_F(Screenshot, PngAndJpegAreTheFirstShotNames) {
    struct Case {
        int request;
        const char* name;
    };
    // Request 2 writes a PNG in RGBA and request 1 a JPEG in RGB. Numbering is separate for each
    // extension: the cases expect shot0000.png, then shot0000.jpg, then shot0001.png.
    for (const Case c : {Case{2, "shot0000.png"}, Case{1, "shot0000.jpg"}, Case{2, "shot0001.png"}}) {
        app.input.screenshotRequest = c.request;
        const std::filesystem::path path = shots() / c.name;
        EXPECT_EQ(frame(true), "Wrote " + path.string() + "\n");
        // The request is cleared once the shot is written.
        EXPECT_EQ(app.input.screenshotRequest, 0);
        // The file is checked for a 64 by 48 size and the colour mode that matches its request.
        const auto check = tlm::test::runPngCheck(path, {"--size", "64x48", "--mode", c.request == 1 ? "RGB" : "RGBA"});
        EXPECT_EQ(check.exitCode, 0) << c.name << "\n" << check.err;
    }
}

TEST_F(Screenshot, FailureLineWhenNoFileCanBeMade) {
    // A plain file named screenshots stands where the folder would be made, so no shot can be
    // created.
    std::ofstream(user.path() / "screenshots") << "a file in the folder's place";
    for (const int request : {1, 2}) {
        app.input.screenshotRequest = request;
        // Both formats must print the same failure line and still clear their request.
        EXPECT_EQ(frame(true), "ScreenShot: Couldn't create a file\n") << request;
        EXPECT_EQ(app.input.screenshotRequest, 0);
    }
    std::ifstream in(user.path() / "screenshots");
    std::string first;
    in >> first;
    // The blocking file must be left unchanged.
    EXPECT_EQ(first, "a");
}

// A frame that is not drawn must print nothing, keep both the shot request and the pending image
// path, and make no target. The next drawn frame writes both files.
TEST_F(Screenshot, AFrameNotDrawnWritesNothingAndTheRequestsWait) {
    app.input.screenshotRequest = 2;
    app.upkeep.pendingImagePath = (user.path() / "pending.png").string();
    EXPECT_EQ(frame(false), "");
    EXPECT_EQ(app.input.screenshotRequest, 2);
    EXPECT_FALSE(std::filesystem::exists(shots() / "shot0000.png"));
    EXPECT_FALSE(app.frame.target);
    // The next drawn frame writes both.
    const std::string out = frame(true);
    // The pending image's line begins with a lower-case "wrote", and the shot's line with "Wrote".
    EXPECT_NE(out.find("wrote " + (user.path() / "pending.png").string() + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Wrote " + (shots() / "shot0000.png").string() + "\n"), std::string::npos) << out;
    EXPECT_TRUE(app.upkeep.pendingImagePath.empty());
    EXPECT_EQ(app.frame.target.width, 64);
}

}  // namespace frame_gputest
