/*
 * Ends the run. shutDown releases the network, audio, GPU objects and SDL. finishRun then either
 * returns 0 or, when a dedicated host was requested, drops the client, listen server and world and
 * passes the run's files and settings to the entry.
 */
#include "client/app/shutdown.hpp"

#include "client/state/client_app.hpp"
#include "net/server.hpp"
#include "platform/app_platform.hpp"
#include "platform/gpu_resources.hpp"
#include "render/uploader.hpp"

namespace tlm::client {

void shutDown(ClientApp& app) {
    if (app.connection.client) app.connection.client->disconnect();
    if (app.sound.device) platform::closeAudio(app.sound.device);
    // GPU objects go only when a window exists, with the device last. The built flags are cleared
    // so a second call skips them.
    if (app.platform.gpu.window) {
        render::Uploader::releasePool(app.platform.gpu);
        platform::releaseRenderTarget(app.frame.target);
        if (app.window.sceneBuilt) render::releaseScene(app.platform.gpu, app.window.scene);
        app.window.sceneBuilt = false;
        if (app.window.rendererBuilt) app.window.renderer.release();
        app.window.rendererBuilt = false;
        platform::releaseGpuDevice(app.platform.gpu);
    }
    if (app.platform.sdlStarted) platform::quitSdl();
    app.platform.sdlStarted = false;
}

int finishRun(ClientApp& app, std::unique_ptr<net::Server>& listenServer, const DedicatedEntry& entry) {
    shutDown(app);
    if (!app.loop.dedicatedRequest) return 0;
    app.connection.client.reset();
    if (listenServer) {
        listenServer->shutdown("EXE_SERVERQUIT");
        listenServer.reset();
    }
    app.world.world.reset();
    // The request is copied out of app.loop before the entry runs.
    const netgame::DedicatedSettings settings = *app.loop.dedicatedRequest;
    return entry(app.files.vfs, settings);
}

}  // namespace tlm::client
