// The end of the run without devices: a plain end exits 0, a hand-over lets the world and
// the game client go and returns the dedicated entry's status.

#include "client/app/shutdown.hpp"
#include "client/state/client_app.hpp"
#include "net/server.hpp"
#include "support/client/client_rig.hpp"
#include "support/game_folder.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace shutdown_test {

using namespace tlm::client;

// Checks the end of a run for a client app mounted over a temporary game folder with a one-entity
// map. The fixture builds a world and a game client first, so a test can see when each is
// released. finishRun takes the app, the listen-server pointer and an entry callback, and
// entryRuns counts the callback's calls. Without a dedicated request it returns 0 and never calls
// the callback. With one, it passes the app's vfs and the request to the callback only after the
// world and client are gone, and returns the callback's value.
class Shutdown : public ::testing::Test {
protected:
    Shutdown() {
        folder.addEntityMap("box", {{{"classname", "worldspawn"}}});
        tlm::test::mountClient(app, folder.path());
        app.world.world = std::make_unique<tlm::game::World>(app.files.vfs, "box", false, nullptr);
        app.connection.client = std::make_unique<tlm::net::GameClient>();
    }

    tlm::test::GameFolder folder;
    ClientApp app;
    std::unique_ptr<tlm::net::Server> listenServer;
    int entryRuns = 0;
};

TEST_F(Shutdown, PlainEndExitsZeroWithoutTheEntry) {
    // The callback returns 5, so a result of 0 shows that the entry's status was not used.
    const int code = finishRun(app, listenServer, [this](const tlm::fs::Vfs&, const tlm::netgame::DedicatedSettings&) {
        ++entryRuns;
        return 5;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(entryRuns, 0);
    EXPECT_TRUE(app.world.world);  // the rest goes with the entry point's return
}

TEST_F(Shutdown, HandOverReturnsTheDedicatedStatus) {
    tlm::netgame::DedicatedSettings request;
    request.map = "mp_demo";
    request.gametype = "dm";
    app.loop.dedicatedRequest = request;
    const tlm::fs::Vfs* seen = nullptr;
    std::string map;
    bool worldGone = false;
    bool clientGone = false;
    const int code = finishRun(app, listenServer, [&](const tlm::fs::Vfs& vfs, const tlm::netgame::DedicatedSettings& settings) {
        ++entryRuns;
        seen = &vfs;
        map = settings.map + " " + settings.gametype;
        // Read inside the callback, so it shows the world was released before the entry ran, not
        // after finishRun returned.
        worldGone = !app.world.world;
        clientGone = !app.connection.client;
        return 3;
    });
    EXPECT_EQ(code, 3);
    EXPECT_EQ(entryRuns, 1);
    EXPECT_EQ(seen, &app.files.vfs);
    EXPECT_EQ(map, "mp_demo dm");
    EXPECT_TRUE(worldGone);
    EXPECT_TRUE(clientGone);
}

TEST_F(Shutdown, ShutDownTwiceIsHarmless) {
    // The second call runs on an app already shut down and must leave the platform as the first
    // call left it.
    shutDown(app);
    shutDown(app);
    EXPECT_FALSE(app.platform.sdlStarted);
    EXPECT_EQ(app.platform.gpu.window, nullptr);
}

}  // namespace shutdown_test
